/*
 * Draws the voice shader through OpenGL into an image and checks single pixels and rows of it.
 * Each draw makes a new effect, sizes it at scale 1 so that image pixels match the coordinates
 * used here, and passes the energy, theme and a fixed time as uniforms. With the time fixed, the
 * pictures compared differ only in energy or theme.
 */
#include "native/strands.h"

#include <QGuiApplication>
#include <gtest/gtest.h>
#include "native/effect_gl.h"
#include "tests/native/gl_application.h"

namespace {

void start_application() { gl_application::start("voice_shader_test"); }

constexpr int width = 320, height = 54;

QImage draw(float energy, bool dark, float seconds = 1.5f) {
    start_application();
    auto effect = PetMetalEffect::initWithSource(native::voice_shader_source().data(), "voice");
    EXPECT_TRUE(effect);
    // EXPECT_TRUE records the failure but does not return, so an empty image is given back before
    // the null effect is used.
    if (!effect) return {};
    effect->resize(QRectF(0, 0, width, height), 1);
    VoiceUniforms u{{float(width), float(height)}, seconds, energy, dark ? 1.f : 0.f};
    effect->draw(&u, sizeof u);
    return effect->surface().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The pixels of a row whose coverage is above a tenth.
int covered(const QImage& image, int row) {
    int count = 0;
    // Alpha runs to 255, so above 25 is about a tenth; each comparison adds 1 or 0.
    for (int x = 0; x < image.width(); ++x) count += qAlpha(image.pixel(x, row)) > 25;
    return count;
}

TEST(VoiceShader, SilenceDrawsOnlyTheTraceAlongTheMiddle) {
    const QImage quiet = draw(0, false);
    ASSERT_EQ(quiet.size(), QSize(width, height));
    EXPECT_GT(qAlpha(quiet.pixel(width / 2, height / 2)), 120) << "the trace at the middle";
    EXPECT_EQ(covered(quiet, 8), 0) << "nothing above it";
    EXPECT_EQ(covered(quiet, height - 8), 0) << "nothing below it";
    EXPECT_EQ(qAlpha(quiet.pixel(1, height / 2)), 0) << "the trace fades out at the ends";

    const QImage speaking = draw(0.6f, false);
    // The two rows lie 15 pixels above and below the middle row, 27, and are added together, so
    // the ribbons may rise more on one side.
    EXPECT_GT(covered(speaking, 12) + covered(speaking, height - 12), 40) << "speech raises the ribbons";
    EXPECT_EQ(qAlpha(speaking.pixel(1, height / 2)), 0) << "the ends stay clear";
}

TEST(VoiceShader, TheQuietTraceIsIndigoOnLightAndLavenderOnDark) {
    struct Look {
        bool dark;
        QColor colour;
    };
    for (const auto& look : {Look{false, QColor(93, 81, 252)}, Look{true, QColor(150, 150, 255)}}) {
        SCOPED_TRACE(look.dark ? "dark" : "light");
        // Converting to plain ARGB32 divides the alpha back out, so the colour is compared
        // whatever the trace's coverage. At alpha 128 a red of 93 is stored premultiplied as about
        // 47.
        const QColor centre =
            draw(0, look.dark).convertToFormat(QImage::Format_ARGB32).pixelColor(width / 2, height / 2);
        EXPECT_NEAR(centre.red(), look.colour.red(), 3);
        EXPECT_NEAR(centre.green(), look.colour.green(), 3);
        EXPECT_NEAR(centre.blue(), look.colour.blue(), 3);
    }
}

} // namespace
