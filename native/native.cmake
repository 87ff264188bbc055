target_link_libraries(wez_native PUBLIC Threads::Threads)
find_package(Qt6 REQUIRED COMPONENTS Gui Widgets OpenGL)
find_package(X11 REQUIRED)
target_link_libraries(wez_native PUBLIC Qt6::Gui Qt6::Widgets Qt6::OpenGL X11::X11 X11::Xfixes X11::Xext X11::Xi)
if(TARGET wez_ui)
  target_link_libraries(wez_native PUBLIC wez_ui)
endif()

# The wordmark's bytes, compiled in so that the menu never depends on a file at run time.
set(wordmark_png ${PROJECT_SOURCE_DIR}/assets/wordmark.png)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${wordmark_png})
file(READ ${wordmark_png} wordmark_hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," wordmark_bytes "${wordmark_hex}")
file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/wordmark_png.cpp CONTENT
"// Generated from assets/wordmark.png.\n#include \"native/menu.h\"\n\nnamespace native {\nnamespace {\nconst unsigned char bytes[] = {${wordmark_bytes}};\n}\nstd::span<const unsigned char> wordmark_png() { return bytes; }\n} // namespace native\n")
target_sources(wez_native PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/wordmark_png.cpp)

# The gesture script runs in Qt's JavaScript engine; its text is compiled in like the wordmark.
find_package(Qt6 REQUIRED COMPONENTS Qml)
target_link_libraries(wez_native PUBLIC Qt6::Qml)
set(gesture_js ${PROJECT_SOURCE_DIR}/assets/gesture.js)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${gesture_js})
file(READ ${gesture_js} gesture_hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," gesture_bytes "${gesture_hex}")
file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/gesture_js.cpp CONTENT
"// Generated from assets/gesture.js.\n#include \"native/gesture_script.h\"\n\nnamespace native::gesture {\nnamespace {\nconst unsigned char bytes[] = {${gesture_bytes}};\n}\nstd::string_view script_source() { return {reinterpret_cast<const char*>(bytes), sizeof bytes}; }\n} // namespace native::gesture\n")
target_sources(wez_native PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/gesture_js.cpp)
