/*
 * Builds a watchlist panel as an element tree out of its arguments alone, so equal input gives an
 * equal tree. quotes() makes a repeatable list of made-up rows, and scene() turns that list and a
 * selected index into a drawn figure above a card with header, tabs and rows. It keeps no state
 * between calls: to show another selection, the caller builds the scene again. Positions are fixed
 * for a panel of 352 x 486 points.
 */
#include "tests/platform/ui_demo_scene.h"

namespace demo {

namespace {

constexpr ui::Color text = ui::rgb(0x070542), accent = ui::rgb(0x2309D6), muted = ui::rgb(0x49495F),
                    border = ui::rgb(0xDDDDEB), rise = ui::rgb(0x087A55), fall = ui::rgb(0xC62828);

// Placed in the middle of the panel: (352 - 84) / 2 = 134.
ui::Element sprite() {
    return ui::canvas([](ui::Bounds b, ui::Painter& p) {
               // Draws a diamond from 21 bars of 4 points, which fill the 84 points of height.
               for (int row = 0; row < 21; ++row) {
                   // The inset grows with the distance from the middle bar. Row 10 has inset 0 and
                   // is 68 wide; row 0 has 10 x 2.5 = 25 and is 68 - 50 = 18 wide.
                   float inset = float(std::abs(10 - row)) * 2.5f;
                   p.fill({{b.left() + 8 + inset, b.top() + float(row) * 4}, {68 - 2 * inset, 4}}, ui::rgb(0x5D51FC));
               }
           })
        .absolute()
        .left(134)
        .top(0)
        .width(84)
        .height(84);
}

// The letter is the ticker's first byte, which suits the ASCII tickers of quotes(); a first
// character of several bytes would be cut.
ui::Element mark(const std::string& ticker) {
    return ui::row()
        .width(20)
        .height(20)
        .shrink(0)
        .radius(9999)
        .background(ui::rgb(0x5D51FC))
        .justify(ui::Justify::Center)
        .items(ui::Align::Center)
        .child(ui::text(ticker.substr(0, 1)).size(12).weight(600).color(ui::rgb(0xFFFFFF)).line_height(14));
}

// The ticker is the id, so tickers in a list must differ. The name column has a minimum width of 0
// and may shrink and truncate, while price and change keep their width; the fixed 94 points line
// the changes up between rows.
ui::Element quote_row(const Quote& q, bool selected) {
    return ui::row()
        .id(q.ticker)
        .height(44)
        .padding(0, 16)
        .gap(8)
        .items(ui::Align::Center)
        .shrink(0)
        .focusable()
        .block_mouse()
        .cursor(ui::Cursor::PointingHand)
        .background(selected ? text.with_alpha(0.05f) : ui::transparent)
        .hover([](ui::Style& s) { s.background = text.with_alpha(0.04f); })
        .pressed([](ui::Style& s) { s.background = text.with_alpha(0.12f); })
        .focused([](ui::Style& s) {
            s.border_width = {1, 1, 1, 1};
            s.border_color = accent;
        })
        .label(q.name)
        .child(ui::row()
                   .gap(8)
                   .min_width(0)
                   .items(ui::Align::Center)
                   .child(mark(q.ticker))
                   .child(ui::column()
                              .min_width(0)
                              .child(ui::text(q.ticker).weight(600).truncate())
                              .child(ui::text(q.name).size(11).line_height(13).color(muted).truncate())))
        .child(ui::column().grow().shrink(0).child(ui::text(q.price).text_align(ui::TextAlign::Right)))
        .child(ui::column().width(94).shrink(0).child(
            ui::text(q.change).text_align(ui::TextAlign::Right).color(q.rise ? rise : fall)));
}

// The label doubles as the id, so labels must be distinct. The selected tab gets a 2-point bar,
// positioned absolutely so that it takes no room from the text.
ui::Element tab(const std::string& label, bool selected) {
    auto t = ui::row()
                 .id(label)
                 .flex_1()
                 .height(ui::full)
                 .justify(ui::Justify::Center)
                 .items(ui::Align::Center)
                 .focusable()
                 .size(14)
                 .weight(600)
                 .color(selected ? accent : muted)
                 .child(ui::text(label));
    if (selected) t.child(ui::box().absolute().left(0).bottom(0).width(ui::full).height(2).background(accent));
    return t;
}

} // namespace

// Everything follows from the index, without randomness. For i = 4 the row is SPY, "$ 1148,50",
// "+4,25 %", rising; for i = 3 it is BMA, "$ 1111,50", and a fall of 3,25 %.
std::vector<Quote> quotes(std::size_t count) {
    static const char* const tickers[] = {"GGAL", "YPFD", "PAMP", "BMA", "SPY",  "QQQ",  "AAPL", "MSFT", "NVDA", "MELI",
                                          "BTC",  "ETH",  "USDC", "KO",  "TSLA", "VIST", "AMZN", "META", "NFLX", "AMD"};
    std::vector<Quote> result;
    for (std::size_t i = 0; i < count; ++i) {
        std::string ticker = tickers[i % 20];
        // Keeps tickers unique, and with them the row ids, once the 20 names repeat: i = 20 gives
        // GGAL1.
        if (i >= 20) ticker += std::to_string(i / 20);
        // Indices divisible by 3 fall, the others rise.
        bool up = i % 3 != 0;
        result.push_back({ticker, "Instrumento " + ticker + " · BCBA", "$ " + std::to_string(1000 + i * 37) + ",50",
                          std::string(up ? "+" : "\u2212") + std::to_string(i % 7) + ",25 %", up});
    }
    return result;
}

// An index at or beyond the end of the list selects no row.
ui::Element scene(const std::vector<Quote>& list, std::size_t selected) {
    // The list takes the height that header and tabs leave, at most 390 - 56 - 32 = 302 points.
    // Rows do not shrink below 44, so 25 of them need 1100, and the clip cuts off the rest.
    auto rows = ui::column().id("watchlist").flex_1().min_height(0).clip();
    for (std::size_t i = 0; i < list.size(); ++i) rows.child(quote_row(list[i], i == selected));
    // The card ends at the panel's lower edge, 96 + 390 = 486, and starts 12 points below the
    // figure. Font, size and colour set here are meant for the texts inside, which override them
    // where they differ.
    auto card_box =
        ui::column()
            .id("panel")
            .absolute()
            .left(0)
            .top(96)
            .width(352)
            .height(390)
            .background(card)
            .border(1, border)
            .radius(12)
            .clip()
            .font("Barlow")
            .tabular()
            .size(15)
            .line_height(20)
            .color(text)
            .child(
                ui::row()
                    .id("header")
                    .height(56)
                    .padding(0, 8, 0, 16)
                    .gap(8)
                    .items(ui::Align::Center)
                    .shrink(0)
                    .child(
                        ui::column()
                            .flex_1()
                            .min_width(0)
                            .gap(2)
                            .child(ui::row()
                                       .gap(8)
                                       .items(ui::Align::Center)
                                       .child(ui::text("Wall Street").size(16).weight(600))
                                       .child(ui::text("Abierto").size(13).color(rise)))
                            .child(ui::text("Cierra 18:00 AR · café con ñandú").size(12).line_height(16).color(muted)))
                    .child(ui::row()
                               .id("×")
                               .width(32)
                               .height(32)
                               .justify(ui::Justify::Center)
                               .items(ui::Align::Center)
                               .label("Cerrar panel")
                               .focusable()
                               .size(20)
                               .color(muted)
                               .child(ui::text("×"))))
            .child(ui::row()
                       .id("tabs")
                       .height(32)
                       .shrink(0)
                       .child(tab("Mi lista", true))
                       .child(tab("Alertas", false))
                       .child(tab("Movimientos", false)))
            .child(rows);
    return ui::box().id("root").child(sprite()).child(card_box);
}

} // namespace demo
