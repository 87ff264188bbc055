// The Qt application of a test program for the OpenGL effect layers: made at the first call, on
// the X display through xcb, where OpenGL contexts can be made, and kept for the whole process.
#pragma once
#include <QGuiApplication>
#include <string>

namespace gl_application {

// Qt keeps pointers to the command line, so the program's name lives as long as the program.
inline void start(const char* program) {
    static std::string name = program;
    static int argc = 1;
    static char* argv[] = {name.data(), nullptr};
    static QGuiApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "xcb");
        return new QGuiApplication(argc, argv);
    }();
    (void)app;
}

} // namespace gl_application
