/*
 * Drives the gesture overlay, as purchase card and as alert tile, over a real window in an X
 * session of its own. Input arrives as xdotool clicks, as pet_gesture_key calls, or as hand frames
 * from a film or straight from the test; results are read from the overlay_for_testing snapshot
 * and from the event queue. One World, with its session, application and host window, serves the
 * tests of a process, and the Overlay fixture resets the queue, camera and models around each. An
 * overlay is opened first, then laid out, then given time to run its events before its state is
 * read.
 */
#include "native/gesture.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QRasterWindow>
#include <QScreen>
#include <QStyleHints>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "native/camera.h"
#include "native/event_queue.h"
#include "native/gesture_script.h"
#include "native/hand_uniforms.h"
#include "tests/native/queued_events.h"
#include "tests/native/thumbs_up.h"
#include "platform/ui/barlow_fonts.h"
#include "tests/native/drawn_hand.h"
#include "tests/native/host_focus.h"
// Xlib's macros last: they would clash with names above.
#include "tests/native/x_display.h"

namespace {

using namespace std::chrono_literals;
using native::gesture::overlay_for_testing;

// The mascot window's stand-in: a panel-sized window that counts the presses it receives.
class Host final : public QRasterWindow {
public:
    int presses = 0;
    // The alert tile's test changes this to capture the tile over a light and a dark panel, and
    // puts it back.
    QColor background = QColor(0xF6, 0xF6, 0xFA);

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(QRect(QPoint(), size()), background); }
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

// The session, the application and the host window shared by the tests of one process. It is not
// deleted: Ending closes the session by hand at the end.
struct World {
    x_session::Session session{1024, 768};
    Host* host = nullptr;
    void* view = nullptr;

    World() {
        // Before the application: Qt connects to its display while QGuiApplication is constructed.
        x_display::use(session);
        // Static because QGuiApplication keeps references to argc and argv, which must last as
        // long as it does.
        static int argc = 1;
        static char name[] = "gesture_overlay_test";
        static char* argv[] = {name, nullptr};
        new QGuiApplication(argc, argv);
        for (auto face : {ui::barlow_regular(), ui::barlow_semibold()})
            QFontDatabase::addApplicationFontFromData(
                QByteArray(reinterpret_cast<const char*>(face.data()), qsizetype(face.size())));
        host = new Host;
        // The same 352 by 486 that the tests pass to pet_gesture_layout and that shot() grabs. The
        // right edge falls at 452, which leaves room for a second window at 600.
        host->setGeometry(100, 100, 352, 486);
        host->show();
        settle(300ms);
        // The window's number carried in a pointer's type, as pet_gesture_layout takes it; it is
        // not an address to read from.
        view = reinterpret_cast<void*>(host->winId());
    }
    void settle(std::chrono::milliseconds wait) { x_display::settle(session, wait); }
    // The camera's answer may take a while on a loaded machine: the first use of the media
    // backend looks its codecs and devices up.
    template <class Done> void settle_until(Done done, std::chrono::milliseconds limit = 5000ms) {
        // Running out of time is not reported here, so the caller asserts what it waited for.
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done() && std::chrono::steady_clock::now() < end) settle(20ms);
    }
    void activate() {
        take_focus(*host, [&] { settle(20ms); });
    }
    // A left click at a point of the overlay's host window.
    void click(int x, int y) {
        // xdotool moves the pointer in screen coordinates: with the host at (100, 100), the point
        // (200, 250) is clicked at (300, 350).
        const QPoint global = host->mapToGlobal(QPoint(x, y));
        session.xdotool("mousemove " + std::to_string(global.x()) + " " + std::to_string(global.y()) + " click 1");
        settle(150ms);
    }
    // Waits until a click here no longer counts as the second of a double click.
    void past_double_click() {
        // Qt's own interval, since that is what pairs two presses, and 100 ms of margin.
        settle(std::chrono::milliseconds(QGuiApplication::styleHints()->mouseDoubleClickInterval()) + 100ms);
    }
    // Clicks the middle of the button with this action. A button's place is relative to the
    // overlay and the overlay's to the host, so the two are added. A failed check returns from
    // this helper alone; the test that called it goes on.
    void click_button(const std::string& action) {
        auto view = overlay_for_testing();
        ASSERT_TRUE(view);
        for (const auto& b : view->buttons)
            if (b.action == action) {
                ASSERT_TRUE(b.shown) << action;
                click(view->x + b.x + b.width / 2, view->y + b.y + b.height / 2);
                return;
            }
        FAIL() << "no button " << action;
    }
    // Saves what the screen shows where the host stands, with whatever lies over it, for a person
    // to look at: nothing compares the image. WEZ_BINARY_DIR must be set in the environment.
    void shot(const std::string& name) {
        const auto shots = std::filesystem::path(std::getenv("WEZ_BINARY_DIR")) / "shots";
        std::filesystem::create_directories(shots);
        const QPoint at = host->mapToGlobal(QPoint(0, 0));
        QGuiApplication::primaryScreen()
            ->grabWindow(0, at.x(), at.y(), 352, 486)
            .save(QString::fromStdString((shots / name).string()));
    }
};

