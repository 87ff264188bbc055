/*
 * Drives one window of the shared testing App without a real display loop. Events, view changes
 * and clock steps go straight to the window's core and then through frame(), which lets the core
 * prepare its tree and, if that reports work, paints it at scale 1 into a kept image. Queries walk
 * the current tree and return copies, while pixel() reads the kept image. picture() and save_png()
 * instead paint the current tree into an image of their own, so they leave the kept one as it was.
 */
#include "platform/ui/testing.h"
#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <filesystem>
#include "platform/ui/app_impl.h"
#include "platform/ui/paint.h"

namespace ui::testing {

// unique_ptr needs this type complete where it deletes it, so the destructor is defined below.
struct Harness::Painted {
    QImage image;
};

namespace {

Found describe(const Node& n) {
    std::vector<std::string> lines;
    for (const auto& line : n.shaped) lines.push_back(line.text());
    return {n.id, n.path, n.label, n.text, n.selected, n.frame, n.style, n.text_style, std::move(lines)};
}

// Paints into the image, reusing it while the size stays.
void render_into(QImage& image, const WindowCore& core, float scale) {
    // Fractions of a device pixel are cut off: 33 points at 1.5 give 49 pixels, not 49.5.
    QSize size(int(core.size.width * scale), int(core.size.height * scale));
    if (image.size() != size) image = QImage(size, QImage::Format_ARGB32_Premultiplied);
    // Set before the painter opens, so that paint_frame can draw in points at any scale.
    image.setDevicePixelRatio(scale);
    // A reused image still holds the previous frame, which would show through wherever the tree
    // paints nothing.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paint_frame(core, painter);
}

QImage render(const WindowCore& core, float scale) {
    QImage image;
    render_into(image, core, scale);
    return image;
}

} // namespace

Harness::Harness(Size window) : m_painted(std::make_unique<Painted>()) {
    App& app = App::for_testing();
    m_window = &app.open_window({{{0, 0}, window}, "test"});
}

Harness::~Harness() {
    auto& windows = App::for_testing().impl().windows;
    std::erase_if(windows, [this](const auto& w) { return w.get() == m_window; });
}

void Harness::view(std::function<Element(Window&)> render) {
    WindowCore& core = m_window->core();
    core.render = std::move(render);
    core.mark_dirty();
    frame();
}

void Harness::resize(Size size) {
    m_window->set_bounds({{0, 0}, size});
    frame();
}

void Harness::frame() {
    // Tasks posted to the main thread run before the frame, as in the event loop.
    QCoreApplication::processEvents();
    WindowCore& core = m_window->core();
    // With nothing to prepare, the image keeps the last painted frame and finish_frame is not
    // called.
    if (!core.prepare_frame()) return;
    render_into(m_painted->image, core, 1);
    core.finish_frame();
}

std::vector<Found> Harness::all() {
    std::vector<Found> result;
    WindowCore& core = m_window->core();
    if (!core.tree) return result;
    auto visit = [&](auto& self, const Node& n) -> void {
        result.push_back(describe(n));
        for (const auto& c : n.children) self(self, c.node());
    };
    visit(visit, core.tree->node());
    // The drag preview is a tree of its own; coming last, it loses to the main tree when both
    // match a search.
    if (core.drag_preview) visit(visit, core.drag_preview->node());
    return result;
}

std::optional<Found> Harness::find(std::string_view id) {
    for (auto& f : all()) {
        if (f.id == id || f.path == id) return f;
        // The match must start at a path step: "row-2" finds "list/row-2" but not
        // "list/big-row-2".
        if (f.path.size() > id.size() && f.path.ends_with(id) && f.path[f.path.size() - id.size() - 1] == '/') return f;
    }
    return std::nullopt;
}

std::optional<Found> Harness::find_text(std::string_view text) {
    for (auto& f : all())
        if (!f.text.empty() && f.text == text) return f;
    return std::nullopt;
}

std::optional<Found> Harness::find_label(std::string_view label) {
    for (auto& f : all())
        if (f.label == label) return f;
    return std::nullopt;
}

void Harness::mouse_down(Point at, MouseButton button, int count, Modifiers m) {
    m_window->core().mouse_down({at, button, count, m});
    frame();
}

void Harness::mouse_up(Point at, MouseButton button, Modifiers m) {
    m_window->core().mouse_up({at, button, 1, m});
    frame();
}

void Harness::mouse_move(Point at, bool left, Modifiers m) {
    m_window->core().mouse_move({at, left, m});
    frame();
}

void Harness::scroll(Point at, Point delta) {
    m_window->core().scroll({at, delta, {}});
    frame();
}

void Harness::click(std::string_view id, int count, Modifiers m) {
    auto found = find(id);
    if (!found) return;
    // The point is fixed before the first event, so the press and release land there even if the
    // hover frame moves the element.
    Point at = found->centre();
    mouse_move(at, false, m);
    mouse_down(at, MouseButton::Left, count, m);
    mouse_up(at, MouseButton::Left, m);
}

void Harness::key(std::string name, Modifiers m, std::optional<std::string> character) {
    m_window->core().key_down({std::move(name), std::move(character), m, false});
    frame();
}

void Harness::type(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = 1;
        auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte gives the length of the UTF-8 sequence: "é" starts with 0xC3, so two bytes
        // go out as one key.
        if (lead >= 0xF0) length = 4;
        else if (lead >= 0xE0) length = 3;
        else if (lead >= 0xC0) length = 2;
        std::string ch(text.substr(i, length));
        std::string name = ch == " " ? "space" : ch;
        key(name, {}, ch);
        i += length;
    }
}

