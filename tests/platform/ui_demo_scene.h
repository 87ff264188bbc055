// A panel-sized scene for the framework's own tests and benchmark: a mascot canvas above a
// rounded card with a header, tabs and quote rows, in Barlow.
#pragma once
#include <cstddef>
#include <string>
#include <vector>
#include "platform/ui/ui.h"

namespace demo {

struct Quote {
    std::string ticker, name, price, change;
    bool rise;
};

std::vector<Quote> quotes(std::size_t count);
ui::Element scene(const std::vector<Quote>&, std::size_t selected);

inline constexpr ui::Size window_size{352, 486};
inline constexpr ui::Color card = ui::rgb(0xFFFFFF);

} // namespace demo
