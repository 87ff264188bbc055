// The gesture overlay on Qt: a raster child window of the mascot window, painted with
// QPainter. Its X input shape is the union of the buttons it shows, so every other point of
// the panel beneath still takes the pointer. "Key" is the mascot window holding the focus;
// this system asks no camera permission. The camera image is painted mirrored, like a mirror.
#include "native/gesture.h"

// Before Xlib, whose macros clash with its names.
#include "platform/ui/ui.h"
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPointer>
#include <QRasterWindow>
#include <QStyleHints>
#include <QSurfaceFormat>
#include <QTimer>
#include <QWindow>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/shape.h>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include "native/camera.h"
#include "native/card_reader.h"
#include "native/effect_gl.h"
#include "native/event_queue.h"
#include "native/gesture_script.h"
#include "native/hand_uniforms.h"
#include "native/x11_display.h"
#include "platform/decimal/decimal.h"

namespace {

using native::camera::PetCamera;
using native::camera::steady_seconds;
using native::gesture::Hand;
using native::gesture::PetGestureScript;

const QColor card_colour(0x0D, 0x0B, 0x2D);
const QColor shade_colour(0x07, 0x06, 0x22);
const QColor mint(0x00, 0xFF, 0xB3);
const QColor night(0x07, 0x05, 0x42);
const QColor ivory(0xF4, 0xF4, 0xFF);
// The panel's focus ring in its dark accent: the card is dark in either theme.
const QColor focus_ring(0xB7, 0xB3, 0xFF);

// The order Tab walks the card's buttons in: the quantity's row, the step below it, then the
// bottom row from left to right.
constexpr const char* tab_order[] = {"decrease", "increase", "cycleStep", "cancel", "edit", "accept"};

// Serves two limits in seconds: draw_hand starts the trail afresh when two drawn frames lie
// further apart than this, and camera_frame lets a frame this old or older change the picture but
// not the card. A frame delivered 0.35 s after its capture is therefore only shown.
constexpr double frame_limit_seconds = 0.3;
constexpr std::int64_t micro = 1'000'000;
constexpr decimal::Notation two_places{.min_places = 2, .max_places = 2};

// Millionths of a unit with up to six decimals: 1500000 is "1,5".
std::string quantity_text(std::int64_t micro_units) {
    // The divisor is a nonzero constant, which is what lets value() be taken without a test.
    // Normalizing drops the trailing zeros, so whole quantities show no decimals: 2000000 reads
    // "2".
    return decimal::argentine(decimal::Decimal(micro_units).divide(decimal::Decimal(micro)).value().normalized());
}

std::string cents_text(std::int64_t cents) {
    return decimal::argentine(decimal::Decimal(cents).divide(decimal::Decimal(100)).value(), two_places);
}

// A price text of digits and an optional point: "1234.5" in USD reads "USD 1.234,50".
std::string price_text(const std::string& currency, const std::string& price) {
    // A price that does not parse is shown as it came instead of failing, since this text is only
    // for reading; the total comes from the script.
    auto value = decimal::Decimal::parse(price);
    return currency + " " + (value ? decimal::argentine(*value, {.min_places = 2}) : price);
}

QFont barlow(double size, bool semibold) {
    QFont font(QStringLiteral("Barlow"));
    font.setPixelSize(int(std::lround(size)));
    font.setPointSizeF(size);
    font.setWeight(semibold ? QFont::DemiBold : QFont::Normal);
    return font;
}

// One text of the overlay with its place and look. lay_out gives the frame and painting picks the
// font, so a changed text is fitted again at the next paint without a new layout.
struct Label {
    QString text;
    QRectF frame;
    double size = 13;
    double smallest = 0; // fitted down to this size; 0: not fitted
    bool semibold = true;
    QColor colour = Qt::white;
    Qt::Alignment align = Qt::AlignCenter;
    bool shown = true;
    // When set, screen readers get this as the item's name and the text as its value ("Cantidad",
    // "1,5"); when empty the text itself is the name.
    QString accessibility;

