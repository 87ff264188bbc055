wez_test(watcher_intake_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/watcher_intake_test.cpp LIBS wez::core)
wez_test(alert_creation_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/alert_creation_test.cpp LIBS wez::core)
# The end-to-end test runs from an application folder of its own whose Resources and node
# are the build's, so that Pet finds and starts the bundled server as the app does.
wez_test(watcher_pet_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/watcher_pet_test.cpp LIBS wez::core)
set(watcher_pet_contents "${CMAKE_CURRENT_BINARY_DIR}/watcher_pet.app/Contents")
file(MAKE_DIRECTORY "${watcher_pet_contents}/MacOS")
file(CREATE_LINK "${WEZ_BUNDLE_CONTENTS}/Resources" "${watcher_pet_contents}/Resources" SYMBOLIC)
file(CREATE_LINK "${WEZ_BUNDLE_CONTENTS}/MacOS/node" "${watcher_pet_contents}/MacOS/node" SYMBOLIC)
set_target_properties(watcher_pet_test PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${watcher_pet_contents}/MacOS")
wez_benchmark(watcher_intake_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/watcher_intake_bench.cpp LIBS wez::core)
