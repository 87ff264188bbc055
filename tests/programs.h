// Every program the tests start, with the package of scripts/setup's list that brings it: a
// fresh machine has only what the set-up installs. programs_test checks each line against dpkg
// (the program's file belongs to that package or to one of its dependencies) and against the
// set-up's list; the desktop harness refuses to start a program that is not here.
//
// To add a program: one line {"name", "package"} below, and the package in the `packages` list
// of scripts/setup. The name is the program as the tests start it: a bare name is looked for in
// /usr/bin, /bin, /usr/sbin and /sbin, as a fresh machine would have it (a copy elsewhere on this
// machine's PATH does not count); a full path is taken as it is. The package is the one the
// set-up names, not necessarily the one that holds the file (imagemagick brings import through
// imagemagick-6.q16). Programs of Debian's required packages (coreutils, bash, grep, sed,
// findutils, gzip, dpkg, apt), which every Debian system has, need no line.
#pragma once
#include <string_view>

namespace programs {

struct Program {
    std::string_view name;
    std::string_view package;
};

// Built and installed by scripts/setup itself rather than by a package.
inline constexpr std::string_view built_by_setup = "scripts/setup";

inline constexpr Program all[] = {
    // X servers and what starts them
    {"Xvfb", "xvfb"},
    {"xvfb-run", "xvfb"},
    {"xauth", "xauth"},
    // window managers, compositing managers, panels and trays
    {"openbox", "openbox"},
    {"icewm", "icewm"},
    {"fluxbox", "fluxbox"},
    {"xfwm4", "xfwm4"},
    {"xcompmgr", "xcompmgr"},
    {"picom", "picom"},
    {"xfce4-panel", "xfce4-panel"},
    {"trayer", "trayer"},
    {"xterm", "xterm"},
    {"kwin_x11", "kwin-x11"},
    {"mutter", "mutter"},
    {"i3", "i3-wm"},
    {"i3bar", "i3-wm"},       // started by i3, as its configuration says
    {"i3status", "i3status"}, // started by i3bar
    {"tint2", "tint2"},
    // buses and desktop services
    {"dbus-daemon", "dbus"},
    {"gdbus", "libglib2.0-bin"},
    {"/usr/libexec/at-spi-bus-launcher", "at-spi2-core"},
    {"/usr/lib/x86_64-linux-gnu/xfce4/xfconf/xfconfd", "xfwm4"},
    {"/usr/lib/x86_64-linux-gnu/xfce4/notifyd/xfce4-notifyd", "xfce4-notifyd"},
    {"pulseaudio", "pulseaudio"},
    {"pactl", "pulseaudio-utils"},
    // tools that drive, read and record what the app shows
    {"xdotool", "xdotool"},
    {"xprop", "x11-utils"},
    {"xrandr", "x11-xserver-utils"},
    {"import", "imagemagick"},
    {"convert", "imagemagick"},
    {"identify", "imagemagick"},
    {"python3", "python3"},
    {"/usr/bin/python3", "python3"},
    {"chromium", "chromium"},
    {"espeak-ng", "espeak-ng"},
    {"sox", "sox"},
    {"ffmpeg", "ffmpeg"},
    {"node", "nodejs"},
    {"/usr/local/bin/whisper-cli", built_by_setup},
    // the checks of the tree, the fuzzing, the installed tree and the package
    {"git", "git"},
    {"clang-format", "clang-format"},
    {"afl-fuzz", "afl++"},
    {"cmake", "cmake"},
    {"readelf", "build-essential"},
    {"desktop-file-validate", "desktop-file-utils"},
    {"lintian", "lintian"},
    {"ps", "procps"},
};

// The line of a program as a test starts it (its exact name or path); none when it has none.
constexpr const Program* find(std::string_view name) {
    for (const auto& program : all)
        if (program.name == name) return &program;
    return nullptr;
}

} // namespace programs
