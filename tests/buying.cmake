wez_test(purchase_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/purchase_test.cpp LIBS wez::core)
wez_test(simulation_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/panel/simulation_test.cpp LIBS wez::core)
wez_test(purchase_worker_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/purchase_worker_test.cpp LIBS wez::core
  ENV "WEZ_BUNDLE_CONTENTS=${WEZ_BUNDLE_CONTENTS}")
wez_test(pet_purchase_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/pet_purchase_test.cpp LIBS wez::core)
wez_app_test(buying_e2e_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/buying_e2e_test.cpp LIBS wez::core
  ENV "WEZ_BUNDLE_CONTENTS=${WEZ_BUNDLE_CONTENTS}")
wez_test(buying_views_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/panel/buying_views_test.cpp LIBS wez::core)
wez_benchmark(buying_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/buying_bench.cpp LIBS wez::core)