    // The largest size from `size` down whose natural width fits (the smallest when none does).
    QFont font() const {
        if (smallest <= 0) return barlow(size, semibold);
        // Tries whole steps down: a title of size 17 with smallest 12 is measured at 17, 16, 15,
        // 14, 13 and 12 and takes the first that fits its frame's width.
        for (double s = size; s >= smallest; s -= 1) {
            QFont f = barlow(s, semibold);
            if (QFontMetricsF(f).horizontalAdvance(text) <= frame.width()) return f;
        }
        return barlow(smallest, semibold);
    }
};

// The action is the button's identity throughout: the script receives it, the focus and tab_order
// name it, and readers get it behind "button:". Titles change with the stage, so nothing should
// look a button up by title.
struct Button {
    QString action;
    QString title;
    QRectF frame;
    bool shown = true;
    bool enabled = true;
    bool primary = false; // mint background, night title
    bool quiet = false;   // the step button: mint title on a clear background
    QString accessibility;
};

// The largest rectangle of this aspect ratio centred in the bounds, in the bounds' own points.
QRectF fitted(const QRectF& bounds, double aspect) {
    // Starts from the full width and falls back to the full height when that is too tall. Bounds
    // of 300 x 100 at 4:3 would need a height of 225, so the result is about 133 x 100 at x 83.
    // The bounds' own origin is left out, so a caller painting in window points must add it. The
    // aspect must be above zero.
    QSizeF size(bounds.width(), bounds.width() / aspect);
    if (size.height() > bounds.height()) size = QSizeF(bounds.height() * aspect, bounds.height());
    return {(bounds.width() - size.width()) / 2, (bounds.height() - size.height()) / 2, size.width(), size.height()};
}

Label label(QString text, double size, double smallest) {
    Label made;
    made.text = std::move(text);
    made.size = size;
    made.smallest = smallest;
    return made;
}

Button make_button(const char* action, QString title) {
    Button made;
    made.action = QString::fromLatin1(action);
    made.title = std::move(title);
    return made;
}

// The followed hand's effect, made on a worker when the first overlay opens and kept for the
// later ones; until it is made the overlay shows everything but the hand.
native::EffectMaker& hand_effect() {
    static auto* maker = new native::EffectMaker("hand");
    return *maker;
}

// Called for each overlay that opens; later calls start no second making. When init refuses,
// nothing is made and effect() stays null, which effect_failed later turns into the message on the
// card.
void start_hand_effect(const char* shader) {
    if (!hand_effect().init(shader ? shader : "")) return;
    // This lambda runs on the worker, so it touches the effect it is given and its own locals,
    // never the overlay. The frame it draws is thrown away; its size does not matter later,
    // because draw_hand resizes before each draw.
    hand_effect().make([](PetMetalEffect& effect) {
        effect.resize(QRectF(0, 0, 104, 78), 1); // the alert tile's size
        const native::HandUniforms first{};
        effect.draw(&first, sizeof first);
    });
}

class PetSimulation;
// Does not own the overlay. It is set right after construction and cleared by close_overlay or the
// destructor, and deferred work compares itself with it to learn whether its overlay is still the
// open one.
PetSimulation* live = nullptr;                   // the one overlay, or none
bool camera_stand_in = false;                    // tests: behave as with a running capture
std::vector<bool>* alert_camera_calls = nullptr; // tests: the alert camera's switching

// The overlay in both modes. Once created it waits for pet_gesture_layout to give it a host;
// mounted_first then asks for the camera, and each frame goes through camera_frame to apply (card)
// or track_thumb (tile). Button presses join at apply as well. It ends through close_overlay,
// which leaves the deletion to the event loop.
class PetSimulation final : public QRasterWindow, public native::card_reader::Card {
public:
    PetSimulation(PetGestureScript script, bool alert) : m_script(std::move(script)), m_alert(alert) {
        native::card_reader::expose();
        setFlag(Qt::FramelessWindowHint);
        // A click on the card leaves the keyboard with the mascot window, which hands the card
        // its keys.
        setFlag(Qt::WindowDoesNotAcceptFocus);
        QSurfaceFormat format;
        format.setAlphaBufferSize(8); // the rounded corners let the panel show through
        setFormat(format);
    }
    // A host window that goes takes the overlay, its child, with it: at the application's end
    // the window goes before Pet, whose release then finds no overlay left to close.
    ~PetSimulation() override {
        // Tested because deletion is deferred: a closed overlay may be destroyed after a new one
        // has opened, and must not clear the new one's pointer.
        if (live == this) live = nullptr;
    }

    // purchase mode
    std::string symbol, market, currency;
    // ARS per USD, above zero or absent; positive_rate sees to that, and equivalent_text divides
    // by it.
    std::optional<decimal::Decimal> rate;
    bool buy = true;
    bool reduced = false;
    QPointer<QWindow> host_window;

    // state
    bool awaiting_camera = true;
    bool camera = false; // a capture is running and its image shown
    // Its callbacks hold a bare `this`, which is sound because the capture is owned here and goes
    // no later than the overlay.
    std::unique_ptr<PetCamera> capture;
    QImage picture; // the capture's last frame, as delivered
    bool reviewing = false;
    // Must be set before close_overlay runs, which otherwise reports the card as closed without
    // confirming.
    bool confirmed = false;
    // Latched by track_thumb and cleared when it is taken, when the alert is requested again or
    // when the camera falls back. While it is set no further thumb is evaluated.
    bool thumb_pending = false;
    std::uint32_t alert_revision = 0;
    // Steady-clock seconds of the last press or alert request, on the same clock as the frames'
    // capture times, so the two can be compared.
    double last_action = 0;
    double last_frame = 0;
    // Starts at a value no requested quantity has, since that one is unsigned, so the first answer
    // always fills the quantity, total and equivalent.
    std::int64_t displayed_quantity = -1;
    QRect mounted;
    double radius = 12;
    // Kept from frame to frame, because the trail is built by shifting the earlier points; the
    // other fields are written again for each hand drawn.
    native::HandUniforms hand{};
    bool hand_shown = false;

    Label title, reference, quantity, total, equivalent, status;
    std::vector<Button> buttons;
    QString focused; // the action of the button the keys act on, empty for none

    bool alert() const { return m_alert; }

    // Needs symbol, market, currency, buy and rate set beforehand, and `live` pointing here, since
    // the first answer may close the card and close_overlay ignores an overlay that is not live.
    // It runs before the window has a host or a size, so frames are left to lay_out.
    void build_card(const std::string& price) {
        title = label(QString::fromStdString((buy ? "Comprar " : "Vender ") + symbol + " · " + market), 17, 12);
        title.align = Qt::AlignLeft | Qt::AlignVCenter;
        quantity = label({}, 22, 11);
        quantity.accessibility = QStringLiteral("Cantidad");
        total = label({}, 21, 12);
        total.align = Qt::AlignRight | Qt::AlignVCenter;
        total.accessibility = QStringLiteral("Total sin comisiones");
        reference = label(QString::fromStdString(price_text(currency, price) + " c/u"), 13, 0);
        reference.semibold = false;
        reference.colour = ivory;
        reference.align = Qt::AlignRight | Qt::AlignVCenter;
        equivalent = reference;
        equivalent.text.clear();
        status = label({}, 16, 0);
        status.shown = false;
        // These six actions must exist for the card's whole life: apply and lay_out use the
        // pointer from button() without a test. The step's title is empty until the first answer
        // brings the step.
        buttons = {make_button("cycleStep", {}),
                   make_button("decrease", QStringLiteral("\u2212")),
                   make_button("increase", QStringLiteral("+")),
                   make_button("edit", QStringLiteral("Editar")),
                   make_button("cancel", QStringLiteral("Cancelar")),
                   make_button("accept", QStringLiteral("Revisar"))};
        button("cycleStep")->quiet = true;
        button("accept")->primary = true;
        // Comes last because it writes into the labels and buttons made above. With no hands and
        // time 0 it asks the script for its starting state and shows it.
        apply("initial", {}, 0);
    }

