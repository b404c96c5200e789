/*
 * Turns the timeline events of an agent run into the state a view shows. RunState::apply() takes
 * events in rising sequence order, adds the row TimelinePresenter builds for each, then sets the
 * properties that kind of event affects. The constructor ties the watched properties to one
 * signal, so a listener needs just that signal. The answer is not stored: answerText() joins the
 * finished texts, the report's summary and the live text on each call. For a model that replies in
 * JSON actions, the live text is first cut down to the final answer that has arrived.
 */
#include "FeatureAI/RunState.hpp"

#include <algorithm>

#include "FeatureAI/Localization.hpp"
#include "HalyxCore/Domain/ProviderKind.hpp"
#include "Platform/Text/Whitespace.hpp"

namespace FeatureAI {

namespace K = DiduzAgent::TimelineKinds;
using DiduzAgent::AgentTimelineEvent;

std::string_view toString(Tone tone) {
    switch (tone) {
        case Tone::neutral: return "neutral";
        case Tone::accent: return "accent";
        case Tone::good: return "good";
        case Tone::warn: return "warn";
        case Tone::bad: return "bad";
    }
    // Reached just for a value outside the enumerators, such as one cast from a number.
    return "neutral";
}

namespace {

std::string trimmed(const std::string& s) { return std::string(Platform::trimWhitespace(s)); }

// Writes one to four bytes depending on the size of c. U+20AC takes the three-byte branch: 0xE0 |
// 2, 0x80 | 0x02 and 0x80 | 0x2C give E2 82 AC.
void appendUTF8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6)), out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12)), out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18)), out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F)), out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The text of a JSON string literal that starts at `at` (just after its opening quote), up to its
// closing quote or the end of what arrived so far; an escape cut off at the end is left out.
std::string partialString(std::string_view s, std::size_t at) {
    std::string out;
    std::uint32_t high = 0;  // a UTF-16 high surrogate waiting for its pair, or 0
    while (at < s.size() && s[at] != '"') {
        if (s[at] != '\\') {
            out += s[at++];
            continue;
        }
        if (at + 1 >= s.size()) break;
        const char e = s[at + 1];
        if (e == 'u') {
            if (at + 6 > s.size()) break;
            std::uint32_t c = 0;
            for (std::size_t i = at + 2; i < at + 6; ++i) {
                const char h = s[i];
                // A character that is not a hex digit counts as 0, so a malformed escape yields
                // some value and never an error.
                c = c * 16 + static_cast<std::uint32_t>(h >= '0' && h <= '9' ? h - '0' : h >= 'a' && h <= 'f' ? h - 'a' + 10
                                                        : h >= 'A' && h <= 'F' ? h - 'A' + 10 : 0);
            }
            at += 6;
            if (c >= 0xD800 && c < 0xDC00) {
                high = c;
                continue;
            }
            if (c >= 0xDC00 && c < 0xE000 && high) c = 0x10000 + ((high - 0xD800) << 10) + (c - 0xDC00);
            high = 0;
            appendUTF8(out, c);
            continue;
        }
        // Pairs of an escape letter and the character it stands for, hence the step of two. An
        // escape not listed, such as a quote, backslash or slash, stands for itself.
        const char* table = "n\nt\tr\rb\bf\f";
        char plain = e;
        for (const char* p = table; *p; p += 2)
            if (*p == e) plain = p[1];
        out += plain;
        at += 2;
    }
    return out;
}

