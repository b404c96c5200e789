// GCC 12 reports the moves of the JSON variants of the answers as possibly uninitialised; they are not.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include "DiduzAIHost/APIAgentRunService.hpp"

#include "DiduzAIHost/AIServices.hpp"
#include "DiduzAutomationServer/Authorization.hpp"
#include "DiduzCommands/Core/DiduzCommandError.hpp"
#include "Platform/Text/Whitespace.hpp"

namespace DiduzAIHost {

using DiduzAgent::AgentPrivacyMode;
using DiduzAgent::AgentRefusal;
using DiduzCommands::DiduzCommandError;
using DiduzCommands::JSONValue;
using Code = DiduzCommandError::Code;
namespace Server = DiduzAutomationServer;

namespace {

// A request body after validation. The optionals stay empty when the caller gave no value, and
// startRun then leaves the setting or budget default in force; autonomy instead starts at
// read-only.
struct Parsed {
    std::string goal;
    std::optional<DiduzCommands::WorkbookID> workbook;
    std::optional<HalyxCore::ModelRef> model;
    APIAgentAutonomy autonomy = APIAgentAutonomy::readOnly;
    std::optional<AgentPrivacyMode> privacy;
    std::optional<std::int64_t> maxSteps, maxToolCalls;
};

// `path` names the offending field in JSONPath style, such as $.goal, with $ for the body itself.
DiduzCommandError invalid(std::string message, const std::string& path) {
    return DiduzCommandError(Code::invalidInput, std::move(message), JSONValue::object({{"path", path}}));
}

// Both bounds are inclusive and nothing is clamped: with 1 to 100, 100 is accepted and 101 throws.
// Null means not given, while a non-number, or a number without an integer value, gets the same
// error as one out of range.
std::optional<std::int64_t> boundedInteger(const JSONValue& body, const std::string& name, std::int64_t low, std::int64_t high) {
    const JSONValue& v = body[name];
    if (v.isNull()) return std::nullopt;
    const auto n = v.isNumber() ? v.intValue() : std::nullopt;
    if (!n || *n < low || *n > high)
        throw invalid("\u201C" + name + "\u201D must be an integer between " + std::to_string(low) + " and " + std::to_string(high) + ".",
                      "$." + name);
    return n;
}

// Stops at the first bad field, in the order below, so a caller with several mistakes sees one at
// a time. Only the form is checked; whether the workbook or model exists shows later, when the run
// is started.
Parsed parse(const AutomationHTTP::JSONValue& input) {
    const JSONValue body = Server::commandJSON(input);
    if (!body.isObject()) throw invalid("The request body must be a JSON object.", "$");
    Parsed p;
    const auto* goal = body["goal"].stringValue();
    // A missing goal, one that is not a string and one of blanks alone all become empty here and
    // share the error below.
    p.goal = goal ? std::string(Platform::trimWhitespace(*goal)) : "";
    if (p.goal.empty()) throw invalid("\u201Cgoal\u201D is required: say what the agent should do.", "$.goal");
    if (!body["workbook"].isNull()) {
        const auto* w = body["workbook"].stringValue();
        if (!w || w->empty()) throw invalid("\u201Cworkbook\u201D must be a workbook identifier.", "$.workbook");
        p.workbook = DiduzCommands::WorkbookID{*w};
    }
    if (!body["model"].isNull()) {
        const auto* m = body["model"].stringValue();
        // A value that is not a string and a string that fromID cannot read both leave the model
        // empty, and so meet the same error.
        p.model = m ? HalyxCore::ModelRef::fromID(*m) : std::nullopt;
        if (!p.model) throw invalid("\u201Cmodel\u201D must be a model id as listed by /v1/ai/models (provider|endpoint|model).", "$.model");
    }
    if (!body["autonomy"].isNull()) {
        const auto* a = body["autonomy"].stringValue();
        auto level = a ? apiAutonomyFromWire(*a) : std::nullopt;
        if (!level) throw invalid("\u201Cautonomy\u201D must be one of read_only, guided, balanced, advanced.", "$.autonomy");
        p.autonomy = *level;
    }
    if (!body["privacy"].isNull()) {
        const auto* v = body["privacy"].stringValue();
        if (v && *v == "local_only") p.privacy = AgentPrivacyMode::localOnly;
        else if (v && *v == "cloud") p.privacy = AgentPrivacyMode::cloudWithDisclosure;
        else throw invalid("\u201Cprivacy\u201D must be local_only or cloud.", "$.privacy");
    }
    p.maxSteps = boundedInteger(body, "max_steps", 1, 100);
    // Zero is a valid tool-call limit, unlike for steps, where the lowest is 1.
    p.maxToolCalls = boundedInteger(body, "max_tool_calls", 0, 300);
    return p;
}

// Turns the agent engine's refusal into an API error, pointing at the request field that caused it
// where there is one. The switch has no default, so a compiler that warns about unhandled
// enumerators will point out a new kind.
DiduzCommandError refusal(const AgentRefusal& r) {
    using K = AgentRefusal::Kind;
    const std::string message = r.message().empty() ? "The run could not start." : r.message();
    const auto path = [](const char* p) { return JSONValue::object({{"path", p}}); };
    switch (r.kind()) {
        case K::toolsUnsupported: return DiduzCommandError(Code::unsupported, message, path("$.model"));
        case K::cloudModelInLocalOnlyMode: return DiduzCommandError(Code::permissionDenied, message, path("$.model"));
        case K::workbookUnavailable: return DiduzCommandError(Code::workbookNotFound, message, path("$.workbook"));
        case K::emptyGoal: return DiduzCommandError(Code::invalidInput, message, path("$.goal"));
        case K::noModelSelected: return DiduzCommandError(Code::invalidInput, message, path("$.model"));
        // These two match no field of the request body, so they leave the switch and become a
        // conflict without a path.
        case K::staleCheckpoint:
        case K::invalidTeam: break;
    }
    return DiduzCommandError(Code::conflict, message);
}

// Shapes a run for the API by adding fields to the engine's own JSON. startRun passes the autonomy
// level it was asked for; run passes none, so the field is not added there.
Server::AgentRunSnapshot answer(const DiduzAgent::AgentRunSnapshot& snapshot, const std::optional<std::string>& owner,
                                std::optional<APIAgentAutonomy> autonomy) {
    JSONValue json = DiduzAgent::JsonForm::decodeCommand(DiduzAgent::toJSON(snapshot));
    // Guarantees an object, since the pointer taken next is written through without a check.
    if (!json.isObject()) json = JSONValue::object({});
    auto* object = json.mutableObject();
    // The same lowercase text goes into the JSON and into the returned snapshot, so the two ids
    // agree.
    const std::string id = DiduzAgent::JsonForm::lowerUuid(snapshot.id);
    (*object)["id"] = JSONValue(id);
    (*object)["origin"] = JSONValue("api");
    if (autonomy) (*object)["autonomy"] = JSONValue(std::string(wireName(*autonomy)));
    if (!snapshot.pendingApprovals.empty())
        (*object)["note"] = JSONValue("Approvals are given by the user in Zelk Vedur (AI sidebar of the workbook), not through the API.");
    return {id, owner, Server::httpJSON(json)};
}

// Owns an engine timeline stream and converts its entries one by one as they are asked for; the
// end of that stream ends this one.
class Events final : public Server::AgentRunEventStream {
  public:
    explicit Events(std::unique_ptr<DiduzAgent::TimelineStream> stream) : stream_(std::move(stream)) {}
    std::optional<Server::AgentRunEvent> next(const Platform::CancellationToken& stop) override {
        auto e = stream_->next(stop);
        if (!e) return std::nullopt;
        // The sequence number doubles as the event's id in decimal text, so entry 42 has the id
        // "42".
        return Server::AgentRunEvent{e->type(), Server::httpJSON(e->technical()), std::to_string(e->sequence)};
    }

