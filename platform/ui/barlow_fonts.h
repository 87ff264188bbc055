// The Barlow faces embedded at build time from the npm font package. Internal to platform/ui.
#pragma once
#include <cstddef>
#include <span>

namespace ui {
std::span<const std::byte> barlow_regular();  // weight 400
std::span<const std::byte> barlow_semibold(); // weight 600
} // namespace ui