// The answer of a JSON-action reply as far as it has arrived: the value of "answer" once "action" is
// "final"; nothing while the reply is a tool call or has not said yet what it is.
std::string jsonFinalAnswer(std::string_view live) {
    // Finds the first quoted key and returns the offset just after the opening quote of its string
    // value. For {"action": "fin the key starts at 1, the colon is at 9 and the value's quote at
    // 11, so the result is 12. None when the colon or quote has not arrived, or when the value is
    // not a string.
    const auto value = [&](std::string_view key) -> std::optional<std::size_t> {
        const std::string quoted = "\"" + std::string(key) + "\"";
        auto at = live.find(quoted);
        if (at == std::string_view::npos) return std::nullopt;
        at += quoted.size();
        while (at < live.size() && (live[at] == ' ' || live[at] == '\n' || live[at] == '\t' || live[at] == '\r')) ++at;
        if (at >= live.size() || live[at] != ':') return std::nullopt;
        ++at;
        while (at < live.size() && (live[at] == ' ' || live[at] == '\n' || live[at] == '\t' || live[at] == '\r')) ++at;
        if (at >= live.size() || live[at] != '"') return std::nullopt;
        return at + 1;
    };
    const auto action = value("action");
    // The search for a closing quote matters because partialString() also returns an unfinished
    // value: "final could still grow into a longer word. Until the quote is there, nothing is
    // shown.
    if (!action || partialString(live, *action) != "final" || live.find('"', *action) == std::string_view::npos) return {};
    const auto answer = value("answer");
    return answer ? partialString(live, *answer) : std::string();
}

// The pointers refer to string literals, so they stay valid for the whole run of the program. The
// title is the untranslated text; row() passes it through T().
struct Look {
    const char* title;
    const char* symbol;
    Tone tone;
    bool technicalOnly;
};

// Merges several lambdas into one visitor for std::visit. look() has no catch-all lambda, so a new
// event kind does not compile until it is given a look there, while apply() ends with a generic
// one that ignores kinds it has no branch for.
template <class... F>
struct Overload : F... {
    using F::operator()...;
};

