// The free-text request page: a typed request handed to the same interpreter as a spoken one.
#include <string>
#include <string_view>
#include "src/main.h"
#include "src/panel.h"
#include "src/strings.h"

namespace {

// Builds the page for typing a request: a title, the text entry, sample requests and a row to
// cancel or submit. Each sample pairs its text with a metric, and both go to command_example
// together with the sample's index. Submitting leaves as Action::SubmitChat, built here without
// the text, which sits in workspace.input.
struct Example {
    std::string_view text;
    book::Metric metric;
};
// A plain space before "%", as the interpreter reads it.
constexpr Example examples[] = {
    {"Avisame si SPY llega a 700 dólares", book::Metric::Price},
    {"Si Apple baja un 5 %, avisame", book::Metric::Change},
    {"Avisame si mi cartera cae un 3 %", book::Metric::Portfolio},
};

} // namespace

ui::Element Pet::command_form(ui::Window&) {
    auto title = ui::row()
                     .height(28)
                     .margin(0, 0, 4, 0)
                     .items(ui::Align::Center)
                     .shrink(0)
                     .child(panel::heading("Escribile a Lumo"));
    auto hint = small("Completá con un ejemplo").size(13).line_height(16).margin(12, 0, 4, 0).shrink(0);

    // The negative side margins let the rows reach 8 points into the page's 16 of side padding.
    auto rows = ui::column().id("command-examples").margin(0, -8, 0, -8).shrink(0);
    for (std::size_t i = 0; i < std::size(examples); ++i)
        rows.child(command_example(i, examples[i].text, examples[i].metric));

    // The input is tested for blankness while the page is built, so the button reflects the text
    // as of that build.
    auto actions = panel::row()
                       .shrink(0)
                       .child(ui::box().margin(0, 0, 0, -8).child(control("Cancelar", Action::Back{})))
                       .child(button("Revisar", Action::SubmitChat{}, strings::blank(workspace.input)));

    return panel::column()
        .padding(8, 16)
        .child(std::move(title))
        .child(ui::box().shrink(0).child(entry("Escribí tu pedido", "")))
        .child(std::move(hint))
        .child(std::move(rows))
        .child(ui::box().flex_1())
        .child(std::move(actions));
}
