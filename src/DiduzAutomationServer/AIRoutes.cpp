// The AI routes: the model list of the host's usable providers, and one chat turn, answered as one JSON
// result or as a stream of events, optionally with cell ranges of open workbooks in its prompt. Workbook
// data goes to a cloud provider only with a disclosure from the client that names the destination and
// admits at least the data read; the approval made for it lives only as long as the turn.

#include <algorithm>
#include <cmath>

#include "AutomationHTTP/Time.hpp"
#include "DiduzAutomationServer/AIContext.hpp"
#include "DiduzAutomationServer/DiduzAPI.hpp"

namespace DiduzAutomationServer {

using AutomationHTTP::HTTPStatus;
using HalyxCore::HalyxError;
using HalyxCore::ModelRef;

// Converts recursively: arrays and objects are rebuilt element by element, so nesting depth
// becomes call depth. Numbers are left to httpNumber, which chooses between integer and floating
// point.
HTTPJSON httpJSON(const HalyxCore::JSONValue& value) {
    if (value.isNull()) return HTTPJSON();
    if (value.isNumber()) return httpNumber(*value.numberValue());
    if (const auto* s = value.stringValue()) return HTTPJSON(*s);
    if (const auto* a = value.arrayValue()) {
        HTTPJSON::Array out;
        // The size is known up front, so one reservation covers the whole loop.
        out.reserve(a->size());
        for (const auto& e : *a) out.push_back(httpJSON(e));
        return HTTPJSON(std::move(out));
    }
    if (const auto* o = value.objectValue()) {
        HTTPJSON::Object out;
        for (const auto& [k, v] : *o) out.emplace(k, httpJSON(v));
        return HTTPJSON(std::move(out));
    }
    // Null, number, string, array and object have returned by now, which leaves a boolean;
    // value_or only unwraps the optional.
    return HTTPJSON(value.boolValue().value_or(false));
}

namespace {

// The model layer's date may be finer than a millisecond, so it is cast down to the precision that
// the ISO8601 formatter takes here.
std::string iso(HalyxCore::Date date) {
    return AutomationHTTP::ISO8601::string(std::chrono::time_point_cast<std::chrono::milliseconds>(date));
}

// The route table has no AI rows when the services are absent, so the throw guards against a route
// that was registered without them. The reference points into `services` and must not outlive it.
const DiduzAIServices& aiServices(const DiduzAPIServices& services) {
    if (!services.ai) throw APIError::internal("Internal error");
    return *services.ai;
}

// One entry of the `providers` array. A listing can carry models and a refresh failure together,
// so a filled `error` does not mean that `models` is 0. The catch branch of aiModels builds the
// same six keys by hand; a key added here belongs there too.
HTTPJSON providerObject(const DiduzAI::ModelListing& listing) {
    return HTTPJSON::object({{"id", listing.identity.id()},
                             {"local", listing.identity.isLocal()},
                             {"models", static_cast<std::int64_t>(listing.models.size())},
                             {"fetchedAt", iso(listing.fetchedAt)},
                             {"fromCache", listing.fromCache},
                             {"error", listing.refreshFailure ? HTTPJSON(listing.refreshFailure->message) : HTTPJSON()}});
}

// The identity a model's data goes to: the endpoint counts only for a custom provider.
DiduzAI::ProviderIdentity destination(const ModelRef& model) {
    return DiduzAI::ProviderIdentity(model.provider, model.provider == HalyxCore::ProviderKind::custom
                                                         ? model.endpointID
                                                         : std::nullopt);
}

// Every disclosure refusal carries the summary of what would be sent, so a client can show it to
// its user and build the disclosure for the repeated request from it.
APIError privacyError(std::string code, std::string message, const HTTPJSON& summary) {
    return APIError(HTTPStatus(403), std::move(code), std::move(message), summary);
}

// The approval made for one turn, withdrawn by whichever way the turn ends.
struct TurnApproval {
    // Held as a shared pointer so that the gate still exists when the destructor calls it, even if
    // a stream outlasts the request that made it.
    std::shared_ptr<DiduzAI::PrivacyGate> gate;
    // Empty for an on-device model or a turn without workbook context; the destructor then has
    // nothing to revoke.
    std::optional<DiduzAI::DisclosureApproval> approval;
    // A copy would revoke the approval when the first of the two died, while the other still
    // relied on it. Sharing goes through a shared_ptr instead.
    TurnApproval(const TurnApproval&) = delete;
    TurnApproval& operator=(const TurnApproval&) = delete;
    TurnApproval(std::shared_ptr<DiduzAI::PrivacyGate> g, std::optional<DiduzAI::DisclosureApproval> a)
        : gate(std::move(g)), approval(std::move(a)) {}
    ~TurnApproval() {
        if (approval && gate) gate->revoke(*approval);
    }
};

// The client's disclosure checked against what the turn would send; the approval it earns.
DiduzAI::DisclosureApproval approveDisclosure(const std::optional<HTTPJSON::Object>& disclosure,
                                              const DiduzAI::ProviderIdentity& to, const AIContext::WorkbookContext& context,
                                              DiduzAI::PrivacyGate& gate, HalyxCore::Date now) {
    const std::string id = to.id();
    // The same measure, size() of the context text, goes into the summary, the limit check, the
    // disclosure and the turn's metadata, so the figure a client is told is the one its limit is
    // compared with.
    const auto characters = static_cast<std::int64_t>(context.text.size());
    HTTPJSON::Array items(context.summaries.begin(), context.summaries.end());
    const HTTPJSON summary = HTTPJSON::object(
        {{"destination", id}, {"cells", context.cells}, {"characters", characters}, {"items", HTTPJSON(std::move(items))}});
    // Checked apart from a wrong disclosure so that the client gets its own code:
    // `ai_disclosure_required` means ask the user, `ai_disclosure_mismatch` means the object that
    // was sent does not fit.
    if (!disclosure) {
        throw privacyError("ai_disclosure_required",
                           "This request would send workbook data to " + std::string(HalyxCore::displayName(to.kind)) +
                               ". Repeat it with a \u201Cdisclosure\u201D object naming that destination.",
                           summary);
    }
    // Returns a pointer into the client's object, or null for a missing name, so the checks below
    // can tell absent from present.
    const auto member = [&](const char* name) -> const HTTPJSON* {
        auto it = disclosure->find(name);
        return it == disclosure->end() ? nullptr : &it->second;
    };
    const auto* acknowledged = member("acknowledged");
    const auto* named = member("destination");
    // The null tests come first because the later operands dereference the pointers. Both
    // comparisons are against optionals, so a value of another type fails as well: the string
    // "true" is not an acknowledgement, and a destination must equal the id exactly.
    if (disclosure->empty() || !acknowledged || acknowledged->boolValue() != true || !named ||
        named->stringValue() != id) {
        throw privacyError("ai_disclosure_mismatch",
                           "The disclosure must have \u201Cacknowledged\u201D: true and \u201Cdestination\u201D: \u201C" +
                               id + "\u201D.",
                           summary);
    }
    const auto whole = [](const HTTPJSON* v) { return v && !v->boolValue() ? v->intValue() : std::nullopt; };
    // The limit is inclusive and optional. With 5000 characters read, maxCharacters 5000 passes
    // and 4999 is refused; without the member no character limit applies.
    if (auto most = whole(member("maxCharacters")); most && *most < characters) {
        throw privacyError("ai_disclosure_mismatch",
                           "The request holds " + std::to_string(characters) +
                               " characters of workbook data; the disclosure allows " + std::to_string(*most) + ".",
                           summary);
    }
    // Tested independently of the character limit, so a disclosure that gives both must admit both
    // amounts.
    if (auto most = whole(member("maxCells")); most && *most < context.cells) {
        throw privacyError("ai_disclosure_mismatch",
                           "The request holds " + std::to_string(context.cells) +
                               " cells of workbook data; the disclosure allows " + std::to_string(*most) + ".",
                           summary);
    }
    // The disclosure records the amounts actually read, not the client's upper limits, so the
    // approval covers this turn's data and no more.
    DiduzAI::DataDisclosure d(Platform::Uuid::random(), to, context.items, context.cells, characters, now);
    // From here on the caller owns the approval and has to revoke it; aiChat puts it into a
    // TurnApproval straight away.
    return gate.approve(d, 300.0);
}

// Wraps the counts in a usage event and encodes that, so the JSON answer and the event stream
// describe usage in the same shape. Unknown usage becomes null rather than zeros.
HTTPJSON usageJSON(const std::optional<HalyxCore::TokenUsage>& usage) {
    if (!usage) return HTTPJSON();
    return httpJSON(DiduzAI::StreamEventCoding::json(HalyxCore::StreamEvent::usage(*usage)));
}

}  // namespace

// Maps a refusal made before anything was sent to a status and a stable code. Clients can branch
// on the code; the message comes from the refusal itself.
APIError AIErrors::refusal(const DiduzAI::GenerationRefusal& refusal) {
    using K = DiduzAI::GenerationRefusal::Kind;
    struct Row {
        int status;
        const char* code;
    };
    // The switch has no default label, so a kind it does not list keeps this initial row and is
    // answered with 403.
    Row row{403, "ai_provider_unavailable"};
    switch (refusal.kind()) {
        case K::providerDisabled:
        case K::endpointNotConfigured: row = {403, "ai_provider_unavailable"}; break;
        case K::missingCredential: row = {409, "ai_provider_not_configured"}; break;
        case K::privacy: row = {403, "ai_privacy_refused"}; break;
        case K::toolsUnsupported: row = {422, "ai_unsupported"}; break;
        case K::contextTooLong: row = {413, "ai_context_too_long"}; break;
        case K::budgetExceeded:
        case K::costUnknown: row = {422, "ai_budget_exceeded"}; break;
        // Returns directly because it is the one kind that also names the request member at fault;
        // the shared return below has no details.
        case K::noModelSelected:
            return APIError(HTTPStatus(400), "ai_no_model", refusal.halyxError().message(),
                            HTTPJSON::object({{"path", "$.model"}}));
    }
    return APIError(HTTPStatus(row.status), row.code, refusal.halyxError().message());
}

// Maps a failure of the provider itself. A rate limit becomes a 429 with a wait; everything else
// becomes a 502, because the request was acceptable here and failed further on.
APIError AIErrors::providerError(const HalyxError& error) {
    using C = HalyxError::Case;
    if (error.is(C::rateLimited)) {
        // Seconds rounded up, at least 1, at most a day.
        const double after = error.retryAfter().value_or(1.0);
        // The finite test must come before the cast: NaN passes through clamp unchanged, and
        // converting it to an integer is undefined. For example 2.3 gives 3, 0 gives 1, 200000
        // gives 86400, and an infinite or missing value gives 1.
        const auto seconds = std::isfinite(after) ? static_cast<std::int64_t>(std::clamp(std::ceil(after), 1.0, 86400.0)) : 1;
        return APIError::tooManyRequests(error.message(), "ai_rate_limited", seconds);
    }
    // Tells the client whether repeating the request may help. A server error counts only from
    // status 500 up, so a 503 is transient and a server error with a status below 500 is not.
    const bool transient = error.is(C::overloaded) || error.is(C::network) || error.is(C::timeout) ||
                           (error.is(C::server) && error.status() >= 500);
    return APIError(HTTPStatus(502), "ai_provider_error", error.message(),
                    HTTPJSON::object({{"title", std::string(error.title())}, {"transient", transient}}));
}

// Asks the usable providers one after another and collects their models in one list. A provider
// that fails adds an entry with its error instead of failing the request, so the answer is 200
// even when some lists could not be loaded.
HTTPResponse DiduzAPI::aiModels(const RequestContext& context) {
    const auto& ai = aiServices(services_);
    bool refresh = false;
    // The path "$query.refresh" names the parameter in a conversion error. The boolean is
    // dereferenced directly because convert was asked for ScalarKind::boolean.
    if (auto v = context.query()["refresh"]) refresh = *convert(ScalarKind::boolean, *v, "$query.refresh").boolValue();
    // One snapshot serves the whole answer, so `routerMode`, `defaultModel` and `localOnly` come
    // from the same reading of the settings.
    const DiduzAI::ProviderSettings settings = ai.settings->current();
    // Two separate switches can rule out the cloud, the router mode and the privacy gate; either
    // one is enough.
    const bool localOnly = DiduzAI::forbidsCloud(settings.routerMode) || ai.generation->privacy()->localOnly();
    HTTPJSON::Array models, providers;
    for (const auto& identity : ai.directory->factory().usableIdentities()) {
        if (localOnly && !identity.isLocal()) continue;  // a cloud provider is not even asked
        try {
            // The on-device lists are always read anew, as every model picker reads them: they cost no
            // request, and a cached one keeps the capabilities of a model's card after the helper has loaded
            // the model and reported what it can do.
            const auto listing = ai.directory->models(identity, DiduzAI::ModelDirectory::defaultMaxAge,
                                                      refresh || identity.isLocal());
            for (const auto& m : listing.models) models.push_back(httpJSON(m.json()));
            providers.push_back(providerObject(listing));
        } catch (...) {
            // The handler catches everything and rethrows inside to sort the exception: a
            // HalyxError supplies its own message, while anything else keeps this general text so
            // that internal details do not reach the client.
            std::string message = "The model list could not be loaded";
            try {
                throw;
            } catch (const HalyxError& e) {
                message = e.message();
            } catch (...) {
            }
            providers.push_back(HTTPJSON::object({{"id", identity.id()},
                                                  {"local", identity.isLocal()},
                                                  {"models", 0},
                                                  {"fetchedAt", HTTPJSON()},
                                                  {"fromCache", false},
                                                  {"error", message}}));
        }
    }
    // Taken before the array is moved into the answer; the braces are evaluated in order, so a
    // size read after the move would no longer be the count.
    const auto count = static_cast<std::int64_t>(models.size());
    return HTTPResponse::ok(HTTPJSON::object(
        {{"models", HTTPJSON(std::move(models))},
         {"count", count},
         {"providers", HTTPJSON(std::move(providers))},
         {"defaultModel", settings.defaultModel ? HTTPJSON(settings.defaultModel->id()) : HTTPJSON()},
         {"routerMode", std::string(DiduzAI::rawValue(settings.routerMode))},
         {"localOnly", localOnly}}));
}

// Runs one turn with the checks ordered so that workbook cells are read only after the model,
// router mode, privacy gate and daily budget have been accepted. Then come the disclosure, the
// preparation and the send. Moving readContext or approveDisclosure ahead of an earlier check
// would read data, or approve sending it, for a turn that is then refused.
HTTPResponse DiduzAPI::aiChat(const RequestContext& context) {
    const auto& ai = aiServices(services_);
    if (!context.client) throw APIError::internal("Internal error");
    const AIContext::ChatBody body(context.jsonBody());
    const DiduzAI::ProviderSettings settings = ai.settings->current();
    // The model in the body wins over the host's default, even when the default is a local model
    // and the body names a cloud one; the checks below apply to whichever was chosen.
    const std::optional<ModelRef> chosen = body.model ? body.model : settings.defaultModel;
    if (!chosen) {
        throw APIError(HTTPStatus(400), "ai_no_model", "$.model: no model was given and the host has no default model",
                       HTTPJSON::object({{"path", "$.model"}}));
    }
    const ModelRef model = *chosen;
    const DiduzAI::ProviderIdentity to = destination(model);
    const bool local = HalyxCore::isLocal(model.provider);
    if (!local && DiduzAI::forbidsCloud(settings.routerMode)) {
        throw APIError(HTTPStatus(403), "ai_cloud_forbidden",
                       "The AI settings are in \u201C" + std::string(DiduzAI::title(settings.routerMode)) +
                           "\u201D mode: only on-device models may be used.",
                       HTTPJSON::object({{"routerMode", std::string(DiduzAI::rawValue(settings.routerMode))},
                                         {"destination", to.id()}}));
    }
    // The same gate is used for the destination check, the approval, its withdrawal and the Local
    // Only test after the answer, so all of them see one state.
    const auto gate = ai.generation->privacy();
    try {
        gate->checkDestination(to);  // before a cell is read for it
    } catch (const DiduzAI::PrivacyRefusal& refusal) {
        throw APIError(HTTPStatus(403), "ai_cloud_forbidden", refusal.message(),
                       HTTPJSON::object({{"privacyMode", "localOnly"}, {"destination", to.id()}}));
    }
    // Only cloud models are held to the budget, and a host that supplies no function has no budget
    // check at all.
    if (!local && ai.checkDailyBudget) {
        try {
            ai.checkDailyBudget(model);
        } catch (const std::exception& refusal) {
            // The text of the exception is passed on because the host writes it for the user to
            // read.
            throw APIError(HTTPStatus(422), "ai_budget_exceeded", refusal.what());
        }
    }
    const AIContext::WorkbookContext workbook = readContext(body.context, *context.client, context.requestID);
    std::optional<DiduzAI::DisclosureApproval> made;
    // Needed only when cells were asked for and the model is not on-device. For a local model
    // `made` stays empty and a disclosure in the body is not looked at.
    if (!body.context.empty() && !local) made = approveDisclosure(body.disclosure, to, workbook, *gate, ai.generation->now());
    // Created before anything else can throw, so every later exit withdraws the approval. It is
    // shared because a stream's producer must keep it alive after this method has returned.
    auto approval = std::make_shared<TurnApproval>(gate, made);

    DiduzAI::DiduzGenerationRequest request;
    request.model = model;
    // The client's system text comes first and the workbook text follows after a blank line. With
    // only one of the two present that one is used alone, without a stray separator.
    if (body.system && !workbook.text.empty()) {
        request.system = *body.system + "\n\n" + workbook.text;
    } else if (!workbook.text.empty()) {
        request.system = workbook.text;
    } else {
        request.system = body.system;
    }
    request.messages = body.messages;
    request.options = body.options;
    // Hands the approval to the generation service along with the request. On-device turns are
    // marked `none` even when they contain cells, since they have no approval to show.
    request.workbookData = made ? DiduzAI::WorkbookDataFlag::included(made) : DiduzAI::WorkbookDataFlag::none();
    // Set for on-device turns as well, so the service learns the size of the workbook part
    // whichever model is used.
    if (!body.context.empty()) request.workbookCharacters = static_cast<std::int64_t>(workbook.text.size());

    std::optional<DiduzAI::PreparedGeneration> prepared;
    try {
        // Preparation can still refuse the turn, and it runs before either kind of answer begins,
        // so a streaming client also gets such a refusal as an ordinary HTTP error.
        prepared = ai.generation->prepare(request);
    } catch (const DiduzAI::GenerationRefusal& refusal) {
        throw AIErrors::refusal(refusal);  // the approval is withdrawn as `approval` goes
    }
    HTTPJSON::Array notes(prepared->notes.begin(), prepared->notes.end());
    HTTPJSON::Array items(workbook.summaries.begin(), workbook.summaries.end());
    // Common to both kinds of answer: a stream sends it as its first event, and the JSON answer
    // adds the text, stop reason and usage to it.
    HTTPJSON::Object metadata{
        {"model", model.id()},
        {"provider", to.id()},
        {"local", local},
        {"notes", HTTPJSON(std::move(notes))},
        {"workbookData", HTTPJSON::object({{"included", !body.context.empty()},
                                           {"cells", workbook.cells},
                                           {"characters", static_cast<std::int64_t>(workbook.text.size())},
                                           {"items", HTTPJSON(std::move(items))}})}};

    if (body.stream) {
        AutomationHTTP::SSEResponse stream;
        stream.heartbeat = configuration_.streamHeartbeat;
        // The producer captures what it needs by value or shared pointer, because it outlives this
        // call and every local here. It is mutable so that it can move the approval out of its
        // capture.
        stream.producer = [generation = ai.generation, prepared = *prepared, approval,
                           metadata = HTTPJSON(metadata)](AutomationHTTP::SSEWriter& writer) mutable {
            // Whatever ends the producer (the end of the answer, a failed send, the stream's end) ends the
            // approval with it.
            const auto done = std::move(approval);
            // Sent before the model is called, so the client knows the model, the notes and the
            // included data before the first piece of the answer.
            writer.sendJSON("prepared", metadata);
            // Tied to the writer's token rather than the request's, so that the generation stops
            // when the event stream is cancelled.
            auto events = generation->stream(prepared, writer.token());
            while (true) {
                std::optional<HalyxCore::StreamEvent> event;
                try {
                    event = events.next();
                } catch (const HalyxError& e) {
                    // Once the stream is cancelled, an error from the provider is taken as a
                    // result of that and ends the producer. Otherwise the error becomes an event,
                    // because the response has already begun and its status can no longer change.
                    if (writer.token().isCancelled()) throw Platform::Cancelled();
                    event = HalyxCore::StreamEvent::error(e);
                }
                if (!event) return;
                HTTPJSON json = httpJSON(DiduzAI::StreamEventCoding::json(*event));
                // The event is named after the `type` in its own JSON, so the name and the payload
                // agree; "event" stands in when there is no such string.
                auto type = json["type"] ? json["type"]->stringValue() : std::nullopt;
                writer.sendJSON(type.value_or("event"), json);
                // An error is the last event of a turn, whether the provider's stream delivered it
                // or the catch above made it.
                if (event->as<HalyxCore::StreamEvent::Error>()) return;
            }
        };
        return HTTPResponse::events(std::move(stream));
    }

    // The JSON answer is collected here: each event is applied to the outcome with the current
    // time, and nothing is answered until the stream has ended.
    HalyxCore::GenerationOutcome outcome(ai.generation->now());
    auto events = ai.generation->stream(*prepared, context.cancellation);
    while (true) {
        std::optional<HalyxCore::StreamEvent> event;
        try {
            event = events.next();
        } catch (const HalyxError& e) {
            // Recorded as an event instead of being thrown, so errors that were thrown and errors
            // that were streamed take the same path through outcome.error.
            event = HalyxCore::StreamEvent::error(e);
        }
        if (!event) break;
        outcome.apply(*event, ai.generation->now());
        if (event->as<HalyxCore::StreamEvent::Error>()) break;
    }
    // Comes before the outcome is closed, because a cancelled turn also lacks a stop reason and
    // would otherwise be reported as a provider failure.
    if (context.cancellation.isCancelled()) throw Platform::Cancelled();
    // An answer without a known stop reason never ended: it is a failure, not a 200 with part of the text.
    outcome.closeIfUnterminated(false, ai.generation->now());
    // Local Only turned on while the request waited (or before a retry) refuses it at the send: that is
    // the same refusal as before preparation, not a fault of the provider.
    if (outcome.error && !local && gate->localOnly() && outcome.error->is(HalyxError::Case::forbidden))
        throw APIError(HTTPStatus(403), "ai_cloud_forbidden", outcome.error->message(),
                       HTTPJSON::object({{"privacyMode", "localOnly"}, {"destination", to.id()}}));
    // Past this point the answer is complete, so the fields below never describe a partial text.
    if (outcome.error) throw AIErrors::providerError(*outcome.error);
    metadata["text"] = outcome.text;
    // An empty summary is given as null, so clients need not tell an empty string from no summary.
    metadata["reasoningSummary"] = outcome.reasoningSummary.empty() ? HTTPJSON() : HTTPJSON(outcome.reasoningSummary);
    metadata["stopReason"] = std::string(HalyxCore::rawValue(outcome.stopReason));
    metadata["usage"] = usageJSON(outcome.usage);
    return HTTPResponse::ok(HTTPJSON(std::move(metadata)));
}

}  // namespace DiduzAutomationServer