  private:
    std::unique_ptr<DiduzAgent::TimelineStream> stream_;
};

}  // namespace

// Checks run from cheap to costly: the body, then the autonomy limit, scope and privacy mode, and
// only then the window lookup, the budget and the start. A request refused early therefore never
// touches the main thread.
Server::AgentRunSnapshot APIAgentRunService::startRun(const Server::AgentRunRequest& request) {
    const Parsed body = parse(request.input);
    const AIHostSettings settings = services_->host->current();
    // Relies on APIAgentAutonomy being ordered from least to most freedom. If the setting allows
    // guided, a request for guided passes and one for balanced is refused; the level is never
    // lowered silently.
    if (settings.apiAgentAutonomy < body.autonomy) {
        const std::string limit(wireName(settings.apiAgentAutonomy));
        throw DiduzCommandError(Code::permissionDenied,
                                "Agents started through the API are limited to \u201C" + limit + "\u201D on this computer; \u201C" +
                                    std::string(wireName(body.autonomy)) +
                                    "\u201D was requested. The limit is set in Zelk Vedur \u25B8 Settings \u25B8 AI Providers.",
                                JSONValue::object({{"path", "$.autonomy"}, {"allowed", limit}}));
    }
    if (!request.scopes.contains(DiduzCommands::CommandScope::workbookRead))
        throw DiduzCommandError(Code::permissionDenied, "An agent run needs the scope workbook:read.",
                                JSONValue::object({{"scope", "workbook:read"}}));
    // A request may narrow the user's mode but not widen it: local_only is accepted under either
    // setting, cloud only when the app itself allows cloud models. Without the field, the app's
    // mode applies.
    if (body.privacy == AgentPrivacyMode::cloudWithDisclosure && settings.privacyMode != AgentPrivacyMode::cloudWithDisclosure)
        throw DiduzCommandError(Code::permissionDenied,
                                "Zelk Vedur is in Local Only mode: an agent cannot use a cloud model until the user allows "
                                "cloud models in the app.",
                                JSONValue::object({{"path", "$.privacy"}}));
    const AgentPrivacyMode privacy = body.privacy.value_or(settings.privacyMode);

    // The window of the run's workbook, looked at on the main thread: its active sheet is what Advanced
    // autonomy may change without asking.
    const auto workspace = services_->workspace(body.workbook);
    const auto snapshot = workspace->snapshotFromAnyThread();
    std::vector<std::string> sheets;
    // Without a window snapshot the list stays empty, so Advanced autonomy is given no sheet.
    if (snapshot) sheets.push_back(snapshot->activeSheet);

    DiduzAgent::AutonomyPolicy policy;
    switch (body.autonomy) {
        case APIAgentAutonomy::readOnly: policy = DiduzAgent::AutonomyPolicy::readOnly(); break;
        case APIAgentAutonomy::guided: policy = DiduzAgent::AutonomyPolicy::guided(); break;
        case APIAgentAutonomy::balanced: policy = DiduzAgent::AutonomyPolicy::balanced(); break;
        case APIAgentAutonomy::advanced: policy = settings.policy(DiduzAgent::AutonomyPolicy::Level::advanced, sheets); break;
    }
    // The run acts with the scopes of the calling token: its policy holds no scope the token lacks, and
    // the run's executor grants exactly the policy's scopes.
    DiduzCommands::ScopeSet scopes;
    // Keeps the intersection: a policy with scopes A and B and a token with B and C leave only B.
    // The result is gathered in a separate set because changing policy.scopes during its own
    // iteration could invalidate the loop.
    for (auto s : policy.scopes)
        if (request.scopes.contains(s)) scopes.insert(s);
    policy.scopes = std::move(scopes);

    // Hands over the same workspace provider that supplied the active sheet above.
    auto run = services_->agentRequest(body.goal, body.workbook, body.model, std::move(policy), privacy, workspace);
    // agentRequest already denies file access; repeating it keeps the rule for API runs
    // independent of that builder's defaults.
    run.files = DiduzCommands::FileAccessPolicy::denyAll();
    if (body.maxSteps) run.budgets.maxSteps = *body.maxSteps;
    if (body.maxToolCalls) run.budgets.maxToolCalls = *body.maxToolCalls;

    // The default model is looked up for this check only; run.model stays empty if the request
    // named none. With no default either, the check is skipped and starting the run settles the
    // matter.
    if (const auto model = run.model ? run.model : services_->settings->current().defaultModel) {
        try {
            services_->checkDailyBudget(*model);
        } catch (const AIBudgetRefusal& e) {
            // Translated so that the API reports an exceeded limit with the same sentence the user
            // would see.
            throw DiduzCommandError(Code::limitExceeded, e.what());
        }
    }
    // An empty token id is stored as no owner rather than as an owner with an empty name.
    const std::optional<std::string> owner = request.tokenID.empty() ? std::nullopt : std::optional(request.tokenID);
    DiduzAgent::AgentRunSnapshot started;
    try {
        started = services_->agents->start(run, AgentHost::Origin::api, owner,
                                           request.clientName.empty() ? std::nullopt : std::optional(request.clientName));
    } catch (const AgentRefusal& r) {
        throw refusal(r);
    }
    return answer(started, owner, body.autonomy);
}

// The access check behind run, cancelRun and events. A malformed id, an unknown run, a run not
// started through the API and a run of another owner all give the same empty result, so callers
// cannot tell them apart.
std::optional<APIAgentRunService::Known> APIAgentRunService::known(const std::string& id,
                                                                   const Server::AgentRunCaller& caller) const {
    const auto uuid = Platform::Uuid::fromString(id);
    if (!uuid) return std::nullopt;
    const auto info = services_->agents->info(*uuid);
    if (!info || info->origin != AgentHost::Origin::api || !caller.mayAccess(info->owner)) return std::nullopt;
    return Known{*uuid, info->owner};
}

std::optional<Server::AgentRunSnapshot> APIAgentRunService::run(const std::string& id, const Server::AgentRunCaller& caller) {
    const auto k = known(id, caller);
    if (!k) return std::nullopt;
    const auto snapshot = services_->agents->manager()->get(k->id);
    // The run may have gone from the manager since known() found it, so the lookup is checked
    // again.
    if (!snapshot) return std::nullopt;
    return answer(*snapshot, k->owner, std::nullopt);
}

std::optional<Server::AgentRunSnapshot> APIAgentRunService::cancelRun(const std::string& id, const Server::AgentRunCaller& caller) {
    const auto k = known(id, caller);
    if (!k) return std::nullopt;
    const auto& manager = services_->agents->manager();
    if (!manager->cancel(k->id)) return std::nullopt;
    // Blocks until the run has ended, so that the snapshot returned shows its outcome and not a
    // run still stopping.
    manager->wait(k->id);
    // Goes through run() and so repeats the access check and builds the answer from a fresh
    // snapshot.
    return run(id, caller);
}

std::unique_ptr<Server::AgentRunEventStream> APIAgentRunService::events(const std::string& id, const Server::AgentRunCaller& caller) {
    const auto k = known(id, caller);
    if (!k) return nullptr;
    auto stream = services_->agents->manager()->eventStream(k->id);
    // Null stands both for a run the caller may not see and for one without a stream, so callers
    // must test the result before reading.
    if (!stream) return nullptr;
    return std::make_unique<Events>(std::move(stream));
}

}  // namespace DiduzAIHost
