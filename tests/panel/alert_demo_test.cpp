// The alert demo's popup through Pet as the harness's root: steps, texts, amounts and
// heights by action, the camera switched per action, and the thumbs-up of the camera tile.
// Pet's window is a real X window under a private X server, so the native layer mounts the
// camera tile over it; hands reach the tile through its test seam.
#include <QCoreApplication>
#include <QRasterWindow>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>
#include "native/gesture.h"
#include "native/gesture_script.h"
#include "native/hand_uniforms.h"
#include "tests/native/host_focus.h"
#include "tests/native/thumbs_up.h"
#include "tests/panel/panel_view.h"
// Xlib's macros last: they would clash with names above.
#include "tests/desktop/x_session.h"

namespace {

using namespace std::chrono_literals;

// Null until the environment's SetUp has run. The fixtures may use it because googletest sets up
// environments before the first test.
x_session::Session* session = nullptr;

// The X server comes up before the first harness makes the Qt application on it.
struct XServer : testing::Environment {
    void SetUp() override {
        session = new x_session::Session(1024, 768);
        // Qt reads both variables when its application is made, so they have to be set before the
        // first harness makes one.
        setenv("DISPLAY", session->display_name().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        pet_gesture_camera_for_testing(true);
    }
    void TearDown() override { // the Qt application outlives the tests
        // The hand effect is ended while the X server is still there to serve it; the session goes
        // only after that.
        native::gesture::finish_hand_effect_for_testing();
        // The destructor is called directly, without delete: the session's cleanup runs but its
        // storage is not released, and the pointer must not be used afterwards.
        session->~Session();
    }
};
// The variable exists for its initializer: the environment is registered before main starts the
// tests. googletest takes ownership of the object, so nothing here deletes it.
const auto* server = testing::AddGlobalTestEnvironment(new XServer);

// Lets real time pass, which the harness's clock does not follow. Handling events alternates with
// short sleeps so that other threads and the X server get their turn; the last round can overrun
// the wait by some milliseconds.
void settle(std::chrono::milliseconds wait) {
    const auto end = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(5ms);
    }
}

double steady_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Demo : PanelView {
    std::unique_ptr<QRasterWindow> host; // Pet's window as the native layer finds it
    std::vector<bool> camera;            // pet_alert_camera's on flags, in call order

    void SetUp() override {
        // A fatal failure in SetUp keeps the test's body from running, so without a display the
        // reason is reported here and not as a string of failed lookups.
        ASSERT_FALSE(session->display_name().empty()) << "Xvfb did not start";
        PanelView::SetUp();
        host = std::make_unique<QRasterWindow>();
        host->setGeometry(100, 100, 352, 486);
        host->show();
        take_focus(*host, [] { settle(20ms); });
        ASSERT_TRUE(host->isActive()) << "the tile needs Pet's window to have the focus";
        // The window's id travels as an opaque pointer. It is set before start(), when the window
        // is already shown and has the focus.
        view = reinterpret_cast<void*>(host->winId());
        // The recorder is in place before start(), so no camera call made from then on is lost.
        native::gesture::record_alert_camera_for_testing(&camera);
        start();
    }
    void TearDown() override {
        // The recorder points at a member of this fixture, so it is removed before the fixture
        // goes. The tile is then closed, with time for its events, while the window it lies over
        // still exists.
        native::gesture::record_alert_camera_for_testing(nullptr);
        pet_close_gesture();
        settle(20ms);
        host.reset();
        PanelView::TearDown();
    }
    // Hands over the flags recorded so far and leaves the list empty, so each check sees only the
    // calls since the last one. A bare calls() throws earlier ones away.
    std::vector<bool> calls() { return std::exchange(camera, {}); }
    bool tile() {
        auto overlay = native::gesture::overlay_for_testing();
        // An overlay alone is not enough: it must be the one opened for the alert.
        return overlay && overlay->alert;
    }
    // Lets the tile mount and its camera start, as the next frames do.
    void settled() {
        // Two loops have to move: settle runs Qt's events for the tile, and frame() draws Pet's
        // next frame. Five rounds let each react to what the other has just done.
        for (int i = 0; i < 5; ++i) {
            settle(20ms);
            harness.frame();
        }
    }
    std::string text(std::string_view id) {
        auto found = texts(id);
        // Takes the first text under the id, or an empty one when there is none, which fails
        // against the texts expected here.
        return found.empty() ? std::string() : found.front();
    }
    float popup_height() {
        auto popup = harness.find("demo");
        return popup ? popup->frame.size.height : 0;
    }
    // A second and a half of a held thumbs-up in front of the tile's camera. The capture
    // times run ahead of the clock, so that a slow frame on a loaded machine never leaves the
    // next one too old to count.
    void hold_thumbs_up() {
        const auto hands = thumbs_up();
        const double start = steady_seconds() + 1;
        // 51 frames, 0.03 s apart by their stamps, cover 50 x 0.03 = 1.5 s. Only the stamps count
        // as time held, so the loop need not sleep.
        for (int i = 0; i <= 50; ++i) pet_gesture_frame_for_testing(hands.data(), 1, start + i * 0.03);
    }
};

TEST_F(Demo, ActionsStepThroughTheBuyDemoWithItsTextsHeightsAndCamera) {
    struct Case {
        const char* click; // a control of the popup; none: the demo's start
        int step;
        const char* title;
        float height;
        // The flags expected since the previous row. An action that keeps the camera on still
        // makes a call, so "Ver conversión" expects one true, while the start expects an off
        // before its on.
        std::vector<bool> camera;
        std::vector<const char*> shown; // ids or texts that must be there
    };
    // The rows are one continuous run, each starting from the state the row before left, so their
    // order matters: card, conversion, sale review, back to the card, purchase review,
    // confirmation.
    const Case cases[] = {
        {nullptr,
         0,
         "Alerta de compra",
         182,
         {false, true},
         {"Precios de ejemplo", "Ver conversión", "Vender", "demo-camera"}},
        {"Ver conversión",
         1,
         "Alerta de compra",
         286,
         {true},
         {"Ocultar conversión", "Bajó a tu precio objetivo", "demo-camera"}},
        {"Vender", 2, "Revisá la venta", 286, {false}, {"Volver", "Sin envío a WEZ", "Confirmar venta"}},
        {"Volver", 0, "Alerta de compra", 182, {true}, {"Ver conversión", "demo-camera"}},
        {"Comprar", 2, "Revisá la compra", 286, {true}, {"Confirmar compra", "demo-camera"}},
        {"Confirmar compra", 3, "Confirmación", 158, {false}, {"demo-confirmed"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.click ? c.click : "start");
        if (c.click) click(c.click);
        else act(Action::DemoAlert{true});
        // The tile needs some frames to appear or go, so the checks wait for it.
        settled();
        ASSERT_TRUE(pet->demo);
        EXPECT_EQ(pet->demo->step, c.step);
        EXPECT_EQ(text("demo-header"), c.title);
        EXPECT_EQ(popup_height(), c.height);
        EXPECT_EQ(pet->desktop.frame.height, std::int32_t(c.height)) << "the window keeps the popup's height";
        EXPECT_EQ(calls(), c.camera);
        // On for the card and the conversion, steps 0 and 1, and at step 2 only when a purchase is
        // reviewed: "Comprar" keeps it on, "Vender" turns it off, and step 3 has none.
        const bool meant_on = c.step < 2 || (c.step == 2 && pet->demo->review_buy);
        EXPECT_EQ(bool(harness.find("demo-camera")), meant_on) << "the tile is reserved exactly while the camera is on";
        EXPECT_EQ(tile(), meant_on);
        for (const char* shown : c.shown) EXPECT_TRUE(harness.find(shown) || harness.find_text(shown)) << shown;
        EXPECT_EQ(bool(harness.find_text("Precios de ejemplo")), c.step == 0);
        EXPECT_EQ(bool(harness.find("demo-footer")), c.step < 3);
    }
    EXPECT_EQ(pet->reaction->first, mascot::mood::heart);
    EXPECT_FALSE(harness.find("panel")) << "the popup replaces the panel";

    // Closing ends both the popup and the panel beneath it. It makes one more camera-off call,
    // although the confirmation had already switched the camera off.
    click("×");
    EXPECT_FALSE(pet->demo);
    EXPECT_FALSE(pet->panel_open);
    EXPECT_EQ(calls(), std::vector<bool>{false});
    EXPECT_FALSE(harness.find("demo"));
}

TEST_F(Demo, AmountsAndSellTextsFollowTheQuantityAndSide) {
    act(Action::DemoAlert{true});
    EXPECT_EQ(text("demo-price"), "USD 690,00");
    // The quantity is held in hundredths: 10 is 0,10, and 0.10 x 690 = 69.00. In pesos, at 1,500
    // each, that is 103,500.
    EXPECT_EQ(text("demo-line"), "0,10 SPY · USD 69,00");
    EXPECT_EQ(joined("demo-instrument"), "SPY | NYSE · USD");
    click("Ver conversión");
    EXPECT_EQ(text("demo-quantity"), "0,10 SPY");
    EXPECT_EQ(text("demo-total"), "USD 69,00");
    EXPECT_EQ(text("demo-pesos"), "≈ ARS 103.500,00");
    EXPECT_TRUE(harness.find_text("Ejemplo · 1 USD = ARS 1.500,00"));
    // One step adds a hundredth: 0.11 x 690 = 75.90, and 75.90 x 1,500 = 113,850.
    click("+");
    EXPECT_EQ(text("demo-quantity"), "0,11 SPY");
    EXPECT_EQ(text("demo-total"), "USD 75,90");
    EXPECT_EQ(text("demo-pesos"), "≈ ARS 113.850,00");
    click("Comprar");
    click("Confirmar compra");
    EXPECT_EQ(joined("demo-confirmed"), "SPY | NYSE · USD | USD 75,90 | Compra de 0,11 SPY a USD 690,00 | "
                                        "≈ ARS 113.850,00 · Sin envío a WEZ");

    // Drops the flags of the purchase above, so that the loop at the end judges the sell demo
    // alone.
    calls();
    act(Action::DemoAlert{false});
    settled();
    // The purchase ended at 11, so a 10 here can only come from the new demo.
    EXPECT_EQ(pet->demo->quantity, 10) << "a new demo starts afresh";
    EXPECT_EQ(text("demo-header"), "Alerta de venta");
    EXPECT_EQ(text("demo-price"), "USD 720,00");
    EXPECT_EQ(text("demo-line"), "0,10 SPY · USD 72,00");
    EXPECT_EQ(texts("demo-footer"), (std::vector<std::string>{"Ver conversión", "Comprar", "Vender"}));
    EXPECT_FALSE(harness.find("demo-camera"));
    harness.advance(200ms); // past the fade
    shot("demo-sell0-light");
    act(Action::SetTheme{tray::Theme::Dark});
    shot("demo-sell0-dark");
    act(Action::SetTheme{tray::Theme::Light});
    click("Ver conversión");
    EXPECT_EQ(text("demo-line"), "Subió a tu precio objetivo");
    click("Vender");
    EXPECT_EQ(text("demo-header"), "Revisá la venta");
    click("Confirmar venta");
    EXPECT_EQ(text("demo-order-line"), "Venta de 0,10 SPY a USD 720,00");
    // Off calls are allowed in any number, even none; a single on call fails.
    for (bool on : calls()) EXPECT_FALSE(on) << "a sell demo never switches the camera on";
    EXPECT_FALSE(tile());
}

TEST_F(Demo, QuantityStaysWithinItsBoundsAndChangesOnlyOnTheOrder) {
    act(Action::DemoAlert{true});
    act(Action::DemoQuantity{5});
    EXPECT_EQ(pet->demo->quantity, 10) << "not on the card";
    // Opens the conversion, step 1, where the quantity may change; on the card the same action was
    // ignored.
    act(Action::DemoToggle{});
    struct Case {
        std::int32_t from, delta, to;
    };
    // A sum outside 1 to 100 stops at the nearer bound: 3 - 5 = -2 becomes 1, and 80 + 50 = 130
    // becomes 100. Adding the largest int32 to 100 does not fit in 32 bits, so the sum must not
    // wrap round to a negative number and end at 1.
    const Case cases[] = {{3, -5, 1},
                          {80, 50, 100},
                          {10, -1, 9},
                          {100, std::numeric_limits<std::int32_t>::max(), 100},
                          {1, std::numeric_limits<std::int32_t>::min(), 1}};
    for (const auto& c : cases) {
        pet->demo->quantity = c.from;
        act(Action::DemoQuantity{c.delta});
        EXPECT_EQ(pet->demo->quantity, c.to) << c.from << " + " << c.delta;
    }
    for (std::int32_t bound : {1, 100}) {
        pet->demo->quantity = bound;
        // The quantity was written straight into Pet, so the popup has to be drawn again before
        // its buttons reflect the bound.
        redraw();
        const char* inactive = bound == 1 ? "−" : "+";
        const char* active = bound == 1 ? "+" : "−";
        click(inactive);
        EXPECT_EQ(pet->demo->quantity, bound) << inactive << " is inactive at " << bound;
        EXPECT_EQ(harness.find(inactive)->text_style.color, colour(pet->palette.muted));
        click(active);
        EXPECT_EQ(pet->demo->quantity, bound == 1 ? 2 : 99);
    }
    // The loop left 99, one below the upper bound. The review's +1 therefore gives 100, and the -1
    // after confirming must leave it there.
    act(Action::DemoReview{true});
    act(Action::DemoQuantity{1});
    EXPECT_EQ(pet->demo->quantity, 100) << "the review still changes it";
    act(Action::DemoConfirm{});
    act(Action::DemoQuantity{-1});
    EXPECT_EQ(pet->demo->quantity, 100) << "not once confirmed";

    // From the card and from the conversion alike, a confirmation must leave the step where it
    // was.
    for (auto [toggles, step] : {std::pair{0, 0}, std::pair{1, 1}}) {
        act(Action::DemoAlert{true});
        for (int i = 0; i < toggles; ++i) act(Action::DemoToggle{});
        act(Action::DemoConfirm{});
        EXPECT_EQ(pet->demo->step, step) << "confirming needs the review";
    }
}

TEST_F(Demo, ThumbsUpConfirmsABuyAndThePopupClosesFourSecondsLater) {
    // The second round starts a new demo while the first one's confirmation is still showing, so
    // it also shows that the new demo replaces it.
    for (bool review : {false, true}) {
        SCOPED_TRACE(review ? "reviewing the buy" : "on the card");
        act(Action::DemoAlert{true});
        if (review) click("Comprar");
        settled();
        ASSERT_TRUE(tile());
        calls();
        hold_thumbs_up();
        // The gesture is recognised outside the harness; Pet acts on it once its own clock moves.
        harness.advance(40ms);
        ASSERT_EQ(pet->demo->step, 3);
        EXPECT_TRUE(pet->demo->review_buy);
        EXPECT_EQ(pet->reaction->first, mascot::mood::heart);
        EXPECT_EQ(calls(), std::vector<bool>{false});
        EXPECT_FALSE(tile());
        EXPECT_EQ(text("demo-order-line"), "Compra de 0,10 SPY a USD 690,00");
    }
    // At most 40 + 3900 = 3940 ms have passed since the confirmation, just short of four seconds.
    // The next 200 ms bring it to at least 4100, past the limit.
    harness.advance(3900ms);
    EXPECT_TRUE(pet->demo) << "the confirmation stays up to four seconds";
    harness.advance(200ms);
    EXPECT_FALSE(pet->demo);
    EXPECT_FALSE(pet->panel_open);
}

TEST_F(Demo, ThumbsUpDoesNothingWhereNoBuyCanBeConfirmed) {
    // The tile is opened here by hand: the demo keeps it closed in these states, so only the
    // core's own check stands between a stray thumbs-up and a confirmation.
    auto forced_thumbs_up = [&] {
        pet_alert_camera(true, native::gesture::script_source().data(), native::hand_shader_source().data(), false);
        settled();
        // Without an open tile the thumbs-up would reach nothing, and the checks after it would
        // pass without testing anything.
        ASSERT_TRUE(tile());
        hold_thumbs_up();
        harness.advance(40ms);
    };
    act(Action::DemoAlert{false});
    forced_thumbs_up();
    EXPECT_EQ(pet->demo->step, 0) << "a sell demo";
    act(Action::DemoAlert{true});
    // The demo began as a purchase, so its side alone would allow the gesture; the review of a
    // sale has to stop it.
    click("Vender");
    forced_thumbs_up();
    EXPECT_EQ(pet->demo->step, 2) << "a buy reviewed as a sell";
    EXPECT_FALSE(pet->demo->review_buy);
}

TEST_F(Demo, ThemeAndReducedMotionKeepItAndOtherActionsEndIt) {
    act(Action::OpenWatchlist{});
    // Only the output of these two clicks is captured, so the message must come from opening the
    // demo by hand in the panel.
    testing::internal::CaptureStderr();
    click("Alertas");
    click("Probar");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Opened alert demo\n"), std::string::npos);
    ASSERT_TRUE(pet->demo);
    EXPECT_TRUE(pet->demo->side);
    calls();
    auto fading = harness.find("demo")->style.opacity;
    // Read before the harness's clock moves on: the fade has begun but starts no lower than 0.78,
    // so the popup is never nearly invisible.
    EXPECT_LT(fading, 1.f) << "the popup fades in";
    EXPECT_GE(fading, 0.78f);
    harness.advance(200ms);
    EXPECT_EQ(harness.find("demo")->style.opacity, 1.f);

    act(Action::SetTheme{tray::Theme::Dark});
    act(Action::ToggleReduceMotion{});
    ASSERT_TRUE(pet->demo);
    // Both actions keep the demo and each repeats the camera call, hence two flags, both on.
    EXPECT_EQ(calls(), (std::vector<bool>{true, true}));
    // A new demo is what would start a fade, so it is opened again now that motion is reduced.
    act(Action::DemoAlert{true});
    EXPECT_EQ(harness.find("demo")->style.opacity, 1.f) << "no fade with reduced motion";
    calls();

    // An action from outside the demo ends it, brings the panel back and switches the camera off
    // once.
    act(Action::OpenWatchlist{});
    EXPECT_FALSE(pet->demo);
    EXPECT_EQ(calls(), std::vector<bool>{false});
    EXPECT_TRUE(harness.find("panel"));
    EXPECT_EQ(pet->page, PanelPage::Watchlist);
}

TEST_F(Demo, Pictures) {
    act(Action::DemoAlert{true});
    const char* steps[] = {"demo-step0", "demo-step1", "demo-step2", "demo-step3"};
    for (int step = 0; step < 4; ++step) {
        if (step == 1) click("Ver conversión");
        if (step == 2) click("Comprar");
        if (step == 3) click("Confirmar compra");
        // Waits out the fade, so that the picture does not catch the popup half transparent.
        harness.advance(200ms);
        // The filled button that leads to the next step, where the step has one.
        const char* next = step == 1 ? "Comprar" : step == 2 ? "Confirmar compra" : nullptr;
        if (step == 0) {
            EXPECT_TRUE(harness.find("Ver conversión"));
        }
        if (next) expect_painted(next);
        shot(std::string(steps[step]) + "-light");
        act(Action::SetTheme{tray::Theme::Dark});
        if (next) expect_painted(next);
        shot(std::string(steps[step]) + "-dark");
        // Back to light, as the next step's first picture is taken in that theme.
        act(Action::SetTheme{tray::Theme::Light});
    }
}

} // namespace