    // The tile has no buttons, so its input shape is empty and the pointer passes through to the
    // panel.
    void build_tile() {
        status = label(QStringLiteral("Cámara…"), 12, 0);
        buttons.clear();
    }

    // Returns a pointer into `buttons`, or null for an unknown action, which includes the empty
    // focus. Callers that may meet such an action must test it.
    Button* button(const QString& action) {
        for (auto& b : buttons)
            if (b.action == action) return &b;
        return nullptr;
    }

    // Bottom-left frames of the card, as the layout table gives them, turned top-left.
    QRectF from_bottom(double x, double y, double w, double h) const { return {x, height() - y - h, w, h}; }

    // Uses the window's current size and the camera flags, so it must run again after any of them
    // changes. In card mode build_card must have run first.
    void lay_out() {
        const double W = width();
        const double H = height();
        if (m_alert) {
            // Over a running image the caption is a strip along the bottom edge; without one it
            // sits in the middle. At a height of 78 its top is 60 or 30.
            status.frame = camera ? QRectF(0, H - 18, W, 18) : QRectF(0, (H - 18) / 2, W, 18);
            return;
        }
        // The reference takes its natural width, up to half the card, and the title gets the rest.
        // With W 320 and r 90 the title spans 16 to 206 and the reference 214 to 304: the 40 taken
        // off is two margins of 16 and a gap of 8.
        const double natural = std::ceil(QFontMetricsF(reference.font()).horizontalAdvance(reference.text)) + 4;
        const double r = std::min(natural, W / 2);
        title.frame = from_bottom(16, H - 35, W - 40 - r, 23);
        reference.frame = from_bottom(W - 16 - r, H - 33, r, 20);
        button("decrease")->frame = from_bottom(16, H - 72, 32, 32);
        quantity.frame = from_bottom(49, H - 73, 92, 29);
        button("increase")->frame = from_bottom(142, H - 72, 32, 32);
        total.frame = from_bottom(178, H - 74, W - 194, 30);
        button("cycleStep")->frame = from_bottom(16, H - 96, 132, 24);
        equivalent.frame = from_bottom(148, H - 95, W - 164, 19);
        // With a camera running or awaited the status sits just above the bottom row, whose top is
        // 48 points up. Otherwise it takes the middle: for H 260 it starts 118 points up and is 24
        // high, centred on 130.
        const double status_y = camera || awaiting_camera ? 62 : std::round(H / 2) - 12;
        status.frame = from_bottom(8, status_y, W - 16, 24);
        button("cancel")->frame = from_bottom(16, 14, 86, 34);
        button("edit")->frame = from_bottom(108, 14, 74, 34);
        button("accept")->frame = from_bottom(W - 132, 14, 116, 34);
        // Joints and trail are stored in points of the previous layout, so the hand is hidden and
        // its trail emptied until the next frame places them anew.
        hand_shown = false;
        hand.samples = 0;
    }

    // The card keeps 96 points at the top and at the bottom for its texts and buttons: a height of
    // 400 leaves the image 96 to 304. draw_hand, paint_picture and paintEvent share this area,
    // which keeps hand and image aligned.
    QRectF camera_area() const {
        if (m_alert) return QRectF(0, 0, width(), height());
        return from_bottom(0, 96, width(), height() - 192);
    }

    // The X input shape: only the shown buttons take the pointer.
    void shape_input() {
        // There is nothing to shape before the native window exists, as during build_card; the
        // refresh that ends the first layout does it then.
        Display* d = native::toolkit_display();
        if (!d || !handle()) return;
        std::vector<XRectangle> rectangles;
        for (const auto& b : buttons)
            if (b.shown) {
                // Rounded outwards so the button's edges stay clickable. Disabled buttons are
                // included as well: a click on one stops here and does nothing, instead of
                // reaching the panel beneath.
                const QRect r = b.frame.toAlignedRect();
                rectangles.push_back({short(r.x()), short(r.y()), static_cast<unsigned short>(r.width()),
                                      static_cast<unsigned short>(r.height())});
            }
        // No shown buttons gives an empty region, which takes no pointer input at all. Without any
        // shape set, X would give the window its whole rectangle.
        XserverRegion region = XFixesCreateRegion(d, rectangles.data(), int(rectangles.size()));
        XFixesSetWindowShapeRegion(d, ::Window(winId()), ShapeInput, 0, 0, region);
        XFixesDestroyRegion(d, region);
        XFlush(d);
    }

    // Brings pointer shape, picture and screen readers up to date together. A change to a button's
    // shown flag or frame has to end here; update() alone would leave the old shape taking clicks.
    void refresh() {
        shape_input();
        update();
        native::card_reader::tell(*this);
    }

