// What happens to one tool call inside a step: the cycle check, the plan tool, resolution, argument
// checks, approval, the abandonable run, output cap and scan, and the tool message back to the model.

#include <algorithm>

#include "HalyxAgents/Run/AgentSession.hpp"
#include "HalyxAgents/Safety/AuditRedactor.hpp"
#include "HalyxAgents/Safety/ExfiltrationDetector.hpp"
#include "HalyxAgents/Safety/SchemaValidator.hpp"
#include "HalyxAgents/Tools/TextCut.hpp"
#include "HalyxCore/Errors/HalyxError.hpp"
#include "Platform/Text/Unicode.hpp"

namespace HalyxAgents {

using HalyxCore::JSONValue;
using HalyxCore::PromptMessage;
using HalyxCore::ToolCall;

namespace {

// Stands between the tool's name and its arguments in a call's signature. toolOf() cuts at the
// first one, so signature() and toolOf() have to agree on it.
constexpr std::string_view unitSeparator = "\x1F";

// Folds the strings at every depth of the arguments, so that two calls whose texts differ only in
// what fold() evens out get the same signature and count as a repeat. Numbers, booleans and null
// pass through unchanged.
JSONValue normalised(const JSONValue& v) {
    if (const auto* s = v.stringValue()) return JSONValue(ExfiltrationDetector::fold(*s));
    if (const auto* a = v.arrayValue()) {
        JSONValue::Array out;
        for (const auto& e : *a) out.push_back(normalised(e));
        return JSONValue(std::move(out));
    }
    if (const auto* o = v.objectValue()) {
        JSONValue::Object out;
        // Keys stay unfolded, so two different keys can't collapse into one entry.
        for (const auto& [k, e] : *o) out.emplace(k, normalised(e));
        return JSONValue(std::move(out));
    }
    return v;
}

// Gives the name part of a signature, or an empty view when there is no separator. The view points
// into the signature's own storage and must not outlive it.
std::string_view toolOf(std::string_view signature) {
    const auto at = signature.find(unitSeparator);
    return at == std::string_view::npos ? std::string_view{} : signature.substr(0, at);
}

bool hasScheme(std::string_view s) {
    if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
    for (std::size_t i = 1; i < s.size(); ++i) {
        const char c = s[i];
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '.' || c == '-') continue;
        return s.substr(i).starts_with("://");
    }
    return false;
}

// The set drops repeated labels and sorts the rest, so the warnings don't depend on how many
// findings share a category or in which order they came.
std::vector<std::string> warningPhrases(const std::vector<InjectionFinding>& findings) {
    std::set<std::string> phrases;
    for (const auto& f : findings) phrases.insert(std::string(label(f.category)));
    return {phrases.begin(), phrases.end()};
}

}  // namespace

std::string AgentRunner::signature(const ToolCall& call) {
    return call.name + std::string(unitSeparator) + normalised(call.arguments).serialized();
}

// Walks arrays and the values of objects down to their strings. A string is taken only when its
// trimmed text itself begins with a scheme and parses, and the trimmed form is what is returned.
std::vector<std::string> AgentRunner::urls(const JSONValue& value) {
    std::vector<std::string> out;
    if (const auto* o = value.objectValue()) {
        for (const auto& [k, e] : *o)
            for (auto& u : urls(e)) out.push_back(std::move(u));
    } else if (const auto* a = value.arrayValue()) {
        for (const auto& e : *a)
            for (auto& u : urls(e)) out.push_back(std::move(u));
    } else if (const auto* s = value.stringValue()) {
        const std::string_view text = trimmed(*s);
        // A grapheme takes at least one byte, so text of up to 4000 bytes passes without the
        // slower count.
        if (text.size() <= 4000 || Platform::graphemeCount(text) <= 4000)
            if (hasScheme(text) && URLParts::of(text).parsed) out.emplace_back(text);
    }
    return out;
}

