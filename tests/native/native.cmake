wez_test(event_queue_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/event_queue_test.cpp LIBS wez::native)
wez_test(input_shape_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/input_shape_test.cpp LIBS wez::core)
wez_test(work_area_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/work_area_test.cpp LIBS wez::native)
wez_test(menu_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/menu_test.cpp ${CMAKE_CURRENT_LIST_DIR}/../desktop/x_session.cpp
         LIBS wez::native)
wez_test(menu_popup_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/menu_popup_test.cpp ${CMAKE_CURRENT_LIST_DIR}/../desktop/x_session.cpp
         LIBS wez::native)
wez_test(requests_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/requests_test.cpp LIBS wez::core ENV QT_QPA_PLATFORM=offscreen)
wez_test(effect_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/effect_test.cpp LIBS wez::native)
wez_test(window_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/window_test.cpp ${CMAKE_CURRENT_LIST_DIR}/../desktop/x_session.cpp
         LIBS wez::native)
wez_test(gesture_script_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/gesture_script_test.cpp LIBS wez::native nlohmann_json::nlohmann_json
         ENV QT_QPA_PLATFORM=offscreen)
add_test(NAME gesture/script COMMAND ${WEZ_NODE} --test ${CMAKE_CURRENT_LIST_DIR}/../gesture/gesture.test.mjs)
wez_benchmark(gesture_script_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/gesture_script_bench.cpp LIBS wez::native)
wez_test(hand_shader_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/hand_shader_test.cpp LIBS wez::native)
wez_benchmark(hand_shader_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/hand_shader_bench.cpp LIBS wez::native)
wez_test(hot_key_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/hot_key_test.cpp ${CMAKE_CURRENT_LIST_DIR}/../desktop/x_session.cpp
         LIBS wez::native)
wez_test(gesture_overlay_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/gesture_overlay_test.cpp ${CMAKE_CURRENT_LIST_DIR}/../desktop/x_session.cpp
         LIBS wez::native ENV WEZ_HAND_MODELS=${WEZ_HAND_MODELS})
add_dependencies(gesture_overlay_test hand_pose_models)
wez_test(voice_meter_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/voice_meter_test.cpp LIBS wez::native)
wez_test(camera_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/camera_test.cpp LIBS wez::native
         ENV QT_QPA_PLATFORM=offscreen WEZ_HAND_MODELS=${WEZ_HAND_MODELS})
add_dependencies(camera_test hand_pose_models)
wez_test(hand_pose_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/hand_pose_test.cpp LIBS wez::native nlohmann_json::nlohmann_json
         ENV QT_QPA_PLATFORM=offscreen WEZ_HAND_MODELS=${WEZ_HAND_MODELS} WEZ_HAND_MODELS_NPM=${WEZ_HAND_MODELS_NPM}
             WEZ_HAND_POSE_REFERENCE=${PROJECT_BINARY_DIR}/npm/hand_pose_reference WEZ_NODE=${WEZ_NODE})
add_dependencies(hand_pose_test hand_pose_models)

wez_test(dictation_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/dictation_test.cpp LIBS wez::native wez::core)
wez_benchmark(hand_pose_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/hand_pose_bench.cpp LIBS wez::native)
target_compile_definitions(hand_pose_bench PRIVATE WEZ_HAND_MODELS_DIR="${WEZ_HAND_MODELS}")
add_dependencies(hand_pose_bench hand_pose_models)
wez_test(recognizer_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/recognizer_test.cpp LIBS wez::native wez::core)
target_include_directories(recognizer_test SYSTEM PRIVATE ${POCKETSPHINX_INCLUDE_DIRS})
wez_benchmark(dictation_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/dictation_bench.cpp LIBS wez::native wez::core)
wez_test(dictation_capture_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/dictation_capture_test.cpp
         ${CMAKE_CURRENT_LIST_DIR}/../desktop/x_session.cpp LIBS wez::native wez::core)
target_compile_definitions(dictation_bench PRIVATE WEZ_SOURCE_DIR="${PROJECT_SOURCE_DIR}" WEZ_BINARY_DIR="${PROJECT_BINARY_DIR}")
add_dependencies(dictation_bench wez-recognize)
wez_benchmark(microphone_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/microphone_bench.cpp LIBS wez::native)
wez_test(voice_shader_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/voice_shader_test.cpp LIBS wez::native)
wez_benchmark(voice_strands_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/voice_strands_bench.cpp LIBS wez::native)
wez_benchmark(window_shape_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/window_shape_bench.cpp
              ${CMAKE_CURRENT_LIST_DIR}/../desktop/x_session.cpp LIBS wez::core)
