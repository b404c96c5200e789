// GCC 12 reports the moves of the JSON variants of the answers as possibly uninitialised; they are not.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include "DiduzAgent/Run/APIAgentRuns.hpp"

#include <array>
#include <cmath>

#include "DiduzAutomationServer/Authorization.hpp"
#include "DiduzCommands/Core/DiduzCommandError.hpp"
#include "Platform/Text/Whitespace.hpp"

namespace DiduzAgent {

using DiduzCommands::DiduzCommandError;
using DiduzCommands::JSONValue;
using Code = DiduzCommandError::Code;

namespace {

// Position is meaning here: autonomyFromWire casts the index to Autonomy, and startRun indexes
// back with the enumerator's number. "balanced" sits at index 2 and so stands for the enumerator
// with value 2; reordering either side alone would grant the wrong level.
constexpr std::array<std::string_view, 4> wireNames = {"read_only", "guided", "balanced", "advanced"};

// Builds the error without throwing it, so the throw stays visible at the call site. The path
// points into the request body: "$" is the body itself, "$.goal" one of its members.
DiduzCommandError invalid(std::string message, const std::string& path) {
    return DiduzCommandError(Code::invalidInput, std::move(message), JSONValue::object({{"path", path}}));
}

std::optional<APIAgentRunService::Autonomy> autonomyFromWire(std::string_view text) {
    for (std::size_t i = 0; i < wireNames.size(); ++i)
        if (wireNames[i] == text) return static_cast<APIAgentRunService::Autonomy>(i);
    // A second spelling accepted for this one level; the other levels have just their wire name.
    if (text == "readOnly") return APIAgentRunService::Autonomy::readOnly;
    return std::nullopt;
}

// A null value counts as not given and yields nothing, which leaves the default in force. Anything
// else must be an integer within both inclusive bounds: for max_tool_calls, 0 and 300 pass, while
// 301 or a string throws with the path "$.max_tool_calls".
std::optional<std::int64_t> boundedInteger(const JSONValue& body, const std::string& name, std::int64_t low, std::int64_t high) {
    const JSONValue& v = body[name];
    if (v.isNull()) return std::nullopt;
    const auto n = v.isNumber() ? v.intValue() : std::nullopt;
    if (!n || *n < low || *n > high)
        throw invalid("\u201C" + name + "\u201D must be an integer between " + std::to_string(low) + " and " + std::to_string(high) + ".",
                      "$." + name);
    return n;
}

// Adapts a run's timeline stream to the server's event stream, one event per call, and owns the
// stream it reads. The end of the timeline is passed on as an empty result.
class Events final : public DiduzAutomationServer::AgentRunEventStream {
  public:
    explicit Events(std::unique_ptr<TimelineStream> stream) : stream_(std::move(stream)) {}
    std::optional<DiduzAutomationServer::AgentRunEvent> next(const Platform::CancellationToken& stop) override {
        auto e = stream_->next(stop);
        if (!e) return std::nullopt;
        // The sequence number doubles as the event's id, written as text: sequence 12 becomes
        // "12".
        return DiduzAutomationServer::AgentRunEvent{e->type(), DiduzAutomationServer::httpJSON(e->technical()),
                                                    std::to_string(e->sequence)};
    }

