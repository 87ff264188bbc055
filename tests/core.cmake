wez_test(text_field_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/text_field_test.cpp LIBS wez::core)
wez_test(watcher_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/watcher_test.cpp LIBS wez::core)
wez_test(instance_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/instance_test.cpp LIBS wez::core)
wez_test(voice_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/voice_test.cpp LIBS wez::core)