// Title, symbol, tone and visibility of an event's row; none for model text.
std::optional<Look> look(const AgentTimelineEvent::Kind& kind) {
    return std::visit(
        Overload{
            [](const K::RunStarted&) -> std::optional<Look> { return Look{"Started", "play.circle", Tone::accent, false}; },
            [](const K::ContextBuilt&) -> std::optional<Look> {
                return Look{"Reading the workbook", "doc.text.magnifyingglass", Tone::neutral, false};
            },
            [](const K::Planning&) -> std::optional<Look> { return Look{"Planning", "list.bullet.clipboard", Tone::neutral, false}; },
            [](const K::ModelTurnStarted&) -> std::optional<Look> { return Look{"Thinking", "brain", Tone::neutral, false}; },
            [](const K::DisclosureRequested&) -> std::optional<Look> { return Look{"Sharing review", "hand.raised", Tone::warn, false}; },
            [](const K::DisclosureResolved& e) -> std::optional<Look> {
                return e.approved ? Look{"Sharing decision", "checkmark.circle", Tone::good, false}
                                  : Look{"Sharing decision", "xmark.circle", Tone::warn, false};
            },
            [](const K::RequestSent&) -> std::optional<Look> { return Look{"Request sent", "paperplane", Tone::neutral, true}; },
            [](const K::ModelText&) -> std::optional<Look> { return std::nullopt; },
            [](const K::ToolCallStarted& e) -> std::optional<Look> {
                return Look{"Tool call", e.info.commandID ? "wrench.and.screwdriver" : "gearshape", Tone::accent, false};
            },
            [](const K::PreviewReady&) -> std::optional<Look> { return Look{"Preview", "eye", Tone::neutral, false}; },
            [](const K::ApprovalRequested&) -> std::optional<Look> { return Look{"Approval needed", "hand.raised", Tone::warn, false}; },
            [](const K::ApprovalResolved& e) -> std::optional<Look> {
                // Tested as a prefix, so a decision that carries more text after the word still
                // counts as a rejection; anything else counts as approval. An automatic decision
                // changes the title alone, not the symbol or tone.
                const bool rejected = e.decision.starts_with("rejected");
                return Look{e.automatic ? "Approved automatically" : "Your decision", rejected ? "xmark.circle" : "checkmark.circle",
                            rejected ? Tone::warn : Tone::good, false};
            },
            [](const K::ChangesApplied&) -> std::optional<Look> { return Look{"Changes applied", "checkmark.circle.fill", Tone::good, false}; },
            [](const K::Verification& e) -> std::optional<Look> {
                return e.result.passed() ? Look{"Validation", "checkmark.shield", Tone::good, false}
                                         : Look{"Validation", "exclamationmark.shield", Tone::warn, false};
            },
            [](const K::ToolCallFinished& e) -> std::optional<Look> {
                // A successful result is marked technicalOnly, a failed one is not.
                return e.outcome.ok ? Look{"Tool result", "checkmark", Tone::neutral, true}
                                    : Look{"Tool error", "exclamationmark.triangle", Tone::bad, false};
            },
            [](const K::ToolsLoaded&) -> std::optional<Look> { return Look{"Tools loaded", "shippingbox", Tone::neutral, true}; },
            [](const K::Question&) -> std::optional<Look> { return Look{"Question", "questionmark.bubble", Tone::warn, false}; },
            [](const K::InjectionFlagged&) -> std::optional<Look> {
                return Look{"Suspicious content", "exclamationmark.shield", Tone::warn, false};
            },
            [](const K::Error&) -> std::optional<Look> { return Look{"Error", "xmark.octagon", Tone::bad, false}; },
            [](const K::Recovery&) -> std::optional<Look> { return Look{"Recovery", "arrow.triangle.2.circlepath", Tone::warn, false}; },
            [](const K::Budget&) -> std::optional<Look> { return Look{"Budget", "gauge.with.dots.needle.50percent", Tone::neutral, true}; },
            [](const K::BudgetWarning&) -> std::optional<Look> {
                return Look{"Budget warning", "gauge.with.dots.needle.67percent", Tone::warn, false};
            },
            [](const K::CheckpointSaved&) -> std::optional<Look> { return Look{"Checkpoint", "bookmark", Tone::neutral, true}; },
            [](const K::SpecialistStarted&) -> std::optional<Look> { return Look{"Specialist started", "person.2", Tone::accent, false}; },
            [](const K::SpecialistFinished&) -> std::optional<Look> { return Look{"Specialist finished", "person.2", Tone::neutral, false}; },
            [](const K::Finished& e) -> std::optional<Look> {
                // Any end other than Completed gets the warning tone; title and symbol stay the
                // same.
                const bool completed = std::holds_alternative<DiduzAgent::DiduzAgentRunStatus::Completed>(e.report.status.value);
                return Look{"Finished", "flag.checkered", completed ? Tone::good : Tone::warn, false};
            },
        },
        kind);
}

// Prefers the command's ID to the tool's name. Both the row's detail and the "Running" phase use
// it, so the two name a call alike.
std::string callName(const DiduzAgent::ToolCallInfo& info) { return info.commandID ? *info.commandID : info.tool; }

}  // namespace

namespace TimelinePresenter {

// Finished and started tool calls have their own wording; the other kinds use the event's compact
// form. The dash appears only when there is an input summary to follow it.
std::string detail(const AgentTimelineEvent& event) {
    if (const auto* f = event.as<K::Finished>()) return f->report.status.label();
    if (const auto* t = event.as<K::ToolCallStarted>()) {
        std::string text = callName(t->info);
        if (!t->info.inputSummary.empty()) text += " — " + t->info.inputSummary;
        return text;
    }
    return event.compact();
}

// Gives none for model text, which reaches the user through answerText() instead. The row's id is
// the event's sequence number, which apply() relies on to keep a row from being added twice.
std::optional<TimelineRow> row(const AgentTimelineEvent& event) {
    const auto l = look(event.kind);
    if (!l) return std::nullopt;
    TimelineRow r;
    r.id = event.sequence;
    r.type = event.type();
    r.symbol = l->symbol;
    r.tone = l->tone;
    r.title = T(l->title);
    r.detail = detail(event);
    r.technicalOnly = l->technicalOnly;
    r.time = event.time;
    r.technical = event.technical().text(true);
    return r;
}

}  // namespace TimelinePresenter

