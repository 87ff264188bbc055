# Every program the tests start comes from a package that scripts/setup installs.
wez_test(programs_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/programs_test.cpp)