World* the_world = nullptr;
// Built on first use, so a process that runs no Overlay test opens no session.
World& world() {
    if (!the_world) the_world = new World;
    return *the_world;
}

// Runs once after the last test. The hand's effect is finished while the session still exists. The
// session's destructor is called directly because the World is left alive, with its application
// and window, and so does not run it a second time.
struct Ending : testing::Environment {
    void TearDown() override {
        if (!the_world) return;
        native::gesture::finish_hand_effect_for_testing();
        the_world->session.~Session();
    }
};
// Registered while globals are initialised, before the tests run. GoogleTest owns the environment
// and deletes it; the pointer only gives the call a place to stand.
const auto* ending = testing::AddGlobalTestEnvironment(new Ending);

// Gives each test a fresh queue and a host with the focus, which the overlays depend on: the card
// closes when the focus leaves.
struct Overlay : testing::Test {
    World& w = world();
    void SetUp() override {
        pet_voice_start();
        w.activate();
    }
    void TearDown() override {
        // Closed before the queue stops, so a close event it sends goes with that queue. The
        // camera, film and models set by a test are then cleared for the next one, and the last
        // settling lets the closed overlay be deleted.
        pet_close_gesture();
        pet_voice_stop();
        pet_gesture_camera_for_testing(false);
        native::camera::set_video_for_testing({});
        native::camera::set_models_folder_for_testing({});
        w.settle(50ms);
    }
    // Opens the purchase card and lays it out over the whole host. The quantity is in millionths,
    // so the default 1'000'000 is one unit. The result is what pet_gesture returned; the layout
    // call follows even when the opening was refused.
    bool open(const char* rate = "", const char* currency = "USD", const char* price = "1234.5",
              std::uint32_t millionths = 1'000'000) {
        const bool opened =
            pet_gesture("SPY", "NYSE", price, millionths, currency, native::gesture::script_source().data(),
                        native::hand_shader_source().data(), true, false, rate);
        pet_gesture_layout(w.view, 0, 352, 486, 12);
        w.settle(300ms);
        return opened;
    }
    // The cases that follow the making of the hand's effect need a process where it has not
    // begun: ctest runs every case in a process of its own, a whole run skips them.
    static bool effect_tried() { return native::gesture::hand_effect_started_for_testing(); }
    static constexpr const char* needs_own_process = "the hand's effect is tried once per process: run the case alone";
    // The hand's effect is made on a worker from the first open on: the hand is drawn once it is.
    void hand_effect_made() {
        // A closed overlay ends the wait too, both to avoid reading an absent snapshot and so that
        // the two checks below can tell a closed card from an effect still not made.
        w.settle_until([] { return !overlay_for_testing() || overlay_for_testing()->tracking; });
        ASSERT_TRUE(overlay_for_testing()) << "the overlay closed";
        ASSERT_TRUE(overlay_for_testing()->tracking) << "the hand's effect was never made";
    }
    // The reference points into v, so a caller who keeps it must keep the snapshot as well. A
    // snapshot made within the call lasts only to the end of that expression.
    const native::gesture::OverlayButton& button(const native::gesture::OverlayView& v, const std::string& action) {
        for (const auto& b : v.buttons)
            if (b.action == action) return b;
        throw std::runtime_error("no button " + action);
    }
};

