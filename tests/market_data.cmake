wez_test(market_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/market_test.cpp LIBS wez::core)
wez_test(watcher_quotes_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/watcher_quotes_test.cpp LIBS wez::core)
wez_test(watcher_activity_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/watcher_activity_test.cpp LIBS wez::core)
