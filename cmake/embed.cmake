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