TEST_F(Overlay, PurchaseCardShowsTheSimulationAndFallsBackToItsButtons) {
    ASSERT_TRUE(open());
    // The card opens before the camera has answered, so the lack of one appears later, as a
    // status.
    w.settle_until([] { return !overlay_for_testing() || overlay_for_testing()->status_shown; });
    auto v = overlay_for_testing();
    ASSERT_TRUE(v);
    EXPECT_EQ(v->title, "Comprar SPY · NYSE");
    EXPECT_EQ(v->reference, "USD 1.234,50 c/u");
    EXPECT_EQ(v->quantity, "1");
    EXPECT_EQ(v->total, "USD 1.234,50");
    EXPECT_EQ(v->equivalent, "Sin MEP actualizado");
    EXPECT_EQ(button(*v, "cycleStep").title, "Paso  0,01  ↻");
    EXPECT_EQ(button(*v, "cycleStep").accessibility, "Cambiar paso de 0,01");
    EXPECT_EQ(button(*v, "decrease").accessibility, "Restar 0,01");
    EXPECT_EQ(button(*v, "accept").title, "Revisar");
    EXPECT_FALSE(button(*v, "edit").shown);
    EXPECT_TRUE(v->status_shown);
    EXPECT_EQ(v->status, "No hay una cámara disponible.");
    // The purchase card covers the panel in its own colours, the same in either appearance.
    w.shot("gesture_card.png");

    EXPECT_FALSE(
        pet_gesture("KO", "NYSE", "60", 1'000'000, "USD", native::gesture::script_source().data(), "", true, false, ""))
        << "a second overlay while one is open";
    // The refused call left the open card as it was.
    EXPECT_EQ(overlay_for_testing()->title, "Comprar SPY · NYSE");
}

TEST_F(Overlay, ButtonsChangeTheQuantityAndStepAndOtherPointsReachThePanel) {
    ASSERT_TRUE(open("1000"));
    // 1234.5 at 1000 ARS per USD is 1,234,500.
    EXPECT_EQ(overlay_for_testing()->equivalent, "≈ ARS 1.234.500,00 · MEP");
    w.click_button("increase");
    EXPECT_EQ(overlay_for_testing()->quantity, "1,01");
    w.click_button("cycleStep");
    EXPECT_EQ(button(*overlay_for_testing(), "cycleStep").title, "Paso  0,1  ↻");
    w.click_button("decrease");
    // 1.01 less the new step of 0.1.
    EXPECT_EQ(overlay_for_testing()->quantity, "0,91");
    // 0.91 × 1234.5 = 1123.395, shown to two decimals.
    EXPECT_EQ(overlay_for_testing()->total, "USD 1.123,40");

    // Compared with the count before the click, since the host and its count are shared with
    // earlier tests.
    const int before = w.host->presses;
    w.click(200, 250); // the camera area, beside every button
    EXPECT_EQ(w.host->presses, before + 1);
    EXPECT_TRUE(overlay_for_testing());
}

TEST_F(Overlay, ReviewThenConfirmSendsOneConfirmation) {
    ASSERT_TRUE(open());
    w.click_button("accept");
    auto v = overlay_for_testing();
    ASSERT_TRUE(v);
    EXPECT_EQ(button(*v, "accept").title, "Ver resultado");
    EXPECT_TRUE(button(*v, "edit").shown);
    for (const char* hidden : {"cycleStep", "decrease", "increase"}) EXPECT_FALSE(button(*v, hidden).shown) << hidden;
    // The purchase card covers the panel in its own colours, the same in either appearance.
    w.shot("gesture_review.png");
    // Back to the quantity, so the next "accept" opens the review again instead of confirming.
    w.click_button("edit");
    EXPECT_TRUE(button(*overlay_for_testing(), "increase").shown);
    w.click_button("accept");
    // Without this pause the two clicks on "accept" could pass for a double click, whose second
    // press does nothing once the button has changed its meaning.
    w.past_double_click();
    w.click_button("accept");
    EXPECT_FALSE(overlay_for_testing());
    // Kind 5 is the confirmation: the symbol, and the quantity in millionths.
    EXPECT_EQ(drain(), (std::vector<Popped>{{5, "SPY", 1'000'000}}));
}

