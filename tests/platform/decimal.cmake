# The decimal's oracle table is written at build time by Python's decimal module.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(decimal_oracle_cases ${PROJECT_BINARY_DIR}/tests/decimal_oracle_cases.txt)
add_custom_command(
  OUTPUT ${decimal_oracle_cases}
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/decimal_oracle.py ${decimal_oracle_cases}
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/decimal_oracle.py
  COMMENT "Writing the decimal oracle table")
add_custom_target(decimal_oracle_table ALL DEPENDS ${decimal_oracle_cases})

wez_test(decimal_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/decimal_test.cpp LIBS wez::decimal)
add_dependencies(decimal_test decimal_oracle_table)
wez_benchmark(decimal_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/decimal_bench.cpp LIBS wez::decimal)
