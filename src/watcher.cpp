#include "src/watcher.h"

namespace watcher {
namespace {

constexpr std::string_view minus_sign = "\u2212";

decimal::Decimal hundredths(const decimal::Decimal& value) {
    return value.round(2, decimal::Midpoint::AwayFromZero);
}

} // namespace

std::string pesos(const decimal::Decimal& amount) {
    decimal::Decimal rounded = hundredths(amount);
    // The digits are padded to two decimals as text: rescaling could overflow the mantissa.
    std::string digits = rounded.abs().text();
    std::size_t point = digits.find('.');
    std::string_view integer = std::string_view(digits).substr(0, point);
    std::string_view fraction =
        point == std::string::npos ? std::string_view() : std::string_view(digits).substr(point + 1);

    std::string text;
    text.reserve(minus_sign.size() + integer.size() * 4 / 3 + 3);
    if (rounded.negative()) text.append(minus_sign);
    for (std::size_t i = 0; i < integer.size(); ++i) {
        if (i > 0 && (integer.size() - i) % 3 == 0) text.push_back('.');
        text.push_back(integer[i]);
    }
    text.push_back(',');
    text.append(fraction).append(2 - fraction.size(), '0');
    return text;
}

std::pair<std::string, std::strong_ordering> percentage(const decimal::Decimal& percent) {
    decimal::Decimal rounded = hundredths(percent);
    std::strong_ordering trend = rounded <=> decimal::Decimal();
    std::string text = trend > 0 ? "+" : trend < 0 ? std::string(minus_sign) : "";
    text.append(pesos(rounded.abs())).push_back('%');
    return {std::move(text), trend};
}

std::string local_time(zones::Instant instant, std::string_view pattern) {
    return local_time_for_testing(instant, pattern, zones::buenos_aires_name);
}

std::string local_time_for_testing(zones::Instant instant, std::string_view pattern,
                                   std::string_view zone_name) {
    using namespace std::chrono_literals;
    auto zone = zones::Zone::locate(zone_name).value_or(zones::Zone::fixed(-3h));
    return zone.format(instant, pattern);
}

} // namespace watcher