// The card by keys alone: Tab and Shift-Tab walk its shown buttons round, Return and Space press
// the focused one, from the quantity to "Ver resultado"; a click leaves the keys with the host.
TEST_F(Overlay, KeysWalkTheShownButtonsAndPressTheFocusedOne) {
    ASSERT_TRUE(open());
    // Raises the quantity to 1.01 and shows that a click gives no button the focus, so the first
    // Tab below starts from none.
    w.click_button("increase");
    EXPECT_EQ(QGuiApplication::focusWindow(), w.host) << "the card takes no keyboard focus from the host";
    EXPECT_EQ(overlay_for_testing()->focused, "");
    // Each call moves the focus by one button and returns where it landed.
    const auto tab = [](bool shift) {
        EXPECT_TRUE(pet_gesture_key("tab", shift));
        return overlay_for_testing()->focused;
    };
    std::vector<std::string> forward, backward;
    for (int i = 0; i < 6; ++i) forward.push_back(tab(false));
    // Five buttons are shown, so the sixth Tab comes round to the first.
    EXPECT_EQ(forward, (std::vector<std::string>{"decrease", "increase", "cycleStep", "cancel", "accept", "decrease"}))
        << "the hidden \"Editar\" is skipped";
    for (int i = 0; i < 2; ++i) backward.push_back(tab(true));
    // Backwards from "decrease" the walk wraps to the last button.
    EXPECT_EQ(backward, (std::vector<std::string>{"accept", "cancel"}));

    tab(true);
    tab(true); // back through "cycleStep" to "increase"
    ASSERT_EQ(overlay_for_testing()->focused, "increase");
    w.settle(100ms); // the ring is painted on the next frame
    w.shot("gesture_card-focus_plus.png");
    EXPECT_TRUE(pet_gesture_key("space", false));
    // 1.01 from the click, and one more step of 0.01.
    EXPECT_EQ(overlay_for_testing()->quantity, "1,02");
    tab(false);
    EXPECT_TRUE(pet_gesture_key("enter", false));
    EXPECT_EQ(button(*overlay_for_testing(), "cycleStep").title, "Paso  0,1  ↻");
    EXPECT_FALSE(pet_gesture_key("a", false)) << "other keys are not the card's";

    // From "cycleStep" to "cancel"; the next Tab reaches "accept".
    tab(false);
    EXPECT_EQ(tab(false), "accept");
    EXPECT_TRUE(pet_gesture_key("enter", false));
    auto v = overlay_for_testing();
    ASSERT_TRUE(v);
    EXPECT_EQ(button(*v, "accept").title, "Ver resultado");
    EXPECT_EQ(v->focused, "accept") << "the focus stays on the button it pressed";
    w.settle(100ms);
    w.shot("gesture_review-focus_result.png");
    // In the review three buttons are left, walked as "cancel", "edit", "accept", so three Tabs
    // come back to the button that confirms.
    EXPECT_EQ(tab(false), "cancel");
    EXPECT_EQ(tab(false), "edit");
    EXPECT_EQ(tab(false), "accept");
    EXPECT_TRUE(pet_gesture_key("space", false));
    EXPECT_FALSE(overlay_for_testing());
    // The 1.02 set above; changing the step afterwards did not touch it.
    EXPECT_EQ(drain(), (std::vector<Popped>{{5, "SPY", 1'020'000}}));
    EXPECT_FALSE(pet_gesture_key("tab", false)) << "no card, no keys";
}