    // What readers see of it
    QString name() const override { return m_alert ? QStringLiteral("Cámara") : title.text; }
    // The order is the reading order, which is not that of `buttons`. Hidden or empty items are
    // left out, and the prefix before the colon is what press and focus strip again. On the tile
    // the button lookups find nothing, leaving the status.
    std::vector<native::card_reader::Item> items() const override {
        std::vector<native::card_reader::Item> shown;
        const auto text = [&](const char* key, const Label& l) {
            if (!l.shown || l.text.isEmpty()) return;
            const bool labelled = !l.accessibility.isEmpty();
            shown.push_back({QStringLiteral("text:") + QLatin1String(key), false, labelled ? l.accessibility : l.text,
                             labelled ? l.text : QString(), l.frame});
        };
        const auto press_button = [&](const char* action) {
            const Button* b = const_cast<PetSimulation*>(this)->button(QLatin1String(action));
            if (!b || !b->shown) return;
            shown.push_back({QStringLiteral("button:") + b->action,
                             true,
                             b->accessibility.isEmpty() ? b->title : b->accessibility,
                             {},
                             b->frame,
                             b->enabled,
                             focused == b->action});
        };
        if (!m_alert) {
            text("title", title);
            text("reference", reference);
            press_button("decrease");
            text("quantity", quantity);
            press_button("increase");
            text("total", total);
            press_button("cycleStep");
            text("equivalent", equivalent);
        }
        text("status", status);
        for (const char* action : {"cancel", "edit", "accept"}) press_button(action);
        return shown;
    }
    void press(const QString& key) override {
        // "button:accept" becomes "accept". A key without a colon is used whole, since indexOf
        // gives -1 and the cut starts at 0; a "text:" key finds no button and is ignored.
        if (const Button* b = button(key.mid(key.indexOf(u':') + 1))) {
            // Works on a copy, because handling the press rewrites titles and flags in `buttons`.
            const Button pressed = *b;
            press(pressed);
        }
    }
    void focus(const QString& key) override {
        const Button* b = button(key.mid(key.indexOf(u':') + 1));
        if (!b || !b->shown || !b->enabled) return;
        focused = b->action;
        update();
        native::card_reader::tell(*this);
    }
    QWindow* host() const override { return host_window.data(); }

    // Purchase mode: one action through the script, and what the card shows of its answer.
    void apply(const QString& action, const std::vector<Hand>& hands, double now_seconds) {
        // The script counts in milliseconds: a frame captured at 12.5 s is passed as 12500.
        // Presses pass no hands and time 0.
        auto result = m_script.update(action.toStdString(), hands, now_seconds * 1000);
        // The user gets two events here: the failure text, then GestureClosed from close_overlay,
        // as nothing was confirmed. The return matters, since there is no answer to read.
        if (!result) {
            pet_emit(static_cast<int>(NativeEvent::Failure), "No pude calcular el total.", 0);
            close_overlay();
            return;
        }
        if (result->stage == "cancelled") {
            close_overlay();
            return;
        }
        if (result->stage == "confirmed") {
            // Set before closing, so the queue receives GestureConfirmed and no GestureClosed
            // after it. pet_emit copies the symbol, so it need not outlive this overlay.
            confirmed = true;
            pet_emit(static_cast<int>(NativeEvent::GestureConfirmed), symbol.c_str(),
                     static_cast<std::uint32_t>(result->quantity));
            close_overlay();
            return;
        }
        // Total, equivalent and the two limits are refreshed only together with the quantity, so
        // frames that leave it alone rebuild no text. At the minimum "−" is disabled, at the
        // maximum "+".
        if (result->quantity != displayed_quantity) {
            displayed_quantity = result->quantity;
            quantity.text = QString::fromStdString(quantity_text(result->quantity));
            total.text = QString::fromStdString(currency + " " + cents_text(result->total));
            equivalent.text = QString::fromStdString(equivalent_text(result->total));
            button("decrease")->enabled = result->quantity > result->minimum;
            button("increase")->enabled = result->quantity < result->maximum;
        }
        // Frames leave the step's texts alone; other actions rewrite them. A step of 500000 gives
        // the title "Paso  0,5  ↻" and the reader texts "Restar 0,5" and "Sumar 0,5".
        if (action != "frame") {
            const QString step = QString::fromStdString(quantity_text(result->step));
            button("cycleStep")->title = QStringLiteral("Paso  %1  \u21BB").arg(step);
            button("cycleStep")->accessibility = QStringLiteral("Cambiar paso de %1").arg(step);
            button("decrease")->accessibility = QStringLiteral("Restar ") + step;
            button("increase")->accessibility = QStringLiteral("Sumar ") + step;
        }
        const bool review = result->stage == "review";
        // "initial" is let through because `reviewing` starts false: without it a card starting
        // outside review would see no change and keep "Editar" shown.
        if (review != reviewing || action == "initial") {
            reviewing = review;
            button("accept")->title = review ? QStringLiteral("Ver resultado") : QStringLiteral("Revisar");
            button("edit")->shown = review;
            for (const char* hidden : {"cycleStep", "decrease", "increase"}) button(hidden)->shown = !review;
            // A focus left on a hidden button would act on nothing the user sees.
            if (const Button* had = button(focused); had && !had->shown) focused.clear();
        }
        // A press brings no hands, so this hides the hand and ends its trail until the next frame.
        // The cancel gesture is drawn with direction -1, others with the pinch's own change.
        if (camera)
            draw_hand(hands, result->hand_index, result->hand_changed, result->progress,
                      result->gesture == "cancel" ? -1.0 : double(result->pinch_delta), result->pinching, now_seconds);
        refresh();
    }

    std::string equivalent_text(std::int64_t cents) const {
        if (!rate) return "Sin MEP actualizado";
        const decimal::Decimal amount = decimal::Decimal(cents).divide(decimal::Decimal(100)).value();
        // USD is multiplied by the rate and any other currency divided by it: at 1250, USD 10
        // becomes ARS 12.500,00 and ARS 10000 becomes USD 8,00. A conversion that fails reads like
        // a missing rate.
        auto converted = currency == "USD" ? amount.multiply(*rate) : amount.divide(*rate);
        if (!converted) return "Sin MEP actualizado";
        const std::string other = currency == "USD" ? "ARS" : "USD";
        // Amounts under half a cent would round to 0,00, so they are worded as less than a cent:
        // ARS 1 at 1250 is USD 0.0008.
        if (*converted < *decimal::Decimal::parse("0.005")) return "≈ " + other + " < 0,01 · MEP";
        return "≈ " + other + " " + decimal::argentine(*converted, two_places) + " · MEP";
    }

