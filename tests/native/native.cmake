wez_test(event_queue_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/event_queue_test.cpp LIBS wez::native)
