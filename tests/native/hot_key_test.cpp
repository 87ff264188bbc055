/*
 * Tests the global voice key with real key presses, sent by xdotool to a private X server. Results
 * come back two ways: the direct grab calls `listen`, which appends to `heard`, while the voice
 * functions leave records that `drained` collects. Both need `settle` after a press so that Qt can
 * handle the events. The tests share one server and application, so a grab or lock left on would
 * carry over into the next test.
 */
#include "native/hot_key.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QThread>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "native/event_queue.h"
// Xlib's macros last: they would clash with names above.
#include "tests/native/own_x_server.h"
#include <X11/XKBlib.h>
#include <X11/keysym.h>

namespace {

// Key presses go to the whole server, so the tests have an X server of their own.
x_session::Session* session = nullptr;

// `session` doubles as the mark that all is started. The server comes first because
// QGuiApplication connects to a display as it is built, and the application is kept for the rest
// of the process.
void start_application() {
    if (session) return;
    session = &own_x_server::start("hot_key_test", 640, 480);
    new QGuiApplication(own_x_server::argc, own_x_server::argv);
}

void settle(int milliseconds) {
    // Pushes out this connection's requests and waits until the server has handled them, before
    // Qt's events are run.
    XSync(session->display(), False);
    for (int i = 0; i < milliseconds / 10; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(10);
    }
}

std::vector<bool> heard;
void listen(bool pressed) { heard.push_back(pressed); }

struct Record {
    int kind;
    std::string text;
    friend bool operator==(const Record&, const Record&) = default;
};

// Empties the queue, so a later call sees only newer records. The text is copied into each record
// before the next one is asked for; the value is dropped.
std::vector<Record> drained() {
    std::vector<Record> records;
    const char* text = nullptr;
    std::uint32_t value = 0;
    while (int kind = pet_voice_next(&text, &value)) records.push_back({kind, text});
    return records;
}

// Asks the server for the locks alone, without modifiers merely held down.
unsigned int locked_modifiers() {
    XkbStateRec state;
    XkbGetState(session->display(), XkbUseCoreKbd, &state);
    return state.locked_mods;
}

// Another client's grab of the same chord, as a desktop shortcut would hold it.
void grab_elsewhere(bool grab) {
    // X lets only one client grab a given key and modifier combination, so this connection can
    // stand in for a rival.
    Display* display = session->display();
    KeyCode space = XKeysymToKeycode(display, XK_space);
    if (grab)
        XGrabKey(display, space, ControlMask | Mod1Mask, DefaultRootWindow(display), False, GrabModeAsync,
                 GrabModeAsync);
    else XUngrabKey(display, space, ControlMask | Mod1Mask, DefaultRootWindow(display));
    // The grab must be in force on return, as callers go straight on to grab the same chord.
    XSync(display, False);
}

constexpr std::string_view busy = "Atajo de voz ocupado. Usá el botón de la mascota.";

TEST(HotKey, AKeyHeldWithTheLocksOnIsOnePressAndOneRelease) {
    start_application();
    heard.clear();
    ASSERT_EQ(native::grab_hot_key(listen), native::HotKey::Grabbed);
    session->xdotool("key Num_Lock Caps_Lock");
    settle(100);
    // A plain X grab matches modifiers exactly, so a lock that is on would hide the chord. These
    // checks make sure the presses below really meet that case.
    ASSERT_EQ(locked_modifiers() & LockMask, unsigned(LockMask));
    ASSERT_NE(locked_modifiers() & ~unsigned(LockMask), 0u) << "Num Lock is on too";

    // Held past the server's repeat delay, so that it sends repeats; Space comes up first.
    session->xdotool("keydown ctrl+alt+space");
    settle(1500);
    session->xdotool("keyup space");
    settle(100);
    session->xdotool("keyup ctrl+alt");
    settle(100);
    // The repeats in between must not show up as further presses or releases.
    EXPECT_EQ(heard, (std::vector<bool>{true, false}));

    session->xdotool("key ctrl+alt+space");
    settle(200);
    EXPECT_EQ(heard, (std::vector<bool>{true, false, true, false}));
    // Toggles both locks off again for the tests that follow.
    session->xdotool("key Num_Lock Caps_Lock");
    native::release_hot_key();
}

TEST(HotKey, OtherKeysAndAReleasedGrabAreNotHeard) {
    start_application();
    heard.clear();
    ASSERT_EQ(native::grab_hot_key(listen), native::HotKey::Grabbed);
    // Near misses: one modifier short, none at all, or the right modifiers with another key.
    session->xdotool("key ctrl+space alt+space space ctrl+alt+a");
    settle(200);
    EXPECT_TRUE(heard.empty());

    native::release_hot_key();
    session->xdotool("key ctrl+alt+space");
    settle(200);
    EXPECT_TRUE(heard.empty());
    grab_elsewhere(true); // the key is free again for others
    EXPECT_EQ(native::grab_hot_key(listen), native::HotKey::Busy);
    grab_elsewhere(false);
}

TEST(HotKey, StartingVoiceWhileAnotherClientHoldsTheKeySaysSoOnce) {
    start_application();
    grab_elsewhere(true);
    pet_voice_start();
    settle(100);
    EXPECT_EQ(drained(), (std::vector<Record>{{4, std::string(busy)}}));
    session->xdotool("key ctrl+alt+space");
    settle(200);
    // Neither a dictation record nor a second notice may follow the press.
    EXPECT_TRUE(drained().empty());
    pet_voice_stop();
    grab_elsewhere(false);
}

TEST(HotKey, VoiceStartGrabsTheKeyForDictationAndStopLetsItGo) {
    start_application();
    pet_voice_start();
    settle(100);
    EXPECT_TRUE(drained().empty());
    session->xdotool("keydown ctrl+alt+space");
    settle(900);
    session->xdotool("keyup ctrl+alt+space");
    settle(200);
    auto records = drained();
    ASSERT_EQ(records.size(), 1u); // one press, however long held
    EXPECT_EQ(records[0].kind, 4);

    pet_voice_stop();
    // Works only if stopping gave the key up. Were it still held, this grab would be refused and
    // the start below would not report it busy.
    grab_elsewhere(true);
    pet_voice_start();
    // No `settle` here: the notice must be queued by the time the start returns.
    EXPECT_EQ(drained(), (std::vector<Record>{{4, std::string(busy)}}));
    pet_voice_stop();
    grab_elsewhere(false);
}

} // namespace
