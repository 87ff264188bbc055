// Pet as the root of a view harness: its own HOME and folders, the quiet desktop, the main loop
// on the harness's fake clock, and input through the framework's dispatch.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "platform/ui/testing.h"
#include "src/main.h"
#include "tests/quiet_desktop.h"
#include "tests/own_home.h"

struct PetView : testing::Test {
    std::filesystem::path home;
    ui::testing::Harness harness;
    Pet* pet = nullptr;
    int quiet_view = 0; // stands for the native window

    void SetUp() override {
        home = own_home("wez-view");
        quiet_pointer = {};
    }
    void TearDown() override { remove_home(home); }

    void start(std::vector<std::string> arguments = {"wez-pet"}) {
        PetClocks clocks{.steady = [this] { return harness.app().now(); }, .wall = [] { return zones::now(); }};
        auto made = Pet::make(harness.window(), PetStart{.arguments = std::move(arguments),
                                                         .clocks = clocks,
                                                         .main_loop = true,
                                                         .native = quiet_desktop(),
                                                         .view = &quiet_view});
        pet = &harness.root(std::move(made));
        harness.frame();
    }
};
