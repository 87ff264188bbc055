wez_test(market_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/market_test.cpp LIBS wez::core)
