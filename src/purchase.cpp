/*
 * Runs a purchase in two steps: a worker obtains a preview from the server, waits for one approval
 * and then confirms, while the owner polls for the stages it reports. Two channels link them:
 * stages flow out to poll, and a single approval flows in from approve. Dropping the owner's ends
 * is how discard tells the worker to stop. Once the approval is sent the order may have been
 * placed, so losing the worker after that gives Unknown, not Failed.
 */
#include "src/purchase.h"

#include <algorithm>
#include <utility>
#include "platform/runtime/runtime.h"
#include "src/private_mcp.h"
#include "src/strings.h"
#include "src/watcher.h"

namespace purchase {
namespace {

constexpr std::uint32_t max_limit_decimals = 8;

bool known_market(std::string_view market) { return market == "BCBA" || market == "NYSE" || market == "NASDAQ"; }
bool known_currency(std::string_view currency) { return currency == "ARS" || currency == "USD"; }
bool positive(const decimal::Decimal& value) { return !value.negative() && !value.is_zero(); }

// Today's date in Buenos Aires, none when the zone is not in the system database.
std::optional<std::string> buenos_aires_today(zones::Instant now) {
    auto zone = zones::buenos_aires();
    if (!zone) return std::nullopt;
    return zone->format(now, "%Y-%m-%d");
}

// The confirmation: one call, never repeated. Placed only for a readable receipt with an id.
runtime::Task<Stage> confirm(mcp::Session& session, std::string token, runtime::Clock::duration limit) {
    json::Value arguments = json::Value::object();
    arguments["token"] = std::move(token);
    arguments["confirm"] = true;
    // The failure sentence is empty because the error text is not used.
    auto receipt =
        co_await private_mcp::request<Receipt>(session, "confirm_wez_purchase", std::move(arguments), "", limit);
    // A timeout or an unreadable receipt does not prove that the order was refused, so the outcome
    // is Unknown.
    if (!receipt || strings::blank(receipt->order_id)) co_return Stage{Stage::Unknown{}};
    co_return Stage{Stage::Placed{std::move(receipt->order_id)}};
}

// Everything between the open session and its close: the preview, the wait for the approval
// and the confirmation. Ends quietly once nobody listens.
runtime::Task<void> order_through(mcp::Session& session, runtime::Sender<Stage>& stages, Order order,
                                  runtime::OneshotReceiver<Approval>& approval, const Timing& timing) {
    auto arguments = json::to_value(order);
    auto preview = co_await private_mcp::request<Preview>(session, "prepare_wez_purchase", std::move(arguments),
                                                          estimate_failure, timing.call_limit);
    // The server must echo the order exactly before the user gets to see the preview.
    if (!preview || !preview->matches(order)) {
        stages.send(Stage{Stage::Failed{std::string(estimate_failure)}});
        co_return;
    }
    // Copied now because the preview is moved into the review stage on the next line, while
    // confirm needs the token later.
    auto token = preview->token;
    Stage review{Stage::Review{std::move(*preview), timing.clock()}};
    if (!stages.send(std::move(review))) co_return;

    // Two layers of result: the outer one fails when the review limit passes, the inner one when
    // the approval's sender is dropped.
    auto answer = co_await runtime::timeout(approval.receive(), timing.review_limit);
    if (!answer) {
        stages.send(Stage{Stage::Failed{std::string(review_expired)}});
        co_return;
    }
    if (!*answer) co_return; // discarded or replaced: nobody waits for this order any more
    auto outcome = co_await confirm(session, std::move(token), timing.call_limit);
    stages.send(std::move(outcome));
}

runtime::Task<void> work(runtime::Sender<Stage> stages, std::filesystem::path script, Order order,
                         runtime::OneshotReceiver<Approval> approval, Timing timing) {
    auto session = co_await private_mcp::connect(std::move(script), private_mcp::Key::Purchases);
    if (!session) {
        stages.send(Stage{Stage::Failed{session.error()}});
        co_return;
    }
    // Early exits in order_through return here, so the session is closed after every outcome it
    // reports.
    co_await order_through(*session, stages, std::move(order), approval, timing);
    co_await session->close();
}

} // namespace

bool Order::valid() const {
    if (!known_market(market) || !known_currency(currency) || symbol.empty()) return false;
    // Normalizing first lets 3.00 pass as a whole number, while 2.5 is refused.
    if (!positive(quantity) || quantity.normalized().scale() != 0) return false;
    // The scale is taken as written, so trailing zeros count: 1.000000000 has nine places and is
    // refused.
    if (!positive(limit_price) || limit_price.scale() > max_limit_decimals) return false;
    // Refuses an order whose total cannot be represented.
    return quantity.multiply(limit_price).has_value();
}

bool Preview::matches(const Order& asked, zones::Instant now) const {
    if (order.symbol != asked.symbol || order.market != asked.market || order.currency != asked.currency) return false;
    if (order.quantity != asked.quantity || order.limit_price != asked.limit_price) return false;
    if (!asked.valid()) return false;
    auto today = buenos_aires_today(now);
    // The due date must be the current day in Buenos Aires, so a preview made before midnight
    // stops matching after it. approve runs this check again for that reason.
    if (!today || due_date != *today) return false;
    if (settlement_term != "T1" || token.empty() || !positive(amount)) return false;
    // Charges may be zero, unlike the amount.
    return !commission.negative() && !vat.negative() && !market_fee.negative();
}

bool supported(const watcher::Quote& quote) { return known_market(quote.market) && known_currency(quote.currency); }

void Purchase::estimate(Order order) {
    auto [stages, reports] = runtime::channel<Stage>();
    auto [approve_sender, approve_receiver] = runtime::oneshot<Approval>();
    stage = Stage{Stage::Estimating{}};
    // Replacing both ends drops those of an earlier estimate; a worker still waiting for its
    // approval then ends without confirming.
    receiver.emplace(std::move(reports));
    approval.emplace(std::move(approve_sender));
    // A worker that cannot start drops its sender with this body, and the next poll reports
    // the estimate failure.
    auto worker = runtime::Worker::start([stages = std::move(stages), script = server_path, order = std::move(order),
                                          waiting = std::move(approve_receiver), timing = timing]() mutable {
        return work(std::move(stages), std::move(script), std::move(order), std::move(waiting), std::move(timing));
    });
    if (worker) worker->detach();
}

bool Purchase::poll() {
    if (!receiver) return false;
    // Reports are taken before checking for a finished worker, so a last stage sent just before it
    // ended is not lost. Each call takes at most one.
    if (auto next = receiver->try_receive()) {
        bool review = next->is<Stage::Review>();
        stage = std::move(*next);
        // Review is the only report that others can follow; after any other the exchange is over
        // and both ends are released.
        if (!review) {
            receiver.reset();
            approval.reset();
        }
        return true;
    }
    if (!receiver->finished()) return false;
    // With the approval already sent, silence says nothing about whether the order was placed.
    if (stage.is<Stage::Confirming>()) stage = Stage{Stage::Unknown{}};
    else stage = Stage{Stage::Failed{std::string(estimate_failure)}};
    receiver.reset();
    approval.reset();
    return true;
}

void Purchase::approve(const Order& order) {
    // Outside a review this does nothing, so a second approval during confirmation has no effect.
    const auto* review = stage.get<Stage::Review>();
    if (!review) return;
    // The order must still equal the previewed one, and a review exactly review_limit old is
    // already too late.
    if (review->preview.matches(order) && timing.clock() - review->at < timing.review_limit) {
        // Taken out of the member first, since an approval can be sent only once. A failed send
        // means the worker has stopped waiting.
        auto sender = std::exchange(approval, std::nullopt);
        if (sender && std::move(*sender).send(Approval{})) {
            stage = Stage{Stage::Confirming{}};
            return;
        }
        receiver.reset();
        stage = Stage{Stage::Failed{std::string(review_expired)}};
        return;
    }
    // The form goes back to its limit step from here, so the quantity outlives the discard.
    auto kept = quantity;
    discard();
    quantity = kept;
    stage = Stage{Stage::Failed{std::string(review_expired)}};
}

void Purchase::discard() {
    // A sent approval cannot be withdrawn, so the receiver is kept for poll to learn the outcome.
    if (stage.is<Stage::Confirming>()) return;
    approval.reset();
    receiver.reset();
    stage = Stage{Stage::Idle{}};
    quantity.reset();
}

} // namespace purchase
