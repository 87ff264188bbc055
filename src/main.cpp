// Process entry: the single-instance lock, then the application with its one window.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include "native/menu.h"
#include "native/requests.h"
#include "platform/files/files.h"
#include "platform/files/writer.h"
#include "platform/runtime/runtime.h"
#include "platform/ui/ui.h"
#include "src/instance.h"
#include "src/main.h"

namespace {

// Long enough for a worker to close its server: the close waits up to two seconds.
constexpr std::chrono::milliseconds worker_grace{2500};
// How long the saves handed over get once the app ends: storage that hangs (a slow disk, a lost
// network home) must not keep it alive.
constexpr std::chrono::seconds save_grace{2};

bool is_set(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0';
}

// On a Wayland desktop Qt picks its Wayland platform, where nothing of the X11 window layer
// works (placement, click-through, staying above): unless the user chose another platform, ask
// for xcb, which XWayland serves wherever DISPLAY is set. Qt's xcb platform ends the process
// with an abort when it cannot open the display, so the display is tried first.
std::expected<void, std::string> choose_x11() {
    const char* chosen = std::getenv("QT_QPA_PLATFORM");
    if (chosen && *chosen && std::string_view(chosen) != "xcb") return {};
    if (!is_set("DISPLAY"))
        return std::unexpected("WEZ Pet needs X11: start it in an X11 session or under XWayland (DISPLAY is not set)");
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    if (auto opened = ui::x11_display_opens(std::getenv("DISPLAY")); !opened)
        return std::unexpected("WEZ Pet needs X11: " + opened.error());
    return {};
}

// A save cut short by a crash between its write and its rename leaves its temporary beside
// the file; under the instance lock no other copy of the app can be saving them.
void remove_stale_temporaries() {
    std::vector<std::filesystem::path> saved;
    if (auto path = book::Book::path()) saved.push_back(*path);
    if (auto path = desktop::position::Home::path()) saved.push_back(*path);
    for (auto name : {"history.json", "coingecko.json"})
        if (auto path = history::cache_path(name)) saved.push_back(*path);
    for (const auto& path : saved) files::remove_stale_temporaries(path);
}

constexpr std::string_view usage =
    "Uso: wez-pet [--demo-alert=buy | --demo-alert=sell]\n"
    "Lumo, la mascota de WEZ, sobre tus ventanas: un clic abre el panel con tu lista, la actividad,\n"
    "las alertas, las favoritas y la simulación de compra.\n"
    "\n"
    "La clave de WEZ va en ~/.config/wez/nubo-mcp/pet.env, una línea WEZ_API_KEY=... (modo 0600);\n"
    "favorites.env y purchases.env, a su lado, dan acceso a las favoritas y a las compras.\n"
    "En el entorno, WEZ_MCP_HTTP_KEY_FILE (otro archivo de clave), WEZ_API_ACCESS_TOKEN_FILE y\n"
    "WEZ_API_ACCESS_TOKEN valen antes que pet.env, en ese orden: la primera que esté puesta.\n"
    "\n"
    "  --demo-alert=buy, --demo-alert=sell  abre la demostración de una alerta de compra o de venta\n"
    "  -h, --help                           muestra esta ayuda\n"
    "  --version                            muestra la versión\n"
    "\n"
    "Más en: man wez-pet\n";

// --help (-h) and --version answer on standard output, and an option the app does not know on
// standard error with the usage, as command-line programs do; each ends the process before
// anything starts: no window, no lock, no server. The demo switch, whatever its value, and any
// text that is no option are Pet's to read.
std::optional<int> answered(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            std::fwrite(usage.data(), 1, usage.size(), stdout);
            return 0;
        }
        if (argument == "--version") {
            std::puts("wez-pet " WEZ_PET_VERSION);
            return 0;
        }
        if (argument.starts_with('-') && !argument.starts_with("--demo-alert")) {
            std::fprintf(stderr, "Opción desconocida: %s\n", argv[i]);
            std::fwrite(usage.data(), 1, usage.size(), stderr);
            return 2;
        }
    }
    return std::nullopt;
}

// 0 when the saves handed over were written in time, else 1.
int end_saves() { return files::end_saves(save_grace) ? 0 : 1; }

} // namespace

int main(int argc, char** argv) {
    if (auto status = answered(argc, argv)) return *status;
    if (auto platform = choose_x11(); !platform) {
        std::fprintf(stderr, "%s\n", platform.error().c_str());
        return 1;
    }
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
    const auto socket = instance::socket_path(*lock_path);
    if (taken->outcome == instance::Outcome::HeldElsewhere) {
        // The running app may have hidden the mascot with no tray host to bring it back.
        if (auto asked = instance::ask_to_show(socket); !asked) std::fprintf(stderr, "%s\n", asked.error().c_str());
        std::fputs("WEZ Pet is already running\n", stderr);
        return 0;
    }
    auto listening = instance::listen(*taken->lock, socket);
    if (!listening) std::fprintf(stderr, "A second start cannot show the mascot: %s\n", listening.error().c_str());
    remove_stale_temporaries();
    // A write to the pipe of a child that has exited must not end the app.
    std::signal(SIGPIPE, SIG_IGN);

    std::vector<std::string> arguments(argv, argv + argc);
    pet_application_start(&argc, argv); // before the UI framework: the menu needs widgets
    if (listening)
        pet_requests_serve(listening->descriptor, instance::show_request.data(), instance::show_request.size());
    int status = 0;
    {
        ui::App app(argc, argv, ui::AppIdentity{.identifier = "wez-pet", .name = "WEZ Pet"});
        // A main thread stuck after a signal still gets its saves written before the process ends.
        app.quit_on_termination_signals(end_saves);
        if (auto fonts = ui::register_barlow(app); !fonts) {
            std::fputs("Failed to load Barlow\n", stderr);
            std::abort();
        }
        auto& window = app.open_window(ui::WindowOptions{.bounds = {{0, 0}, {352, 486}}, .title = "WEZ Pet"});
        window.set_root(
            Pet::make(window, PetStart{.arguments = std::move(arguments), .clocks = {}, .main_loop = true}));
        status = app.run();
    } // the window goes, and Pet with it: its workers are told to end
    // Before the process ends: the workers close their servers, and every save handed over is
    // written, so that quitting, a logout or Ctrl-C loses nothing; each within its bound.
    if (!runtime::wait_for_workers(worker_grace))
        std::fputs("A worker thread had not ended when the app did\n", stderr);
    const int saved = end_saves();
    if (listening) instance::remove_socket(*listening, socket); // still the lock's holder
    // The writer thread may still be held by the storage: end without waiting for it.
    if (saved != 0) {
        std::fflush(stderr);
        std::_Exit(saved);
    }
    return status;
}
