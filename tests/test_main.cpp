// The main of every test program: Google Test's, then a wait for the worker threads a test
// let go of. A detached worker (a watcher still closing its server's session) would otherwise
// run on while the process ends, into libraries whose statics are already destroyed.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include "platform/runtime/runtime.h"

int main(int argc, char** argv) {
    // A test without a session bus of its own reaches none: D-Bus would start one for the X
    // display with this program's environment, which outlives the program, and the services it
    // starts (a notification daemon) write into the HOME the test made, after it was removed.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/dev/null/no-session-bus", 0);
    testing::InitGoogleMock(&argc, argv);
    const int status = RUN_ALL_TESTS();
    if (!runtime::wait_for_workers(std::chrono::seconds(10)))
        std::fputs("A worker thread had not ended when the tests did\n", stderr);
    return status;
}
