// The main of every test program: Google Test's, then a wait for the worker threads a test
// let go of. A detached worker (a watcher still closing its server's session) would otherwise
// run on while the process ends, into libraries whose statics are already destroyed.
#include <chrono>
#include <cstdio>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include "platform/runtime/runtime.h"

int main(int argc, char** argv) {
    testing::InitGoogleMock(&argc, argv);
    const int status = RUN_ALL_TESTS();
    if (!runtime::wait_for_workers(std::chrono::seconds(10)))
        std::fputs("A worker thread had not ended when the tests did\n", stderr);
    return status;
}
