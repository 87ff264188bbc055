wez_test(book_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/book_test.cpp LIBS wez::core)
wez_test(watcher_text_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/watcher_text_test.cpp LIBS wez::core)
wez_benchmark(amount_text_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/amount_text_bench.cpp LIBS wez::core)
