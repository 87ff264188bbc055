wez_test(alerts_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/alerts_test.cpp LIBS wez::core)
wez_test(alert_evaluation_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/alert_evaluation_test.cpp LIBS wez::core)
