# cmake -DINPUTS="name=file;..." -DOUTPUT=out.cpp -P embed.cmake
# Writes a source file that holds each file's bytes and a function returning them as a span.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/embed.cmake)
file(WRITE ${OUTPUT}.tmp "// Generated from the font files at build time.\n#include <cstddef>\n#include <span>\n\nnamespace ui {\n")
foreach(input ${INPUTS})
  string(REPLACE "=" ";" parts ${input})
  list(GET parts 0 name)
  list(GET parts 1 path)
  wez_file_bytes(${path} bytes)
  file(APPEND ${OUTPUT}.tmp "namespace { const unsigned char ${name}_bytes[] = {\n${bytes}}; }\n")
  file(APPEND ${OUTPUT}.tmp "std::span<const std::byte> ${name}() {\n    return {reinterpret_cast<const std::byte*>(${name}_bytes), sizeof ${name}_bytes};\n}\n")
endforeach()
file(APPEND ${OUTPUT}.tmp "} // namespace ui\n")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
