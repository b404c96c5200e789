// What the generation service does once a request is prepared: the metered provider of each attempt,
// streaming with retries, whole answers with their structured result, usage records, and agent turns.

#include <algorithm>

#include "DiduzAI/Detail/Files.hpp"
#include "DiduzAI/GenerationService.hpp"
#include "HalyxAgents/Safety/SchemaValidator.hpp"
#include "HalyxCore/Provider/StreamValidator.hpp"
#include "Platform/JsonNesting.hpp"
#include "Platform/Text/Unicode.hpp"

namespace DiduzAI {

using HalyxCore::EventStream;
using HalyxCore::GenerationOutcome;
using HalyxCore::HalyxError;
using HalyxCore::StreamEvent;

// Takes over a request of its own and shares it, so that every stream this provider opens reads
// the same unchanging copy.
MeteredProvider::MeteredProvider(std::shared_ptr<const GenerationService> service, PreparedGeneration prepared)
    : MeteredProvider(std::move(service), std::make_shared<const PreparedGeneration>(std::move(prepared))) {}

MeteredProvider::MeteredProvider(std::shared_ptr<const GenerationService> service, std::shared_ptr<const PreparedGeneration> prepared)
    : service_(std::move(service)), prepared_(std::move(prepared)) {}

// Asks the factory for the real provider at each call; listing models is neither metered nor
// recorded.
std::vector<HalyxCore::ModelInfo> MeteredProvider::listModels() {
    return service_->factory().provider(prepared_->identity)->listModels();
}

HalyxCore::ConnectionStatus MeteredProvider::verify() { return service_->factory().provider(prepared_->identity)->verify(); }

namespace {

// One metered call, advanced by the reader's reads. Each failure is recorded before it ends the stream; a
// call dropped before its end is recorded as cancelled when it is let go. The provider's events are checked
// for order here as the orchestrator checks them, so that a malformed stream is recorded as malformed and
// not as a call the orchestrator let go; a completion without a known stop reason is an answer that never
// ended, recorded and raised as the protocol error it is.
struct MeteredCall {
    // The call holds shared ownership of the service, the prepared request and the sent request,
    // because a reader may still be pulling events after the MeteredProvider that made the call is
    // gone.
    std::shared_ptr<const GenerationService> service;
    std::shared_ptr<const PreparedGeneration> prepared;
    std::shared_ptr<const HalyxCore::GenerationRequest> request;
    // Empty until begin runs; next reads both outcome and events, so begin must come first.
    std::optional<GenerationOutcome> outcome;
    std::optional<EventStream> events;
    HalyxCore::StreamValidator order;
    std::optional<HalyxError> failure;  // ends the stream at the next read (after the event that passed the budget)
    // Once set, no further usage record is written for this call; record, begin's start failure
    // and the destructor all rely on it.
    bool recorded = false;
    // Set when the provider will not be read again; a failure still waiting is raised before this
    // flag is looked at.
    bool ended = false;

    MeteredCall(const MeteredCall&) = delete;
    MeteredCall& operator=(const MeteredCall&) = delete;
    MeteredCall(std::shared_ptr<const GenerationService> s, std::shared_ptr<const PreparedGeneration> p,
                std::shared_ptr<const HalyxCore::GenerationRequest> r)
        : service(std::move(s)), prepared(std::move(p)), request(std::move(r)) {}

    // Covers a reader who lets go midway. Nothing is written when the call never began or already
    // has its record. An error already in the outcome is kept rather than replaced by the
    // cancellation.
    ~MeteredCall() {
        if (recorded || !outcome) return;
        // Lets go of the provider's stream before the record is made up.
        events.reset();
        try {
            // No exception may leave a destructor; if applying the cancellation fails, the record
            // is still written with what the outcome holds.
            if (!outcome->error) outcome->apply(StreamEvent::error(HalyxError::cancelled()), service->now());
        } catch (...) {
        }
        record(false);
    }

    void record(bool budgetStop) {
        // Set before the ledger is reached, so that the destructor cannot write a second record.
        recorded = true;
        service->record(*prepared, *outcome, budgetStop);
    }

    // Records the call with the error and ends the stream with it.
    [[noreturn]] void close(const HalyxError& error, bool budgetStop) {
        events.reset();
        ended = true;
        if (!outcome->error) outcome->apply(StreamEvent::error(error), service->now());
        record(budgetStop);
        throw error;
    }

