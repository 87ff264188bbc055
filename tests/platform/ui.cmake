set(ui_offscreen QT_QPA_PLATFORM=offscreen)
wez_test(ui_layout_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/ui_layout_test.cpp LIBS wez::ui ENV ${ui_offscreen})
wez_test(ui_events_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/ui_events_test.cpp LIBS wez::ui ENV ${ui_offscreen})
wez_test(ui_demo_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/ui_demo_test.cpp ${CMAKE_CURRENT_LIST_DIR}/ui_demo_scene.cpp
         LIBS wez::ui ENV ${ui_offscreen})
find_package(Qt6 REQUIRED COMPONENTS Gui)
wez_test(ui_window_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/ui_window_test.cpp ${CMAKE_CURRENT_LIST_DIR}/ui_demo_scene.cpp
         LIBS wez::ui Qt6::Gui)
