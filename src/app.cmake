# The application: its executable sits in the bundle beside node, with market.mjs in Resources.
add_executable(wez-pet ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp)
target_link_libraries(wez-pet PRIVATE wez::core)
target_compile_definitions(wez-pet PRIVATE WEZ_PET_VERSION="${PROJECT_VERSION}")
set_target_properties(wez-pet PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${WEZ_BUNDLE_CONTENTS}/MacOS")
# Installed as PREFIX/bin/wez-pet, where it finds its own files in PREFIX/lib/wez-pet.
install(TARGETS wez-pet RUNTIME DESTINATION bin)
