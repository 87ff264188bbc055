// Notifications against a real session bus started here, with a notification server of our own.
#include "platform/ui/notifications.h"
#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QThread>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include "platform/ui/ui.h"

// Handed to posix_spawnp so that the daemon runs with the test's own environment.
extern char** environ;

namespace {

using namespace std::chrono_literals;

// A private bus daemon that lives as long as this object. Any failure to start leaves address
// empty, which is what the tests check before using it.
struct Bus {
    pid_t pid = 0;
    std::string address;
    Bus() {
        int out[2];
        if (pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        // Writable arrays because argv takes char* and not const char*. With --nofork the daemon
        // stays in the spawned process, so pid is the one to signal later.
        char program[] = "dbus-daemon", session[] = "--session", nofork[] = "--nofork", print[] = "--print-address=1";
        char* argv[] = {program, session, nofork, print, nullptr};
        if (posix_spawnp(&pid, program, &actions, nullptr, argv, environ) != 0) pid = 0;
        posix_spawn_file_actions_destroy(&actions);
        // The parent's copy of the write end has to be closed before reading. If the spawn failed,
        // no writer is left and the read returns 0 at once; with the copy open it would block
        // forever.
        close(out[1]);
        char buffer[512];
        // Blocks until the daemon prints its address, which is also the wait for it to start.
        ssize_t n = read(out[0], buffer, sizeof buffer - 1);
        close(out[0]);
        if (n > 0) address.assign(buffer, std::size_t(n));
        while (!address.empty() && (address.back() == '\n' || address.back() == '\r')) address.pop_back();
    }
    ~Bus() {
        // A pid of 0 means that nothing was started, and kill(0, ...) would signal the test's own
        // process group.
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
};

// Started on the first call and shared by the tests in this file. The daemon is stopped when
// statics are destroyed at exit.
Bus& bus() {
    static Bus b;
    return b;
}

// The test's notification server: records Notify calls and answers with increasing ids.
class Server : public QDBusVirtualObject {
public:
    QList<QVariantList> notified;
    // Incremented before use, so the first notification gets 42 and the second 43, the ids the
    // test signals later.
    uint next_id = 41;

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() == "GetCapabilities") {
            connection.send(message.createReply(QVariant(QStringList{"actions", "body", "body-markup"})));
            return true;
        }
        if (message.member() == "Notify") {
            notified.push_back(message.arguments());
            connection.send(message.createReply(QVariant(++next_id)));
            return true;
        }
        return false;
    }
    QString introspect(const QString&) const override { return {}; }
};

// The test's settings portal: a dark preference and animations turned off.
class Portal : public QDBusVirtualObject {
public:
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() != "Read" || message.arguments().size() != 2) return false;
        QString space = message.arguments()[0].toString(), key = message.arguments()[1].toString();
        QVariant value;
        if (space == "org.freedesktop.appearance" && key == "color-scheme") value = uint(1);
        if (space == "org.gnome.desktop.interface" && key == "enable-animations") value = false;
        // The variant stays invalid only if neither setting matched. A setting whose value is
        // false is still valid and gets a normal reply.
        if (!value.isValid()) {
            connection.send(message.createErrorReply("org.freedesktop.portal.Error.NotFound", "no such setting"));
            return true;
        }
        // The portal answers a variant holding a variant.
        connection.send(
            message.createReply(QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(value))))));
        return true;
    }
    QString introspect(const QString&) const override { return {}; }
};

// Runs the event loop while polling, because the test's server answers on this same thread and a
// plain sleep would hold it up. The condition is tested before the clock, so one that already
// holds succeeds whatever the limit.
template <class F> bool pump_until(F done, std::chrono::milliseconds limit = 3s) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

void pump_for(std::chrono::milliseconds span) {
    pump_until([] { return false; }, span);
}

void emit_action(QDBusConnection& connection, uint id) {
    QDBusMessage signal =
        QDBusMessage::createSignal("/org/freedesktop/Notifications", "org.freedesktop.Notifications", "ActionInvoked");
    signal << id << QString("default");
    connection.send(signal);
}

