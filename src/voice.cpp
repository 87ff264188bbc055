#include "src/voice.h"

#include <optional>
#include <unicode/utf8.h>
#include "native/event_queue.h"
#include "native/gesture.h"
#include "native/gesture_script.h"
#include "native/hand_uniforms.h"
#include "src/main.h"
#include "src/watcher.h"

namespace voice {

namespace {

// Native writers hand over any bytes; invalid UTF-8 becomes U+FFFD.
std::string valid_utf8(const char* text) {
    std::string_view bytes(text ? text : "");
    std::string result;
    result.reserve(bytes.size());
    auto length = static_cast<std::int32_t>(bytes.size());
    for (std::int32_t i = 0; i < length;) {
        auto start = i;
        UChar32 c = 0;
        U8_NEXT(bytes.data(), i, length, c);
        if (c < 0) result += "\xEF\xBF\xBD";
        else result.append(bytes.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    }
    return result;
}

std::optional<Input> input_of(int kind, const char* text, std::uint32_t value) {
    switch (static_cast<NativeEvent>(kind)) {
    case NativeEvent::ListeningStarted: return Input{Input::Listening{true}};
    case NativeEvent::AudioStopped: return Input{Input::Listening{false}};
    case NativeEvent::Transcript: return Input{Input::Transcript{valid_utf8(text)}};
    case NativeEvent::Failure: return Input{Input::Failure{valid_utf8(text)}};
    case NativeEvent::GestureConfirmed: return Input{Input::GestureApplied{valid_utf8(text), value}};
    case NativeEvent::GestureClosed: return Input{Input::GestureClosed{}};
    }
    return std::nullopt;
}

} // namespace

Handle::Handle(runtime::Sender<Input> sender_, bool strands_) : sender(std::move(sender_)), strands(strands_) {}

Handle::Handle(Handle&& other) noexcept
    : sender(std::move(other.sender)), held(other.held), strands(other.strands),
      m_owner(std::exchange(other.m_owner, false)) {}

Handle::~Handle() {
    if (m_owner) pet_voice_stop();
}

void Handle::dispatch() {
    while (true) {
        const char* text = nullptr;
        std::uint32_t value = 0;
        int kind = pet_voice_next(&text, &value);
        auto input = input_of(kind, text, value);
        if (!input) return;
        sender.send(std::move(*input)); // a gone receiver drops it; the queue still empties
    }
}

std::expected<void, std::string> Handle::gesture(const watcher::Quote& quote, const decimal::Decimal& price,
                                                 std::uint32_t millionths, bool buy, bool reduced,
                                                 const std::optional<decimal::Decimal>& rate) {
    const std::string rate_text = rate ? rate->text() : std::string();
    if (quote.currency != "ARS" && quote.currency != "USD") return std::unexpected("Moneda no disponible.");
    if (quote.symbol.find('\0') != std::string::npos) return std::unexpected("Símbolo inválido.");
    if (quote.market.find('\0') != std::string::npos) return std::unexpected("Mercado inválido.");
    const std::string price_text = price.normalized().text();
    const std::string script(native::gesture::script_source());
    const std::string shader(native::hand_shader_source());
    // The overlay may open nothing (one is already open, or the script refused the terms and
    // queued its own message, which becomes the notice); claiming success then would leave the
    // panel blocked behind a simulation that never shows.
    if (!pet_gesture(quote.symbol.c_str(), quote.market.c_str(), price_text.c_str(), millionths,
                     quote.currency.c_str(), script.c_str(), shader.c_str(), buy, reduced, rate_text.c_str()))
        return std::unexpected(std::string());
    return {};
}

} // namespace voice
// Until the interpreter is built every request reads as one it cannot understand: the text
// stays in the entry for correction, as with any request the interpreter cannot read.
void Pet::spoken(std::string_view, ui::Window& w) {
    workspace.message = "No pude interpretarlo. Revisá el pedido.";
    w.notify();
}
