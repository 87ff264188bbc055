wez_test(purchase_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/purchase_test.cpp LIBS wez::core)
wez_test(simulation_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/panel/simulation_test.cpp LIBS wez::core)
wez_test(purchase_worker_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/purchase_worker_test.cpp LIBS wez::core
  ENV "WEZ_BUNDLE_CONTENTS=${WEZ_BUNDLE_CONTENTS}")