RunState::RunState(Platform::Uuid id, std::string goal, Origin origin, std::optional<std::string> clientName, std::string modelName,
                   bool isLocalModel)
    : id(id),
      goal(std::move(goal)),
      origin(origin),
      clientName(std::move(clientName)),
      modelName(std::move(modelName)),
      isLocalModel(isLocalModel),
      startedAt(std::chrono::system_clock::now()),
      status(DiduzAgent::DiduzAgentRunStatus::running()),
      phase(T("Starting…")) {
    // Each property whose change should redraw a view has to be listed here. isLocalModel and
    // finishedAt are not: apply() assigns them just before it sets watched properties, so a
    // listener told of those changes reads the new values.
    watch(status), watch(phase), watch(toolCalling), watch(timeline), watch(texts), watch(liveText), watch(isThinking);
    watch(plan), watch(approvals), watch(disclosure), watch(question), watch(budget), watch(report);
    watch(contextCharacters), watch(contextTokens), watch(changeCount), watch(undone), watch(undoMessage);
    watch(isUndoing), watch(resumable), watch(sessionKey), watch(awaitingTurn);
}

template <class P>
void RunState::watch(P& property) {
    // The observer captures this, so the registrations kept in watches_ belong to this object at
    // this address. The new value is ignored because the signal says only that something changed;
    // one event can emit it several times.
    watches_.push_back(property.observe([this](const auto&) { changed.emit(); }));
}

bool RunState::isRunning() const {
    // The report is tested as well because apply() sets it before the status. A listener called
    // between those two steps already sees the run as over.
    return !report.get() && std::holds_alternative<DiduzAgent::DiduzAgentRunStatus::Running>(status.get().value);
}

bool RunState::needsUser() const { return !approvals.get().empty() || disclosure.get() || question.get(); }

std::string RunState::streamingText() const {
    // A JSON-action reply shows its final answer as it arrives, never the JSON around it.
    if (toolCalling.get() == "jsonActions") return jsonFinalAnswer(liveText.get());
    return liveText.get();
}

// For a JSON-action reply this stays false until the first character of the final answer arrives,
// so a tool call being streamed does not count as visible text.
bool RunState::isStreamingText() const { return isRunning() && !streamingText().empty(); }

std::string RunState::answerText() const {
    std::vector<std::string> parts;
    // Trimming is used only to leave out blank texts; the others keep their own whitespace.
    for (const auto& t : texts.get())
        if (!trimmed(t).empty()) parts.push_back(t);
    if (report.get()) {
        const std::string summary = trimmed(report.get()->modelSummary);
        // The summary may repeat the last text. Both are compared trimmed, so "Done." after a text
        // "Done." plus a newline is not added again; earlier texts are not compared.
        if (!summary.empty() && (parts.empty() || trimmed(parts.back()) != summary)) parts.push_back(summary);
    }
    if (const std::string live = streamingText(); !live.empty()) parts.push_back(live);
    std::string out;
    // A blank line goes between parts and none before the first, so each part starts its own
    // Markdown paragraph.
    for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? "\n\n" : "") + parts[i];
    return out;
}

