// New York Stock Exchange session hours, told in Buenos Aires time. Pure; any thread.
#pragma once
#include <optional>
#include <string>
#include "platform/zones/zones.h"

namespace market {

struct Session {
    std::string label;   // "Cierra 17:00", "Abre mañana 10:30", "Abre lun 11:30"
    zones::Instant next; // the next closing while open, else the next opening
    bool open = false;
    friend bool operator==(const Session&, const Session&) = default;
};

// None outside the built-in calendar (trading days of 2026 to 2028) or without the
// time-zone database.
std::optional<Session> session(zones::Instant now);

} // namespace market