    // Call only from inside a catch block, since it wraps the exception being handled. A cancelled
    // token wins over whatever the provider raised, so a connection broken by the cancellation
    // counts as cancelled and not as a provider failure.
    static HalyxError failureOf(const Platform::CancellationToken& token) {
        return token.isCancelled() ? HalyxError::cancelled() : HalyxError::wrap(std::current_exception());
    }

    // Starts the outcome's clock, checks privacy again, finds the provider and opens its stream.
    // Failures are not thrown from here: they are put in failure, and next raises them.
    void begin(const Platform::CancellationToken& token) {
        outcome.emplace(service->now());
        std::shared_ptr<HalyxCore::ChatProvider> provider;
        try {
            // Prepared requests may wait (a review, a queue); the mode the user is in now decides.
            try {
                service->privacy()->checkDestination(prepared->identity);
            } catch (const PrivacyRefusal& refusal) {
                // Turned into the error form that the outer handler deals with, so a privacy
                // refusal is recorded and raised like a provider that could not be made.
                throw GenerationRefusal::privacy(refusal).halyxError();
            }
            provider = service->factory().provider(prepared->identity);
        } catch (...) {
            // Stored before close runs, because close throws and that throw is swallowed here. The
            // stored copy is what the reader gets.
            failure = failureOf(token);
            try {
                close(*failure, false);
            } catch (...) {  // raised at the first read
            }
            return;
        }
        try {
            events = provider->stream(*request, token);
        } catch (...) {  // a provider whose stream cannot start ends the call without a record
            failure = failureOf(token);
            // Marked as recorded without writing anything, which keeps the destructor from adding
            // a cancelled record for a stream that never opened.
            recorded = true;
            ended = true;
        }
    }

