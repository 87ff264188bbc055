wez_test(favorite_sync_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/favorite_sync_test.cpp LIBS wez::core
  ENV "WEZ_BUNDLE_CONTENTS=${WEZ_BUNDLE_CONTENTS}")
wez_test(favorite_keys_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/favorite_keys_test.cpp LIBS wez::core)
wez_test(favorite_page_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/panel/favorites_test.cpp LIBS wez::core)
# The end-to-end test runs from an application folder of its own, so that Pet finds and starts
# the bundled server as the app does.
wez_test(favorites_pet_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/favorites_pet_test.cpp LIBS wez::core)
set(favorites_pet_contents "${CMAKE_CURRENT_BINARY_DIR}/favorites_pet.app/Contents")
file(MAKE_DIRECTORY "${favorites_pet_contents}/MacOS")
file(CREATE_LINK "${WEZ_BUNDLE_CONTENTS}/Resources" "${favorites_pet_contents}/Resources" SYMBOLIC)
file(CREATE_LINK "${WEZ_BUNDLE_CONTENTS}/MacOS/node" "${favorites_pet_contents}/MacOS/node" SYMBOLIC)
set_target_properties(favorites_pet_test PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${favorites_pet_contents}/MacOS")
wez_test(favorite_view_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/panel/favorites_view_test.cpp LIBS wez::core)
wez_benchmark(favorites_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/favorites_bench.cpp LIBS wez::core)
