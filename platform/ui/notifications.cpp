/*
 * Posts desktop notifications over the session bus and routes clicks back to one handler. Both
 * public functions reach a single client per App, created on first use. A post is queued until the
 * daemon has told its capabilities, since these decide how the message is built; after that it
 * goes out at once. The id in the daemon's reply is then mapped to our identifier, and the signals
 * for clicks and closings look it up there.
 */
#include "platform/ui/notifications.h"
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QObject>
#include <QVariantMap>
#include <iostream>
#include <map>
#include "platform/ui/app_impl.h"

namespace ui {

namespace {
const char* const service = "org.freedesktop.Notifications";
const char* const path = "/org/freedesktop/Notifications";
const char* const interface = "org.freedesktop.Notifications";
} // namespace

// Talks to the service without ever waiting for it: calls are asynchronous and their replies
// arrive on the event loop.
class NotificationClient : public QObject {
    Q_OBJECT
public:
    explicit NotificationClient(const AppIdentity& identity) : m_identity(identity) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        // Signals are taken only from the current owner of the service name.
        bus.connect(service, path, interface, "ActionInvoked", this, SLOT(invoked(uint, QString)));
        bus.connect(service, path, interface, "NotificationClosed", this, SLOT(closed(uint, uint)));
    }

    void post(const std::string& identifier, const std::string& title, const std::string& body) {
        // Queued even when the capabilities are known, so that both cases leave through
        // send_waiting and keep their order.
        m_waiting.push_back({identifier, title, body});
        if (m_capabilities) {
            send_waiting();
            return;
        }
        // Posts made while the question is still open only join the queue; its one reply sends
        // them all.
        if (m_asked) return;
        m_asked = true;
        call("GetCapabilities", {}, [this](const QDBusMessage& reply) {
            // An error reply gives an empty list rather than none, so the queue still goes out,
            // with no action and an unescaped body.
            m_capabilities = reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
                                 ? reply.arguments().first().toStringList()
                                 : QStringList{};
            send_waiting();
        });
    }

    std::function<void(const std::string&)> handler;

private slots:
    void invoked(uint id, const QString& action) {
        auto found = m_posted.find(id);
        // The signals may concern other programs' notifications, so an id we did not record is
        // ignored.
        if (found == m_posted.end() || action != "default") return;
        // A copy, because the handler may run code that erases the map entry.
        std::string identifier = found->second;
        if (handler) handler(identifier);
    }
    void closed(uint id, uint) { m_posted.erase(id); }

private:
    struct Waiting {
        std::string identifier, title, body;
    };

    void call(const QString& method, const QVariantList& arguments, std::function<void(const QDBusMessage&)> done) {
        QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
        message.setArguments(arguments);
        // The client owns the watcher, so no reply can reach a destroyed client.
        auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(message), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [watcher, done = std::move(done)] {
            done(watcher->reply());
            // Deleted later because the watcher is still emitting the signal that runs this
            // lambda.
            watcher->deleteLater();
        });
    }

    void send_waiting() {
        auto waiting = std::move(m_waiting);
        // A moved-from vector has no guaranteed content; clearing makes it empty for the next
        // posts.
        m_waiting.clear();
        for (const auto& n : waiting) send(n);
    }

    void send(const Waiting& n) {
        // One action, "default": daemons that answer a click on the notification itself invoke it
        // that way, and daemons that show actions as buttons show its label.
        QStringList actions;
        if (m_capabilities->contains("actions"))
            actions << "default"
                    << "Abrir";
        // Where the daemon reads the body as markup, a "<" or "&" of a name must stay text.
        QString body = QString::fromStdString(n.body);
        // For example, "A & B" is sent as "A &amp; B" and shown as written.
        if (m_capabilities->contains("body-markup")) body = body.toHtmlEscaped();
        QVariantMap hints;
        hints["desktop-entry"] = QString::fromStdString(m_identity.identifier);
        // D-Bus derives the signature from these types, hence the explicit uint and int: 0
        // replaces no earlier notification, -1 leaves the expiry to the daemon.
        QVariantList arguments{QString::fromStdString(m_identity.name),
                               uint(0),
                               QString(),
                               QString::fromStdString(n.title),
                               body,
                               actions,
                               hints,
                               int(-1)};
        call("Notify", arguments, [this, identifier = n.identifier](const QDBusMessage& reply) {
            if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
                std::cerr << "Could not post notification: " << reply.errorMessage().toStdString() << "\n";
                return;
            }
            m_posted[reply.arguments().first().toUInt()] = identifier;
        });
    }

    AppIdentity m_identity;
    bool m_asked = false;
    // Empty until the reply to GetCapabilities; send reads it unchecked, so it may run only
    // afterwards.
    std::optional<QStringList> m_capabilities;
    std::vector<Waiting> m_waiting;
    std::map<uint, std::string> m_posted; // server id -> our identifier, only for what we posted
};

namespace {
NotificationClient& client(App& app) {
    auto& impl = app.impl();
    if (!impl.notifications) impl.notifications = std::make_shared<NotificationClient>(impl.identity);
    return *impl.notifications;
}
} // namespace

void post_notification(App& app, const std::string& identifier, const std::string& title, const std::string& body) {
    client(app).post(identifier, title, body);
}

void on_notification_response(App& app, std::function<void(const std::string&)> handler) {
    // Replaces any earlier handler; creating the client here also subscribes to the signals before
    // anything is posted.
    client(app).handler = std::move(handler);
}

} // namespace ui

#include "notifications.moc"
