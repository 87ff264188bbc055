// The voice bar through the panel: its labels, the press that starts a dictation and the
// release anywhere that ends it, the microphone's colours, and the strands drawn into the
// window's layer while recording with motion on and the effect at hand.
#include "tests/panel/panel_view.h"

#include <fstream>
#include <thread>
#include <vector>
#include "native/strands.h"

namespace {

using namespace std::chrono_literals;

// Whether a GL driver is mapped into this process (Mesa's are its dri/*_dri.so).
bool gl_driver_loaded() {
    // Linux lists every mapped file here with its path at the end of the line, hence the test on
    // the ending. If the list cannot be opened, the loop does not run and the answer is false.
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.ends_with("_dri.so")) return true;
    return false;
}

// The fixture splits what the real bar joins: a press only reaches the replaced listen function,
// and the listening look is set by hand through listening(). A test can therefore check either one
// without a microphone.
struct VoiceBar : PanelView {
    std::vector<bool> listened; // what the bar asked of the dictation, in order

    void SetUp() override {
        PanelView::SetUp();
        open();
        // Put in place before any test presses the bar, so that a press records nothing.
        // count_listens swaps in a version that keeps a record.
        pet->voice.listen = [](bool) {};
        listening(false);
    }
    void TearDown() override {
        // Runs before the base fixture takes down the panel, whether or not the test drew any
        // strands.
        pet_strands_hide();
        PanelView::TearDown();
    }
    void count_listens() {
        // The lambda captures nothing and reaches the vector through this static pointer. It is
        // set again on each call because GoogleTest makes a new fixture for each test, and the
        // vector of an earlier one is gone. A press and its release leave {true, false}.
        static std::vector<bool>* into = nullptr;
        into = &listened;
        pet->voice.listen = [](bool pressed) { into->push_back(pressed); };
    }
    void listening(bool on) {
        // Sets the flag directly without calling listen, so the listened record does not change.
        pet->workspace.listening = on;
        redraw();
    }
    void dark(bool on) {
        pet->tray_state.theme = on ? tray::Theme::Dark : tray::Theme::Light;
        redraw();
    }
    ui::Point bar_centre() { return harness.find("voice")->centre(); }
    // The effect is made on a worker from the strands' first frame on, while the frames go on.
    // The fake clock stands still meanwhile, so how long the making takes shows in no picture.
    bool strands_drawn() {
        // The limit is on the real clock, since the worker needs real time and the fake clock is
        // not advanced here. Each turn redraws, because the layer appears only with a frame drawn
        // after the effect is ready. After 20 seconds without one the answer is false.
        const auto until = std::chrono::steady_clock::now() + 20s;
        while (layers().empty() && std::chrono::steady_clock::now() < until) {
            redraw();
            std::this_thread::sleep_for(5ms);
        }
        return !layers().empty();
    }
    // A reference to the window's live list, so each call shows the layers as the latest frame
    // left them.
    const std::vector<std::shared_ptr<ui::Layer::State>>& layers() { return harness.window().core().layers; }
};

TEST_F(VoiceBar, SaysHowToTalkAndThatItListens) {
    auto bar = harness.find("voice");
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->label, "Mantené para hablar · Control Alt Espacio");
    EXPECT_EQ(bar->frame.size.height, 56);
    EXPECT_EQ(joined("voice"), "Mantené para hablar | Ctrl+Alt+Espacio");
    EXPECT_EQ(bar->style.cursor, ui::Cursor::PointingHand);

    // Set before listening starts, so that no frame in between asks for the strands.
    pet->tray_state.reduce_motion = true;
    listening(true);
    bar = harness.find("voice");
    EXPECT_EQ(bar->label, "Escuchando. Soltá para terminar.");
    EXPECT_EQ(joined("voice"), "Escuchando | Ctrl+Alt+Espacio") << "reduced motion keeps the labels";
    EXPECT_FALSE(harness.find("strands"));
    EXPECT_TRUE(layers().empty());

    // Motion is allowed again, so only the missing effect keeps the strands away now. Each of the
    // two conditions is thus shown to be enough alone.
    pet->tray_state.reduce_motion = false;
    pet->voice.strands = false;
    redraw();
    EXPECT_EQ(joined("voice"), "Escuchando | Ctrl+Alt+Espacio") << "without the effect, the labels too";
    EXPECT_FALSE(harness.find("strands"));
}

TEST_F(VoiceBar, APressStartsOneDictationAndTheReleaseAnywhereEndsIt) {
    count_listens();
    harness.mouse_move(bar_centre());
    harness.mouse_down(bar_centre());
    EXPECT_TRUE(pet->voice.held);
    EXPECT_FALSE(pet->desktop.drag) << "the press does not move the panel";
    // No release comes between the two presses, so the record must still hold a single true.
    harness.mouse_down(bar_centre());
    EXPECT_EQ(listened, std::vector<bool>{true}) << "a second press while held starts nothing";

    harness.mouse_move({bar_centre().x, 20}, true);
    harness.mouse_up({bar_centre().x, 20}); // over the header, far from the bar
    EXPECT_FALSE(pet->voice.held);
    EXPECT_EQ(listened, (std::vector<bool>{true, false}));

    harness.mouse_up(bar_centre());
    EXPECT_EQ(listened.size(), 2u) << "a release without a press ends nothing";
}

TEST_F(VoiceBar, ClosingThePanelWhileHeldEndsTheDictation) {
    count_listens();
    harness.mouse_move(bar_centre());
    harness.mouse_down(bar_centre());
    // No mouse release is sent, so the false in the record can only come from closing the panel.
    act(Action::TogglePanel{});
    EXPECT_FALSE(pet->voice.held);
    EXPECT_EQ(listened, (std::vector<bool>{true, false}));
}

