/*
 * Runs a JavaScript gesture script and turns its answers into plain C++ structs. A factory
 * evaluates the source in a fresh engine, calls one global function and keeps what that returns as
 * the update function. Each later update converts the hands to script arrays, calls the kept
 * function and reads the returned record field by field. Script errors and absent results come
 * back as the error side of `std::expected`, with the message as text.
 */
#include "native/gesture_script.h"

#include <QJSEngine>
#include <QJSValue>
#include <QString>
#include <utility>

namespace native::gesture {

// `engine` stands before `update` because members are destroyed in reverse order: the held value
// must go before the engine it belongs to.
struct PetGestureScript::Engine {
    QJSEngine engine;
    QJSValue update;
    // Property names, made once: a frame sets 63 of them per hand.
    QString x = QStringLiteral("x"), y = QStringLiteral("y"), confidence = QStringLiteral("confidence"),
            aspect_ratio = QStringLiteral("aspectRatio");
};

namespace {

std::string text_of(const QJSValue& value) { return value.toString().toStdString(); }

// The message of a thrown error (or of whatever was thrown) still held by the engine.
std::optional<std::string> thrown(QJSEngine& engine, const QJSValue& result) {
    // `catchError` also clears the pending error, so the next call doesn't report it again.
    if (engine.hasError()) {
        QJSValue error = engine.catchError();
        QJSValue message = error.property(QStringLiteral("message"));
        // A script may throw any value: an Error gives its `message`, while `throw "bad"` has none
        // and gives "bad" itself.
        return text_of(message.isUndefined() ? error : message);
    }
    // An Error object counts as a failure even when the script returned it instead of throwing it.
    if (result.isError()) return text_of(result.property(QStringLiteral("message")));
    return std::nullopt;
}

// Errors are looked for first, so that the script's own message wins over the general one. Calling
// a value that isn't a function yields undefined, so a script without the expected global also
// ends in "gave no result".
std::expected<QJSValue, std::string> checked(QJSEngine& engine, QJSValue result) {
    if (auto message = thrown(engine, result)) return std::unexpected(*message);
    if (result.isUndefined() || result.isNull())
        return std::unexpected(std::string("The gesture script gave no result"));
    return result;
}

// Gives an array of hands, each an array of joint objects; no hands gives an empty array, not
// null. The values are made by `e.engine` and must be passed to functions of that same engine.
QJSValue hands_value(PetGestureScript::Engine& e, std::span<const Hand> hands) {
    QJSValue list = e.engine.newArray(static_cast<quint32>(hands.size()));
    for (quint32 h = 0; h < hands.size(); ++h) {
        const Hand& hand = hands[h];
        QJSValue joints = e.engine.newArray(static_cast<quint32>(hand.joints.size()));
        for (quint32 j = 0; j < hand.joints.size(); ++j) {
            QJSValue joint = e.engine.newObject();
            joint.setProperty(e.x, hand.joints[j].x);
            joint.setProperty(e.y, hand.joints[j].y);
            joint.setProperty(e.confidence, hand.joints[j].confidence);
            // Without a ratio the property is left unset, so the script sees undefined and not 0.
            if (j == 0 && hand.aspect_ratio) joint.setProperty(e.aspect_ratio, *hand.aspect_ratio);
            joints.setProperty(j, joint);
        }
        list.setProperty(h, joints);
    }
    return list;
}

// Script numbers are doubles: whole values are exact up to 2^53, and the cast drops a fraction, so
// 2.9 becomes 2 and -2.9 becomes -2.
std::int64_t integer(const QJSValue& record, const char* key) {
    return static_cast<std::int64_t>(record.property(QLatin1String(key)).toNumber());
}

bool flag(const QJSValue& record, const char* key) { return record.property(QLatin1String(key)).toBool(); }

// Null and a missing property both mean no gesture; without this test they would turn into the
// texts "null" and "undefined".
std::optional<std::string> gesture_of(const QJSValue& record) {
    QJSValue gesture = record.property(QStringLiteral("gesture"));
    if (gesture.isUndefined() || gesture.isNull()) return std::nullopt;
    return text_of(gesture);
}

// Doesn't use `checked`, since a script that only declares functions evaluates to undefined and
// that is no failure here. The pointer returned is borrowed from the caller.
std::expected<PetGestureScript::Engine*, std::string> evaluate(PetGestureScript::Engine& e, std::string_view source) {
    QJSValue result = e.engine.evaluate(QString::fromUtf8(source.data(), static_cast<qsizetype>(source.size())),
                                        QStringLiteral("gesture.js"));
    if (auto message = thrown(e.engine, result)) return std::unexpected(*message);
    return &e;
}

} // namespace

PetGestureScript::PetGestureScript(std::unique_ptr<Engine> engine) : m_engine(std::move(engine)) {}
// The moves and the destructor are defined here, where `Engine` is complete, as `unique_ptr` needs
// that to delete it. A moved-from object holds no engine and must not be updated.
PetGestureScript::PetGestureScript(PetGestureScript&&) noexcept = default;
PetGestureScript& PetGestureScript::operator=(PetGestureScript&&) noexcept = default;
PetGestureScript::~PetGestureScript() = default;

std::expected<PetGestureScript, std::string> PetGestureScript::simulation(std::string_view source,
                                                                          const SimulationStart& start) {
    auto engine = std::make_unique<Engine>();
    if (auto evaluated = evaluate(*engine, source); !evaluated) return std::unexpected(evaluated.error());
    QJSValue function = engine->engine.globalObject().property(QStringLiteral("simulation"));
    auto update = checked(engine->engine,
                          function.call({QString::fromStdString(start.symbol), QString::fromStdString(start.price),
                                         QString::fromStdString(start.currency), static_cast<double>(start.quantity),
                                         static_cast<double>(start.scale)}));
    if (!update) return std::unexpected(update.error());
    // Only absence and errors have been ruled out by now, not a value of the wrong kind: if the
    // factory returned 5, it would be stored and the first update would report no result.
    engine->update = *update;
    return PetGestureScript(std::move(engine));
}

// The argument order of the kept function differs from that of `simulation`, so an object made
// here goes with `update_alert`, not `update`.
std::expected<PetGestureScript, std::string> PetGestureScript::alert_thumb(std::string_view source) {
    auto engine = std::make_unique<Engine>();
    if (auto evaluated = evaluate(*engine, source); !evaluated) return std::unexpected(evaluated.error());
    QJSValue function = engine->engine.globalObject().property(QStringLiteral("alertThumb"));
    auto update = checked(engine->engine, function.call());
    if (!update) return std::unexpected(update.error());
    engine->update = *update;
    return PetGestureScript(std::move(engine));
}

std::expected<Simulation, std::string> PetGestureScript::update(std::string_view action, std::span<const Hand> hands,
                                                                double now_ms) {
    Engine& e = *m_engine;
    auto record =
        checked(e.engine, e.update.call({QString::fromUtf8(action.data(), static_cast<qsizetype>(action.size())),
                                         hands_value(e, hands), now_ms}));
    if (!record) return std::unexpected(record.error());
    // `progress` is read directly as a number, because `integer` would cut 0.5 down to 0.
    return Simulation{
        .stage = text_of(record->property(QStringLiteral("stage"))),
        .quantity = integer(*record, "quantity"),
        .step = integer(*record, "step"),
        .minimum = integer(*record, "minimum"),
        .maximum = integer(*record, "maximum"),
        .total = integer(*record, "total"),
        .hand_index = static_cast<int>(integer(*record, "handIndex")),
        .hand_changed = flag(*record, "handChanged"),
        .pinching = flag(*record, "pinching"),
        .pinch_delta = integer(*record, "pinchDelta"),
        .progress = record->property(QStringLiteral("progress")).toNumber(),
        .needs_release = flag(*record, "needsRelease"),
        .gesture = gesture_of(*record),
    };
}

std::expected<AlertThumb, std::string> PetGestureScript::update_alert(std::span<const Hand> hands, double now_ms,
                                                                      std::uint32_t revision) {
    Engine& e = *m_engine;
    // A double holds every 32-bit `revision` exactly.
    auto record = checked(e.engine, e.update.call({hands_value(e, hands), now_ms, static_cast<double>(revision)}));
    if (!record) return std::unexpected(record.error());
    return AlertThumb{
        .hand_index = static_cast<int>(integer(*record, "handIndex")),
        .hand_changed = flag(*record, "handChanged"),
        .progress = record->property(QStringLiteral("progress")).toNumber(),
        .gesture = gesture_of(*record),
        .accepted = flag(*record, "accepted"),
        .needs_release = flag(*record, "needsRelease"),
    };
}

} // namespace native::gesture