// Tab skips a button that cannot act: at the most the card allows, "+" is passed over.
TEST_F(Overlay, TabPassesOverAButtonThatCannotAct) {
    // A thousand units in millionths, the quantity at which "+" is disabled.
    ASSERT_TRUE(open("", "USD", "1234.5", 1'000'000'000));
    ASSERT_FALSE(button(*overlay_for_testing(), "increase").enabled);
    std::vector<std::string> walked;
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(pet_gesture_key("tab", false));
        walked.push_back(overlay_for_testing()->focused);
    }
    // Four buttons can act, so the fifth Tab wraps.
    EXPECT_EQ(walked, (std::vector<std::string>{"decrease", "cycleStep", "cancel", "accept", "decrease"}));
    // From "decrease" back to "accept", then to "cancel".
    EXPECT_TRUE(pet_gesture_key("tab", true));
    EXPECT_TRUE(pet_gesture_key("tab", true));
    EXPECT_EQ(overlay_for_testing()->focused, "cancel") << "backwards too";
}

// A double click from the X server: on "+", which stays "+", both presses count; on "Revisar",
// the second press meets "Ver resultado" and presses nothing.
TEST_F(Overlay, TheSecondPressOfADoubleClickPressesOnlyWhatItsFirstPressMet) {
    ASSERT_TRUE(open());
    // Both presses go out in one xdotool command, 100 ms apart, at a point worked out once: the
    // second lands on the same spot even if the first changed the button there.
    const auto double_click = [&](const std::string& action) {
        auto v = overlay_for_testing();
        ASSERT_TRUE(v);
        const auto& b = button(*v, action);
        const QPoint at = w.host->mapToGlobal(QPoint(v->x + b.x + b.width / 2, v->y + b.y + b.height / 2));
        w.session.xdotool("mousemove " + std::to_string(at.x()) + " " + std::to_string(at.y()) +
                          " click --repeat 2 --delay 100 1");
        w.settle(300ms);
    };
    // The lambda's own ASSERT would end only the lambda; this wrapper ends the test.
    ASSERT_NO_FATAL_FAILURE(double_click("increase"));
    EXPECT_EQ(overlay_for_testing()->quantity, "1,02");
    // Keeps the first press on "accept" from being paired with the clicks on "+".
    w.past_double_click();
    ASSERT_NO_FATAL_FAILURE(double_click("accept"));
    ASSERT_TRUE(overlay_for_testing()) << "confirmed by the second press";
    EXPECT_EQ(button(*overlay_for_testing(), "accept").title, "Ver resultado");
    // The card is still open and no confirmation was queued.
    EXPECT_EQ(drain(), std::vector<Popped>{});
}

TEST_F(Overlay, CancelSendsOneCloseAndDiscardLeavesNone) {
    ASSERT_TRUE(open());
    w.click_button("cancel");
    EXPECT_FALSE(overlay_for_testing());
    // Kind 6 is the close: no text and no value.
    EXPECT_EQ(drain(), (std::vector<Popped>{{6, "", 0}}));

    ASSERT_TRUE(open());
    // Takes away the overlay and its close event together, so the queue stays empty, unlike after
    // "cancel".
    pet_discard_gesture();
    EXPECT_FALSE(overlay_for_testing());
    EXPECT_EQ(drain(), std::vector<Popped>{});
}

TEST_F(Overlay, StoppingVoiceClosesTheOverlayWithTheQueue) {
    ASSERT_TRUE(open());
    pet_voice_stop();
    EXPECT_FALSE(overlay_for_testing());
    pet_voice_start();
    EXPECT_EQ(drain(), std::vector<Popped>{}); // the close went with the old queue
}

TEST_F(Overlay, LosingTheFocusClosesThePurchaseCard) {
    ASSERT_TRUE(open());
    ASSERT_TRUE(overlay_for_testing());
    // Beside the host, not over it, so the card closes for the lost focus alone.
    QRasterWindow other;
    other.setGeometry(600, 100, 200, 200);
    other.show();
    other.requestActivate();
    // Up to 100 rounds of 20 ms, about two seconds, for the focus to move.
    for (int i = 0; i < 100 && overlay_for_testing(); ++i) w.settle(20ms);
    EXPECT_FALSE(overlay_for_testing());
    EXPECT_EQ(drain(), (std::vector<Popped>{{6, "", 0}}));
}

TEST_F(Overlay, ARefusedSimulationOpensNothing) {
    // A price of zero is refused: the call returns false and the reason arrives as an event of
    // kind 4, with no card on screen.
    EXPECT_FALSE(pet_gesture("SPY", "NYSE", "0", 1'000'000, "USD", native::gesture::script_source().data(), "", true,
                             false, ""));
    EXPECT_FALSE(overlay_for_testing());
    EXPECT_EQ(drain(), (std::vector<Popped>{{4, "Revisá el precio y la cantidad.", 0}}));
}

TEST_F(Overlay, TinyArsEquivalentAndBadRates) {
    // Zero, a negative number and text that is no number are treated alike: no equivalent is
    // shown.
    for (const char* rate : {"0", "-5", "x"}) {
        ASSERT_TRUE(open(rate));
        EXPECT_EQ(overlay_for_testing()->equivalent, "Sin MEP actualizado") << rate;
        // Only one overlay may be open, so this one must go before the next rate; discarding
        // leaves no close event either.
        pet_discard_gesture();
    }
    // With the price in ARS the equivalent is in USD, so the rate divides: 0.01 / 1500 is about
    // 0.000007, less than a cent, and the card says so instead of showing zero.
    ASSERT_TRUE(open("1500", "ARS", "0.01"));
    EXPECT_EQ(overlay_for_testing()->equivalent, "≈ USD < 0,01 · MEP");
}

// Seconds on the steady clock. Frames given to pet_gesture_frame_for_testing carry capture times
// on this scale, since their age is judged by it.
double steady_now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// First the tile without a camera, over both backgrounds, then with the testing camera, where
// frames come from the test and the time the thumb is held can be measured.
TEST_F(Overlay, AlertTileTakesAHeldThumbsUpOnce) {
    pet_alert_camera(true, native::gesture::script_source().data(), native::hand_shader_source().data(), false);
    pet_gesture_layout(w.view, 0, 352, 486, 12);
    w.settle(300ms);
    w.settle_until([] { return !overlay_for_testing() || overlay_for_testing()->status == "Sin cámara"; });
    auto v = overlay_for_testing();
    ASSERT_TRUE(v);
    EXPECT_TRUE(v->alert);
    // The tile keeps to the right: 232 + 104 = 336, 16 short of the window's 352.
    EXPECT_EQ((std::vector<int>{v->x, v->y, v->width, v->height}), (std::vector<int>{232, 40, 104, 78}));
    EXPECT_EQ(v->status, "Sin cámara");
    EXPECT_FALSE(pet_take_alert_thumb());
    EXPECT_FALSE(pet_gesture("SPY", "NYSE", "10", 1'000'000, "USD", native::gesture::script_source().data(), "", true,
                             false, ""))
        << "no purchase card over the tile";
    w.shot("gesture_tile_light.png");
    w.host->background = QColor(0x14, 0x14, 0x1C);
    w.host->update();
    // update() only asks for a repaint; the events must run before the screen shows it.
    w.settle(100ms);
    w.shot("gesture_tile_dark.png");
    // The host outlives this test, so its colour is restored.
    w.host->background = QColor(0xF6, 0xF6, 0xFA);
    w.host->update();
    pet_alert_camera(false, nullptr, nullptr, false);
    EXPECT_FALSE(overlay_for_testing());

    // Set before the tile is opened, so that this one starts with the testing camera.
    pet_gesture_camera_for_testing(true);
    pet_alert_camera(true, native::gesture::script_source().data(), native::hand_shader_source().data(), false);
    pet_gesture_layout(w.view, 0, 352, 486, 12);
    w.settle(200ms);
    const auto hands = thumbs_up();
    const double start = steady_now();
    // A second of frames holds the thumb; a loaded machine may need a few tries.
    while (steady_now() - start < 6 && !pet_take_alert_thumb()) {
        pet_gesture_frame_for_testing(hands.data(), 1, steady_now());
        w.settle(30ms);
    }
    const double taken = steady_now() - start;
    // The clock started before the first frame, so the time measured covers the whole hold; 0.95
    // leaves a little room below the second.
    EXPECT_GE(taken, 0.95) << "taken before a second of holding";
    EXPECT_LT(taken, 6) << "the held thumbs-up was never taken";
    pet_gesture_frame_for_testing(hands.data(), 1, steady_now());
    EXPECT_FALSE(pet_take_alert_thumb()) << "the same thumb counts once";
    pet_alert_camera(false, nullptr, nullptr, false);
}

TEST_F(Overlay, CameraCardShowsTheFilmedHandMirroredWithItsJoints) {
    // The film and the folder of hand models are set before the card opens, as opening starts the
    // camera. The models' folder comes from the environment.
    native::camera::set_models_folder_for_testing(std::getenv("WEZ_HAND_MODELS"));
    native::camera::set_video_for_testing(drawn_hand::video({drawn_hand::open_hand({420, 600}, 125, -12)}));
    ASSERT_TRUE(open());
    w.settle_until(
        [] {
            // Waits for the image and the hand together, since the image can come first while the
            // hand is still being looked for.
            return !overlay_for_testing() || (overlay_for_testing()->camera_image && overlay_for_testing()->hand_shown);
        },
        10000ms);
    auto v = overlay_for_testing();
    ASSERT_TRUE(v) << "the card closed";
    EXPECT_FALSE(v->status_shown) << v->status;
    EXPECT_TRUE(v->camera_image);
    EXPECT_TRUE(v->hand_shown) << "no hand found in the film";
    EXPECT_EQ(v->quantity, "1") << "an open hand changes nothing";
    w.settle(200ms);
    w.shot("gesture_camera_light.png");
    // The film's hand is left of centre; the card shows it mirrored, right of centre.
    const QPoint at = w.host->mapToGlobal(QPoint(0, 0));
    const QImage card = QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), 352, 486).toImage();
    // Strong red well above blue: a white or grey pixel has the two about equal and is not
    // counted.
    const auto skin = [&](int x, int y) {
        const QColor c = card.pixelColor(x, y);
        return c.red() > 180 && c.red() > c.blue() + 40;
    };
    // The colour of the drawn tips: little red, much green and a good deal of blue.
    const auto mint = [&](int x, int y) {
        const QColor c = card.pixelColor(x, y);
        return c.red() < 60 && c.green() > 200 && c.blue() > 140;
    };
    int right = 0, left = 0, tips = 0;
    // The top and bottom 96 rows are left out, so that only the middle of the card is counted.
    for (int y = 96; y < 486 - 96; ++y)
        for (int x = 0; x < 352; ++x) {
            (x > 176 ? right : left) += skin(x, y);
            tips += mint(x, y);
        }
    // The halves meet at 176. Adding one keeps the bound above zero: with no skin on the left,
    // more than 10 pixels are still needed on the right.
    EXPECT_GT(right, 10 * (left + 1)) << "left " << left << ", right " << right;
    EXPECT_GT(tips, 10) << "the thumb and index tips are drawn over the image";
}

