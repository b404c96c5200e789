/*
 * Turns finished run records into JSON text and back, and answers questions about them. Writing
 * goes from jsonData through writeResult for each step result; reading goes from decode through
 * readResult, with need fetching a member and at adding its key to errors that pass. Writer and
 * reader share the key spellings and the name arrays below, so a change on one side must be
 * matched on the other or stored records stop loading.
 */
#include "DiduzAutomation/Model/WorkflowRun.hpp"

#include <array>
#include <cmath>
#include <ctime>
#include <set>
#include <stdexcept>

#include "DiduzAutomation/Model/JSONValue.hpp"
#include "Platform/Json.hpp"

namespace DiduzAutomation {
namespace {

using Json = nlohmann::json;
using DK = WorkflowDecodeError::Kind;

// Position is meaning: toString indexes these arrays by enumerator and raw casts the found index
// back, so each array must keep the order of its enum in the header. "failed" is index 2 for a run
// but 1 for a step.
constexpr std::array<std::string_view, 4> runNames = {"succeeded", "completedWithErrors", "failed", "cancelled"};
constexpr std::array<std::string_view, 4> stepNames = {"succeeded", "failed", "skipped", "cancelled"};
constexpr std::array<std::string_view, 5> outputNames = {"file", "range", "dataset", "chart", "count"};

// Runs f and puts key in front of the path of a decode error that leaves it, so nested calls build
// the path from the inside out: an unknown status in the third step result gathers "status", then
// "[2]", then "stepResults". A JsonDecodeError is replaced by a typeMismatch whose path starts as
// key alone.
template <class F>
auto at(const std::string& key, F&& f) -> decltype(f()) {
    try {
        return f();
    } catch (WorkflowDecodeError& e) {
        e.prefix(key);
        throw;
    } catch (const Platform::JsonDecodeError& e) {
        throw WorkflowDecodeError(DK::typeMismatch, e.what(), {key});
    }
}

// Returns a reference into j, so j must outlive the result. The object check comes first because
// find on a non-object just reports nothing found, which would pass for a missing key.
const Json& need(const Json& j, const char* key) {
    if (!j.is_object()) throw WorkflowDecodeError(DK::typeMismatch, "Expected to decode Dictionary but found " + Platform::Json::typeName(j) + " instead.");
    const auto it = j.find(key);
    if (it == j.end()) throw WorkflowDecodeError(DK::keyNotFound, std::string("No value associated with key \"") + key + "\".", {key});
    if (it->is_null()) throw WorkflowDecodeError(DK::valueNotFound, std::string("Expected a value for key \"") + key + "\" but found null instead.", {key});
    return *it;
}

// Matches the text exactly, case included, and returns its index as E. Nothing ties E to names, so
// the caller must pair an enum with its own array.
template <class E, std::size_t N>
E raw(const Json& j, const char* key, const std::array<std::string_view, N>& names) {
    return at(key, [&] {
        const std::string s = Platform::Json::getString(need(j, key));
        for (std::size_t i = 0; i < N; ++i)
            if (names[i] == s) return static_cast<E>(i);
        throw WorkflowDecodeError(DK::dataCorrupted, "Cannot initialize " + std::string(key) + " from invalid String value " + s);
    });
}

std::string text(const Json& j, const char* key) { return at(key, [&] { return Platform::Json::getString(need(j, key)); }); }

Platform::Uuid uuid(const Json& j, const char* key) {
    return at(key, [&] {
        const auto id = Platform::Uuid::fromString(Platform::Json::getString(need(j, key)));
        if (!id) throw WorkflowDecodeError(DK::dataCorrupted, "Attempted to decode UUID from invalid UUID string.");
        return *id;
    });
}

// JSON has no number for NaN or infinity, so writing stops here before any text is produced.
double finite(double d) {
    if (!std::isfinite(d)) throw std::invalid_argument("Invalid value: a duration that is not finite cannot be written as JSON.");
    return d;
}

Json writeResult(const StepResult& r) {
    // Started as an array so that a step without outputs writes [] and not null, which need would
    // refuse on reading.
    Json outputs = Json::array();
    for (const auto& o : r.outputs) outputs.push_back({{"kind", std::string(toString(o.kind))}, {"label", o.label}, {"value", o.value}});
    Json out{{"id", r.id.string()}, {"index", r.index}, {"path", r.path}, {"kind", std::string(toString(r.kind))},
             {"title", r.title}, {"status", std::string(toString(r.status))}, {"duration", finite(r.duration)},
             {"message", r.message}, {"outputs", outputs}, {"issues", r.issues}};
    if (r.iteration) out["iteration"] = *r.iteration;
    return out;
}

StepResult readResult(const Json& j) {
    StepResult r;
    r.id = uuid(j, "id");
    r.index = at("index", [&] { return Platform::Json::getInteger(need(j, "index")); });
    // An element of the wrong type is reported at "path" itself, without its position; "outputs"
    // below wraps each element in at and so names it.
    r.path = at("path", [&] {
        std::vector<std::int64_t> out;
        const Json& a = need(j, "path");
        if (!a.is_array()) Platform::Json::typeMismatch("Array", a);
        for (const auto& e : a) out.push_back(Platform::Json::getInteger(e));
        return out;
    });
    const std::string kind = text(j, "kind");
    const auto k = stepKindFromString(kind);
    if (!k) throw WorkflowDecodeError(DK::dataCorrupted, "Unknown step kind \u201C" + kind + "\u201D.", {"kind"});
    r.kind = *k;
    r.title = text(j, "title");
    r.status = raw<StepStatus>(j, "status", stepNames);
    r.duration = at("duration", [&] { return Platform::Json::getDouble(need(j, "duration")); });
    r.message = text(j, "message");
    r.outputs = at("outputs", [&] {
        std::vector<StepOutput> out;
        const Json& a = need(j, "outputs");
        if (!a.is_array()) Platform::Json::typeMismatch("Array", a);
        for (std::size_t i = 0; i < a.size(); ++i)
            out.push_back(at("[" + std::to_string(i) + "]", [&] {
                return StepOutput{raw<StepOutput::Kind>(a[i], "kind", outputNames), text(a[i], "label"), text(a[i], "value")};
            }));
        return out;
    });
    r.issues = at("issues", [&] {
        std::vector<std::string> out;
        const Json& a = need(j, "issues");
        if (!a.is_array()) Platform::Json::typeMismatch("Array", a);
        for (const auto& e : a) out.push_back(Platform::Json::getString(e));
        return out;
    });
    // The need calls above have already refused a j that is not an object. A null counts as unset
    // here, like a missing key.
    if (const auto it = j.find("iteration"); it != j.end() && !it->is_null()) r.iteration = text(j, "iteration");
    return r;
}

}  // namespace

std::string_view toString(RunStatus s) noexcept { return runNames[static_cast<std::size_t>(s)]; }
std::string_view toString(StepStatus s) noexcept { return stepNames[static_cast<std::size_t>(s)]; }
std::string_view toString(StepOutput::Kind k) noexcept { return outputNames[static_cast<std::size_t>(k)]; }

std::string isoMoment(std::int64_t millis) {
    // Rounds down before 1970 too, so that ms stays within 0 to 999. For -1 the seconds become
    // -((1 + 999) / 1000) = -1 and ms becomes -1 + 1000 = 999, giving 1969-12-31T23:59:59.999Z.
    const std::int64_t seconds = millis >= 0 ? millis / 1000 : -((-millis + 999) / 1000);
    const std::int64_t ms = millis - seconds * 1000;
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                  tm.tm_min, tm.tm_sec, static_cast<int>(ms));
    return buffer;
}