TEST(UiNotifications, PostsToTheServiceAndAnswersOnlyOurOwnIds) {
    ASSERT_FALSE(bus().address.empty()) << "dbus-daemon did not start";
    // QtDBus reads this variable when it opens the session connection, so it is set before this
    // test's first ui call.
    setenv("DBUS_SESSION_BUS_ADDRESS", bus().address.c_str(), 1);
    ui::App& app = ui::App::for_testing();

    QDBusConnection server_bus = QDBusConnection::connectToBus(QString::fromStdString(bus().address), "server");
    ASSERT_TRUE(server_bus.isConnected());
    Server server;
    // The object is registered before the service name, so a call sent as soon as the name appears
    // finds something to answer it.
    ASSERT_TRUE(server_bus.registerVirtualObject("/org/freedesktop/Notifications", &server));
    ASSERT_TRUE(server_bus.registerService("org.freedesktop.Notifications"));

    std::vector<std::string> answered;
    ui::on_notification_response(app, [&](const std::string& identifier) { answered.push_back(identifier); });
    ui::post_notification(app, "wez-alert", "WEZ · Se alcanzó tu objetivo", "GGAL llegó a $ 700,00");
    ui::post_notification(app, "wez-activity", "WEZ · Compra <1>", "1 A&B <b>");
    ASSERT_TRUE(pump_until([&] { return server.notified.size() == 2; }));

    const QVariantList& first = server.notified[0];
    ASSERT_EQ(first.size(), 8);
    EXPECT_EQ(first[0].toString(), "WEZ Pet");
    EXPECT_EQ(first[1].toUInt(), 0u) << "replaces nothing";
    EXPECT_EQ(first[3].toString(), "WEZ · Se alcanzó tu objetivo");
    EXPECT_EQ(first[4].toString(), "GGAL llegó a $ 700,00");
    EXPECT_EQ(first[5].toStringList(), (QStringList{"default", "Abrir"}))
        << "one action, invoked by a click on the notification or shown as a button";
    EXPECT_EQ(first[7].toInt(), -1);
    EXPECT_EQ(server.notified[1][3].toString(), "WEZ · Compra <1>") << "the summary is never markup";
    EXPECT_EQ(server.notified[1][4].toString(), "1 A&amp;B &lt;b&gt;") << "a body the daemon reads as markup";
    // Without this pause the ids might not have arrived yet, and the signals below could be
    // ignored merely for being unknown.
    pump_for(100ms); // the replies with the ids

    QDBusConnection stranger = QDBusConnection::connectToBus(QString::fromStdString(bus().address), "stranger");
    // Each signal is wrong in one way only: this one has a real id but the wrong sender, the next
    // has the right sender but an id never given out.
    emit_action(stranger, 42);
    emit_action(server_bus, 99);
    pump_for(200ms);
    EXPECT_TRUE(answered.empty()) << "a signal from another sender, or for an id we did not post, is ignored";

    // Answered in the reverse order of posting, so the identifier has to be found by id: 43 is
    // "wez-activity" and 42 is "wez-alert".
    emit_action(server_bus, 43);
    ASSERT_TRUE(pump_until([&] { return !answered.empty(); }));
    emit_action(server_bus, 42);
    ASSERT_TRUE(pump_until([&] { return answered.size() == 2; }));
    EXPECT_EQ(answered, (std::vector<std::string>{"wez-activity", "wez-alert"}));

    // The bus outlives this test, so the service name and the connections are given up here.
    server_bus.unregisterService("org.freedesktop.Notifications");
    QDBusConnection::disconnectFromBus("stranger");
    QDBusConnection::disconnectFromBus("server");
}

TEST(UiDesktopSettings, ReadsAppearanceAndReduceMotionFromThePortal) {
    ASSERT_FALSE(bus().address.empty()) << "dbus-daemon did not start";
    setenv("DBUS_SESSION_BUS_ADDRESS", bus().address.c_str(), 1);
    ui::App::for_testing();
    // Has to run before the portal is registered. The same call must give Dark further down, so a
    // missing portal may not be remembered as the final answer.
    EXPECT_EQ(ui::desktop_appearance(), std::nullopt) << "no portal, no preference";

    // The portal answers from its own thread: reading a setting waits for the reply.
    QThread thread;
    thread.start();
    Portal portal;
    // Moved before it is registered, so that its calls are handled on the other thread from the
    // start.
    portal.moveToThread(&thread);
    QDBusConnection portal_bus = QDBusConnection::connectToBus(QString::fromStdString(bus().address), "portal");
    ASSERT_TRUE(portal_bus.registerVirtualObject("/org/freedesktop/portal/desktop", &portal));
    ASSERT_TRUE(portal_bus.registerService("org.freedesktop.portal.Desktop"));
    EXPECT_EQ(ui::desktop_appearance(), ui::Appearance::Dark);
    // The portal says that animations are not enabled, which is the inverse of what is asked here:
    // false there becomes true.
    EXPECT_EQ(ui::desktop_reduces_motion(), true);
    // The portal leaves the bus before its thread stops, so no call is sent to a thread that no
    // longer runs. The wait at the end matters because a QThread must not be destroyed while
    // running.
    portal_bus.unregisterService("org.freedesktop.portal.Desktop");
    portal_bus.unregisterObject("/org/freedesktop/portal/desktop");
    QDBusConnection::disconnectFromBus("portal");
    thread.quit();
    thread.wait();
}

} // namespace
