// The simulation views' texts of quantities and the page's columns. The quantity model itself is
// interactions::SimulationQuantity. Main thread.
#pragma once
#include <optional>
#include <string>
#include "platform/decimal/decimal.h"
#include "platform/ui/ui.h"

namespace panel::simulation {

// "1.000" for a whole thousand, "3" for three, "0,5" for 0.50: no trailing decimal zeros.
std::string quantity_text(const decimal::Decimal& quantity);
// The label over the quantity entry with the sizes of the two steps: "Cantidad · ±1",
// "Cantidad · −0,01 / +1"; the range without a valid quantity.
std::string quantity_label(const std::optional<decimal::Decimal>& quantity);

// simulation_page.cpp: the page column (padded, children spread) and the content column that
// grows up to `max_height` above the button row.
ui::Element page();
ui::Element content(float max_height);

} // namespace panel::simulation