    // Alert mode: the thumbs-up of one frame.
    void track_thumb(const std::vector<Hand>& hands, double now_seconds) {
        // An accepted thumb waits to be taken, so later frames neither run the script nor redraw
        // the hand until then.
        if (!camera || thumb_pending) return;
        auto result = m_script.update_alert(hands, now_seconds * 1000, alert_revision);
        if (!result) {
            fall_back("Sin gestos");
            return;
        }
        // Direction 0 and no pinch: the tile shows the hand and the hold's progress, without a
        // trail.
        draw_hand(hands, result->hand_index, result->hand_changed, result->progress, 0, false, now_seconds);
        if (result->hand_index >= 0 && result->accepted) thumb_pending = true;
        update();
    }

    void draw_hand(const std::vector<Hand>& hands, int index, bool changed, double progress, double direction,
                   bool pinching, double now_seconds) {
        // Exactly 21 joints are required because the loop below indexes 0 to 20 without further
        // tests. An index of -1, or one past the list, counts as no hand.
        const bool usable = index >= 0 && index < int(hands.size()) && hands[std::size_t(index)].joints.size() == 21;
        // A trail must not join two hands or bridge a gap in time, so another hand, a long pause
        // or an unusable one empties it. The stale points stay in the array but are no longer
        // counted.
        if (changed || now_seconds - last_frame > frame_limit_seconds || !usable) hand.samples = 0;
        last_frame = now_seconds;
        // Null while the worker is still making the effect; the hand is then hidden while the
        // script's answers go on taking effect.
        PetMetalEffect* tracking = hand_effect().effect();
        if (!usable || !tracking) {
            hand_shown = false;
            return;
        }
        const Hand& h = hands[std::size_t(index)];
        const QRectF bounds = camera_area();
        const QRectF rect = fitted(bounds, h.aspect_ratio && *h.aspect_ratio > 0 ? *h.aspect_ratio : 4.0 / 3.0);
        // The box starts inside out, lower at the far corner and upper at zero, so the first
        // visible joint sets both. If no joint is visible it stays that way.
        hand.lower[0] = float(bounds.width());
        hand.lower[1] = float(bounds.height());
        hand.upper[0] = hand.upper[1] = 0;
        for (int j = 0; j < 21; ++j) {
            const auto& joint = h.joints[std::size_t(j)];
            // Joint coordinates are fractions of the image, so anything outside 0 to 1 lies off
            // the picture and is treated like a joint of low confidence.
            const bool visible =
                joint.confidence >= 0.25 && joint.x >= 0 && joint.x <= 1 && joint.y >= 0 && joint.y <= 1;
            if (!visible) {
                // -1 marks a joint as absent. No visible joint can have it, as the fitted image
                // starts at 0 or more; the tips test below relies on this.
                hand.joints[j][0] = hand.joints[j][1] = -1;
                continue;
            }
            // In a 104-point-wide tile filled by the image, a joint at x 0.25 lands at 104 - 26 =
            // 78. paint_picture flips the image about the same rectangle, so the two mirrorings
            // have to change together.
            hand.joints[j][0] = float(rect.right() - joint.x * rect.width()); // mirrored, like the image
            hand.joints[j][1] = float(rect.top() + joint.y * rect.height());
            for (int axis = 0; axis < 2; ++axis) {
                hand.lower[axis] = std::min(hand.lower[axis], hand.joints[j][axis]);
                hand.upper[axis] = std::max(hand.upper[axis], hand.joints[j][axis]);
            }
        }
        hand.scale = float(devicePixelRatio());
        hand.progress = float(progress);
        hand.direction = float(direction);
        const bool tips = hand.joints[4][0] >= 0 && hand.joints[8][0] >= 0;
        if (pinching && tips) {
            // Shifts from the oldest end down, so each point is copied before it is overwritten;
            // index 0 is then free for the newest, midway between joints 4 and 8.
            for (int i = 6; i > 0; --i) {
                hand.trail[i][0] = hand.trail[i - 1][0];
                hand.trail[i][1] = hand.trail[i - 1][1];
            }
            hand.trail[0][0] = (hand.joints[4][0] + hand.joints[8][0]) / 2;
            hand.trail[0][1] = (hand.joints[4][1] + hand.joints[8][1]) / 2;
            // Counts the valid points from index 0: 1 on the first pinching frame, then up to the
            // seven the trail holds. Reduced motion keeps it at the newest point alone.
            hand.samples = reduced ? 1u : std::min(hand.samples + 1, 7u);
        } else {
            hand.samples = 0;
        }
        // The surface covers the camera area from its own origin, the same coordinates the joints
        // were given in; paintEvent moves it into place.
        tracking->resize(QRectF(QPointF(0, 0), bounds.size()), devicePixelRatio());
        tracking->draw(&hand, sizeof hand);
        hand_shown = true;
    }

    // Any camera problem: the card keeps working with its buttons.
    void fall_back(const QString& message) {
        // The flags are cleared before lay_out runs, because it puts the status in the middle only
        // when the camera is neither running nor awaited. The overlay stays open.
        awaiting_camera = false;
        stop_camera();
        hand_shown = false;
        lay_out();
        if (m_alert) {
            thumb_pending = false;
            // The tile shows this short text whatever the reason was; the message itself appears
            // only on the card.
            status.text = QStringLiteral("Sin cámara");
        } else {
            status.text = message;
            status.size = 14;
            status.frame = QRectF(8, std::round(height() / 2.0) - 12, width() - 16, 24);
        }
        status.shown = true;
        refresh();
    }

    // Without the hand's effect the overlay keeps to its buttons, as without a camera.
    bool effect_failed() {
        // True for an effect still being made, so the camera starts without waiting for it. When
        // this function returns true the fallback has already happened and the caller must stop.
        if (hand_effect().available()) return false;
        fall_back(QStringLiteral("OpenGL no está disponible para los gestos."));
        return true;
    }

