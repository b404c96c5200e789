/*
 * Folds the events of one stream into a single answer: deltas are appended, completed tool calls
 * collected, usage reports merged, and the terminal event sets the stop reason and total time. The
 * caller passes in the current time with each event, then calls closeIfUnterminated once the
 * stream has ended, which records an ending only where none was recorded. The times kept along the
 * way give the token rate and can be stored as JSON.
 */
#include "HalyxCore/Provider/GenerationOutcome.hpp"

#include <cmath>

#include <nlohmann/json.hpp>

#include "Platform/Json.hpp"

namespace HalyxCore {

namespace {

double secondsBetween(Date from, Date to) { return std::chrono::duration<double>(to - from).count(); }

}  // namespace

// Reasoning tokens are taken off the output count, and the time to the first token off the total.
// With 120 output tokens, 20 of them reasoning, a first token at 1 s and an end at 6 s, the rate
// is 100 / 5 = 20 per second.
std::optional<double> GenerationTiming::tokensPerSecond(std::optional<std::int64_t> outputTokens,
                                                        std::optional<std::int64_t> reasoningTokens) const {
    if (!outputTokens || !totalTime || !timeToFirstToken) return std::nullopt;
    const double visible = static_cast<double>(*outputTokens) - static_cast<double>(reasoningTokens.value_or(0));
    if (visible < 2) return std::nullopt;
    const double window = *totalTime - *timeToFirstToken;
    // NaN needs its own test because it compares false with 0.5 and would pass; a negative window
    // is caught by the comparison.
    if (std::isnan(window) || window < 0.5) return std::nullopt;
    return visible / window;
}

nlohmann::json toJSON(const GenerationTiming& t) {
    nlohmann::json j = {{"startedAt", dateToJSON(t.startedAt)}};
    if (t.timeToFirstToken) j["timeToFirstToken"] = *t.timeToFirstToken;
    if (t.totalTime) j["totalTime"] = *t.totalTime;
    return j;
}

GenerationTiming decodeGenerationTiming(const nlohmann::json& j) {
    namespace J = Platform::Json;
    GenerationTiming t;
    t.startedAt = decodeDate(J::member(j, "startedAt"));
    if (const auto* m = J::optionalMember(j, "timeToFirstToken")) t.timeToFirstToken = J::getDouble(*m);
    if (const auto* m = J::optionalMember(j, "totalTime")) t.totalTime = J::getDouble(*m);
    return t;
}

GenerationOutcome::GenerationOutcome() : GenerationOutcome(std::chrono::system_clock::now()) {}

GenerationOutcome::GenerationOutcome(Date startedAt) { timing.startedAt = startedAt; }

void GenerationOutcome::apply(const StreamEvent& event, Date now) {
    // Only the first delta sets the time. Tool calls do not stamp it, so an answer made of tool
    // calls alone has no token rate.
    const auto stamp = [&] {
        if (!timing.timeToFirstToken) timing.timeToFirstToken = secondsBetween(timing.startedAt, now);
    };
    if (const auto* s = event.as<StreamEvent::MessageStarted>()) {
        start = s->start;
    } else if (const auto* t = event.as<StreamEvent::TextDelta>()) {
        stamp();
        text += t->text;
    } else if (const auto* r = event.as<StreamEvent::ReasoningSummaryDelta>()) {
        stamp();
        reasoningSummary += r->text;
    } else if (const auto* c = event.as<StreamEvent::ToolCallCompleted>()) {
        toolCalls.push_back(c->call);
    } else if (const auto* u = event.as<StreamEvent::Usage>()) {
        usage = usage ? usage->merged(u->usage) : u->usage;
    } else if (const auto* m = event.as<StreamEvent::MessageCompleted>()) {
        stopReason = m->reason;
        timing.totalTime = secondsBetween(timing.startedAt, now);
    } else if (const auto* e = event.as<StreamEvent::Error>()) {
        error = e->error;
        stopReason = e->error.is(HalyxError::Case::cancelled) ? StopReason::cancelled : StopReason::error;
        timing.totalTime = secondsBetween(timing.startedAt, now);
    }
}

void GenerationOutcome::closeIfUnterminated(bool cancelled, Date now) {
    // An ending recorded by apply is kept, and a second call changes nothing because the first one
    // sets error.
    if (error || stopReason != StopReason::unknown) return;
    if (cancelled) {
        error = HalyxError::cancelled();
        stopReason = StopReason::cancelled;
    } else {
        error = HalyxError::protocolViolation("the stream ended without completing the message");
        stopReason = StopReason::error;
    }
    timing.totalTime = secondsBetween(timing.startedAt, now);
}

}  // namespace HalyxCore