  private:
    std::unique_ptr<TimelineStream> stream_;
};

}  // namespace

// Settings come through a function, not as a value, so each start sees what the function returns
// at that moment.
APIAgentRunService::APIAgentRunService(std::shared_ptr<AgentRunManager> manager, std::function<Settings()> settings)
    : manager_(std::move(manager)), settings_(std::move(settings)) {}

// Works in a fixed order: check the body's fields, compare them with the settings and the token's
// scopes, build the run, start it, record its owner. A malformed body is therefore reported as
// invalid input before any permission is considered, and nothing is started when a check throws.
DiduzAutomationServer::AgentRunSnapshot APIAgentRunService::startRun(const DiduzAutomationServer::AgentRunRequest& request) {
    const JSONValue body = DiduzAutomationServer::commandJSON(request.input);
    if (!body.isObject()) throw invalid("The request body must be a JSON object.", "$");
    const auto* goalText = body["goal"].stringValue();
    // A missing goal, one that is not text and one of blanks alone all end up empty and get the
    // same error.
    const std::string goal = goalText ? std::string(Platform::trimWhitespace(*goalText)) : "";
    if (goal.empty()) throw invalid("\u201Cgoal\u201D is required: say what the agent should do.", "$.goal");
    std::optional<DiduzCommands::WorkbookID> workbook;
    if (!body["workbook"].isNull()) {
        const auto* w = body["workbook"].stringValue();
        if (!w || w->empty()) throw invalid("\u201Cworkbook\u201D must be a workbook identifier.", "$.workbook");
        workbook = DiduzCommands::WorkbookID{*w};
    }
    std::optional<HalyxCore::ModelRef> model;
    if (!body["model"].isNull()) {
        const auto* m = body["model"].stringValue();
        model = m ? HalyxCore::ModelRef::fromID(*m) : std::nullopt;
        if (!model) throw invalid("\u201Cmodel\u201D must be a model id as listed by /v1/ai/models (provider|endpoint|model).", "$.model");
    }
    // Without the field the run gets the lowest level; a higher one has to be asked for by name.
    Autonomy autonomy = Autonomy::readOnly;
    if (!body["autonomy"].isNull()) {
        const auto* a = body["autonomy"].stringValue();
        auto parsed = a ? autonomyFromWire(*a) : std::nullopt;
        if (!parsed) throw invalid("\u201Cautonomy\u201D must be one of read_only, guided, balanced, advanced.", "$.autonomy");
        autonomy = *parsed;
    }
    // Left empty when the body does not say, so that "not asked" stays distinct from a stated
    // mode; the user's setting fills the gap further down.
    std::optional<AgentPrivacyMode> privacy;
    if (!body["privacy"].isNull()) {
        const auto* p = body["privacy"].stringValue();
        if (p && *p == "local_only") privacy = AgentPrivacyMode::localOnly;
        else if (p && *p == "cloud") privacy = AgentPrivacyMode::cloudWithDisclosure;
        else throw invalid("\u201Cprivacy\u201D must be local_only or cloud.", "$.privacy");
    }
    const auto maxSteps = boundedInteger(body, "max_steps", 1, 100);
    const auto maxToolCalls = boundedInteger(body, "max_tool_calls", 0, 300);

    // Read once, so the limit check, the privacy check and the finished request use the same
    // settings even if the user changes them meanwhile.
    const Settings settings = settings_();
    // Compares the enumerators' numbers, which rise with the level. With the limit at guided (1),
    // a request for balanced (2) is refused, while guided or read_only passes. The request is
    // refused, not silently lowered.
    if (static_cast<int>(settings.limit) < static_cast<int>(autonomy)) {
        const std::string limit(wireNames[static_cast<std::size_t>(settings.limit)]);
        throw DiduzCommandError(Code::permissionDenied,
                                "Agents started through the API are limited to \u201C" + limit + "\u201D on this computer; \u201C" +
                                    std::string(wireNames[static_cast<std::size_t>(autonomy)]) +
                                    "\u201D was requested. The limit is set in Zelk Vedur \u25B8 Settings \u25B8 AI Providers.",
                                JSONValue::object({{"path", "$.autonomy"}, {"allowed", limit}}));
    }
    // Demanded at each autonomy level, as even a read-only run reads the workbook.
    if (!request.scopes.contains(DiduzCommands::CommandScope::workbookRead))
        throw DiduzCommandError(Code::permissionDenied, "An agent run needs the scope workbook:read.",
                                JSONValue::object({{"scope", "workbook:read"}}));
    // A request may narrow the user's privacy choice but not widen it: local_only passes under
    // either setting, cloud needs the setting to be cloud as well.
    if (privacy == AgentPrivacyMode::cloudWithDisclosure && settings.privacy != AgentPrivacyMode::cloudWithDisclosure)
        throw DiduzCommandError(Code::permissionDenied,
                                "Zelk Vedur is in Local Only mode: an agent cannot use a cloud model until the user allows "
                                "cloud models in the app.",
                                JSONValue::object({{"path", "$.privacy"}}));
    AutonomyPolicy policy = autonomy == Autonomy::readOnly  ? AutonomyPolicy::readOnly()
                            : autonomy == Autonomy::guided  ? AutonomyPolicy::guided()
                            : autonomy == Autonomy::balanced ? AutonomyPolicy::balanced()
                                                             : AutonomyPolicy::advanced(std::nullopt);
    // Keeps the scopes found both in the autonomy level's policy and in the token. A token with
    // read access alone leaves an advanced run without the policy's other scopes.
    DiduzCommands::ScopeSet scopes;
    for (auto s : policy.scopes)
        if (request.scopes.contains(s)) scopes.insert(s);
    policy.scopes = scopes;
    AgentRunRequest run = settings.request(goal, workbook, model, policy, privacy.value_or(settings.privacy));
    // Set after settings.request has built the run, so it replaces whatever file access the
    // settings supplied.
    run.files = DiduzCommands::FileAccessPolicy::denyAll();
    // These test presence, not value: a max_tool_calls of 0 is a real limit and is applied, while
    // an absent field keeps the budget that came with the request.
    if (maxSteps) run.budgets.maxSteps = *maxSteps;
    if (maxToolCalls) run.budgets.maxToolCalls = *maxToolCalls;
    AgentRunSnapshot snapshot;
    // Translates the manager's refusals into command errors: an unavailable workbook becomes
    // workbookNotFound, other refusals invalidInput. Other exceptions pass through unchanged.
    try {
        snapshot = manager_->start(run);
    } catch (const AgentRefusal& refusal) {
        throw DiduzCommandError(refusal.kind() == AgentRefusal::Kind::workbookUnavailable ? Code::workbookNotFound
                                                                                           : Code::invalidInput,
                                refusal.message());
    }
    {
        std::lock_guard guard(lock_);
        // Must come before answer, which looks the owner up in this map. An empty token id is
        // stored as an entry without an owner, so known still finds the run.
        owners_[snapshot.id] = request.tokenID.empty() ? std::nullopt : std::optional(request.tokenID);
    }
    return answer(snapshot, autonomy);
}

// Admits ids recorded by startRun and gives the same empty result for malformed and unrecorded
// ones. run, cancelRun and events pass through here first, so a run the manager got from elsewhere
// cannot be reached by its id through this service.
std::optional<Platform::Uuid> APIAgentRunService::known(const std::string& id) const {
    auto uuid = Platform::Uuid::fromString(id);
    if (!uuid) return std::nullopt;
    std::lock_guard guard(lock_);
    if (!owners_.contains(*uuid)) return std::nullopt;
    return uuid;
}

// Takes the snapshot's JSON form and sets the fields the API presents its own way, such as the
// lower-case id. The note is added just while approvals are pending, telling the client why the
// run is waiting.
DiduzAutomationServer::AgentRunSnapshot APIAgentRunService::answer(const AgentRunSnapshot& snapshot,
                                                                   std::optional<Autonomy> requested) const {
    JSONValue json = JsonForm::decodeCommand(toJSON(snapshot));
    auto* object = json.mutableObject();
    (*object)["id"] = JSONValue(JsonForm::lowerUuid(snapshot.id));
    (*object)["origin"] = JSONValue("api");
    // Passed by startRun alone; later reads leave the JSON without this override.
    if (requested) (*object)["autonomy"] = JSONValue(std::string(wireNames[static_cast<std::size_t>(*requested)]));
    if (!snapshot.pendingApprovals.empty())
        (*object)["note"] = JSONValue("Approvals are given by the user in Zelk Vedur (AI sidebar of the workbook), not through the API.");
    // Stays empty both for a run without a token and for one not in the map. The lock covers the
    // lookup alone.
    std::optional<std::string> owner;
    {
        std::lock_guard guard(lock_);
        if (auto it = owners_.find(snapshot.id); it != owners_.end()) owner = it->second;
    }
    return {JsonForm::lowerUuid(snapshot.id), owner, DiduzAutomationServer::httpJSON(json)};
}

std::optional<DiduzAutomationServer::AgentRunSnapshot> APIAgentRunService::run(const std::string& id) {
    auto uuid = known(id);
    if (!uuid) return std::nullopt;
    // An id can be recorded here while the manager has no snapshot for it; the result is then the
    // same as for an unknown id.
    auto snapshot = manager_->get(*uuid);
    if (!snapshot) return std::nullopt;
    return answer(*snapshot);
}

std::optional<DiduzAutomationServer::AgentRunSnapshot> APIAgentRunService::cancelRun(const std::string& id) {
    auto uuid = known(id);
    if (!uuid || !manager_->cancel(*uuid)) return std::nullopt;
    // Waits before reading the snapshot, so the answer is taken after the cancellation has been
    // waited for, not right after it was requested. No lock is held here, and run takes it again
    // through known.
    manager_->wait(*uuid);
    return run(id);
}

// Null means there is nothing to stream, either because the id is not recorded here or because the
// manager has no stream for it.
std::unique_ptr<DiduzAutomationServer::AgentRunEventStream> APIAgentRunService::events(const std::string& id) {
    auto uuid = known(id);
    if (!uuid) return nullptr;
    auto stream = manager_->eventStream(*uuid);
    if (!stream) return nullptr;
    return std::make_unique<Events>(std::move(stream));
}

}  // namespace DiduzAgent
