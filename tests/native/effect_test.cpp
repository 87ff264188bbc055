#include "native/effect_gl.h"
#include <QGuiApplication>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <thread>
#include "platform/runtime/runtime.h"
#include "tests/native/gl_application.h"

namespace {

void start_application() { gl_application::start("effect_test"); }

// Fills the target with the colour the uniform block holds.
constexpr const char* flat = R"(
layout(std140) uniform Uniforms { vec4 colour; };
#ifdef VERTEX
void flat_vertex() {
    vec2 corner = vec2((gl_VertexID << 1) & 2, gl_VertexID & 2);
    gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
}
#endif
#ifdef FRAGMENT
out vec4 result;
void flat_fragment() { result = colour; }
#endif
)";

TEST(EffectLayer, DrawsTheWholeTargetWithTheUniformBytes) {
    start_application();
    auto effect = PetMetalEffect::initWithSource(flat, "flat");
    ASSERT_TRUE(effect);
    effect->resize(QRectF(0, 0, 40, 30), 2);
    const std::array<float, 4> colour{0.f, 1.f, 0.f, 1.f};
    effect->draw(colour.data(), sizeof colour);
    const QImage& image = effect->surface();
    ASSERT_EQ(image.size(), QSize(80, 60));
    for (QPoint p : {QPoint(0, 0), QPoint(79, 59), QPoint(40, 30), QPoint(79, 0)})
        EXPECT_EQ(image.pixelColor(p), QColor(0, 255, 0)) << p.x() << "," << p.y();
}

TEST(EffectLayer, SourceThatDoesNotCompileGivesNoEffect) {
    start_application();
    testing::internal::CaptureStderr();
    auto effect = PetMetalEffect::initWithSource("void broken( {", "hand");
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(effect);
    EXPECT_NE(log.find("hand OpenGL shader unavailable: "), std::string::npos) << log;
}

TEST(EffectLayer, MissingEntryPointFailsThePipeline) {
    start_application();
    testing::internal::CaptureStderr();
    auto effect = PetMetalEffect::initWithSource(flat, "voice"); // no voice_vertex or voice_fragment
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(effect);
    EXPECT_NE(log.find("voice OpenGL"), std::string::npos) << log;
}

// Runs the main thread's events until `done` or a limit of ten seconds.
template <class Done> bool main_loop_until(Done done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < end)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

const std::array<float, 4> red{1.f, 0.f, 0.f, 1.f};
const std::array<float, 4> green{0.f, 1.f, 0.f, 1.f};

// Makers live as long as the process, as the effects they make.
TEST(EffectMaker, MakesTheEffectOnAWorkerAndHandsItToTheMainThread) {
    start_application();
    auto* maker = new native::EffectMaker("flat");
    EXPECT_FALSE(maker->available()) << "nothing to make before a source";
    ASSERT_TRUE(maker->init(flat));
    EXPECT_FALSE(maker->effect()) << "nothing is made before it is asked for";
    const auto main_thread = std::this_thread::get_id();
    std::atomic<bool> on_main = true;
    maker->make([&](PetMetalEffect& effect) {
        on_main = std::this_thread::get_id() == main_thread;
        effect.resize(QRectF(0, 0, 4, 4), 1);
        effect.draw(green.data(), sizeof green);
    });
    ASSERT_TRUE(main_loop_until([&] { return maker->effect() != nullptr; }));
    PetMetalEffect* effect = maker->effect();
    EXPECT_FALSE(on_main) << "the first frame is drawn on the worker";
    EXPECT_EQ(effect->surface().pixelColor(1, 1), QColor(0, 255, 0));
    effect->resize(QRectF(0, 0, 40, 30), 1);
    effect->draw(red.data(), sizeof red);
    ASSERT_EQ(effect->surface().size(), QSize(40, 30));
    EXPECT_EQ(effect->surface().pixelColor(20, 15), QColor(255, 0, 0)) << "drawn on the main thread once handed over";
    EXPECT_TRUE(maker->available());
}

TEST(EffectMaker, AFailedMakingIsLoggedOnceAndLeavesNoEffect) {
    start_application();
    auto* maker = new native::EffectMaker("hand");
    ASSERT_TRUE(maker->init("void broken( {"));
    testing::internal::CaptureStderr();
    std::atomic<bool> drawn = false;
    maker->make([&](PetMetalEffect&) { drawn = true; });
    const bool failed = main_loop_until([&] { return !maker->available(); });
    maker->make([](PetMetalEffect&) {});
    maker->init(flat);
    QCoreApplication::processEvents();
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(failed);
    EXPECT_FALSE(maker->effect());
    EXPECT_FALSE(drawn);
    const auto first = log.find("hand OpenGL shader unavailable: ");
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find("hand OpenGL", first + 1), std::string::npos) << "logged again:\n" << log;
}

// In a death test's child: the application and a maker of the flat effect, which the child
// ends with. A child whose end has not come within 20 seconds ends itself with status 2.
native::EffectMaker* flat_maker_in_a_child() {
    std::thread([] {
        std::this_thread::sleep_for(std::chrono::seconds(20));
        std::_Exit(2); // the end never came
    }).detach();
    start_application();
    return new native::EffectMaker("flat");
}

// The application ends while a made effect is held back from the main thread: the worker is
// let go of and waited for, and the process ends.
TEST(EffectMakerDeathTest, AnApplicationEndingWhileTheEffectIsMadeEndsAtOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            auto* maker = flat_maker_in_a_child();
            maker->hold_for_testing(true);
            maker->init(flat);
            std::atomic<bool> drawn = false;
            maker->make([&](PetMetalEffect&) { drawn = true; });
            main_loop_until([&] { return drawn.load(); });
            delete qApp;
            std::exit(drawn ? 0 : 3);
        },
        testing::ExitedWithCode(0), "");
}

// A process that waits for its workers while the main thread runs no more events (a test
// program's end, with the application kept): the worker waiting for its surface from the main
// thread gives up, and the wait ends at once instead of at its limit.
TEST(EffectMakerDeathTest, WaitingForTheWorkersEndsAMakingThatWaitsForTheMainThread) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            auto* maker = flat_maker_in_a_child();
            maker->init(flat);
            maker->make([](PetMetalEffect&) {});
            // The worker makes its context, then asks the main thread, which no longer answers.
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            const auto start = std::chrono::steady_clock::now();
            const bool ended = runtime::wait_for_workers(std::chrono::seconds(5));
            const bool soon = std::chrono::steady_clock::now() - start < std::chrono::seconds(2);
            std::exit(ended && soon ? 0 : 3);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
