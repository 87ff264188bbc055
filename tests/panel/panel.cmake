wez_test(resize_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/resize_test.cpp LIBS wez::core)
wez_test(marks_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/marks_test.cpp LIBS wez::core)
wez_test(panel_composer_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/composer_test.cpp LIBS wez::core)
wez_test(panel_controls_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/controls_test.cpp LIBS wez::core)
