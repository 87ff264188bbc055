#include "native/effect_gl.h"
#include <QGuiApplication>
#include <array>
#include <gtest/gtest.h>

namespace {

void start_application() {
    static int argc = 1;
    static char name[] = "effect_test";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "xcb");
        return new QGuiApplication(argc, argv);
    }();
    (void)app;
}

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

} // namespace
