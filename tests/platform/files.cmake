wez_test(files_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/files_test.cpp LIBS wez::files)
wez_test(files_writer_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/files_writer_test.cpp LIBS wez::files)