TEST_F(VoiceBar, TheMicrophoneTakesTheAccentWhileListening) {
    struct Look {
        bool dark, listening;
        ui::Color colour;
    };
    // Idle, the microphone has the text colour of the palette; listening, it has an accent of its
    // own for each appearance. The four rows cover both states in both themes.
    for (const auto& look :
         {Look{false, false, colour(tray::light_palette.text)}, Look{true, false, colour(tray::dark_palette.text)},
          Look{false, true, colour(0x2309D6)}, Look{true, true, colour(0x00FFB3)}}) {
        SCOPED_TRACE(std::string(look.dark ? "dark" : "light") + (look.listening ? ", listening" : ""));
        // Reduced motion keeps the still look while listening; otherwise the strands would take
        // over the bar.
        pet->tray_state.reduce_motion = true;
        dark(look.dark);
        listening(look.listening);
        auto head = harness.find("voice/microphone/head");
        auto cradle = harness.find("voice/microphone/cradle");
        ASSERT_TRUE(head && cradle);
        // The head is a filled shape and the cradle an outline, so the same colour is looked for
        // in the background of one and the border of the other.
        EXPECT_EQ(head->style.background, look.colour);
        EXPECT_EQ(cradle->style.border_color, look.colour);
        EXPECT_EQ(cradle->style.border_width, (ui::Edges{0, 2, 2, 2})) << "an open U";
    }
}

TEST_F(VoiceBar, HoverAndPressTintTheBar) {
    harness.mouse_move(bar_centre());
    EXPECT_EQ(harness.find("voice")->style.background, colour(tray::light_palette.text).with_alpha(0.045f));
    harness.mouse_down(bar_centre());
    EXPECT_EQ(harness.find("voice")->style.background, colour(tray::light_palette.text).with_alpha(0.075f));
    harness.mouse_up(bar_centre());
}

TEST_F(VoiceBar, TheStrandsShowOverTheBarOnlyWhileListening) {
    // An assertion, because nothing after it can hold without the effect.
    ASSERT_TRUE(pet->voice.strands) << "the effect needs OpenGL 3.3 (Mesa's software renderer will do)";
    // This looks at the whole process, so it has to come before the first frame with strands, and
    // it holds only while no earlier test in the same process has loaded a driver.
    EXPECT_FALSE(gl_driver_loaded()) << "the open panel has made no GL context yet";
    listening(true);
    auto strands = harness.find("strands");
    ASSERT_TRUE(strands);
    EXPECT_TRUE(texts("voice").empty()) << "the strands replace both labels, also while they are made";
    EXPECT_EQ(strands->frame.size.height, 54);
    const auto bar = harness.find("voice");
    EXPECT_NEAR(strands->frame.origin.x + strands->frame.size.width, bar->frame.origin.x + bar->frame.size.width - 16,
                0.5)
        << "the strands fill the bar to its padding";
    ASSERT_TRUE(strands_drawn());
    EXPECT_TRUE(gl_driver_loaded());
    ASSERT_EQ(layers().size(), 1u);
    // Looked up again because frames were drawn while waiting, and the layer must match the
    // element as it is now.
    strands = harness.find("strands");
    EXPECT_EQ(layers()[0]->bounds, strands->frame);
    const auto frames = harness.paint_count();
    // At least four paints must fall within 100 ms of the fake clock, without any input or
    // explicit redraw.
    harness.advance(100ms);
    EXPECT_GT(harness.paint_count(), frames + 3) << "the strands animate";

    listening(false);
    EXPECT_TRUE(layers().empty()) << "the layer goes with the recording";
    // Recording starts again so that reduced motion, and after it closing the panel, each end the
    // strands while the listening flag is still on.
    listening(true);
    pet->tray_state.reduce_motion = true;
    redraw();
    EXPECT_TRUE(layers().empty()) << "and with reduced motion";
    pet->tray_state.reduce_motion = false;
    redraw();
    act(Action::TogglePanel{});
    EXPECT_TRUE(layers().empty()) << "and with the panel";
}

TEST_F(VoiceBar, AStrandsCanvasWithoutAreaDrawsNothing) {
    ASSERT_TRUE(pet->voice.strands);
    // The width is zero in the first call and the height in the second, so either one alone must
    // be enough to draw nothing. The calls bypass the bar, whose own layout would give the canvas
    // an area.
    pet_strands_draw(&harness.window(), false, 10, 10, 0, 54, 1, 0.5f);
    pet_strands_draw(&harness.window(), false, 10, 10, 200, 0, 1, 0.5f);
    EXPECT_TRUE(layers().empty());
}

TEST_F(VoiceBar, Pictures) {
    for (bool on : {false, true}) {
        dark(on);
        const std::string appearance = on ? "dark" : "light";
        pet->tray_state.reduce_motion = false;
        listening(false);
        shot("voice_bar_idle_" + appearance);
        // With reduced motion the listening picture shows the labels and the microphone; the
        // strands get a picture of their own below.
        pet->tray_state.reduce_motion = true;
        listening(true);
        shot("voice_bar_listening_" + appearance);
        pet->tray_state.reduce_motion = false;
        pet->voice.level = [] { return 0.7f; }; // mid-word
        redraw();
        ASSERT_TRUE(strands_drawn());
        // The number of redraws spent waiting varies, so the start is set relative to the fake
        // clock, and the redraw after it brings the picture to that moment.
        pet->started = harness.app().now() - 1200ms; // the same moment of the animation every time
        redraw();
        shot("voice_strands_" + appearance);
        // Level and flag go back to rest, so the second appearance starts without a layer and
        // strands_drawn really waits for a new one.
        pet->voice.level = [] { return 0.f; };
        listening(false);
    }
}

} // namespace