void RunState::apply(const AgentTimelineEvent& event) {
    // The stream replays from the first event; what was applied once is never applied again.
    if (event.sequence <= lastSequence_) return;
    lastSequence_ = event.sequence;
    if (auto r = TimelinePresenter::row(event)) {
        // Lists held in properties are copied, changed and set back whole, here and below, since
        // set() is what reaches the observers.
        auto rows = timeline.get();
        if (std::none_of(rows.begin(), rows.end(), [&](const TimelineRow& x) { return x.id == r->id; })) {
            rows.push_back(std::move(*r));
            timeline.set(std::move(rows));
        }
    }
    std::visit(
        Overload{
            [&](const K::RunStarted& e) {
                // A model ID that cannot be read leaves the value given to the constructor in
                // place.
                if (const auto model = HalyxCore::ModelRef::fromID(e.model)) isLocalModel = HalyxCore::isLocal(model->provider);
                toolCalling.set(e.toolCalling);
                phase.set(T("Starting…"));
            },
            [&](const K::ContextBuilt& e) {
                contextCharacters.set(e.report.characters);
                contextTokens.set(e.report.estimatedTokens);
                phase.set(T("Reading the workbook…"));
            },
            [&](const K::Planning& e) {
                std::vector<std::string> lines;
                for (const auto& s : e.plan.steps) lines.push_back("[" + std::string(HalyxAgents::rawValue(s.status)) + "] " + s.title);
                plan.set(std::move(lines));
                phase.set(T("Planning…"));
            },
            [&](const K::ModelTurnStarted&) {
                // Text may already be streaming when this event is applied; then the thinking sign
                // stays off. awaitingTurn is set either way and lasts until model text, a tool
                // call or the end of the run.
                isThinking.set(liveText.get().empty());
                awaitingTurn.set(true);
                phase.set(T("Thinking…"));
            },
            [&](const K::DisclosureRequested&) { phase.set(T("Waiting for your review…")); },
            [&](const K::DisclosureResolved& e) {
                disclosure.set(std::nullopt);
                // Approved, the request goes out and the answer streams: the review is over.
                if (e.approved) phase.set(T("Thinking…"));
            },
            [&](const K::ModelText& e) {
                // The finished text is stored before its streamed copy is cleared, so a listener
                // called in between does not find the answer gone.
                auto t = texts.get();
                t.push_back(e.text);
                texts.set(std::move(t));
                liveText.set({});
                isThinking.set(false);
                awaitingTurn.set(false);
            },
            [&](const K::ToolCallStarted& e) {
                isThinking.set(false);
                awaitingTurn.set(false);
                // Streamed text not yet delivered as a ModelText event is dropped here; with JSON
                // actions it is the call itself.
                liveText.set({});
                phase.set(T("Running %@…", {callName(e.info)}));
            },
            [&](const K::ApprovalRequested& e) {
                auto list = approvals.get();
                // A request with an ID already in the list is not added again, though the phase is
                // still set.
                if (std::none_of(list.begin(), list.end(), [&](const auto& a) { return a.id == e.request.id; })) {
                    list.push_back(e.request);
                    approvals.set(std::move(list));
                }
                phase.set(T("Waiting for your approval…"));
            },
            [&](const K::ApprovalResolved& e) {
                auto list = approvals.get();
                // Removes just the request that was decided, so needsUser() stays true while
                // others are waiting.
                std::erase_if(list, [&](const auto& a) { return a.id == e.id; });
                approvals.set(std::move(list));
            },
            [&](const K::ChangesApplied&) {
                // Counts the events, not how many things each one changed.
                changeCount.set(changeCount.get() + 1);
                phase.set(T("Validating…"));
            },
            [&](const K::ToolCallFinished&) { phase.set(T("Thinking…")); },
            [&](const K::Question& e) {
                question.set(e.question);
                phase.set(T("Waiting for your answer…"));
            },
            [&](const K::Recovery&) { phase.set(T("Recovering…")); },
            [&](const K::Budget& e) { budget.set(e.snapshot); },
            [&](const K::SpecialistStarted& e) { phase.set(T("%@ is working…", {e.name})); },
            [&](const K::Finished& e) {
                // Ends the run by clearing whatever still streams or waits for the user.
                // Afterwards needsUser() and isStreamingText() are false, and answerText() is made
                // of the stored texts and the report's summary.
                finishedAt = event.time;
                report.set(e.report);
                status.set(e.report.status);
                budget.set(e.report.budgets);
                phase.set(std::nullopt);
                isThinking.set(false);
                awaitingTurn.set(false);
                liveText.set({});
                approvals.set({});
                disclosure.set(std::nullopt);
                question.set(std::nullopt);
            },
            [](const auto&) {},
        },
        event.kind);
}

}  // namespace FeatureAI
