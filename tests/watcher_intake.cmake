wez_test(watcher_intake_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/watcher_intake_test.cpp LIBS wez::core)
wez_test(alert_creation_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/alert_creation_test.cpp LIBS wez::core)
wez_app_test(watcher_pet_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/watcher_pet_test.cpp LIBS wez::core)
wez_benchmark(watcher_intake_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/watcher_intake_bench.cpp LIBS wez::core)