void Harness::advance(std::chrono::milliseconds step) {
    auto& impl = App::for_testing().impl();
    auto end = impl.fake_now + step;
    constexpr std::chrono::milliseconds frame_interval{16};
    // Time moves in frames, so animations see the steps a real window would show.
    while (impl.fake_now < end) {
        auto next = std::min(end, impl.fake_now + frame_interval);
        // A timer due inside the step shortens it. From 0 to 40 ms with a timer at 20, the clock
        // stops at 16, 20, 36 and 40. The max keeps an overdue timer from turning the clock back.
        if (!impl.timers.empty() && impl.timers.begin()->first < next)
            next = std::max(impl.fake_now, impl.timers.begin()->first);
        impl.fake_now = next;
        impl.fire_due();
        frame();
    }
}

std::uint64_t Harness::paint_count() const { return m_window->paint_count(); }
std::uint64_t Harness::build_count() const { return m_window->build_count(); }

Picture Harness::picture(float scale) const {
    const QImage image = render(m_window->core(), scale);
    Picture result{image.width(), image.height(), {}};
    result.argb.resize(std::size_t(image.width()) * std::size_t(image.height()));
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const std::uint32_t*>(image.constScanLine(y));
        std::copy(line, line + image.width(), result.argb.begin() + std::ptrdiff_t(y) * image.width());
    }
    return result;
}

Color Harness::pixel(Point at) const {
    const QImage& image = m_painted->image;
    if (image.isNull() || !image.rect().contains(int(at.x), int(at.y))) return transparent;
    // pixelColor undoes the premultiplication, giving the straight channels that Color holds.
    QColor c = image.pixelColor(int(at.x), int(at.y));
    return {float(c.redF()), float(c.greenF()), float(c.blueF()), float(c.alphaF())};
}

std::expected<void, std::string> Harness::save_png(const std::filesystem::path& path, float scale) const {
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    QImage image = render(m_window->core(), scale);
    // Written beside the target and then renamed over it, so a failed write leaves an earlier
    // picture intact.
    auto temporary = path;
    temporary += ".tmp.png";
    if (!image.save(QString::fromStdString(temporary.string()), "PNG"))
        return std::unexpected("Could not write " + path.string());
    std::filesystem::rename(temporary, path, error);
    if (error) return std::unexpected("Could not write " + path.string() + ": " + error.message());
    return {};
}

} // namespace ui::testing