    // The camera: a capture needs a video device and the hand-pose models. Its reports come
    // only while it is this overlay's camera: stopping it silences them.
    void request_camera() {
        awaiting_camera = false;
        if (camera_stand_in) {
            show_camera();
            return;
        }
        // prepare() begins the work and the ready callback continues it in attach_image, which
        // starts the capture. Failures at any point arrive at fall_back.
        capture = std::make_unique<PetCamera>(native::camera::Callbacks{
            .ready = [this] { attach_image(); },
            .failed = [this](const QString& message) { fall_back(message); },
            .frame = [this](const native::camera::Frame& frame) { camera_frame(frame.hands, frame.image, frame.time); },
        });
        capture->prepare();
    }

    void attach_image() {
        // The focus may have gone while the capture was being prepared, so it is tested again
        // before any image is taken.
        if (!key()) {
            close_overlay();
            return;
        }
        if (effect_failed()) return;
        // Comes before start(), because camera_frame drops frames while `camera` is false.
        show_camera();
        capture->start();
    }

    void show_camera() {
        camera = true;
        status.shown = false;
        lay_out();
        refresh();
    }

    void stop_camera() {
        capture.reset();
        camera = false;
        picture = QImage();
    }

    // A frame counts only while the window is key, when it was captured after the last press,
    // and while it is fresh; its image is shown in any case.
    void camera_frame(const std::vector<Hand>& hands, const QImage& image, double capture_time) {
        // Tested again on each frame, since the worker may fail to make the effect after the
        // camera has started.
        if (!camera || effect_failed()) return;
        if (!image.isNull()) picture = image;
        // After a press at 10.00 s, a frame captured at 9.95 and delivered at 10.05 only updates
        // the picture: the hand it shows belongs to the state before the press.
        if (!key() || capture_time <= last_action || steady_seconds() - capture_time >= frame_limit_seconds) {
            update();
            return;
        }
        if (m_alert) track_thumb(hands, capture_time);
        else apply(QStringLiteral("frame"), hands, capture_time);
    }

    bool key() const { return host_window && host_window->isActive(); }

    void mounted_first() {
        QObject::connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow*) { focus_changed(); });
        QObject::connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
                         [this](Qt::ApplicationState) { focus_changed(); });
        QPointer<PetSimulation> self(this);
        // Runs on the event loop's next turn, after the layout call has returned. The overlay may
        // be gone by then, or closed and awaiting deletion; the pointer covers the first case and
        // the comparison with `live` the second.
        QTimer::singleShot(0, this, [self] {
            if (!self || live != self) return;
            if (self->host_window) {
                self->host_window->raise();
                self->host_window->requestActivate();
            }
            // requestActivate only asks for the focus, so the tile needs a host that is active by
            // now. The card goes on and has its focus tested in attach_image.
            if (self->m_alert && !self->key()) self->fall_back(QStringLiteral("Sin foco"));
            else if (!self->effect_failed()) self->request_camera();
        });
    }

    void focus_changed() {
        // Until the camera is requested the host is still being given the focus, so changes before
        // that do not count.
        if (live != this || awaiting_camera) return;
        if (key()) return;
        // The tile stays open without its camera; the card closes and sends GestureClosed.
        if (m_alert) fall_back(QStringLiteral("Sin foco"));
        else close_overlay();
    }

    void press(const Button& b) {
        if (!b.shown || !b.enabled) return;
        // Stamped before the action runs, so frames captured up to this moment cannot act on what
        // the press changed.
        last_action = steady_seconds();
        apply(b.action, {}, 0);
    }

    // Tab and Shift-Tab walk the shown, enabled buttons round; Return and Space press the
    // focused one. A disabled button keeps the focus it had, so that a held Space on "−" at the
    // minimum never goes on to another button.
    bool key(const std::string& name, bool shift) {
        if (m_alert) return false;
        if (name == "tab") {
            const int count = int(std::size(tab_order));
            int at = -1;
            for (int i = 0; i < count; ++i)
                if (focused == QLatin1String(tab_order[i])) at = i;
            // With no focus the start is chosen so that one step lands on an end: Tab goes from 5
            // to 0, "decrease", and Shift-Tab from 0 to 5, "accept".
            if (at < 0) at = shift ? 0 : count - 1;
            for (int step = 1; step <= count; ++step) {
                // Going back adds count - step to keep the index from turning negative. In review
                // Tab from "accept" passes 0, 1 and 2, which are hidden, and stops at 3, "cancel".
                // The last step returns to the start, so a lone usable button keeps the focus.
                const Button* next = button(QLatin1String(tab_order[(at + (shift ? count - step : step)) % count]));
                if (next && next->shown && next->enabled) {
                    focused = next->action;
                    break;
                }
            }
            update();
            native::card_reader::tell(*this);
            return true;
        }
        if (name == "enter" || name == "space") {
            if (const Button* chosen = button(focused)) {
                const Button pressed = *chosen;
                press(pressed);
            }
            // The key is taken even with no button focused, so it does not fall through to the
            // mascot window.
            return true;
        }
        return false;
    }

    void close_overlay();

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        // Source mode overwrites instead of blending, which makes the pixels really transparent.
        // It precedes the clip, so the corners outside the rounded path stay clear.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        const QRect whole(QPoint(0, 0), size());
        p.fillRect(whole, Qt::transparent);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(whole), radius, radius);
        p.setClipPath(clip);
        p.fillRect(whole, card_colour);
        // Painted from back to front: camera image, hand, card texts and buttons, then the status
        // above them all.
        if (camera && !picture.isNull()) paint_picture(p);
        if (PetMetalEffect* tracking = hand_effect().effect(); hand_shown && tracking)
            p.drawImage(camera_area().topLeft(), tracking->surface());
        if (!m_alert) paint_card(p);
        paint_label(p, status, m_alert);
    }

    // The later presses of a double or triple click press nothing the first one changed: a
    // "Revisar" that became "Ver resultado" under them is not confirmed by them.
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) return;
        const auto* hints = QGuiApplication::styleHints();
        const int clicks = m_clicks.press(
            ui::MouseButton::Left, screen_point(event), std::chrono::milliseconds(event->timestamp()),
            {std::chrono::milliseconds(hints->mouseDoubleClickInterval()), float(hints->mouseDoubleClickDistance())});
        const Button* under = nullptr;
        for (const auto& b : buttons)
            if (b.shown && b.frame.contains(event->position())) under = &b;
        // Action and title together identify what was pressed. Two quick clicks on "+" both count,
        // as its title stays; the second on "Revisar" finds "Ver resultado" and is dropped. The
        // stored value is not replaced then, so a third is dropped too.
        const QString over = under ? under->action + u'\n' + under->title : QString();
        if (clicks > 1 && over != m_pressed_over) return;
        m_pressed_over = over;
        if (!under) return;
        const Button chosen = *under;
        press(chosen);
    }

    void mouseMoveEvent(QMouseEvent* event) override { m_clicks.move(screen_point(event)); }

