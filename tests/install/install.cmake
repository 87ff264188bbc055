# The build installed into a fresh prefix: the tree, the menu entry, no way back into the build
# folder, and the installed app's first round from the installed server.
add_test(NAME install/prefix
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/install_test.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
set_tests_properties(install/prefix PROPERTIES LABELS install TIMEOUT 300)
