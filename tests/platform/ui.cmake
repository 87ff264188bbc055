set(ui_offscreen QT_QPA_PLATFORM=offscreen)
wez_test(ui_layout_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/ui_layout_test.cpp ${CMAKE_CURRENT_LIST_DIR}/flex_trees.cpp
         LIBS wez::ui nlohmann_json::nlohmann_json fmt::fmt ENV ${ui_offscreen})
wez_test(ui_events_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/ui_events_test.cpp LIBS wez::ui ENV ${ui_offscreen})
wez_test(ui_demo_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/ui_demo_test.cpp ${CMAKE_CURRENT_LIST_DIR}/ui_demo_scene.cpp
         LIBS wez::ui ENV ${ui_offscreen})
find_package(Qt6 REQUIRED COMPONENTS Gui)
wez_test(ui_window_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/ui_window_test.cpp ${CMAKE_CURRENT_LIST_DIR}/ui_demo_scene.cpp
         LIBS wez::ui Qt6::Gui)
find_package(Qt6 REQUIRED COMPONENTS DBus)
wez_test(ui_notifications_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/ui_notifications_test.cpp LIBS wez::ui Qt6::DBus
         ENV ${ui_offscreen})
wez_benchmark(ui_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/ui_bench.cpp ${CMAKE_CURRENT_LIST_DIR}/ui_demo_scene.cpp LIBS wez::ui)
# Compares the layout with headless Chromium's on random trees (scripts/flex-reference runs more).
wez_test(ui_layout_reference_test
         SOURCES ${CMAKE_CURRENT_LIST_DIR}/ui_layout_reference_test.cpp ${CMAKE_CURRENT_LIST_DIR}/flex_trees.cpp
         LIBS wez::ui nlohmann_json::nlohmann_json fmt::fmt ENV ${ui_offscreen})
wez_test(ui_termination_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/ui_termination_test.cpp LIBS wez::ui wez::files
         ENV ${ui_offscreen})
wez_test(ui_accessible_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/ui_accessible_test.cpp LIBS wez::ui Qt6::Gui)
wez_test(ui_paint_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/ui_paint_test.cpp LIBS wez::ui Qt6::Gui ENV ${ui_offscreen})
