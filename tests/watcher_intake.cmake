wez_test(watcher_intake_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/watcher_intake_test.cpp LIBS wez::core)
wez_test(alert_creation_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/alert_creation_test.cpp LIBS wez::core)
wez_app_test(watcher_pet_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/watcher_pet_test.cpp LIBS wez::core)
# The benchmark of the same ticks runs from the test's application folder, where Pet finds the
# bundled server.
wez_benchmark(watcher_pet_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/watcher_pet_bench.cpp LIBS wez::core)
set_target_properties(watcher_pet_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/watcher_pet.app/Contents/MacOS")
wez_benchmark(watcher_intake_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/watcher_intake_bench.cpp LIBS wez::core)
