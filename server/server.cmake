# The local MCP server inside the application folder, and its node tests.
#   Contents/MacOS/node              a link to the system's node, found here at configure time
#   Contents/Resources/*.mjs         market.mjs and its modules, copied from server/
#   Contents/Resources/node_modules  a link to the npm tree that scripts/setup installs
# The tests run against that bundled copy, so the folder the app starts from is what is tested.

find_program(WEZ_NODE node REQUIRED)
set(WEZ_SERVER_NPM "${PROJECT_BINARY_DIR}/npm/server/node_modules")
if(NOT EXISTS "${WEZ_SERVER_NPM}")
  message(WARNING "server: ${WEZ_SERVER_NPM} is missing; run scripts/setup to install the server's npm tree")
endif()

file(GLOB wez_server_modules CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/*.mjs")
file(GLOB wez_server_test_files CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/test/*.mjs")
file(GLOB wez_server_tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/test/*.test.mjs")
set(wez_server_test_dir "${CMAKE_CURRENT_BINARY_DIR}/test")
# Lists travel to the script joined by '|', since ';' would split the command's arguments.
string(REPLACE ";" "|" wez_server_module_list "${wez_server_modules}")
string(REPLACE ";" "|" wez_server_test_list "${wez_server_test_files}")

# The copies are the outputs, so a rebuild redoes the folder when a module or test changed
# or a copy is missing; the script only touches files and links that differ.
set(wez_server_outputs)
foreach(file ${wez_server_modules})
  get_filename_component(name "${file}" NAME)
  list(APPEND wez_server_outputs "${WEZ_BUNDLE_CONTENTS}/Resources/${name}")
endforeach()
foreach(file ${wez_server_test_files})
  get_filename_component(name "${file}" NAME)
  list(APPEND wez_server_outputs "${wez_server_test_dir}/${name}")
endforeach()
add_custom_command(OUTPUT ${wez_server_outputs}
  COMMAND "${CMAKE_COMMAND}"
    "-DCONTENTS=${WEZ_BUNDLE_CONTENTS}"
    "-DNODE=${WEZ_NODE}"
    "-DNPM_TREE=${WEZ_SERVER_NPM}"
    "-DMODULES=${wez_server_module_list}"
    "-DTESTS=${wez_server_test_list}"
    "-DTEST_DIR=${wez_server_test_dir}"
    -P "${CMAKE_CURRENT_LIST_DIR}/bundle.cmake"
  DEPENDS ${wez_server_modules} ${wez_server_test_files} "${CMAKE_CURRENT_LIST_DIR}/bundle.cmake"
  COMMENT "Assembling the local MCP server in the application folder"
  VERBATIM)
add_custom_target(wez_server_bundle ALL DEPENDS ${wez_server_outputs})

foreach(test_file ${wez_server_tests})
  get_filename_component(test_name "${test_file}" NAME)
  add_test(NAME "server/test/${test_name}"
    COMMAND "${WEZ_BUNDLE_CONTENTS}/MacOS/node" --test "${wez_server_test_dir}/${test_name}"
    WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
  set_tests_properties("server/test/${test_name}" PROPERTIES
    ENVIRONMENT "WEZ_MARKET_SCRIPT=${WEZ_BUNDLE_CONTENTS}/Resources/market.mjs;WEZ_MARKET_NODE=${WEZ_BUNDLE_CONTENTS}/MacOS/node"
    LABELS server
    TIMEOUT 300)
endforeach()

# The same tests under Debian's own nodejs, which the package runs the server with, where
# scripts/setup found it older than the node above and laid it out in the build folder.
set(WEZ_DEBIAN_NODE "${PROJECT_BINARY_DIR}/debian-nodejs/node")
if(EXISTS "${WEZ_DEBIAN_NODE}")
  foreach(test_file ${wez_server_tests})
    get_filename_component(test_name "${test_file}" NAME)
    add_test(NAME "server/debian-nodejs/${test_name}"
      COMMAND "${WEZ_DEBIAN_NODE}" --test "${wez_server_test_dir}/${test_name}"
      WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
    set_tests_properties("server/debian-nodejs/${test_name}" PROPERTIES
      ENVIRONMENT "WEZ_MARKET_SCRIPT=${WEZ_BUNDLE_CONTENTS}/Resources/market.mjs;WEZ_MARKET_NODE=${WEZ_DEBIAN_NODE}"
      LABELS server
      TIMEOUT 300)
  endforeach()
endif()

# An installed tree carries copies of the modules and of the npm tree, so that it needs nothing
# of the build folder. Only what node runs goes along, with the packages' licences: hidden files
# and folders (npm's command links and its own lock, the packages' lint, git and npm settings),
# TypeScript sources and declarations, source maps, the packages' documents, tests and examples,
# and the command-line scripts in a package's own bin folder all stay behind.
install(FILES ${wez_server_modules} DESTINATION ${WEZ_RESOURCES_DESTINATION})
install(DIRECTORY "${WEZ_SERVER_NPM}" DESTINATION ${WEZ_RESOURCES_DESTINATION}
  REGEX "/\\.[^/]*$" EXCLUDE
  REGEX "\\.[cm]?ts$" EXCLUDE
  REGEX "\\.map$" EXCLUDE
  REGEX "/[^/]*\\.(md|markdown)$" EXCLUDE
  REGEX "/(tests?|__tests__|examples?)$" EXCLUDE
  REGEX "/node_modules/(@[^/]+/)?[^/]+/bin$" EXCLUDE)
