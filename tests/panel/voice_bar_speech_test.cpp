// A spoken request the whole way: the voice bar held while a private PulseAudio hears
// espeak-ng's Spanish, recorded and recognised on this computer (no whisper model in the
// test's home), and carried out by Pet as a typed request would be.
#include "tests/panel/panel_view.h"

#include "tests/native/private_sound.h"

namespace {

using namespace std::chrono_literals;

struct VoiceBarSpeech : PanelView {
    std::optional<PrivateSound> sound;

    void SetUp() override {
        PanelView::SetUp();
        sound.emplace(home); // before Pet, whose dictation reaches the sound server it names
        ASSERT_TRUE(sound->ready());
        open();
    }
    void TearDown() override {
        sound.reset();
        PanelView::TearDown();
    }
    // Lets the real dictation work on for that long while the fake clock follows.
    void pass(std::chrono::milliseconds span) {
        const auto until = std::chrono::steady_clock::now() + span;
        wait_for([&] { return std::chrono::steady_clock::now() >= until; });
    }
};

TEST_F(VoiceBarSpeech, ARequestSpokenWhileTheBarIsHeldChangesThePage) {
    act(Action::OpenAlerts{});
    ASSERT_EQ(pet->page, PanelPage::Alerts);
    const auto samples = PrivateSound::speech("abrí mi lista");
    ASSERT_FALSE(samples.empty());

    const auto bar = harness.find("voice")->centre();
    harness.mouse_move(bar);
    harness.mouse_down(bar);
    ASSERT_TRUE(wait_for([&] { return pet->workspace.listening; })) << "the recording did not start";
    EXPECT_EQ(harness.find("voice")->label, "Escuchando. Soltá para terminar.");
    sound->play(samples);
    pass(PrivateSound::duration(samples) + 400ms);
    harness.mouse_up(bar);

    EXPECT_TRUE(wait_for([&] { return pet->page == PanelPage::Watchlist; }))
        << "the page is still " << int(pet->page) << "; notice: " << pet->workspace.message;
    EXPECT_FALSE(pet->workspace.listening);
    EXPECT_EQ(harness.find("voice")->label, "Mantené para hablar · Control Alt Espacio");
}

} // namespace
