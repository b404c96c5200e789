/*
 * Turns the state of an agent run into JSON bytes and back, and moves those bytes to and from a
 * file named after the run ID. Saving goes through encoded, fileURL and an atomic write; loading
 * goes through fileURL, reads the whole file and hands it to decode. The two directions must agree
 * on member names and on which members may be absent, so a field added to one needs its
 * counterpart in the other. Neither encoded nor save redacts anything: sanitised prepares the loop
 * state, and its result has to be in the checkpoint before it is saved.
 */
#include "DiduzAgent/Checkpoint/RunCheckpoint.hpp"

#include <fstream>
#include <sstream>
#include <system_error>

#include "DiduzCommands/Core/DiduzCommandError.hpp"
#include "HalyxAgents/Model/RunStatus.hpp"
#include "HalyxAgents/Safety/AuditRedactor.hpp"
#include "Platform/AtomicFile.hpp"
#include "Platform/FileSystemError.hpp"
#include "Platform/JsonString.hpp"

namespace DiduzAgent {

namespace J = Platform::Json;
using namespace JsonForm;

// The first two alternatives of the variant are tested in turn and the last return covers the
// third. An alternative added to the variant would fall through to the text about tool outputs
// until it gets its own test.
std::string StaleCheckpoint::message() const {
    if (const auto* w = std::get_if<WorkbookNotOpen>(&value))
        return "The workbook of this run (" + w->workbook + ") is not open. Open it and resume, or start a new run.";
    if (const auto* r = std::get_if<RevisionChanged>(&value))
        return "The workbook changed since the checkpoint (revision " + std::to_string(r->then) + " then, " +
               std::to_string(r->now) + " now). Resume with re-inspection, or start a new run.";
    return "This checkpoint was saved without tool outputs. Resume with re-inspection so the agent reads the workbook "
           "again.";
}

namespace {

// The loop's own form writes its date as seconds since 2001; the file writes every date in ISO 8601.
nlohmann::json loopJSON(const HalyxAgents::AgentCheckpoint& loop) {
    nlohmann::json j = HalyxAgents::toJSON(loop);
    j["savedAt"] = isoDate(loop.savedAt);
    return j;
}

// Undoes loopJSON: an ISO 8601 string under savedAt is turned back into the form the loop's own
// decoder reads. A savedAt that is missing or not a string is passed on untouched, so that decoder
// decides what to make of it.
HalyxAgents::AgentCheckpoint decodeLoop(const Json& j) {
    nlohmann::json plainJSON = plain(j);
    if (auto it = plainJSON.find("savedAt"); it != plainJSON.end() && it->is_string())
        *it = HalyxAgents::agentDateToJSON(decodeDate(*it));
    return HalyxAgents::decodeAgentCheckpoint(plainJSON);
}

}  // namespace

// Unset optional fields (errorsAtStart, loop, pendingApproval, plan) are left out instead of
// written as null, and decode reads the same four as optional.
std::string AgentRunCheckpoint::encoded() const {
    Json j = Json::object();
    j["autonomyLevel"] = autonomyLevel;
    j["budgets"] = toJSON(budgets);
    j["changes"] = toJSONList(changes);
    if (errorsAtStart) j["errorsAtStart"] = *errorsAtStart;
    j["goal"] = goal;
    j["grants"] = strings(grants);
    j["injectionFlags"] = injectionFlags;
    j["isComplete"] = isComplete;
    j["loadedTools"] = strings(loadedTools);
    if (loop) j["loop"] = ordered(loopJSON(*loop));
    j["model"] = ordered(HalyxCore::toJSON(model));
    if (pendingApproval) j["pendingApproval"] = toJSON(*pendingApproval);
    if (plan) j["plan"] = ordered(HalyxAgents::toJSON(*plan));
    j["requests"] = toJSONList(requests);
    j["revision"] = revision;
    j["revisionAtStart"] = revisionAtStart;
    j["runID"] = uuid(runID);
    j["savedAt"] = date(savedAt);
    j["toolOutputsPersisted"] = toolOutputsPersisted;
    j["version"] = version;
    j["workbook"] = workbook.rawValue;
    // dump throws on strings that are not valid UTF-8, for instance in a goal or a tool output.
    // The catch turns that into the same kind of failure that decode reports.
    try {
        return Platform::escapeSolidus(plain(j).dump());  // plain json keeps its keys sorted at every depth
    } catch (const nlohmann::json::exception& e) {
        J::fail(e.what());
    }
}

// Only broken JSON syntax is caught in the try block; a missing or mistyped member is reported by
// the reader of that member further down.
AgentRunCheckpoint AgentRunCheckpoint::decode(std::string_view bytes) {
    Json j;
    try {
        j = Json::parse(bytes);
    } catch (const nlohmann::json::exception&) {
        J::fail("The given data was not valid JSON.");
    }
    AgentRunCheckpoint c;
    c.autonomyLevel = text(j, "autonomyLevel");
    c.budgets = decodeBudgetSnapshot(J::member(j, "budgets"));
    c.changes = decodeList<RunChange>(J::member(j, "changes"), decodeRunChange);
    c.errorsAtStart = optionalInteger(j, "errorsAtStart");
    c.goal = text(j, "goal");
    c.grants = decodeStrings(J::member(j, "grants"));
    c.injectionFlags = integer(j, "injectionFlags");
    c.isComplete = flag(j, "isComplete");
    c.loadedTools = decodeStrings(J::member(j, "loadedTools"));
    if (const Json* loop = J::optionalMember(j, "loop")) c.loop = decodeLoop(*loop);
    c.model = HalyxCore::decodeModelRef(plain(J::member(j, "model")));
    if (const Json* p = J::optionalMember(j, "pendingApproval")) c.pendingApproval = decodeApprovalRequest(*p);
    if (const Json* p = J::optionalMember(j, "plan")) c.plan = HalyxAgents::decodeAgentPlan(plain(*p));
    c.requests = decodeList<ModelRequestRecord>(J::member(j, "requests"), decodeModelRequestRecord);
    c.revision = integer(j, "revision");
    c.revisionAtStart = integer(j, "revisionAtStart");
    c.runID = decodeUuid(J::member(j, "runID"));
    c.savedAt = decodeDate(J::member(j, "savedAt"));
    c.toolOutputsPersisted = flag(j, "toolOutputsPersisted");
    c.version = integer(j, "version");
    c.workbook = DiduzCommands::WorkbookID{text(j, "workbook")};
    // With currentVersion at 1, a file of version 2 is refused here while version 1 or lower is
    // accepted as it stands, with no migration step.
    if (c.version > currentVersion)
        throw DiduzCommands::DiduzCommandError(DiduzCommands::DiduzCommandError::Code::unsupported,
                                               "This checkpoint was saved by a newer version of Zelk Vedur.");
    return c;
}

std::filesystem::path AgentRunCheckpoint::fileURL(const std::filesystem::path& folder, const Platform::Uuid& runID) {
    return folder / (JsonForm::lowerUuid(runID) + ".agent-checkpoint.json");
}

AgentRunCheckpoint AgentRunCheckpoint::load(const std::filesystem::path& folder, const Platform::Uuid& runID) {
    const auto path = fileURL(folder, runID);
    std::ifstream in(path, std::ios::binary);
    // A stream that fails to open is not bound by the C++ standard to set errno, so a zero is
    // reported as ENOENT and the error still carries a real code.
    if (!in) throw Platform::FileSystemError(path, errno ? errno : ENOENT);
    std::ostringstream bytes;
    // An empty file leaves the buffer empty, which decode then rejects as invalid JSON.
    bytes << in.rdbuf();
    return decode(bytes.str());
}

std::filesystem::path AgentRunCheckpoint::save(const std::filesystem::path& folder) const {
    std::error_code ec;
    // Permissions are set only on a folder made here; one that already exists keeps the
    // permissions it has. If the path names a regular file, is_directory is false and
    // create_directories reports the error.
    if (!std::filesystem::is_directory(folder, ec)) {
        std::filesystem::create_directories(folder, ec);
        if (ec) throw Platform::FileSystemError(folder, ec.value());
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ec);
        if (ec) throw Platform::FileSystemError(folder, ec.value());
    }
    // Encoding comes before the write, so a value that cannot be encoded throws while the earlier
    // file is still untouched.
    const std::string bytes = encoded();
    const auto path = fileURL(folder, runID);
    Platform::AtomicWriteOptions options;
    options.permissions = Platform::FilePermissions::ownerOnly;
    Platform::writeFileAtomically(path, bytes, options);
    return path;
}