private:
    void paint_picture(QPainter& p) {
        const QRectF bounds = camera_area();
        const QRectF rect = fitted(bounds, double(picture.width()) / picture.height()).translated(bounds.topLeft());
        p.save();
        // With the origin at the right edge and x reversed, the image's left column is drawn on
        // the right. The restore keeps the texts painted later from being mirrored.
        p.translate(rect.right(), rect.top());
        p.scale(-1, 1);
        p.drawImage(QRectF(QPointF(0, 0), rect.size()), picture);
        p.restore();
    }

    void paint_card(QPainter& p) {
        const double H = height();
        QLinearGradient shade(0, 0, 0, H);
        const auto stop = [&](double y, double opacity) {
            QColor c = shade_colour;
            c.setAlphaF(float(opacity));
            // Stops are given in points and become fractions: at H 400, 76 is 0.19 and H - 132 is
            // 0.67. On a low card they would leave 0 to 1, which Qt does not accept, hence the
            // clamp.
            shade.setColorAt(std::clamp(y / H, 0.0, 1.0), c);
        };
        stop(0, 0.97);
        stop(76, 0.79);
        stop(132, 0);
        stop(H - 132, 0);
        stop(H - 78, 0.82);
        stop(H, 0.97);
        p.fillRect(QRect(QPoint(0, 0), size()), shade);
        for (const Label* label : {&title, &reference, &quantity, &total, &equivalent}) paint_label(p, *label, false);
        for (const auto& b : buttons) paint_button(p, b);
    }

    void paint_label(QPainter& p, const Label& label, bool tile) {
        if (!label.shown || label.text.isEmpty()) return;
        // The tile's caption lies directly on the camera image, so it gets a backing of its own;
        // the card has its shade for that.
        if (tile) {
            QColor backing = card_colour;
            backing.setAlphaF(0.8f);
            p.fillRect(label.frame, backing);
        }
        p.setFont(label.font());
        p.setPen(label.colour);
        p.drawText(label.frame, int(label.align), label.text);
    }

    void paint_button(QPainter& p, const Button& b) {
        if (!b.shown) return;
        if (b.action == focused) {
            p.setPen(QPen(focus_ring, 2));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(b.frame.adjusted(-2, -2, 2, 2), 8, 8);
        }
        // Set after the focus ring is drawn, so a disabled button that keeps the focus fades while
        // its ring stays at full strength.
        p.setOpacity(b.enabled ? 1.0 : 0.4);
        QColor background = b.primary ? mint : QColor(255, 255, 255, 36);
        if (!b.quiet) {
            p.setPen(Qt::NoPen);
            p.setBrush(background);
            p.drawRoundedRect(b.frame, 7, 7);
        }
        p.setFont(barlow(b.quiet ? 13 : 15, true));
        p.setPen(b.primary ? night : b.quiet ? mint : QColor(Qt::white));
        p.drawText(b.frame, Qt::AlignCenter, b.title);
        // The same painter goes on to the next button and the status, which would otherwise come
        // out faded.
        p.setOpacity(1);
    }

    static ui::Point screen_point(const QMouseEvent* event) {
        return {float(event->globalPosition().x()), float(event->globalPosition().y())};
    }

    PetGestureScript m_script;
    bool m_alert;
    ui::ClickCounter m_clicks;
    QString m_pressed_over; // the button the last counted press met, by action and title
};

void PetSimulation::close_overlay() {
    // Makes closing repeatable: a second call, or one from an overlay already replaced, does
    // nothing, so GestureClosed is sent at most once.
    if (live != this) return;
    QObject::disconnect(qGuiApp, nullptr, this, nullptr);
    stop_camera();
    if (!m_alert && !confirmed) pet_emit(static_cast<int>(NativeEvent::GestureClosed), nullptr, 0);
    // Cleared before hide(), so anything the hiding sets off already finds no open overlay.
    live = nullptr;
    hide();
    // Deferred because closing is often reached from this object's own event handlers and
    // callbacks, which still have to return through it.
    deleteLater();
}

QWindow* window_of(void* view) {
    if (!qGuiApp || !view) return nullptr;
    // `view` carries the native window id. handle() is tested first because winId() would create a
    // native window for one that has none.
    for (QWindow* window : QGuiApplication::allWindows())
        if (window->handle() && window->winId() == WId(reinterpret_cast<std::uintptr_t>(view))) return window;
    return nullptr;
}

std::optional<decimal::Decimal> positive_rate(const char* text) {
    // Missing, empty, unreadable, zero and negative rates all become no rate, and the card then
    // says "Sin MEP actualizado".
    if (!text || !*text) return std::nullopt;
    auto rate = decimal::Decimal::parse(text);
    if (!rate || !(*rate > decimal::Decimal(0))) return std::nullopt;
    return *rate;
}

} // namespace

