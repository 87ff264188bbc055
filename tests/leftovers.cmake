# A test program leaves no process running behind it.
wez_test(leftovers_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/leftovers_test.cpp)
add_dependencies(leftovers_test pet_purchase_test)
