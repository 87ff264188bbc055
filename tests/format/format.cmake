# Every C++ file is laid out as .clang-format says.
add_test(NAME format/clang-format COMMAND ${PROJECT_SOURCE_DIR}/scripts/check-format)
set_tests_properties(format/clang-format PROPERTIES LABELS format)
