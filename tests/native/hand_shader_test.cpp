/*
 * Draws the hand shader into an image and checks it by colour rather than against a stored
 * picture. The tests fill a HandUniforms, most of them starting from `resting_hand`, and pass it
 * to `draw`, which builds a fresh effect and hands back its surface. `tone` then sorts single
 * pixels into mint, peach, other or clear at places worked out from the joints. At scale 1 a point
 * of the image area is also a pixel, so joint coordinates index the image directly.
 */
#include "native/hand_uniforms.h"

#include <QGuiApplication>
#include <QPainter>
#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>
#include "native/effect_gl.h"
#include "tests/native/gl_application.h"

namespace {

using native::HandUniforms;

void start_application() { gl_application::start("hand_shader_test"); }

constexpr QSizeF area{352, 294};

// An upright right hand in points of the image area, joints in the hand model's order.
constexpr float skeleton[21][2] = {
    {176, 250},                                     // wrist
    {150, 235}, {130, 215}, {118, 195}, {110, 178}, // thumb
    {160, 190}, {156, 160}, {154, 140}, {152, 122}, // index
    {178, 186}, {178, 152}, {178, 130}, {178, 110}, // middle
    {194, 190}, {198, 158}, {200, 138}, {202, 120}, // ring
    {208, 200}, {216, 176}, {220, 160}, {224, 146}, // little
};

// Zeroed fields leave progress, direction, samples and the trail at 0, so each test sets only what
// it is about. The bounds come out of the skeleton as (110, 110) to (224, 250).
HandUniforms resting_hand() {
    HandUniforms u{};
    // Bounds start inside out, so the first joint replaces both ends on each axis.
    u.lower[0] = u.lower[1] = 1e9f;
    u.upper[0] = u.upper[1] = -1e9f;
    for (int i = 0; i < 21; ++i) {
        for (int axis = 0; axis < 2; ++axis) {
            u.joints[i][axis] = skeleton[i][axis];
            u.lower[axis] = std::min(u.lower[axis], skeleton[i][axis]);
            u.upper[axis] = std::max(u.upper[axis], skeleton[i][axis]);
        }
    }
    u.scale = 1;
    return u;
}

// Gives a null image, after recording a failure, when no effect can be made. EXPECT is used
// because ASSERT cannot return from a function with a result.
QImage draw(const HandUniforms& uniforms) {
    start_application();
    auto effect = PetMetalEffect::initWithSource(native::hand_shader_source().data(), "hand");
    EXPECT_TRUE(effect);
    if (!effect) return {};
    effect->resize(QRectF(QPointF(0, 0), area), uniforms.scale);
    effect->draw(&uniforms, sizeof uniforms);
    // Format_ARGB32 holds colours without alpha multiplied in, which the comparisons in `tone`
    // rely on.
    return effect->surface().convertToFormat(QImage::Format_ARGB32);
}

enum class Tone { Mint, Peach, Other, Clear };

// The colour of the pixel under a point once its premultiplied alpha is taken out; faint
// pixels count as clear.
Tone tone(const QImage& image, QPointF point) {
    const QColor c = image.pixelColor(int(std::floor(point.x())), int(std::floor(point.y())));
    if (c.alpha() < 40) return Tone::Clear;
    const auto near = [&](int r, int g, int b) {
        // Each channel may be off by up to 59. Mint then needs red below 60 and peach red above
        // 195, so no pixel can match both.
        return std::abs(c.red() - r) < 60 && std::abs(c.green() - g) < 60 && std::abs(c.blue() - b) < 60;
    };
    if (near(0, 255, 179)) return Tone::Mint;
    if (near(255, 175, 92)) return Tone::Peach;
    return Tone::Other;
}

double distance(QPointF a, const float (&b)[2]) { return std::hypot(a.x() - b[0], a.y() - b[1]); }

void save_shot(const QImage& image, const char* name) {
    const char* build = std::getenv("WEZ_BINARY_DIR");
    // Without WEZ_BINARY_DIR the shots go under the current directory.
    const auto shots = (build ? std::filesystem::path(build) : std::filesystem::current_path()) / "shots";
    std::filesystem::create_directories(shots);
    // Over the overlay card's colour, as the hand is seen above the darkened camera image.
    QImage shot(image.size(), QImage::Format_ARGB32);
    shot.fill(QColor(0x0D, 0x0B, 0x2D));
    QPainter painter(&shot);
    painter.drawImage(0, 0, image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    painter.end();
    shot.save(QString::fromStdString((shots / name).string()));
}

TEST(HandShader, AtRestTheOnlyMintIsAtTheThumbAndIndexTips) {
    const HandUniforms u = resting_hand();
    const QImage image = draw(u);
    ASSERT_FALSE(image.isNull());
    save_shot(image, "hand_rest.png");
    int mint_pixels = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            // The pixel's centre, for a fair distance to the tips; `tone` floors it back to x, y.
            const QPointF p(x + 0.5, y + 0.5);
            if (tone(image, p) != Tone::Mint) continue;
            ++mint_pixels;
            EXPECT_LT(std::min(distance(p, u.joints[4]), distance(p, u.joints[8])), 3.2) << x << "," << y;
        }
    // Keeps the distance check above from passing on an image with no mint. A disc of radius 3.2
    // is about 32 pixels, so one tip alone could reach this count; hence the separate look at both
    // tips.
    EXPECT_GT(mint_pixels, 20);
    EXPECT_EQ(tone(image, {u.joints[4][0], u.joints[4][1]}), Tone::Mint);
    EXPECT_EQ(tone(image, {u.joints[8][0], u.joints[8][1]}), Tone::Mint);
    EXPECT_EQ(tone(image, {u.joints[6][0], u.joints[6][1]}), Tone::Other); // an ivory joint
    EXPECT_EQ(tone(image, {5, 5}), Tone::Clear);
    EXPECT_EQ(tone(image, {176, 225}), Tone::Clear); // the palm stays clear
}

// A hold of half its time draws the arc from straight up clockwise to straight down.
TEST(HandShader, HoldDrawsHalfARingInTheDecisionsColour) {
    // Direction 0 is expected in mint and -1 in peach, with everything else equal.
    for (const auto& [direction, accent, shot] :
         {std::tuple{0.f, Tone::Mint, "hand_hold.png"}, std::tuple{-1.f, Tone::Peach, "hand_hold_cancel.png"}}) {
        SCOPED_TRACE(shot);
        HandUniforms u = resting_hand();
        u.progress = 0.5f;
        u.direction = direction;
        const QImage image = draw(u);
        save_shot(image, shot);
        const QPointF tip(u.joints[4][0], u.joints[4][1]);
        EXPECT_EQ(tone(image, tip + QPointF(12, 0)), accent);       // three o'clock: swept
        // 12 / √2 is about 8.49, so this point lies on the same circle of radius 12; y grows
        // downwards, so minus is up.
        EXPECT_EQ(tone(image, tip + QPointF(8.49, -8.49)), accent); // half past one
        EXPECT_NE(tone(image, tip + QPointF(-12, 0)), accent);      // nine o'clock: the track
        // Not being the accent would also hold for an empty pixel, so the track must be visibly
        // drawn.
        EXPECT_NE(tone(image, tip + QPointF(-12, 0)), Tone::Clear);
        // At rest this same pixel is mint.
        EXPECT_EQ(tone(image, tip), Tone::Clear); // the ring clears its inside
    }
}

TEST(HandShader, PinchRingAndTrailTakeTheSignOfTheChange) {
    for (const auto& [direction, accent] :
         {std::pair{-2.f, Tone::Peach}, std::pair{0.f, Tone::Mint}, std::pair{3.f, Tone::Mint}}) {
        SCOPED_TRACE(direction);
        HandUniforms u = resting_hand();
        u.samples = 5;
        u.direction = direction;
        for (int i = 0; i < 7; ++i) {
            // (131, 150) is midway between the thumb tip (110, 178) and the index tip (152, 122),
            // where the ring is expected.
            u.trail[i][0] = 131;
            u.trail[i][1] = 150 + 8.0f * float(i); // the pinch moved up: older points lie lower
        }
        const QImage image = draw(u);
        // One picture is enough: only the direction of 3 passes this test.
        if (direction > 0) save_shot(image, "hand_pinch.png");
        EXPECT_EQ(tone(image, {131 + 9, 150}), accent);
        // 13 below the centre, past the ring point checked at 9, and between the trail points at
        // 158 and 166.
        EXPECT_EQ(tone(image, {131, 163}), accent) << "the trail below the ring";
        EXPECT_EQ(tone(image, {131, 150}), Tone::Clear);
    }
}

TEST(HandShader, AllJointsHiddenDrawsNothing) {
    HandUniforms u{};
    for (auto& joint : u.joints) joint[0] = joint[1] = -1;
    // With upper left at 0 the bounds enclose nothing, as they would with no visible joint to
    // widen them.
    u.lower[0] = float(area.width());
    u.lower[1] = float(area.height());
    u.scale = 2;
    const QImage image = draw(u);
    // Twice 352 x 294. It also stops a null image, whose loops would run no rounds, from passing.
    ASSERT_EQ(image.size(), QSize(704, 588));
    // Every third pixel each way, a ninth of the image, keeps the scan short.
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3) ASSERT_EQ(qAlpha(image.pixel(x, y)), 0) << x << "," << y;
}

} // namespace
