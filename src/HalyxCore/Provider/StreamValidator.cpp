/*
 * Each event is checked against two flags for the message and two sets of tool call ids. A started
 * id enters the open set and a completion moves it to the completed one. A check that throws does
 * so before the failing event touches the sets or the end flag, and an event that passes is
 * appended last.
 */
#include "HalyxCore/Provider/StreamValidator.hpp"

namespace HalyxCore {

std::vector<StreamEvent> StreamValidator::accept(const StreamEvent& event) {
    if (finished_) throw HalyxError::protocolViolation("event after the end of the message");
    if (event.is<StreamEvent::MessageStarted>()) {
        if (started_) return {};
        started_ = true;
        return {event};
    }
    std::vector<StreamEvent> out;
    if (!started_) {
        started_ = true;
        out.push_back(StreamEvent::messageStarted());
    }
    if (const auto* s = event.as<StreamEvent::ToolCallStarted>()) {
        if (openCalls_.contains(s->id) || completedCalls_.contains(s->id))
            throw HalyxError::protocolViolation("tool call " + s->id + " started twice");
        openCalls_.insert(s->id);
    } else if (const auto* d = event.as<StreamEvent::ToolCallDelta>()) {
        if (!openCalls_.contains(d->id))
            throw HalyxError::protocolViolation("arguments for a tool call that was never started");
    } else if (const auto* c = event.as<StreamEvent::ToolCallCompleted>()) {
        // An id that was never opened is accepted here: the erase then does nothing, and the id
        // still counts as completed, so a later start with it throws.
        if (completedCalls_.contains(c->call.id))
            throw HalyxError::protocolViolation("tool call " + c->call.id + " completed twice");
        openCalls_.erase(c->call.id);
        completedCalls_.insert(c->call.id);
    } else if (const auto* m = event.as<StreamEvent::MessageCompleted>()) {
        // With a reason other than toolCalls, the message may end while calls are still open.
        if (m->reason == StopReason::toolCalls && !openCalls_.empty())
            throw HalyxError::protocolViolation("the message ended with an unfinished tool call");
        finished_ = true;
    } else if (event.is<StreamEvent::Error>()) {
        finished_ = true;
    }
    out.push_back(event);
    return out;
}

}  // namespace HalyxCore
