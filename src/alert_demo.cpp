#include "src/alert_demo.h"

namespace alert_demo {

std::optional<AlertDemo> AlertDemo::trigger(bool buy) { return AlertDemo{.side = buy}; }

} // namespace alert_demo
