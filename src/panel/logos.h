// The instrument logos' SVG documents, compiled in from assets/logos at build time.
#pragma once
#include <cstddef>
#include <span>
#include <string_view>

namespace panel::marks {

struct LogoFile {
    std::string_view ticker; // upper case, as the file is named
    std::span<const std::byte> svg;
};

std::span<const LogoFile> logo_files();

} // namespace panel::marks
