wez_test(favorite_sync_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/favorite_sync_test.cpp LIBS wez::core
  ENV "WEZ_BUNDLE_CONTENTS=${WEZ_BUNDLE_CONTENTS}")
wez_test(favorite_keys_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/favorite_keys_test.cpp LIBS wez::core)
wez_test(favorite_page_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/panel/favorites_test.cpp LIBS wez::core)
wez_app_test(favorites_pet_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/favorites_pet_test.cpp LIBS wez::core)
wez_test(favorite_view_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/panel/favorites_view_test.cpp LIBS wez::core)
wez_benchmark(favorites_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/favorites_bench.cpp LIBS wez::core)
