# Lays the server into the application folder (cmake -P, from server.cmake). Files are copied
# only when they differ and links are remade only when they point elsewhere, so a rebuild
# with nothing changed touches nothing.

function(link target name)
  if(IS_SYMLINK "${name}")
    file(READ_SYMLINK "${name}" current)
    if(current STREQUAL target)
      return()
    endif()
    file(REMOVE "${name}")
  elseif(EXISTS "${name}")
    file(REMOVE_RECURSE "${name}")
  endif()
  file(CREATE_LINK "${target}" "${name}" SYMBOLIC)
endfunction()

function(copy_all joined folder)
  string(REPLACE "|" ";" files "${joined}")
  file(MAKE_DIRECTORY "${folder}")
  foreach(file ${files})
    get_filename_component(name "${file}" NAME)
    file(COPY_FILE "${file}" "${folder}/${name}" ONLY_IF_DIFFERENT)
    # an unchanged copy is not rewritten, yet it must look newer than its source to the build
    file(TOUCH_NOCREATE "${folder}/${name}")
  endforeach()
endfunction()

file(MAKE_DIRECTORY "${CONTENTS}/MacOS" "${CONTENTS}/Resources")
link("${NODE}" "${CONTENTS}/MacOS/node")
copy_all("${MODULES}" "${CONTENTS}/Resources")
link("${NPM_TREE}" "${CONTENTS}/Resources/node_modules")

# The tests import the MCP client from the same npm tree, found beside their folder.
copy_all("${TESTS}" "${TEST_DIR}")
get_filename_component(test_parent "${TEST_DIR}" DIRECTORY)
link("${NPM_TREE}" "${test_parent}/node_modules")