extern "C" {

bool pet_gesture(const char* symbol, const char* market, const char* price, std::uint32_t quantity,
                 const char* currency, const char* script, const char* shader, bool buy, bool reduced,
                 const char* rate) {
    if (live) return false;
    auto simulation = PetGestureScript::simulation(
        script ? script : "", {symbol ? symbol : "", price ? price : "", currency ? currency : "", quantity, micro});
    if (!simulation) {
        pet_emit(static_cast<int>(NativeEvent::Failure), "Revisá el precio y la cantidad.", 0);
        return false;
    }
    // Started only once the script has accepted the simulation, so a refused one loads no graphics
    // driver.
    start_hand_effect(shader);
    auto* overlay = new PetSimulation(std::move(*simulation), false);
    overlay->symbol = symbol;
    overlay->market = market ? market : "";
    overlay->currency = currency;
    overlay->buy = buy;
    overlay->reduced = reduced;
    overlay->rate = positive_rate(rate);
    // Must precede build_card, which can close the overlay; close_overlay acts only on the live
    // one.
    live = overlay;
    overlay->build_card(price);
    return live == overlay; // the first answer can already fail and close it
}

void pet_gesture_layout(void* view, std::int32_t top, std::int32_t width, std::int32_t height, std::int32_t radius) {
    PetSimulation* overlay = live;
    if (!overlay) return;
    QWindow* host = window_of(view);
    // A host that cannot be found closes the overlay just as a negative top does.
    if (top < 0 || !host) {
        overlay->close_overlay();
        return;
    }
    QRect frame(0, top, width, height);
    double corner = radius;
    if (overlay->alert()) {
        // The tile ignores the given height and radius and hangs 16 points from the right edge:
        // with a width of 320 its x is 200, and it starts 40 points below `top`.
        frame = QRect(width - 16 - 104, top + 40, 104, 78);
        corner = 9;
    }
    overlay->radius = corner;
    // Repeating the same placement costs nothing more than the radius; without this the hand would
    // be hidden and its trail emptied by each call.
    if (overlay->host_window == host && overlay->mounted == frame) return;
    const bool first = !overlay->host_window;
    overlay->host_window = host;
    overlay->mounted = frame;
    // The parent is set before the first show, so the native window is created as the host's
    // child. The layout then follows setGeometry because it reads the window's size.
    if (first) overlay->setParent(host);
    overlay->setGeometry(frame);
    overlay->lay_out();
    if (first) {
        overlay->show();
        overlay->mounted_first();
    }
    overlay->refresh();
}

void pet_close_gesture(void) {
    if (live) live->close_overlay();
}

bool pet_gesture_key(const char* key, bool shift) { return live && key && live->key(key, shift); }

void pet_alert_camera(bool on, const char* script, const char* shader, bool reduced) {
    // Recorded before any of the returns below, so requests that change nothing are noted too.
    if (alert_camera_calls) alert_camera_calls->push_back(on);
    if (!on) {
        if (live && live->alert()) live->close_overlay();
        return;
    }
    // An open purchase card has priority: the alert's request is dropped, not kept for later.
    if (live && !live->alert()) return;
    if (!live) {
        auto thumb = PetGestureScript::alert_thumb(script ? script : "");
        if (!thumb) return;
        start_hand_effect(shader);
        auto* overlay = new PetSimulation(std::move(*thumb), true);
        overlay->build_tile();
        live = overlay;
    }
    // Runs for a new tile and for a renewed one alike: the first request is revision 1. A thumb
    // not yet taken is forgotten, and frames captured before this moment no longer count.
    live->alert_revision += 1;
    live->reduced = reduced;
    live->thumb_pending = false;
    live->last_action = steady_seconds();
}

bool pet_take_alert_thumb(void) {
    if (!live || !live->alert() || !live->thumb_pending) return false;
    // Cleared before the focus and camera are tested, so a thumb refused for their lack is used up
    // and not reported later.
    live->thumb_pending = false;
    return live->key() && live->camera;
}

void pet_gesture_camera_for_testing(bool on) { camera_stand_in = on; }

void pet_gesture_frame_for_testing(const Hand* hands, std::int32_t count, double capture_time) {
    // The null image leaves the current picture as it is, so such frames move the hand without
    // painting a camera image.
    if (live) live->camera_frame(std::vector<Hand>(hands, hands + count), QImage(), capture_time);
}
}

namespace native::gesture {

std::optional<OverlayView> overlay_for_testing() {
    if (!live) return std::nullopt;
    // The values are matched to OverlayView's fields by position, so the two lists must change
    // together.
    OverlayView view{live->alert(),
                     live->mounted.x(),
                     live->mounted.y(),
                     live->mounted.width(),
                     live->mounted.height(),
                     live->title.text.toStdString(),
                     live->reference.text.toStdString(),
                     live->quantity.text.toStdString(),
                     live->total.text.toStdString(),
                     live->equivalent.text.toStdString(),
                     live->status.text.toStdString(),
                     live->status.shown,
                     {},
                     live->focused.toStdString(),
                     live->camera && !live->picture.isNull(),
                     live->hand_shown,
                     hand_effect().effect() != nullptr};
    for (const auto& b : live->buttons) {
        const QRect r = b.frame.toRect();
        view.buttons.push_back({b.action.toStdString(), b.title.toStdString(), b.accessibility.toStdString(), r.x(),
                                r.y(), r.width(), r.height(), b.shown, b.enabled});
    }
    return view;
}

void record_alert_camera_for_testing(std::vector<bool>* calls) { alert_camera_calls = calls; }

// Works before any overlay has opened, since the maker is created on first use.
void hold_hand_effect_for_testing(bool held) { hand_effect().hold_for_testing(held); }

void finish_hand_effect_for_testing() { hand_effect().finish_for_testing(); }

bool hand_effect_started_for_testing() { return hand_effect().started(); }

} // namespace native::gesture
