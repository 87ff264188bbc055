// Process entry: the single-instance lock, then the application with its one window.
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>
#include "native/menu.h"
#include "platform/ui/ui.h"
#include "src/instance.h"
#include "src/main.h"

int main(int argc, char** argv) {
    auto lock_path = instance::path();
    if (!lock_path) {
        std::fprintf(stderr, "%s\n", lock_path.error().c_str());
        return 1;
    }
    auto taken = instance::take(*lock_path);
    if (!taken) {
        std::fprintf(stderr, "%s\n", taken.error().c_str());
        return 1;
    }
    if (taken->outcome == instance::Outcome::HeldElsewhere) {
        std::fputs("WEZ Pet is already running\n", stderr);
        return 0;
    }
    // A write to the pipe of a child that has exited must not end the app.
    std::signal(SIGPIPE, SIG_IGN);

    std::vector<std::string> arguments(argv, argv + argc);
    pet_application_start(&argc, argv); // before the UI framework: the menu needs widgets
    ui::App app(argc, argv, ui::AppIdentity{.identifier = "wez-pet", .name = "WEZ Pet"});
    if (auto fonts = ui::register_barlow(app); !fonts) {
        std::fputs("Failed to load Barlow\n", stderr);
        std::abort();
    }
    auto& window = app.open_window(ui::WindowOptions{.bounds = {{0, 0}, {352, 486}}, .title = "WEZ Pet"});
    window.set_root(Pet::make(window, PetStart{.arguments = std::move(arguments), .clocks = {}, .main_loop = true}));
    return app.run();
}
