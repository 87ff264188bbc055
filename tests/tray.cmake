wez_test(mac_menu_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/mac_menu_test.cpp LIBS wez::core)
