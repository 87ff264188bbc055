# wez_desktop_test(name source...) builds a program that starts the app itself under its own Xvfb
# with a window manager and drives it as a person would; it runs with no other test beside it.
function(wez_desktop_test name)
  wez_test(${name} SOURCES ${ARGN} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/x_session.cpp LIBS wez::core LABELS e2e ALONE)
  add_dependencies(${name} wez-pet)
endfunction()

# The app driven by xdotool.
wez_desktop_test(desktop_e2e_test ${CMAKE_CURRENT_LIST_DIR}/desktop_e2e_test.cpp)
# The app through its accessibility tree, with its own session and accessibility buses.
wez_desktop_test(screen_reader_e2e_test ${CMAKE_CURRENT_LIST_DIR}/screen_reader_e2e_test.cpp)
# The menu opened at the pointer on the docked mascot.
wez_desktop_test(menu_e2e_test ${CMAKE_CURRENT_LIST_DIR}/menu_e2e_test.cpp)
# A second start that shows the hidden mascot of the running app.
wez_desktop_test(second_start_e2e_test ${CMAKE_CURRENT_LIST_DIR}/second_start_e2e_test.cpp)
# The app on icewm, fluxbox and xfwm4 with their defaults, beside a terminal.
wez_desktop_test(window_managers_e2e_test ${CMAKE_CURRENT_LIST_DIR}/window_managers_e2e_test.cpp)
# The app beside Xfce's notification daemon and panel.
wez_desktop_test(xfce_e2e_test ${CMAKE_CURRENT_LIST_DIR}/xfce_e2e_test.cpp)
# Double and triple clicks whose first click changes what lies under the pointer.
wez_desktop_test(double_click_e2e_test ${CMAKE_CURRENT_LIST_DIR}/double_click_e2e_test.cpp)
# The app on kwin, mutter and i3 with its bar.
wez_desktop_test(desktops_e2e_test ${CMAKE_CURRENT_LIST_DIR}/desktops_e2e_test.cpp)
# The app on screens of more than one device pixel a point.
wez_desktop_test(hidpi_e2e_test ${CMAKE_CURRENT_LIST_DIR}/hidpi_e2e_test.cpp)
# Saves on storage that is slow (a preloaded library holds the app's flushes and renames) or
# that refuses them, and the end by SIGTERM.
wez_desktop_test(saving_e2e_test ${CMAKE_CURRENT_LIST_DIR}/saving_e2e_test.cpp)
add_library(wez_slow_storage MODULE ${CMAKE_CURRENT_LIST_DIR}/slow_storage.cpp)
target_link_libraries(wez_slow_storage PRIVATE ${CMAKE_DL_LIBS})
add_dependencies(saving_e2e_test wez_slow_storage)