// Works on its own copy of the loop. Messages are neither removed nor reordered, so the index of a
// message stays valid as its key in the Redactions memo.
HalyxAgents::AgentCheckpoint AgentRunCheckpoint::sanitised(HalyxAgents::AgentCheckpoint loop, bool keepToolOutputs,
                                                            Redactions* redactions) {
    for (std::size_t i = 0; i < loop.messages.size(); ++i) {
        auto& m = loop.messages[i];
        // Comes before the role test, because images are dropped from messages of every role.
        m.images.clear();
        if (m.role != HalyxCore::PromptMessage::Role::tool) continue;
        if (!keepToolOutputs) m.text = std::string(droppedOutput);
        else m.text = redactions ? redactions->redacted(i, m.text) : HalyxAgents::AuditRedactor::redact(m.text);
    }
    return loop;
}

// Looks up the position under the lock, redacts without it, then takes it again to store. Two
// threads that miss on the same position both redact, and the later one's pair stays.
std::string AgentRunCheckpoint::Redactions::redacted(std::size_t position, const std::string& text) {
    {
        std::lock_guard guard(lock_);
        // The stored text is compared too, so a position whose result has changed is redacted
        // afresh.
        if (position < byPosition_.size() && byPosition_[position].first == text) return byPosition_[position].second;
    }
    std::string out = HalyxAgents::AuditRedactor::redact(text);  // outside the lock: it is the slow part
    std::lock_guard guard(lock_);
    // Storing position 3 in an empty list makes four slots, and slots 0 to 2 hold pairs of empty
    // strings. An empty result looked up in such a slot matches and comes back empty.
    if (byPosition_.size() <= position) byPosition_.resize(position + 1);
    byPosition_[position] = {text, out};
    return out;
}

}  // namespace DiduzAgent
