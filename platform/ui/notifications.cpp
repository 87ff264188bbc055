#include "platform/ui/notifications.h"
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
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

class NotificationClient : public QObject {
    Q_OBJECT
public:
    NotificationClient(const AppIdentity& identity) : m_identity(identity) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        // Signals are taken only from the current owner of the service name.
        bus.connect(service, path, interface, "ActionInvoked", this, SLOT(invoked(uint, QString)));
        bus.connect(service, path, interface, "NotificationClosed", this, SLOT(closed(uint, uint)));
    }

    void post(const std::string& identifier, const std::string& title, const std::string& body) {
        QDBusInterface server(service, path, interface, QDBusConnection::sessionBus());
        if (!server.isValid()) {
            std::cerr << "Notification service unavailable\n";
            return;
        }
        if (!m_capabilities) {
            QDBusReply<QStringList> caps = server.call("GetCapabilities");
            m_capabilities = caps.isValid() ? caps.value() : QStringList{};
        }
        // The default action is the click on the notification itself; it adds no button.
        QStringList actions;
        if (m_capabilities->contains("actions")) actions << "default" << "";
        QVariantMap hints;
        hints["desktop-entry"] = QString::fromStdString(m_identity.identifier);
        QDBusReply<uint> reply = server.call("Notify", QString::fromStdString(m_identity.name), uint(0), QString(),
                                             QString::fromStdString(title), QString::fromStdString(body), actions,
                                             hints, int(-1));
        if (!reply.isValid()) {
            std::cerr << "Could not post notification: " << reply.error().message().toStdString() << "\n";
            return;
        }
        m_posted[reply.value()] = identifier;
    }

    std::function<void(const std::string&)> handler;

private slots:
    void invoked(uint id, const QString& action) {
        auto found = m_posted.find(id);
        if (found == m_posted.end() || action != "default") return;
        std::string identifier = found->second;
        if (handler) handler(identifier);
    }
    void closed(uint id, uint) { m_posted.erase(id); }

private:
    AppIdentity m_identity;
    std::optional<QStringList> m_capabilities;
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
    client(app).handler = std::move(handler);
}

} // namespace ui

#include "notifications.moc"