// Records the call before judging it, so the counts below include it; it must therefore run once
// per call. Returns why the agent is going in circles, or nothing.
std::optional<std::string> AgentSession::cycle(const ToolCall& call) {
    recentCalls_.push_back(AgentRunner::signature(call));
    // Both checks see only the calls kept here: a repeat limit or an alternation window above
    // maxRecentCalls could never be reached.
    if (recentCalls_.size() > AgentCheckpoint::maxRecentCalls)
        recentCalls_.erase(recentCalls_.begin(), recentCalls_.end() - AgentCheckpoint::maxRecentCalls);
    const auto& last = recentCalls_.back();
    // Counts equal signatures back from the newest, which matches itself, so the count is at least
    // 1. With a limit of 3, A A A stops the agent, while A B A A gives only 2.
    std::int64_t run = 0;
    for (auto it = recentCalls_.rbegin(); it != recentCalls_.rend() && *it == last; ++it) ++run;
    if (run >= profile_.budgets.repeatLimit)
        return "the agent called " + call.name + " with the same arguments " + std::to_string(run) + " times in a row.";
    // An alternation is a pair of calls, so the window is twice the limit: a limit of 3 looks for
    // A B A B A B. The floor of 2 keeps the window at four calls or more.
    const std::size_t window = 2 * std::size_t(std::max<std::int64_t>(profile_.budgets.alternationLimit, 2));
    if (recentCalls_.size() < window) return std::nullopt;
    const auto first = recentCalls_.end() - std::ptrdiff_t(window);
    // A row of identical calls would also pass the comparison below; that case belongs to the
    // repeat count above.
    if (first[0] == first[1]) return std::nullopt;
    for (std::size_t i = 0; i < window; ++i)
        if (first[std::ptrdiff_t(i)] != first[std::ptrdiff_t(i % 2)]) return std::nullopt;
    // The window has an even length, so its first entry is the other call and the newest one
    // equals its second. Both may name the same tool with different arguments.
    const std::string_view other = toolOf(first[0]);
    return "the agent kept alternating between the same two calls (" +
           (other.empty() ? std::string("another tool") : std::string(other)) + " and " + call.name + ").";
}

// Called from the tool's worker thread, which may outlive the session, so it must not use session
// state. A ToolError's message is passed on as it stands; the other messages go through the
// redactor.
std::string AgentSession::describe(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const ToolError& e) {
        return e.message();
    } catch (const HalyxCore::HalyxError& e) {
        return AuditRedactor::redact(e.message());
    } catch (const std::exception& e) {
        return AuditRedactor::redact(*e.what() ? e.what() : "The tool failed.");
    } catch (...) {
        return AuditRedactor::redact("The tool failed.");
    }
}

void AgentSession::announce(const ToolCall& call) {
    emit(AgentEvent::ToolRequested{{call.id, call.name, AuditRedactor::redact(call.arguments, 2000), std::nullopt}});
}

// An empty result means the run is stopping. Failures come back as an Execution marked as an
// error, so that the model can read them and go on.
std::optional<AgentSession::Execution> AgentSession::execute(const ToolCall& call, bool isPlan) {
    return isPlan ? executePlan(call) : executeTool(call);
}

std::optional<AgentSession::Execution> AgentSession::executePlan(const ToolCall& call) {
    try {
        AgentPlan plan = PlanTool::plan(call.arguments);
        // Reached only when the arguments made a valid plan; after a throw the previous plan stays
        // in place.
        plan_ = plan;
        emit(AgentEvent::PlanUpdated{plan});
        return Execution{PlanTool::recordedText(plan), false, {}};
    } catch (...) {
        return Execution{describe(std::current_exception()), true, {}};
    }
}

std::optional<AgentSession::Execution> AgentSession::executeTool(const ToolCall& call) {
    ToolHandle tool;
    // Everything that can reject the call runs before the approval, so the user isn't asked about
    // a call that would fail these checks anyway.
    try {
        tool = registry_->resolve(call.name, profile_.allowedTools);
        SchemaValidator::validate(call.arguments, *tool->sharedDefinition());  // shared where the tool keeps it
        tool->preflight(call.arguments);
    } catch (...) {
        return Execution{describe(std::current_exception()), true, {}};
    }
    const std::string name = tool->name();
    const ToolRisk risk = tool->risk();
    const auto scope = tool->approvalScope(call.arguments);

    std::vector<std::string> warnings;
    if (risk == ToolRisk::sendsDataExternally) {
        // The model's own messages are left out of the texts each URL is compared with.
        std::vector<std::string> corpus{goal_};
        for (const auto& m : messages_)
            if (m.role != PromptMessage::Role::assistant) corpus.push_back(m.text);
        for (const auto& url : AgentRunner::urls(call.arguments))
            for (auto& w : ExfiltrationDetector::warnings(url, corpus, 24)) warnings.push_back(std::move(w));
    }
    // A warning asks the user even when an earlier grant would cover the call.
    if (grants_.needsApproval(name, risk, scope) || !warnings.empty()) {
        auto decision = askApproval(call, *tool, scope, std::move(warnings));
        if (!decision) return std::nullopt;
        if (const auto* deny = std::get_if<ApprovalDecision::Deny>(&decision->value)) {
            std::string reason;
            if (deny->reason)
                if (auto t = trimmed(*deny->reason); !t.empty()) reason = " Reason given: " + cutCharacters(t, 300).prefix;
            return Execution{"The user did not allow this call to " + name + "." + reason +
                                 " Do not retry it; continue without it or explain what you could not do.",
                             true,
                             {}};
        }
        // A denial has returned above, so only a decision that lets the call run reaches the
        // grants.
        grants_.record(*decision, name, risk, scope);
    }

    emit(AgentEvent::ToolStarted{call.id, name});
    // The worker owns what it touches: an abandoned tool may run on after this session has gone.
    ToolContext context{runID_, call.id, profile_.budgets.maxToolOutputCharacters, {}};
    // Two layers of "nothing": the outer optional is empty when the run was cancelled while
    // waiting, the inner one when the tool itself reported a cancellation.
    auto result = Abandonable::run<std::optional<ToolOutput>>(
        token_,
        [tool, arguments = call.arguments, context](const Platform::CancellationToken& token) mutable
            -> std::optional<ToolOutput> {
            // The worker's token is created inside Abandonable::run, so the context can receive it
            // only here. It is the one cancelled when the run abandons the tool.
            context.token = token;
            try {
                return tool->run(arguments, context);
            } catch (const Platform::Cancelled&) {
                return std::nullopt;
            } catch (const HalyxCore::HalyxError& e) {
                if (e.is(HalyxCore::HalyxError::Case::cancelled)) return std::nullopt;
                return ToolOutput{describe(std::current_exception()), true, false};
            } catch (...) {
                return ToolOutput{describe(std::current_exception()), true, false};
            }
        });
    // The last test drops a result that arrived just as the run was cancelled.
    if (!result || !*result || cancelled()) return std::nullopt;
    const ToolOutput& output = **result;
    // The tool was told this limit through its context, but the cap holds whatever it returned.
    // The scan below reads the capped text, the same text record() gives the model.
    std::string text = OutputLimiter::cap(output.text, profile_.budgets.maxToolOutputCharacters).first;
    std::vector<InjectionFinding> findings;
    if (!output.isError) findings = scanner_.scanToolOutput(text);
    std::optional<std::string> redacted;
    if (output.redacted && text.size() == output.text.size()) redacted = output.redacted;  // the cap left it whole
    return Execution{std::move(text), output.isError, std::move(findings), std::move(redacted)};
}