std::int64_t parseISOMoment(const std::string& s) {
    const auto refuse = [&]() -> std::int64_t { throw WorkflowDecodeError(DK::dataCorrupted, "\u201C" + s + "\u201D is not an ISO 8601 date."); };
    // The length test comes first and keeps the fixed positions after it in range; 20 characters
    // is the form without fractions.
    if (s.size() < 20 || s.back() != 'Z' || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':') return refuse();
    // With digits assured at these places, the stoi calls below cannot throw or meet a sign.
    for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18})
        if (!std::isdigit(static_cast<unsigned char>(s[i]))) return refuse();
    std::int64_t ms = 0;
    if (s.size() > 20) {
        if (s[19] != '.' || s.size() < 22) return refuse();
        // Each digit is worth a tenth of the one before: .5 gives 500, .123 gives 100 + 20 + 3.
        // From the fourth digit on scale is 0, so finer digits are checked but dropped, not
        // rounded.
        std::int64_t scale = 100;
        for (std::size_t i = 20; i + 1 < s.size(); ++i) {
            if (!std::isdigit(static_cast<unsigned char>(s[i]))) return refuse();
            ms += (s[i] - '0') * scale;
            scale /= 10;
        }
    }
    std::tm tm{};
    tm.tm_year = std::stoi(s.substr(0, 4)) - 1900;
    tm.tm_mon = std::stoi(s.substr(5, 2)) - 1;
    tm.tm_mday = std::stoi(s.substr(8, 2));
    tm.tm_hour = std::stoi(s.substr(11, 2));
    tm.tm_min = std::stoi(s.substr(14, 2));
    tm.tm_sec = std::stoi(s.substr(17, 2));
    // Second 60 is let through, as leap seconds need; timegm carries it over, so 23:59:60 becomes
    // 00:00:00 of the next day.
    if (tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 || tm.tm_min > 59 || tm.tm_sec > 60) return refuse();
    return static_cast<std::int64_t>(::timegm(&tm)) * 1000 + ms;
}

