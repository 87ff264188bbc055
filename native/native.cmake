target_link_libraries(wez_native PUBLIC Threads::Threads wez::runtime wez::files)
# Qml runs the gesture script; the voice strands hand their frames to the UI framework as Svg
# pictures.
find_package(Qt6 REQUIRED COMPONENTS Gui Widgets OpenGL Multimedia Qml Svg)
find_package(X11 REQUIRED)
find_package(PkgConfig REQUIRED)
target_link_libraries(wez_native PUBLIC Qt6::Gui Qt6::Widgets Qt6::OpenGL Qt6::Multimedia Qt6::Qml Qt6::Svg X11::X11
                                        X11::Xfixes X11::Xext X11::Xi)
# The mascot window's bounding shape goes out on the toolkit's XCB connection with its picture.
pkg_check_modules(XCB_SHAPE REQUIRED IMPORTED_TARGET xcb-shape)
target_link_libraries(wez_native PUBLIC PkgConfig::XCB_SHAPE)
target_link_libraries(wez_native PUBLIC wez::ui)
# The work areas are read with one round trip through the toolkit's own XCB connection.
pkg_check_modules(WEZ_NATIVE_XCB REQUIRED IMPORTED_TARGET xcb)
target_link_libraries(wez_native PRIVATE PkgConfig::WEZ_NATIVE_XCB)

# The wordmark's bytes, compiled in so that the menu never depends on a file at run time.
wez_embedded_bytes(${PROJECT_SOURCE_DIR}/assets/wordmark.png wordmark_bytes)
file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/wordmark_png.cpp CONTENT
"// Generated from assets/wordmark.png.\n#include \"native/menu.h\"\n\nnamespace native {\nnamespace {\nconst unsigned char bytes[] = {${wordmark_bytes}};\n}\nstd::span<const unsigned char> wordmark_png() { return bytes; }\n} // namespace native\n")
target_sources(wez_native PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/wordmark_png.cpp)

wez_text_asset(wez_native ${PROJECT_SOURCE_DIR}/assets/gesture.js native::gesture script_source native/gesture_script.h)
wez_text_asset(wez_native ${PROJECT_SOURCE_DIR}/assets/hand.glsl native hand_shader_source native/hand_uniforms.h)
target_link_libraries(wez_native PUBLIC wez::decimal)

# Hand pose runs the converted models with OpenCV's dnn module on the CPU. Debian's core,
# imgproc and dnn development packages carry no CMake package file (only the full
# libopencv-dev does, with a hundred more packages), so the three libraries are found directly.
find_path(WEZ_OPENCV_INCLUDE opencv2/dnn.hpp PATH_SUFFIXES opencv4 REQUIRED)
foreach(module core imgproc dnn)
  find_library(WEZ_OPENCV_${module} opencv_${module} REQUIRED)
  target_link_libraries(wez_native PUBLIC ${WEZ_OPENCV_${module}})
endforeach()
target_include_directories(wez_native SYSTEM PUBLIC ${WEZ_OPENCV_INCLUDE})
# The depthwise layer's block of sums stays in registers only from -O3 on (twice as fast as at
# -O2), and its multiply and add become one instruction where the processor has it.
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/hand_pose_net.cpp PROPERTIES COMPILE_OPTIONS "-O3;-ffp-contract=fast")

# The hand-pose models: the palm detector (a slice of the packed assets file) and the full hand
# landmark model of the npm tree that scripts/setup installs, converted to ONNX by our own
# converter into the application folder's Resources/hand_pose.
find_program(WEZ_DEBIAN_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED) # Debian's onnx and flatbuffers
set(WEZ_HAND_MODELS_NPM "${PROJECT_BINARY_DIR}/npm/hand_pose/node_modules/@mediapipe/hands" CACHE INTERNAL "")
set(WEZ_HAND_MODELS "${WEZ_BUNDLE_CONTENTS}/Resources/hand_pose" CACHE INTERNAL "")
set(hand_converter ${PROJECT_SOURCE_DIR}/tools/tflite_to_onnx.py)
add_custom_command(OUTPUT ${WEZ_HAND_MODELS}/palm_detection_full.onnx
  COMMAND ${CMAKE_COMMAND} -E make_directory ${WEZ_HAND_MODELS}
  COMMAND ${WEZ_DEBIAN_PYTHON} ${hand_converter} ${WEZ_HAND_MODELS_NPM}/hands_solution_packed_assets.data
          ${WEZ_HAND_MODELS}/palm_detection_full.onnx --offset 11 --length 2341280
  DEPENDS ${hand_converter} ${WEZ_HAND_MODELS_NPM}/hands_solution_packed_assets.data
  COMMENT "Converting the palm detector")
add_custom_command(OUTPUT ${WEZ_HAND_MODELS}/hand_landmark_full.onnx
  COMMAND ${CMAKE_COMMAND} -E make_directory ${WEZ_HAND_MODELS}
  COMMAND ${WEZ_DEBIAN_PYTHON} ${hand_converter} ${WEZ_HAND_MODELS_NPM}/hand_landmark_full.tflite
          ${WEZ_HAND_MODELS}/hand_landmark_full.onnx
  DEPENDS ${hand_converter} ${WEZ_HAND_MODELS_NPM}/hand_landmark_full.tflite
  COMMENT "Converting the hand landmark model")
add_custom_target(hand_pose_models ALL
  DEPENDS ${WEZ_HAND_MODELS}/palm_detection_full.onnx ${WEZ_HAND_MODELS}/hand_landmark_full.onnx)
install(FILES ${WEZ_HAND_MODELS}/palm_detection_full.onnx ${WEZ_HAND_MODELS}/hand_landmark_full.onnx
  DESTINATION ${WEZ_RESOURCES_DESTINATION}/hand_pose)

# On-computer recognition of the app's commands: pocketsphinx over a grammar and pronunciations
# generated from the words the parser and the catalog listen for.
pkg_check_modules(POCKETSPHINX REQUIRED pocketsphinx)
# Debian's pocketsphinx.pc names an include folder that no package installs.
foreach(folder ${POCKETSPHINX_INCLUDE_DIRS})
  if(EXISTS ${folder})
    target_include_directories(wez_native SYSTEM PRIVATE ${folder})
  endif()
endforeach()
target_link_libraries(wez_native PUBLIC ${POCKETSPHINX_LINK_LIBRARIES})
# The microphone records through the sound server's own client library, in short fragments.
pkg_check_modules(PULSE REQUIRED IMPORTED_TARGET libpulse)
target_link_libraries(wez_native PUBLIC PkgConfig::PULSE)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(voice_word_sources ${PROJECT_SOURCE_DIR}/assets/spoken_names.txt ${PROJECT_SOURCE_DIR}/assets/direction_words.txt)
add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/voice_grammar.cpp
  COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/voice_grammar.py ${CMAKE_CURRENT_BINARY_DIR}/voice_grammar.cpp
          ${voice_word_sources}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/voice_grammar.py ${voice_word_sources}
  COMMENT "Generating the voice commands' grammar and pronunciations")
target_sources(wez_native PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/voice_grammar.cpp)
wez_text_asset(wez_native ${PROJECT_SOURCE_DIR}/assets/voice.glsl native voice_shader_source native/strands.h)
# Developer tool, not installed: the recogniser over WAV files, for measuring it.
add_executable(wez-recognize ${PROJECT_SOURCE_DIR}/tools/wez_recognize.cpp)
target_link_libraries(wez-recognize PRIVATE wez_native)
set_target_properties(wez-recognize PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tools)
