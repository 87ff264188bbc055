# The app under its own Xvfb with a window manager, driven by xdotool.
if(TARGET wez-pet)
  wez_test(desktop_e2e_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/desktop_e2e_test.cpp ${CMAKE_CURRENT_LIST_DIR}/x_session.cpp
           LIBS wez::core LABELS e2e ALONE)
  add_dependencies(desktop_e2e_test wez-pet)
endif()

# The app through its accessibility tree, with its own session and accessibility buses.
if(TARGET wez-pet)
  wez_test(screen_reader_e2e_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/screen_reader_e2e_test.cpp
           ${CMAKE_CURRENT_LIST_DIR}/x_session.cpp LIBS wez::core LABELS e2e ALONE)
  add_dependencies(screen_reader_e2e_test wez-pet)
endif()

# The menu opened at the pointer on the docked mascot, driven by xdotool.
if(TARGET wez-pet)
  wez_test(menu_e2e_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/menu_e2e_test.cpp ${CMAKE_CURRENT_LIST_DIR}/x_session.cpp
           LIBS wez::core LABELS e2e ALONE)
  add_dependencies(menu_e2e_test wez-pet)
endif()

# A second start that shows the hidden mascot of the running app.
if(TARGET wez-pet)
  wez_test(second_start_e2e_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/second_start_e2e_test.cpp
           ${CMAKE_CURRENT_LIST_DIR}/x_session.cpp LIBS wez::core LABELS e2e ALONE)
  add_dependencies(second_start_e2e_test wez-pet)
endif()
