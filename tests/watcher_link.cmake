wez_test(watcher_credentials_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/watcher_credentials_test.cpp LIBS wez::core)
wez_test(watcher_thread_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/watcher_thread_test.cpp LIBS wez::core)