    // Gives the reader one event per call, nothing at the end, or throws. Each provider event
    // passes in a fixed order: cancellation, order check, outcome, budget, then the end of the
    // message.
    std::optional<StreamEvent> next(const Platform::CancellationToken& token) {
        // Tested before ended, since close has already set ended by the time a stored failure is
        // waiting; the other way round the stream would end quietly and the error would be lost.
        if (failure) {
            ended = true;
            // Taken out as it is thrown, so the error is raised once and later reads fall through
            // to the ended case.
            throw *std::exchange(failure, std::nullopt);
        }
        if (ended) {
            // A read after the end reports a cancellation if there was one, and otherwise just no
            // more events.
            if (token.isCancelled()) throw HalyxError::cancelled();
            return std::nullopt;
        }
        std::optional<StreamEvent> event;
        try {
            event = events->next();
        } catch (...) {
            close(failureOf(token), false);
        }
        // The provider's stream stopped without a terminal event, because a terminal one sets
        // ended and never leads back here. The outcome is closed and recorded first, and only a
        // cancelled token makes this end an error.
        if (!event) {
            events.reset();
            ended = true;
            outcome->closeIfUnterminated(token.isCancelled(), service->now());
            record(false);
            if (token.isCancelled()) throw HalyxError::cancelled();
            return std::nullopt;
        }
        // An event that arrives after the cancellation is dropped: it neither changes the outcome
        // nor reaches the reader.
        if (token.isCancelled()) close(HalyxError::cancelled(), false);
        // Checked before the event is applied, so an event out of order cannot alter the text or
        // usage that gets recorded.
        try {
            order.accept(*event);
        } catch (const HalyxError& violation) {
            close(violation, false);
        }
        outcome->apply(*event, service->now());
        // The cost is worked out again at each usage event. Without a budget, or when the cost has
        // no amount, nothing is stopped here.
        if (event->is<StreamEvent::Usage>() && prepared->costBudgetUSD) {
            const auto cost = HalyxCore::UsageAccounting::cost(outcome->usage, prepared->descriptor.info.pricing,
                                                              prepared->identity.kind);
            // Only a cost above the budget stops the call: with a budget of 0.10, a cost of
            // exactly 0.10 goes on and 0.12 stops it.
            if (cost.amountUSD && *cost.amountUSD > *prepared->costBudgetUSD) {
                // The call is closed and its record written now, while the error waits in failure.
                // With a budget of 0.10 and a cost of 0.12, this read returns the usage event and
                // the next one throws, so the reader learns the usage behind the stop.
                try {
                    close(HalyxError::invalidRequest(std::string(GenerationService::budgetMessagePrefix) +
                                                     " stopped, the cost of this request (" +
                                                     HalyxCore::CostEstimate::format(*cost.amountUSD) + ") reached its budget of " +
                                                     HalyxCore::CostEstimate::format(*prepared->costBudgetUSD) + "."),
                          true);
                } catch (const HalyxError& error) {
                    failure = error;  // the usage passes first
                }
                return event;
            }
        }
        // The record is written before the last event is handed over, so a reader who has seen the
        // end can count on the ledger having been offered it.
        if (event->isTerminal()) {
            events.reset();
            ended = true;
            outcome->closeIfUnterminated(token.isCancelled(), service->now());
            record(false);
            // A completion that left an error in the outcome is not passed on; the error is raised
            // in its place. An error event from the provider is returned as the event it is.
            if (event->is<StreamEvent::MessageCompleted>() && outcome->error) throw *outcome->error;
        }
        return event;
    }
};

}  // namespace

// Opens one metered call. When the request is the prepared one, known by its address, the pointer
// made here points at the request but keeps the whole prepared generation alive.
EventStream MeteredProvider::stream(const HalyxCore::GenerationRequest& request, std::optional<Platform::CancellationToken> parent) {
    // The request of the prepared generation itself is shared, not copied.
    auto sent = &request == &prepared_->request
                    ? std::shared_ptr<const HalyxCore::GenerationRequest>(prepared_, &prepared_->request)
                    : std::make_shared<const HalyxCore::GenerationRequest>(request);
    // Shared by both functions of the stream; when the stream releases them the call is destroyed,
    // and its destructor records an unfinished call as cancelled.
    auto call = std::make_shared<MeteredCall>(service_, prepared_, std::move(sent));
    return EventStream::pulled([call](const Platform::CancellationToken& token) { return call->next(token); }, std::move(parent),
                               [call](const Platform::CancellationToken& token) { call->begin(token); });
}

EventStream GenerationService::stream(const PreparedGeneration& prepared, std::optional<Platform::CancellationToken> parent) const {
    return stream(std::make_shared<const PreparedGeneration>(prepared), std::move(parent));
}

EventStream GenerationService::stream(std::shared_ptr<const PreparedGeneration> prepared,
                                      std::optional<Platform::CancellationToken> parent) const {
    // Keeps the service alive as long as the stream needs it. This works only on a service held by
    // a shared_ptr, which make provides.
    auto self = shared_from_this();
    // The model reference is ignored because the prepared request already fixes the provider. Each
    // provider made here carries the same prepared request.
    HalyxCore::InferenceOrchestrator orchestrator(retries(), sleep_, [self, prepared](const HalyxCore::ModelRef&) {
        return std::make_shared<MeteredProvider>(self, prepared);
    });
    // Points into the prepared generation, so that MeteredProvider::stream can recognise the
    // request by its address and skip the copy.
    return orchestrator.streamShared(std::shared_ptr<const HalyxCore::GenerationRequest>(prepared, &prepared->request),
                                     std::move(parent));
}

EventStream GenerationService::stream(const DiduzGenerationRequest& request, std::optional<Platform::CancellationToken> parent) const {
    // Preparation happens inside the run, on a copy of the request, so the caller's request may go
    // away and a refusal comes out as events.
    auto run = [self = shared_from_this(), request](const EventStream::Continuation& out) {
        std::optional<PreparedGeneration> prepared;
        try {
            prepared = self->prepare(request);
        } catch (const GenerationRefusal& refusal) {
            if (out.yield(StreamEvent::messageStarted({}))) out.yield(StreamEvent::error(refusal.halyxError()));
            return;
        }
        // The inner stream is given the outer stream's token, so cancelling the outer one reaches
        // the provider.
        EventStream inner = self->stream(*prepared, out.token());
        while (auto event = inner.next())
            if (!out.yield(std::move(*event))) return;
    };
    return EventStream::start(std::move(run), HalyxCore::eventWeight, EventStream::defaultLimit, {}, std::move(parent), true);
}

GenerationResult GenerationService::generate(const DiduzGenerationRequest& request) const {
    // Stays here while the stream works on its own copy, since the pricing, the structured output
    // settings and the result need it afterwards.
    PreparedGeneration prepared = prepare(request);
    GenerationOutcome outcome(now_());
    {
        EventStream events = stream(prepared);
        while (auto event = events.next()) outcome.apply(*event, now_());
    }
    outcome.closeIfUnterminated(false, now_());
    // A failed call throws before any structured answer is looked for, so partial text is never
    // parsed as a result.
    if (outcome.error) throw *outcome.error;
    GenerationResult result;
    result.cost = HalyxCore::UsageAccounting::cost(outcome.usage, prepared.descriptor.info.pricing, prepared.identity.kind);
    if (prepared.structuredOutput && prepared.structuredStrategy) {
        auto [value, issues] = structuredAnswer(outcome, *prepared.structuredOutput, *prepared.structuredStrategy);
        result.structured = std::move(value);
        result.structuredIssues = std::move(issues);
    }
    // Moved last, because the cost and the structured answer above still read both.
    result.prepared = std::move(prepared);
    result.outcome = std::move(outcome);
    return result;
}

void GenerationService::record(const PreparedGeneration& prepared, const GenerationOutcome& outcome, bool budgetStop) const {
    if (!ledger_) return;
    try {
        const auto cost = HalyxCore::UsageAccounting::cost(outcome.usage, prepared.descriptor.info.pricing, prepared.identity.kind);
        // Uses the measured total when there is one, and otherwise the seconds from the start of
        // the call until now.
        const double duration = outcome.timing.totalTime.value_or(
            std::chrono::duration<double>(now_() - outcome.timing.startedAt).count());
        const auto speed = outcome.timing.tokensPerSecond(outcome.usage ? outcome.usage->outputTokens : std::nullopt,
                                                          outcome.usage ? outcome.usage->reasoningTokens.value_or(0) : 0);
        std::optional<std::string> category;
        // The budget comes first because a call stopped at its budget also carries an error in its
        // outcome, whose title would otherwise be recorded.
        if (budgetStop)
            category = "Budget reached";
        else if (outcome.error)
            category = std::string(outcome.error->title());
        ledger_->append(UsageRecord::make(Platform::Uuid::random(), outcome.timing.startedAt, prepared.request.model,
                                          outcome.start.reportedModel, outcome.usage, duration, outcome.timing.timeToFirstToken,
                                          speed, outcome.stopReason, category, cost, prepared.carriesWorkbookData,
                                          prepared.disclosureID, prepared.purpose));
    } catch (...) {  // the ledger never changes the call's own result
    }
}

// Goes from strictest to loosest reading and returns the first that parses: the whole text, the
// inside of a leading fence, then a span between brackets.
std::optional<HalyxCore::JSONValue> GenerationService::parseJSONAnswer(std::string_view text) {
    const auto parse = [](std::string_view t) -> std::optional<HalyxCore::JSONValue> {
        // Model text may nest without bound: refuse deep values before any recursive walk sees them.
        Platform::JsonNesting::Scanner scanner(Detail::maxJSONDepth);
        if (!scanner.feed(t)) return std::nullopt;
        try {
            return HalyxCore::JSONValue::parse(t);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    };
    const auto trim = [](std::string_view s) {
        constexpr std::string_view space = " \t\r\n\v\f";
        const auto b = s.find_first_not_of(space);
        // Blank text has no last character to measure to, so it becomes an empty view.
        if (b == std::string_view::npos) return std::string_view();
        return s.substr(b, s.find_last_not_of(space) - b + 1);
    };
    const std::string_view trimmed = trim(text);
    if (auto v = parse(trimmed)) return v;
    std::string working(trimmed);
    if (trimmed.starts_with("```")) {
        const auto firstBreak = working.find('\n');
        // Drops the whole opening line, including any language name after the fence. A fence with
        // no line break has no content, so nothing is left to parse.
        working = firstBreak == std::string::npos ? std::string() : working.substr(firstBreak + 1);
        if (const auto fence = working.rfind("```"); fence != std::string::npos) working.resize(fence);
        if (auto v = parse(trim(working))) return v;
    }
    // Braces are tried before square brackets. "Answer: [1, 2]" has no brace, so the second round
    // cuts out "[1, 2]" and parses that.
    for (const auto& [open, close] : {std::pair{'{', '}'}, std::pair{'[', ']'}}) {
        const auto a = working.find(open);
        const auto b = working.rfind(close);
        // The opening mark must come before the closing one; in "} or {" it does not, and the
        // length of the span would be wrong.
        if (a != std::string::npos && b != std::string::npos && a < b)
            if (auto v = parse(std::string_view(working).substr(a, b - a + 1))) return v;
    }
    return std::nullopt;
}

// Returns either a value that fits the schema with no issues, or no value with at least one issue;
// a value that breaks the schema is withheld.
std::pair<std::optional<HalyxCore::JSONValue>, std::vector<std::string>> GenerationService::structuredAnswer(
    const GenerationOutcome& outcome, const StructuredOutputSpec& spec, StructuredOutputSpec::Strategy strategy) {
    std::optional<HalyxCore::JSONValue> value;
    if (strategy == StructuredOutputSpec::Strategy::jsonText) {
        value = parseJSONAnswer(outcome.text);
    } else {
        const std::string name = spec.toolName();
        // Searched from the end, so the last call to the tool counts when the model made several.
        for (auto it = outcome.toolCalls.rbegin(); it != outcome.toolCalls.rend(); ++it)
            if (it->name == name) {
                value = it->arguments;
                break;
            }
    }
    if (!value) return {std::nullopt, {"The model did not return the structured result."}};
    auto issues = HalyxAgents::SchemaValidator::issues(*value, spec.schema);
    if (!issues.empty()) return {std::nullopt, std::move(issues)};
    return {std::move(value), {}};
}

HalyxCore::InferenceOrchestrator GenerationService::orchestrator(const TurnPolicy& policy) const {
    auto self = shared_from_this();
    // The policy is copied into the function, so the orchestrator does not depend on the caller's
    // policy staying alive. The provider kind comes from the model each turn names.
    return HalyxCore::InferenceOrchestrator(retries(), sleep_, [self, policy](const HalyxCore::ModelRef& ref) {
        return std::make_shared<GatedTurnProvider>(self, ref.provider, policy);
    });
}

GatedTurnProvider::GatedTurnProvider(std::shared_ptr<const GenerationService> service, HalyxCore::ProviderKind kind, TurnPolicy policy)
    : service_(std::move(service)), kind_(kind), policy_(std::move(policy)) {}

std::vector<HalyxCore::ModelInfo> GatedTurnProvider::listModels() {
    return service_->factory().provider(ProviderIdentity(kind_))->listModels();
}

HalyxCore::ConnectionStatus GatedTurnProvider::verify() { return service_->factory().provider(ProviderIdentity(kind_))->verify(); }

// Counts code points and not bytes, so "é" counts as one. The system text and the tool definitions
// are not counted. The sum stops at the largest value instead of overflowing.
std::int64_t GatedTurnProvider::workbookCharacters(const HalyxCore::GenerationRequest& request) {
    std::int64_t total = 0;
    for (const auto& m : request.messages) {
        total = Detail::saturatingAdd(total, static_cast<std::int64_t>(Platform::codePointCount(m.text)));
        for (const auto& call : m.toolCalls)
            total = Detail::saturatingAdd(total, static_cast<std::int64_t>(Platform::codePointCount(call.arguments.serialized(false))));
    }
    return total;
}

// Turns the agent loop's request into a draft, prepares it and streams a single metered attempt.
// There are no retries at this level: orchestrator places this provider under the retry wrapper,
// and each stream opened here prepares anew.
EventStream GatedTurnProvider::stream(const HalyxCore::GenerationRequest& request, std::optional<Platform::CancellationToken> parent) {
    auto run = [service = service_, policy = policy_, request](const EventStream::Continuation& out) {
        GenerationService::Draft draft;
        draft.model = request.model;
        draft.system = request.system;
        draft.messages = request.messages;
        draft.options.temperature = request.parameters.temperature;
        draft.options.topP = request.parameters.topP;
        draft.options.maxOutputTokens = request.parameters.maxOutputTokens;
        draft.options.reasoning = request.parameters.reasoning;
        draft.options.seed = request.parameters.seed;
        draft.options.stop = request.parameters.stop;
        draft.options.tools = request.tools;
        // Budget, truncation, purpose and the workbook flag come from the policy and not from the
        // turn's request, so the loop cannot loosen them.
        draft.options.costBudgetUSD = policy.costBudgetUSDPerTurn;
        draft.options.allowUnpricedUnderBudget = policy.allowUnpricedUnderBudget;
        draft.options.truncation = policy.truncation;
        draft.options.purpose = policy.purpose;
        draft.workbookData = policy.workbookData;
        // The gate holds every turn to the approved size of what it shares.
        if (policy.workbookData.carriesWorkbookData()) draft.workbookCharacters = workbookCharacters(request);
        draft.sessionKey = request.sessionKey;
        draft.routing = request.routing;
        std::optional<PreparedGeneration> prepared;
        try {
            prepared = service->prepare(draft);
        } catch (const GenerationRefusal& refusal) {
            // Raised as the model layer's own error type, which the orchestrator's side
            // understands, unlike GenerationRefusal.
            throw refusal.halyxError();
        }
        auto shared = std::make_shared<const PreparedGeneration>(std::move(*prepared));
        MeteredProvider metered(service, shared);
        // Sends the request as prepare fitted it, not the one the loop passed in. Being the
        // prepared generation's own request, it is shared without a copy.
        EventStream events = metered.stream(shared->request, out.token());
        while (auto event = events.next())
            if (!out.yield(std::move(*event))) return;
    };
    return EventStream::start(std::move(run), HalyxCore::eventWeight, EventStream::defaultLimit, {}, std::move(parent));
}

}  // namespace DiduzAI
