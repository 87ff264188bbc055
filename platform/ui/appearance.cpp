// The desktop's light or dark preference and its reduce-motion setting, read from the
// freedesktop settings portal over D-Bus; without a portal the Qt palette decides.
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusVariant>
#include <QObject>
#include <QPalette>
#include <QWindow>
#include "platform/ui/app_impl.h"

namespace ui {

namespace {

constexpr int portal_timeout_ms = 500;
const char* const portal_service = "org.freedesktop.portal.Desktop";
const char* const portal_path = "/org/freedesktop/portal/desktop";
const char* const portal_interface = "org.freedesktop.portal.Settings";

QVariant unwrap(QVariant v) {
    while (v.canConvert<QDBusVariant>() && v.userType() == qMetaTypeId<QDBusVariant>())
        v = v.value<QDBusVariant>().variant();
    return v;
}

std::optional<QVariant> read_setting(const char* space, const char* key) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return std::nullopt;
    QDBusInterface portal(portal_service, portal_path, portal_interface, bus);
    if (!portal.isValid()) return std::nullopt;
    portal.setTimeout(portal_timeout_ms);
    QDBusMessage reply = portal.call("Read", QString(space), QString(key));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
    return unwrap(reply.arguments().first());
}

// color-scheme: 1 prefers dark, 2 prefers light, 0 states no preference.
std::optional<Appearance> scheme(const QVariant& value) {
    bool ok = false;
    uint code = value.toUInt(&ok);
    if (!ok || code == 0) return std::nullopt;
    return code == 1 ? Appearance::Dark : Appearance::Light;
}

Appearance from_palette() {
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128 ? Appearance::Dark : Appearance::Light;
}

} // namespace

class AppearanceWatcher : public QObject {
    Q_OBJECT
public:
    explicit AppearanceWatcher(App::Impl& app) : m_app(app) {
        QDBusConnection::sessionBus().connect(portal_service, portal_path, portal_interface, "SettingChanged", this,
                                              SLOT(changed(QString, QString, QDBusVariant)));
    }
    // Set on each window, not on the application: a filter there would see every event of the
    // main thread, the timer's on every tick among them. Qt hands a new palette to each window.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::ApplicationPaletteChange && !m_portal) m_app.appearance_changed(from_palette());
        return false;
    }
    void start() {
        auto from_portal = desktop_appearance();
        m_portal = from_portal.has_value();
        m_app.appearance_changed(from_portal.value_or(from_palette()));
    }
private slots:
    void changed(const QString& space, const QString& key, const QDBusVariant& value) {
        if (space != "org.freedesktop.appearance" || key != "color-scheme") return;
        auto from_portal = scheme(unwrap(value.variant()));
        m_portal = from_portal.has_value();
        m_app.appearance_changed(from_portal.value_or(from_palette()));
    }

private:
    App::Impl& m_app;
    bool m_portal = false;
};

std::shared_ptr<AppearanceWatcher> watch_appearance(App::Impl& app) {
    auto watcher = std::make_shared<AppearanceWatcher>(app);
    watcher->start();
    return watcher;
}

void follow_appearance(AppearanceWatcher& watcher, QWindow& window) { window.installEventFilter(&watcher); }

std::optional<Appearance> desktop_appearance() {
    auto value = read_setting("org.freedesktop.appearance", "color-scheme");
    return value ? scheme(*value) : std::nullopt;
}

std::optional<bool> desktop_reduces_motion() {
    auto value = read_setting("org.gnome.desktop.interface", "enable-animations");
    if (!value || !value->canConvert<bool>()) return std::nullopt;
    return !value->toBool();
}

} // namespace ui

#include "appearance.moc"
