# wez_file_bytes(FILE VARIABLE) sets VARIABLE to the file's bytes written as the initialiser of
# an unsigned char array ("0x89,0x50,..."), sixteen to a line. Used at configure time and by
# the build-time embedding script alike.
function(wez_file_bytes file variable)
  file(READ ${file} hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REPEAT "0x..," 16 line) # CMake's expressions have no {n}
  string(REGEX REPLACE "(${line})" "\\1\n" bytes "${bytes}")
  set(${variable} "${bytes}" PARENT_SCOPE)
endfunction()

# wez_embedded_bytes(FILE VARIABLE) is wez_file_bytes at configure time: the build is configured
# again when the file changes.
function(wez_embedded_bytes file variable)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
  wez_file_bytes(${file} bytes)
  set(${variable} "${bytes}" PARENT_SCOPE)
endfunction()

# wez_text_asset(TARGET FILE NAMESPACE FUNCTION HEADER) compiles FILE into TARGET as
# NAMESPACE::FUNCTION() returning the file's text, followed by a NUL so that its data() also
# serves as a C text. HEADER declares the function.
function(wez_text_asset target file namespace function header)
  get_filename_component(stem ${file} NAME_WE)
  get_filename_component(name ${file} NAME)
  wez_embedded_bytes(${file} bytes)
  file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${stem}_text.cpp CONTENT
"// Generated from assets/${name}.\n#include \"${header}\"\n\nnamespace ${namespace} {\nnamespace {\nconst unsigned char bytes[] = {${bytes}0x00};\n}\nstd::string_view ${function}() { return {reinterpret_cast<const char*>(bytes), sizeof bytes - 1}; }\n} // namespace ${namespace}\n")
  target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${stem}_text.cpp)
endfunction()
