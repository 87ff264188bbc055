# The instrument logos' bytes, compiled in so that no mark depends on a file at run time.
set(logo_tickers KO AMD BMA QQQ SPY AAPL AMZN GGAL GOOGL MELI META MSFT NFLX NVDA PAMP TSLA VIST YPFD)
set(logo_arrays "")
set(logo_entries "")
list(LENGTH logo_tickers logo_count)
foreach(ticker ${logo_tickers})
  wez_embedded_bytes(${PROJECT_SOURCE_DIR}/assets/logos/${ticker}.svg logo_bytes)
  string(APPEND logo_arrays "const unsigned char ${ticker}_svg[] = {${logo_bytes}};\n")
  string(APPEND logo_entries "        {\"${ticker}\", std::as_bytes(std::span(${ticker}_svg))},\n")
endforeach()
file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/logo_files.cpp CONTENT
"// Generated from assets/logos.\n#include \"src/panel/logos.h\"\n#include <array>\n\nnamespace panel::marks {\nnamespace {\n${logo_arrays}}\n\nstd::span<const LogoFile> logo_files() {\n    static const std::array<LogoFile, ${logo_count}> files{{\n${logo_entries}    }};\n    return files;\n}\n\n} // namespace panel::marks\n")
target_sources(wez_core PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/logo_files.cpp)
