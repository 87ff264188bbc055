// System notifications over the freedesktop notification service (org.freedesktop.Notifications
// on the session bus). Main thread only.
#pragma once
#include <functional>
#include <string>

namespace ui {

class App;

// Posts a notification under our own identifier ("wez-alert"); clicking it answers with that
// identifier. Without a notification service nothing is shown and a diagnostic is printed.
void post_notification(App&, const std::string& identifier, const std::string& title, const std::string& body);
// The one handler of answers; it receives the identifier of the notification the user answered.
void on_notification_response(App&, std::function<void(const std::string& identifier)>);

} // namespace ui
