wez_test(purchase_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/purchase_test.cpp LIBS wez::core)
wez_test(simulation_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/panel/simulation_test.cpp LIBS wez::core)
wez_test(purchase_worker_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/purchase_worker_test.cpp LIBS wez::core
  ENV "WEZ_BUNDLE_CONTENTS=${WEZ_BUNDLE_CONTENTS}")
wez_test(pet_purchase_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/pet_purchase_test.cpp LIBS wez::core)
# Runs from an application folder of its own, so that Pet finds and starts the bundled server
# as the app does.
wez_test(buying_e2e_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/buying_e2e_test.cpp LIBS wez::core
  ENV "WEZ_BUNDLE_CONTENTS=${WEZ_BUNDLE_CONTENTS}")
set(buying_e2e_contents "${CMAKE_CURRENT_BINARY_DIR}/buying_e2e.app/Contents")
file(MAKE_DIRECTORY "${buying_e2e_contents}/MacOS")
file(CREATE_LINK "${WEZ_BUNDLE_CONTENTS}/Resources" "${buying_e2e_contents}/Resources" SYMBOLIC)
file(CREATE_LINK "${WEZ_BUNDLE_CONTENTS}/MacOS/node" "${buying_e2e_contents}/MacOS/node" SYMBOLIC)
set_target_properties(buying_e2e_test PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${buying_e2e_contents}/MacOS")
wez_test(buying_views_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/panel/buying_views_test.cpp LIBS wez::core)
wez_benchmark(buying_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/buying_bench.cpp LIBS wez::core)
