// The panel's small element builders: caption and heading texts, rows, strips, columns and the
// value column of a quote row. They set only what their look needs; everything else is inherited.
#include "src/panel.h"

#include "src/main.h"

namespace panel {

ui::Element heading(std::string text) { return ui::box().weight(600).size(16).child_text(std::move(text)); }

ui::Element row() { return ui::row().items(ui::Align::Center).justify(ui::Justify::SpaceBetween).width(ui::full); }

ui::Element strip(float height) {
    return row().padding_left(strip_padding).padding_right(strip_padding).height(height).shrink(0);
}

ui::Element column() { return ui::column().width(ui::full).height(ui::full); }

ui::Element change_column(std::string text) {
    return ui::box().width(94).shrink(0).text_align(ui::TextAlign::Right).child_text(std::move(text));
}

} // namespace panel

ui::Element Pet::small(std::string text) const {
    return ui::box().size(14).line_height(18).color(ui::rgb(palette.muted)).child_text(std::move(text));
}
