/*
 * Weighs stream events for a bounded buffer and turns the result of a connection check into JSON
 * and back, leaving out the optional numbers that are not set.
 */
#include "HalyxCore/Provider/ChatProvider.hpp"

#include <nlohmann/json.hpp>

#include "Platform/Json.hpp"

namespace HalyxCore {

std::size_t eventWeight(const StreamEvent& e) {
    // The flat 64 makes events without text count too, so a flood of tiny ones still fills the
    // buffer: a 10-byte text delta weighs 74, an event of a kind not listed below 64.
    std::size_t w = 64;
    if (const auto* t = e.as<StreamEvent::TextDelta>()) w += t->text.size();
    else if (const auto* r = e.as<StreamEvent::ReasoningSummaryDelta>()) w += r->text.size();
    else if (const auto* d = e.as<StreamEvent::ToolCallDelta>()) w += d->argumentsFragment.size();
    else if (const auto* c = e.as<StreamEvent::ToolCallCompleted>())
        w += c->call.arguments.data().size() + (c->call.providerState ? c->call.providerState->data().size() : 0);
    return w;
}

nlohmann::json toJSON(const ConnectionStatus& s) {
    nlohmann::json j = {{"ok", s.ok}, {"detail", s.detail}, {"checkedAt", dateToJSON(s.checkedAt)}};
    if (s.modelCount) j["modelCount"] = *s.modelCount;
    if (s.remainingCreditUSD) j["remainingCreditUSD"] = *s.remainingCreditUSD;
    return j;
}

ConnectionStatus decodeConnectionStatus(const nlohmann::json& j) {
    namespace J = Platform::Json;
    ConnectionStatus s;
    s.ok = J::getBool(J::member(j, "ok"));
    s.detail = J::getString(J::member(j, "detail"));
    s.checkedAt = decodeDate(J::member(j, "checkedAt"));
    // A key that toJSON left out keeps the field empty, so an unknown count does not come back as
    // zero.
    if (const auto* m = J::optionalMember(j, "modelCount")) s.modelCount = J::getInteger(*m);
    if (const auto* m = J::optionalMember(j, "remainingCreditUSD")) s.remainingCreditUSD = J::getDouble(*m);
    return s;
}

}  // namespace HalyxCore