TEST_F(Overlay, CameraFramesCountOnlyWhenFreshAndAfterTheLastPress) {
    pet_gesture_camera_for_testing(true);
    ASSERT_TRUE(open());
    hand_effect_made();
    const auto hands = thumbs_up();
    // Taken before the click, so a frame with this time shows the hand as it was before the button
    // was pressed, and must not count.
    const double before_press = steady_now();
    w.click_button("increase");
    struct Case {
        const char* name;
        double capture_time;
        bool drawn;
    };
    // The times are fixed when this table is built. The loop does no settling, so the "fresh" one
    // is still recent when its turn comes.
    const Case cases[] = {
        {"captured before the press", before_press, false},
        {"0.3 s old", steady_now() - 0.31, false},
        {"fresh", steady_now(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pet_gesture_layout(w.view, 0, 352, 480, 12); // a new layout hides the hand until a frame draws it
        pet_gesture_layout(w.view, 0, 352, 486, 12);
        // The three cases use the same hand, so only the capture time decides whether it is drawn.
        pet_gesture_frame_for_testing(hands.data(), 1, c.capture_time);
        ASSERT_TRUE(overlay_for_testing());
        EXPECT_EQ(overlay_for_testing()->hand_shown, c.drawn);
    }
}

TEST_F(Overlay, AlertTileShowsTheFilmAndWaitsForAThumb) {
    native::camera::set_models_folder_for_testing(std::getenv("WEZ_HAND_MODELS"));
    native::camera::set_video_for_testing(drawn_hand::video({drawn_hand::open_hand({620, 600}, 125)}));
    // Checked first, so a host without the focus fails here and not as a hand that never appears.
    ASSERT_TRUE(w.host->isActive()) << "the tile needs the mascot window to have the focus";
    pet_alert_camera(true, native::gesture::script_source().data(), native::hand_shader_source().data(), false);
    pet_gesture_layout(w.view, 0, 352, 486, 12);
    w.settle_until([] { return !overlay_for_testing() || overlay_for_testing()->hand_shown; }, 10000ms);
    auto v = overlay_for_testing();
    ASSERT_TRUE(v);
    EXPECT_TRUE(v->camera_image);
    EXPECT_FALSE(v->status_shown) << v->status;
    EXPECT_TRUE(v->hand_shown) << "the followed hand is drawn on the tile";
    // Gives the film time for more frames, so the open hand is judged over a while and not on one
    // frame.
    w.settle(500ms);
    EXPECT_FALSE(pet_take_alert_thumb()) << "an open hand is no thumbs-up";
    pet_alert_camera(false, nullptr, nullptr, false);
}

// Opening does not wait for the hand's effect: the card, its texts and the camera come at once,
// the followed hand with the first frame after the effect is made.
TEST_F(Overlay, OpensWithoutWaitingForTheHandsEffect) {
    if (effect_tried()) GTEST_SKIP() << needs_own_process;
    // Held before the first opening, because that is what starts the making.
    native::gesture::hold_hand_effect_for_testing(true);
    pet_gesture_camera_for_testing(true);
    ASSERT_TRUE(open("1000"));
    auto v = overlay_for_testing();
    ASSERT_TRUE(v);
    EXPECT_FALSE(v->tracking) << "the effect is held back";
    EXPECT_EQ(v->title, "Comprar SPY · NYSE");
    EXPECT_EQ(v->total, "USD 1.234,50");
    EXPECT_EQ(v->equivalent, "≈ ARS 1.234.500,00 · MEP");
    EXPECT_EQ(button(*v, "accept").title, "Revisar");
    EXPECT_FALSE(v->status_shown) << v->status << ": the camera runs while the effect is made";
    const auto hands = thumbs_up();
    // This frame is fresh and would be drawn if the effect were there; the same hand is sent again
    // after the release and then appears.
    pet_gesture_frame_for_testing(hands.data(), 1, steady_now());
    ASSERT_TRUE(overlay_for_testing());
    EXPECT_FALSE(overlay_for_testing()->hand_shown);

    native::gesture::hold_hand_effect_for_testing(false);
    hand_effect_made();
    pet_gesture_frame_for_testing(hands.data(), 1, steady_now());
    EXPECT_TRUE(overlay_for_testing()->hand_shown);
}

// An overlay closed while the effect is made leaves it to the next one; the alert tile takes
// a thumbs-up meanwhile, since the thumb needs no drawing.
TEST_F(Overlay, ClosingWhileTheHandsEffectIsMadeLeavesItForTheNextOverlay) {
    if (effect_tried()) GTEST_SKIP() << needs_own_process;
    native::gesture::hold_hand_effect_for_testing(true);
    pet_gesture_camera_for_testing(true);
    ASSERT_TRUE(open());
    // Closes the card while its effect is still held back; the close event is queued as usual.
    pet_close_gesture();
    EXPECT_FALSE(overlay_for_testing());
    EXPECT_EQ(drain(), (std::vector<Popped>{{6, "", 0}}));
    w.settle(50ms); // the closed overlay is deleted

    // The tile opens with the effect still held, so it follows the thumb without drawing it.
    pet_alert_camera(true, native::gesture::script_source().data(), native::hand_shader_source().data(), false);
    pet_gesture_layout(w.view, 0, 352, 486, 12);
    w.settle(200ms);
    ASSERT_TRUE(overlay_for_testing());
    EXPECT_FALSE(overlay_for_testing()->tracking);
    const auto hands = thumbs_up();
    const double start = steady_now();
    while (steady_now() - start < 6 && !pet_take_alert_thumb()) {
        pet_gesture_frame_for_testing(hands.data(), 1, steady_now());
        w.settle(30ms);
    }
    EXPECT_LT(steady_now() - start, 6) << "the held thumbs-up was never taken";
    // The thumb was taken although no hand could be drawn.
    EXPECT_FALSE(overlay_for_testing()->hand_shown);
    pet_alert_camera(false, nullptr, nullptr, false);

    // Released with no overlay open, so the making has to finish without one and be there for the
    // card opened next.
    native::gesture::hold_hand_effect_for_testing(false);
    w.settle(300ms); // made with no overlay open
    ASSERT_TRUE(open());
    hand_effect_made();
    pet_gesture_frame_for_testing(hands.data(), 1, steady_now());
    EXPECT_TRUE(overlay_for_testing()->hand_shown);
}

// A hand's effect that cannot be made leaves the card to its buttons, as an overlay opened
// without OpenGL; the failure is logged once, however many overlays open.
TEST_F(Overlay, AnEffectThatCannotBeMadeLeavesTheCardToItsButtons) {
    if (effect_tried()) GTEST_SKIP() << needs_own_process;
    pet_gesture_camera_for_testing(true);
    // Starts before the first opening and covers both rounds, so a message repeated in the second
    // would be caught.
    testing::internal::CaptureStderr();
    // The second round shows that a later card reports the same failure without logging it again.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(pet_gesture("SPY", "NYSE", "1234.5", 1'000'000, "USD", native::gesture::script_source().data(),
                                "void broken( {", true, false, ""));
        pet_gesture_layout(w.view, 0, 352, 486, 12);
        const auto hands = thumbs_up();
        // Sends frames while it waits, so that the hand stays undrawn even with a thumb in view.
        w.settle_until([&] {
            pet_gesture_frame_for_testing(hands.data(), 1, steady_now());
            return !overlay_for_testing() || overlay_for_testing()->status_shown;
        });
        auto v = overlay_for_testing();
        ASSERT_TRUE(v) << "the card closed";
        EXPECT_EQ(v->status, "OpenGL no está disponible para los gestos.");
        EXPECT_FALSE(v->hand_shown);
        w.click_button("increase");
        EXPECT_EQ(overlay_for_testing()->quantity, "1,01");
        // Leaves no overlay and no event, so the next round can open its own card.
        pet_discard_gesture();
    }
    const std::string log = testing::internal::GetCapturedStderr();
    const auto first = log.find("hand OpenGL shader unavailable: ");
    ASSERT_NE(first, std::string::npos) << log;
    // The search goes on past the first message with a shorter text, so a second one is found even
    // if it is worded differently after "hand OpenGL".
    EXPECT_EQ(log.find("hand OpenGL", first + 1), std::string::npos) << "logged again:\n" << log;
}

} // namespace
