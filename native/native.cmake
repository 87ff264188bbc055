target_link_libraries(wez_native PUBLIC Threads::Threads)