// Blocks the run until the handler answers or the run is cancelled; an empty result means
// cancelled, not denied.
std::optional<ApprovalDecision> AgentSession::askApproval(const ToolCall& call, const AgentTool& tool,
                                                          const std::optional<std::string>& scope,
                                                          std::vector<std::string> warnings) {
    const ToolRisk risk = tool.risk();
    // record() sets the flag once a tool's output had findings. This adds a warning to a request
    // already being made; it does not cause one.
    if (sawFlaggedContent_ && risk != ToolRisk::readsUserData)
        warnings.push_back("This call comes after the agent read content containing text that looks like "
                           "instructions. Check that it serves your goal.");
    const std::string name = tool.name();
    const std::string summary = AuditRedactor::redact(
        tool.approvalSummary(call.arguments).value_or(AuditRedactor::summary(name, call.arguments)));
    ApprovalRequest request{call.id, runID_, name, risk, summary, AuditRedactor::redact(call.arguments, 4000),
                            scope, std::move(warnings)};
    emit(AgentEvent::ApprovalRequested{request});
    // The body captures copies and not the session, since a handler may still be waiting for its
    // answer after the run has gone on.
    auto decision = Abandonable::run<ApprovalDecision>(
        token_, [handler = approvals_, request](const Platform::CancellationToken&) {
            try {
                return handler->requestApproval(request);
            } catch (...) {  // a handler that fails has not allowed anything
                return ApprovalDecision::deny();
            }
        });
    // On cancellation the request is left without an ApprovalResolved event.
    if (!decision || cancelled()) return std::nullopt;
    emit(AgentEvent::ApprovalResolved{call.id, *decision});
    return decision;
}

void AgentSession::record(const ToolCall& call, const Execution& execution) {
    std::vector<std::string> warnings;
    if (!execution.findings.empty()) {
        sawFlaggedContent_ = true;
        warnings = warningPhrases(execution.findings);
    }
    // The model receives the unredacted text, wrapped in the envelope with any warnings; redaction
    // applies to the event below.
    messages_.push_back(PromptMessage::tool(envelope_.wrap(execution.text, call.name, execution.isError, warnings),
                                            call.id, call.name, execution.isError));
    // The tool's own redacted version is preferred. It is missing when the tool gave none or the
    // cap shortened the output, and then the capped text is redacted here.
    emit(AgentEvent::ToolFinished{call.id, call.name,
                                  execution.redacted ? *execution.redacted : AuditRedactor::redact(execution.text),
                                  execution.isError, execution.findings});
}

// Answers a call that never reaches execute(): it sends the request event itself, then gives the
// model an error under the call's id, so the call does not stay unanswered in the conversation.
void AgentSession::recordCutOff(const ToolCall& call) {
    announce(call);
    const std::string text =
        "This call was not run: the answer was cut off before it was complete, so its arguments may be incomplete. "
        "Send it again, more briefly.";
    messages_.push_back(PromptMessage::tool(envelope_.wrap(text, call.name, true, {}), call.id, call.name, true));
    emit(AgentEvent::ToolFinished{call.id, call.name, text, true, {}});
}

}  // namespace HalyxAgents
