/*
 * Lays out the open panel beside the sprite and turns the resting state to and from JSON. Loading
 * goes from path through the file read to parse, and a failure at any step gives nullopt. Saving
 * makes the text on the calling thread and hands only the write to files::save, so the writer
 * never touches the Home.
 */
#include "src/desktop/position.h"
#include <algorithm>
#include "platform/files/files.h"
#include "platform/files/writer.h"
#include "platform/json/json.h"

namespace desktop::position {

constexpr auto json_schema(json::Tag<Point>) { return json::array(&Point::x, &Point::y); }

constexpr auto json_schema(json::Tag<PanelSize>) {
    return json::object(json::required("width", &PanelSize::width), json::required("height", &PanelSize::height));
}

constexpr auto json_schema(json::Tag<Side>) {
    return json::names<Side>({{Side::Left, "Left"}, {Side::Right, "Right"}});
}

constexpr auto json_schema(json::Tag<Home>) {
    return json::object(json::required("position", &Home::position), json::defaulted("dock", &Home::dock),
                        json::defaulted("panel_anchor", &Home::panel_anchor).omit_empty(),
                        json::defaulted("panel_size", &Home::panel_size));
}

WindowFrame Screen::place_panel(std::int32_t sprite_x, std::int32_t sprite_y, std::int32_t width, std::int32_t height,
                                std::optional<Point> anchor) const {
    const std::int32_t room_above = sprite_y - y - gap;
    const std::int32_t room_below = (y + h) - (sprite_y + window_extra);
    // The anchor's y also tells the side. A nonzero y must equal this height plus gap, so 402
    // holds for a panel of 390 and is dropped for any other height.
    const bool usable =
        anchor && anchor->x >= 0 && anchor->x <= width - sprite_size &&
        ((anchor->y == 0 && room_below >= height) || (anchor->y == height + gap && room_above >= height));
    const bool below = usable ? anchor->y == 0 : room_above < room_below; // a tie goes above
    // With y 0, h 600, sprite_y 300 and a height of 390, room_above is 288 and room_below 204. The
    // panel goes above at its least height, 390, and window_y clamps from -102 to 0, which moves
    // the sprite down to row 402.
    const std::int32_t fitted = std::min(height, std::max(below ? room_below : room_above, least_panel_height()));
    const std::int32_t offset_y = below ? 0 : fitted + gap;
    const std::int32_t offset_x = usable ? anchor->x : (width - sprite_size) / 2;
    // The max keeps the upper bound from falling below the lower one, which std::clamp does not
    // allow, when the panel is wider than the screen.
    const std::int32_t window_x = std::clamp(sprite_x - offset_x, x, x + std::max(w - width, 0));
    const std::int32_t window_y = std::clamp(sprite_y - offset_y, y, y + std::max(h - window_extra - fitted, 0));
    return {window_x, window_y, sprite_x - window_x, offset_y, width, fitted};
}

std::optional<std::filesystem::path> Home::path() {
    auto folder = files::config_folder();
    if (!folder) return std::nullopt;
    return *folder / "position.json";
}

std::optional<Home> Home::parse(std::string_view text) {
    auto home = json::read<Home>(text);
    if (!home) return std::nullopt;
    return *home;
}

std::optional<Home> Home::load() {
    auto file = path();
    if (!file) return std::nullopt;
    auto text = files::read(*file);
    if (!text) return std::nullopt;
    return parse(*text);
}

std::string Home::text() const {
    auto text = json::write(*this);
    return text ? *text : std::string{}; // only numbers and fixed names: always valid UTF-8
}

void Home::save(std::move_only_function<void(const std::expected<void, std::string>&)> done) const {
    auto file = path();
    // `done` is not called on this path.
    if (!file || !file->has_parent_path()) return;
    auto target = *file;
    files::save(
        files::Save{std::move(target), [file = std::move(*file), bytes = text(), done = std::move(done)]() mutable {
                        auto written = files::write(file, bytes, files::default_mode);
                        // Called unchecked, so `done` must hold a callable.
                        done(written);
                        return written;
                    }});
}

} // namespace desktop::position