// The pointer leads into stepResults and goes stale when that vector changes or the run is
// destroyed.
const StepResult* WorkflowRun::failedStep() const noexcept {
    for (const auto& r : stepResults)
        if (r.status == StepStatus::failed) return &r;
    return nullptr;
}

// A run that completed with errors still reports the files of its succeeded steps. The set finds
// duplicates while the vector keeps the order, so the values a, b, a give a, b.
std::vector<std::string> WorkflowRun::outputFiles() const {
    if (status == RunStatus::failed || status == RunStatus::cancelled) return {};
    std::vector<std::string> out;
    std::set<std::string> seen;
    for (const auto& r : stepResults) {
        if (r.status != StepStatus::succeeded) continue;
        for (const auto& o : r.outputs)
            if (o.kind == StepOutput::Kind::file && seen.insert(o.value).second) out.push_back(o.value);
    }
    return out;
}

std::string WorkflowRun::jsonData(bool pretty) const {
    Json results = Json::array();
    for (const auto& r : stepResults) results.push_back(writeResult(r));
    const Json out{{"id", id.string()}, {"workflowID", workflowID.string()}, {"workflowName", workflowName},
                   {"startedAt", isoMoment(startedAt)}, {"finishedAt", isoMoment(finishedAt)}, {"status", std::string(toString(status))},
                   {"parameterValues", parameterValues}, {"stepResults", results}, {"message", message}};
    return writeJSON(out, pretty);
}

// Members are read in a fixed order and the first problem ends the read, so one error is reported
// even when several members are bad. Keys not asked for are ignored.
WorkflowRun WorkflowRun::decode(std::string_view utf8) {
    Json j;
    try {
        j = parseJSON(utf8);
    } catch (const Platform::JsonDecodeError& e) {
        throw WorkflowDecodeError(DK::dataCorrupted, e.what());
    }
    WorkflowRun r;
    r.id = uuid(j, "id");
    r.workflowID = uuid(j, "workflowID");
    r.workflowName = text(j, "workflowName");
    r.startedAt = at("startedAt", [&] { return parseISOMoment(Platform::Json::getString(need(j, "startedAt"))); });
    r.finishedAt = at("finishedAt", [&] { return parseISOMoment(Platform::Json::getString(need(j, "finishedAt"))); });
    r.status = raw<RunStatus>(j, "status", runNames);
    r.parameterValues = at("parameterValues", [&] {
        std::map<std::string, std::string> out;
        const Json& o = need(j, "parameterValues");
        Platform::Json::requireObject(o);
        for (const auto& [k, v] : o.items()) out[k] = Platform::Json::getString(v);
        return out;
    });
    r.stepResults = at("stepResults", [&] {
        std::vector<StepResult> out;
        const Json& a = need(j, "stepResults");
        if (!a.is_array()) Platform::Json::typeMismatch("Array", a);
        for (std::size_t i = 0; i < a.size(); ++i) out.push_back(at("[" + std::to_string(i) + "]", [&] { return readResult(a[i]); }));
        return out;
    });
    r.message = text(j, "message");
    return r;
}

// Diagnostics with equal path, severity and message share an id. A path that is present but empty
// gives nothing before the first bar, which keeps it apart from the "-" of no path.
std::string WorkflowDiagnostic::id() const {
    std::string p = "-";
    if (path) {
        p.clear();
        for (std::size_t i = 0; i < path->size(); ++i) p += (i ? "." : "") + std::to_string((*path)[i]);
    }
    return p + "|" + (severity == Severity::error ? "error" : "warning") + "|" + message;
}

}  // namespace DiduzAutomation
