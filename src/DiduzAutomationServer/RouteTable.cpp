/*
 * Builds the list of HTTP routes a server offers and turns text from a URL into typed command
 * input. The constructor fills two lists in one pass: routes_ with the usable routes, and skipped_
 * with command routes that could not be bound, each with its reason. Command routes take their
 * parameters, scopes and texts from the descriptors in the registry, while native routes are
 * spelled out here. scalarKind() links the two halves: it decides at build time which input
 * members fit into a URL, and convert() parses a text according to such a kind.
 */
#include "DiduzAutomationServer/RouteTable.hpp"

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace DiduzAutomationServer {

using AutomationHTTP::HTTPMethod;
using AutomationHTTP::RouteAccess;
using Created = CommandBinding::Created;

namespace {

// The position carries the meaning: an entry's index is the numeric value of its NativeRoute
// enumerator, so both lists must change together and keep the same order. native() also stores the
// name as the route's operationID, so renaming an entry changes that too.
constexpr std::array<std::string_view, 23> nativeNames = {
    "health", "capabilities", "application", "openAPI", "commandList", "commandGet", "commandRun", "jobList",
    "jobGet", "jobCancel", "jobEvents", "aiModels", "aiChat", "agentRunStart", "agentRunGet", "agentRunCancel",
    "agentRunEvents", "adminTokenList", "adminTokenCreate", "adminTokenRotate", "adminTokenRevoke", "adminClients",
    "adminRequests"};

std::string quoted(const std::string& text) { return "\u201C" + text + "\u201D"; }

}  // namespace

// The index is not checked, so route must be one of the named enumerators.
std::string_view toString(NativeRoute route) { return nativeNames[static_cast<std::size_t>(route)]; }

// Reverses toString() by a linear search whose index is the enumerator's value. The comparison is
// exact, including case: "health" is found, "Health" gives nullopt.
std::optional<NativeRoute> nativeRouteFromString(std::string_view text) {
    for (std::size_t i = 0; i < nativeNames.size(); ++i) {
        if (nativeNames[i] == text) return static_cast<NativeRoute>(i);
    }
    return std::nullopt;
}

std::string_view toString(ScalarKind kind) {
    switch (kind) {
        case ScalarKind::string: return "string";
        case ScalarKind::integer: return "integer";
        case ScalarKind::number: return "number";
        case ScalarKind::boolean: return "boolean";
        case ScalarKind::stringOrInteger: return "stringOrInteger";
    }
    // Reached only for a value outside the enumerators. The switch has no default label, so a
    // compiler can warn when a new kind is not handled.
    return "string";
}

std::string_view toString(Created created) {
    switch (created) {
        case Created::workbook: return "workbook";
        // The text is "diduz", the word the commands use for a sheet, and not the name of the
        // enumerator.
        case Created::sheet: return "diduz";
        case Created::chart: return "chart";
        case Created::other: return "other";
    }
    return "other";
}

// Decides whether a value of this schema can be written as one piece of URL text. On nullopt,
// command() skips a route whose path needs the member, but merely leaves the member out of a
// query.
std::optional<ScalarKind> scalarKind(const DiduzCommands::CommandSchema& schema) {
    using K = DiduzCommands::CommandSchema::Kind;
    switch (schema.kind) {
        case K::string: return ScalarKind::string;
        case K::integer: return ScalarKind::integer;
        case K::number: return ScalarKind::number;
        case K::boolean: return ScalarKind::boolean;
        case K::oneOf: {
            // A set makes order and repetition irrelevant: integer, string, string still gives
            // stringOrInteger. A mix such as string and boolean, or an empty list of alternatives,
            // equals neither set below and ends in nullopt.
            std::set<K> kinds;
            for (const auto& a : schema.alternatives) kinds.insert(a.kind);
            if (kinds == std::set<K>{K::string, K::integer}) return ScalarKind::stringOrInteger;
            if (kinds == std::set<K>{K::string}) return ScalarKind::string;
            return std::nullopt;
        }
        default: return std::nullopt;
    }
}

namespace {

// Accepts decimal digits only, after one sign if allowSign is set; blanks, fractions and exponents
// give nullopt. "+12" is 12 with allowSign and nullopt without it.
std::optional<std::int64_t> parseInt64(std::string_view text, bool allowSign) {
    if (text.empty()) return std::nullopt;
    bool negative = false;
    if (allowSign && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    // A lone "+" or "-" has become empty at this point.
    if (text.empty()) return std::nullopt;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    // Read as unsigned so that -9223372036854775808 fits and anything larger is refused, never wrapped.
    std::uint64_t magnitude = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    // from_chars reports a value that needs more than 64 bits as an error, so
    // "18446744073709551616" ends here.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    constexpr std::uint64_t maxPositive = 9223372036854775807ULL;
    if (negative) {
        // The negative side reaches one further than the positive: "-9223372036854775808" passes
        // and "-9223372036854775809" is refused.
        if (magnitude > maxPositive + 1) return std::nullopt;
        // The magnitude 2^63 has no positive std::int64_t, so it cannot be cast and then negated
        // like the smaller ones and is mapped to INT64_MIN directly.
        return magnitude == maxPositive + 1 ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
    }
    if (magnitude > maxPositive) return std::nullopt;
    return static_cast<std::int64_t>(magnitude);
}

// Tries the decimal form, then the hexadecimal one, then a leading plus. The whole text has to be
// used up: "1.5" gives 1.5, but "1.5x" gives nullopt. A value beyond the range of double, such as
// "1e999", also gives nullopt.
std::optional<double> parseNumber(const std::string& text) {
    if (text.empty() || std::string_view(" \t\n\v\f\r").find(text[0]) != std::string_view::npos) return std::nullopt;
    // from_chars reads the C syntax whatever the process locale is (strtod would follow the locale).
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars reads words such as "inf" and "nan" too. isfinite() turns them into nullopt, so a
    // number that reaches a command is finite.
    if (ec == std::errc() && end == text.data() + text.size()) return std::isfinite(value) ? std::optional(value) : std::nullopt;
    // Hexadecimal forms ("0x10"), which from_chars reads only without the prefix.
    std::string_view t = text;
    bool negative = false;
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
        negative = t[0] == '-';
        t.remove_prefix(1);
    }
    // The sign was taken off first so that the prefix can be found at the front. For "-0x10" the
    // digits "10" are read in base 16 as 16 and negated to -16. The size test demands something
    // after the prefix, so "0x" alone is refused.
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        t.remove_prefix(2);
        auto [e2, ec2] = std::from_chars(t.data(), t.data() + t.size(), value, std::chars_format::hex);
        if (ec2 == std::errc() && e2 == t.data() + t.size() && std::isfinite(value)) return negative ? -value : value;
    }
    // "+5" lands here and is parsed again as "5". Refusing a second sign rejects "++5" and "+-5"
    // and also limits the recursion to one level.
    if (!text.empty() && text[0] == '+' && text.size() > 1 && text[1] != '+' && text[1] != '-') {
        // from_chars refuses a leading plus that the C conversion accepts.
        return parseNumber(text.substr(1));
    }
    return std::nullopt;
}

}  // namespace

// Turns one URL text into the JSON value a command expects. A text that does not fit throws an
// invalid-input error carrying `location`, so the error can say which parameter was wrong. The
// kinds string and stringOrInteger have no such error, because the text itself is an acceptable
// value.
CommandJSON convert(ScalarKind kind, const std::string& text, const std::string& location) {
    switch (kind) {
        case ScalarKind::string: return CommandJSON(text);
        case ScalarKind::integer:
            // A sign is allowed here. The value is stored as a double, which holds integers
            // exactly up to a magnitude of 2^53.
            if (auto v = parseInt64(text, true)) return CommandJSON(static_cast<double>(*v));
            throw DiduzAPIErrors::invalid("must be an integer; got " + quoted(text), location);
        case ScalarKind::number:
            if (auto v = parseNumber(text)) return CommandJSON(*v);
            throw DiduzAPIErrors::invalid("must be a number; got " + quoted(text), location);
        case ScalarKind::boolean: {
            const std::string lower = AutomationHTTP::asciiLower(text);
            // Letter case does not matter, and an empty text counts as true, so a flag with an
            // empty value is on.
            if (lower == "true" || lower == "1" || lower.empty()) return CommandJSON(true);
            if (lower == "false" || lower == "0") return CommandJSON(false);
            throw DiduzAPIErrors::invalid("must be true or false; got " + quoted(text), location);
        }
        case ScalarKind::stringOrInteger:
            // The prefix lets a caller give a name that looks like a number: "2024" becomes the
            // integer 2024, while "name:2024" becomes the string "2024". It has to be stripped
            // before the fallback below, which would keep it.
            if (text.starts_with("name:")) return CommandJSON(text.substr(5));
            // No sign is allowed, so "-5" stays a string, as does a run of digits too large for
            // std::int64_t.
            if (auto v = parseInt64(text, false)) return CommandJSON(static_cast<double>(*v));
            return CommandJSON(text);
    }
    return CommandJSON(text);
}

// Returns input members, not URL names: the path parameter diduzId bound to diduz yields "diduz".
// command() uses the set so that a member filled by the path is not offered again in the query.
std::set<std::string> CommandBinding::boundMembers() const {
    std::set<std::string> out;
    for (const auto& m : path) out.insert(m.member);
    return out;
}

// Gives nullopt for a native route, even for commandRun, whose command is named in the path of the
// request.
std::optional<std::string> RouteSpec::commandID() const {
    if (const auto* b = binding()) return b->command;
    return std::nullopt;
}

// Keeps two cases apart: nullopt means that no token is needed, as for /v1/health, while an empty
// set means a valid token without a particular scope, as for /v1/jobs.
std::optional<std::set<TokenScope>> RouteSpec::scopes() const {
    if (access.anonymous) return std::nullopt;
    return access.scopes;
}

// Joins method and path template, as in "POST /v1/workflows/{id}/run". Entries in skipped_ name
// their route by this text, so both fields must be set before the call.
std::string RouteSpec::signature() const { return method.rawValue + " " + path; }

// Splits the path at slashes and returns the names in braces from left to right:
// "/v1/workbooks/{id}/ranges/{address}" gives id and address. The braces must enclose the whole
// segment. The empty piece before the first slash fails the size test.
std::vector<std::string> RouteSpec::pathParameters() const {
    std::vector<std::string> out;
    std::string_view rest = path;
    while (!rest.empty()) {
        auto at = rest.find('/');
        auto piece = rest.substr(0, at);
        if (piece.size() >= 2 && piece.front() == '{' && piece.back() == '}') out.emplace_back(piece.substr(1, piece.size() - 2));
        // The last segment has to leave the loop here: npos + 1 is 0, so the next line would
        // remove nothing and the same segment would be read for ever.
        if (at == std::string_view::npos) break;
        rest.remove_prefix(at + 1);
    }
    return out;
}

std::optional<NativeRoute> RouteSpec::native() const {
    if (const auto* n = std::get_if<NativeRoute>(&action)) return *n;
    return std::nullopt;
}

// Query names kept for the server itself. command() compares public query names with this set, so
// a command member that would appear under one of them is not offered as a query parameter.
const std::set<std::string>& RouteTable::controlParameters() {
    static const std::set<std::string> names{"preview", "async", "expectedRevision"};
    return names;
}

// One entry of the static table from which command() makes a route. Rows are filled by position,
// so a new field belongs at the end, or the values in existing rows shift. The strings are
// borrowed pointers that must stay valid until command() has copied them.
struct RouteTable::CommandRow {
    const HTTPMethod* method;
    const char* path;
    const char* command;
    const char* tag;
    std::optional<Created> created = std::nullopt;
    // Maps a path parameter to an input member, as in address to range. The `id` of a path under
    // /v1/workbooks/{id} need not be listed, since command() adds it.
    std::map<std::string, std::string> bind = {};
    // Runs the other way round from `bind`: input member to public query name, as in maxCells to
    // limit.
    std::map<std::string, std::string> queryNames = {};
    // When null, the id is derived from the command name. A second route for the same command has
    // to set it, or both would get the same id.
    const char* operationID = nullptr;
    // When null, the title of the command's descriptor is used.
    const char* summary = nullptr;
};

namespace {

// Only addresses are taken here and the values are read later in command(), so it does not matter
// whether the HTTPMethod constants are initialised before these pointers.
const HTTPMethod* const GET = &HTTPMethod::get;
const HTTPMethod* const POST = &HTTPMethod::post;
const HTTPMethod* const PUT = &HTTPMethod::put;
const HTTPMethod* const PATCH = &HTTPMethod::patch;
const HTTPMethod* const DEL = &HTTPMethod::del;

}  // namespace

// Adds the routes group by group, and routes_ keeps that order. The registry is consulted during
// construction, so a command registered afterwards gets no dedicated route from this pass.
RouteTable::RouteTable(const DiduzCommands::DiduzCommandRegistry& registry, RouteFeatures features) {
    // The empty scope set asks for a valid token and nothing more.
    const auto anyToken = RouteAccess::authenticated({});
    native(NativeRoute::health, HTTPMethod::get, "/v1/health", "Service", RouteAccess::anyone(), "Liveness probe");
    native(NativeRoute::capabilities, HTTPMethod::get, "/v1/capabilities", "Service", anyToken, "What this server can do");
    native(NativeRoute::application, HTTPMethod::get, "/v1/application", "Service", anyToken, "The host application");
    native(NativeRoute::openAPI, HTTPMethod::get, "/v1/openapi.json", "Service", anyToken,
           "This API as an OpenAPI 3.1 document");

    const std::optional<Created> none, workbook = Created::workbook, sheet = Created::sheet, chart = Created::chart,
                                       other = Created::other;
    // The sheet commands name their sheet by the input member "diduz" (a name or a stable id).
    const std::map<std::string, std::string> sheetBind{{"diduzId", "diduz"}};
    // A row whose command is missing from the registry is skipped, so the table may name more
    // commands than a host has. range.write has two rows: PUT takes the range from the path, and
    // the batch route takes its input from the body, with its own operation id because OpenAPI
    // wants these unique. In the chart rows {chartId} fills the input member `id`, while the
    // path's own {id} is the workbook.
    const std::vector<CommandRow> rows = {
        {GET, "/v1/workbooks", "workbook.list", "Workbooks"},
        {POST, "/v1/workbooks", "workbook.create", "Workbooks", workbook},
        {POST, "/v1/workbooks/open", "workbook.open", "Workbooks", workbook},
        {GET, "/v1/workbooks/{id}", "workbook.inspect", "Workbooks"},
        {POST, "/v1/workbooks/{id}/save", "workbook.save", "Workbooks"},
        {POST, "/v1/workbooks/{id}/recalculate", "workbook.recalculate", "Workbooks"},
        {POST, "/v1/workbooks/{id}/audit", "workbook.audit", "Workbooks"},
        {POST, "/v1/workbooks/{id}/export", "workbook.export", "Workbooks"},
        {POST, "/v1/workbooks/{id}/close", "workbook.close", "Workbooks"},
        {POST, "/v1/workbooks/{id}/undo", "edit.undo", "Workbooks"},
        {POST, "/v1/workbooks/{id}/redo", "edit.redo", "Workbooks"},
        {GET, "/v1/workbooks/{id}/history", "history.list", "Workbooks"},
        {POST, "/v1/workbooks/{id}/transactions", "transaction.run", "Workbooks"},
        {GET, "/v1/workbooks/{id}/sheets", "diduz.list", "Sheets"},
        {POST, "/v1/workbooks/{id}/sheets", "diduz.create", "Sheets", sheet},
        {PATCH, "/v1/workbooks/{id}/sheets/{diduzId}", "diduz.rename", "Sheets", none, sheetBind},
        {DEL, "/v1/workbooks/{id}/sheets/{diduzId}", "diduz.delete", "Sheets", none, sheetBind},
        {POST, "/v1/workbooks/{id}/sheets/{diduzId}/duplicate", "diduz.duplicate", "Sheets", sheet, sheetBind},
        {POST, "/v1/workbooks/{id}/sheets/{diduzId}/move", "diduz.move", "Sheets", none, sheetBind},
        {GET, "/v1/workbooks/{id}/ranges/{address}", "range.read", "Ranges", none, {{"address", "range"}},
         {{"maxCells", "limit"}}},
        {PUT, "/v1/workbooks/{id}/ranges/{address}", "range.write", "Ranges", none, {{"address", "range"}}},
        {POST, "/v1/workbooks/{id}/ranges/batch", "range.write", "Ranges", none, {}, {}, "range_write_batch",
         "Write cells (sparse or matrix)"},
        {POST, "/v1/workbooks/{id}/ranges/format", "range.format", "Ranges"},
        {POST, "/v1/workbooks/{id}/ranges/clear", "range.clear", "Ranges"},
        {POST, "/v1/workbooks/{id}/ranges/sort", "range.sort", "Ranges"},
        {POST, "/v1/workbooks/{id}/ranges/fill", "range.fill", "Ranges"},
        {POST, "/v1/workbooks/{id}/ranges/merge", "range.merge", "Ranges"},
        {POST, "/v1/workbooks/{id}/ranges/unmerge", "range.unmerge", "Ranges"},
        {POST, "/v1/workbooks/{id}/rows/insert", "range.insertRows", "Ranges"},
        {POST, "/v1/workbooks/{id}/rows/delete", "range.deleteRows", "Ranges"},
        {POST, "/v1/workbooks/{id}/columns/insert", "range.insertColumns", "Ranges"},
        {POST, "/v1/workbooks/{id}/columns/delete", "range.deleteColumns", "Ranges"},
        {GET, "/v1/workbooks/{id}/names", "name.list", "Names and tables"},
        {POST, "/v1/workbooks/{id}/names", "name.define", "Names and tables", other},
        {DEL, "/v1/workbooks/{id}/names/{name}", "name.delete", "Names and tables", none, {{"name", "name"}}},
        {GET, "/v1/workbooks/{id}/tables", "table.list", "Names and tables"},
        {POST, "/v1/workbooks/{id}/tables", "table.create", "Names and tables", other},
        {GET, "/v1/workbooks/{id}/charts", "chart.list", "Charts"},
        {POST, "/v1/workbooks/{id}/charts", "chart.create", "Charts", chart},
        {PATCH, "/v1/workbooks/{id}/charts/{chartId}", "chart.update", "Charts", none, {{"chartId", "id"}}},
        {DEL, "/v1/workbooks/{id}/charts/{chartId}", "chart.delete", "Charts", none, {{"chartId", "id"}}},
        {POST, "/v1/workbooks/{id}/pivots", "pivot.create", "Data"},
        {POST, "/v1/formulas/validate", "formula.validate", "Formulas"},
        {POST, "/v1/formulas/explain", "formula.explain", "Formulas"},
        {POST, "/v1/formulas/evaluate", "formula.evaluate", "Formulas"},
        {POST, "/v1/data/query", "data.query", "Data"},
        {POST, "/v1/data/transform", "data.transform", "Data"},
        {POST, "/v1/data/profile", "data.profile", "Data"},
        {POST, "/v1/data/import", "data.import", "Data"},
        {POST, "/v1/analytics/statistics", "statistics.describe", "Analytics"},
        {POST, "/v1/analytics/regression", "statistics.regression", "Analytics"},
        {POST, "/v1/analytics/forecast", "statistics.forecast", "Analytics"},
        {POST, "/v1/finance/dcf", "finance.dcf", "Finance"},
        {POST, "/v1/finance/scenario", "finance.scenario", "Finance"},
        {POST, "/v1/finance/sensitivity", "finance.sensitivity", "Finance"},
    };
    // The bindings are passed beside the row because the workflow route below finds its binding
    // only at run time.
    for (const auto& row : rows) command(registry, row, row.bind);

    // The workflow commands are optional. When they are not registered, nothing is added to
    // skipped_, unlike for a row of the table above.
    if (registry.command("workflow.list")) command(registry, {GET, "/v1/workflows", "workflow.list", "Workflows"}, {});
    if (const auto execute = registry.command("workflow.execute")) {
        const CommandRow row{POST, "/v1/workflows/{id}/run", "workflow.execute", "Workflows"};
        std::optional<std::string> chosen;
        // The outer loop runs over the names, so their order sets the priority, not the order of
        // the command's properties: with both `name` and `id` present, `id` is chosen.
        for (const char* name : {"workflow", "id", "workflowId", "name"}) {
            for (const auto& p : execute->descriptor().inputSchema.properties) {
                if (p.name == name) chosen = name;
            }
            if (chosen) break;
        }
        if (chosen) {
            // command() still checks that the chosen member is scalar and may skip the route. Its
            // special rule for the workbook `id` does not apply, because this path starts with
            // /v1/workflows.
            command(registry, row, {{"id", *chosen}});
        } else {
            skipped_.push_back({"POST /v1/workflows/{id}/run",
                                "workflow.execute has no input member named workflow, id, workflowId, name to receive "
                                "the path identifier"});
        }
    }

    native(NativeRoute::commandList, HTTPMethod::get, "/v1/commands", "Commands", anyToken, "List the registered commands");
    native(NativeRoute::commandGet, HTTPMethod::get, "/v1/commands/{commandId}", "Commands", anyToken, "Describe one command");
    native(NativeRoute::commandRun, HTTPMethod::post, "/v1/commands/{commandId}", "Commands", anyToken,
           "Run any registered command");
    native(NativeRoute::jobList, HTTPMethod::get, "/v1/jobs", "Jobs", anyToken, "List jobs");
    native(NativeRoute::jobGet, HTTPMethod::get, "/v1/jobs/{id}", "Jobs", anyToken, "State of a job");
    native(NativeRoute::jobCancel, HTTPMethod::post, "/v1/jobs/{id}/cancel", "Jobs", anyToken, "Cancel a job");
    native(NativeRoute::jobEvents, HTTPMethod::get, "/v1/jobs/{id}/events", "Jobs", anyToken,
           "Follow a job (Server-Sent Events)");
    const auto ai = RouteAccess::authenticated({TokenScope::aiRun});
    // The two features are tested separately, so a server can offer agent runs without chat, or
    // the reverse. A group that is switched off is absent from routes_ and leaves no entry in
    // skipped_.
    if (contains(features, RouteFeatures::ai)) {
        native(NativeRoute::aiModels, HTTPMethod::get, "/v1/ai/models", "AI", ai, "Models available to the host");
        native(NativeRoute::aiChat, HTTPMethod::post, "/v1/ai/chat", "AI", ai, "One chat turn with a model");
    }
    if (contains(features, RouteFeatures::agents)) {
        native(NativeRoute::agentRunStart, HTTPMethod::post, "/v1/ai/agents/run", "AI", ai, "Start an agent run");
        native(NativeRoute::agentRunGet, HTTPMethod::get, "/v1/ai/agents/runs/{id}", "AI", ai, "State of an agent run");
        native(NativeRoute::agentRunCancel, HTTPMethod::post, "/v1/ai/agents/runs/{id}/cancel", "AI", ai,
               "Cancel an agent run");
        native(NativeRoute::agentRunEvents, HTTPMethod::get, "/v1/ai/agents/runs/{id}/events", "AI", ai,
               "Follow an agent run (Server-Sent Events)");
    }
    // The administration routes are added whatever the features are, and they all ask for the
    // adminManage scope.
    const auto admin = RouteAccess::authenticated({TokenScope::adminManage});
    native(NativeRoute::adminTokenList, HTTPMethod::get, "/v1/admin/tokens", "Administration", admin, "List API tokens");
    native(NativeRoute::adminTokenCreate, HTTPMethod::post, "/v1/admin/tokens", "Administration", admin,
           "Create an API token");
    native(NativeRoute::adminTokenRotate, HTTPMethod::post, "/v1/admin/tokens/{id}/rotate", "Administration", admin,
           "Rotate a token's secret");
    native(NativeRoute::adminTokenRevoke, HTTPMethod::del, "/v1/admin/tokens/{id}", "Administration", admin,
           "Revoke a token");
    native(NativeRoute::adminClients, HTTPMethod::get, "/v1/admin/clients", "Administration", admin, "Open connections");
    native(NativeRoute::adminRequests, HTTPMethod::get, "/v1/admin/requests", "Administration", admin, "Recent requests");
}

namespace {

// native() stores this text as the route's details. It describes behaviour in words, so a change
// to how a route answers needs a matching change here. A new NativeRoute without a case would get
// an empty text.
std::string nativeDetails(NativeRoute route) {
    switch (route) {
        case NativeRoute::health: return "Answers without credentials and says nothing beyond \u201Cthe server is up\u201D.";
        case NativeRoute::capabilities:
            return "API version, every registered command with its JSON Schemas, the limits in force, all scopes and the "
                   "ones the calling token holds.";
        case NativeRoute::application:
            return "Name, version and kind of the host, and counts of open workbooks and pending jobs.";
        case NativeRoute::openAPI:
            return "Generated at run time from the route table and the command descriptors. Returned as a bare OpenAPI "
                   "document (no envelope).";
        case NativeRoute::commandList:
            return "Every command of the registry with its descriptor (JSON Schemas of the input and the output, required "
                   "scopes, side effect, flags), including commands registered by other packages.";
        case NativeRoute::commandGet:
            return "The descriptor, the equivalent LLM tool definition and the REST routes bound to the command.";
        case NativeRoute::commandRun:
            return "The body is the command input. Works for every registered command, including the ones without a "
                   "dedicated route. Any valid token may call the route; the executor checks the scopes the command "
                   "needs for this input and answers 403 `permission_denied` when the token lacks one.";
        case NativeRoute::jobList:
            return "Jobs started by the calling token, newest first. With `admin:manage` and `all=true`: every job.";
        case NativeRoute::jobGet:
            return "State, progress, and the command result or error once finished. A job is visible to the token that "
                   "started it and to `admin:manage`; for anyone else it does not exist (404).";
        case NativeRoute::jobCancel:
            return "Cancels the command behind the job. Returns the resulting state; a finished job is returned unchanged.";
        case NativeRoute::jobEvents:
            return "A `job` event with the job state now, then one per change, closing after the terminal state.";
        case NativeRoute::aiModels:
            return "Models of every usable provider, with their capabilities and published prices when known. In a "
                   "local-only routing mode only on-device models are listed and no provider is contacted.";
        case NativeRoute::aiChat:
            return "Answers as JSON, or as Server-Sent Events with `stream: true`. Ranges listed in `context` are read "
                   "with the token's own scopes (`workbook:read`) and added to the prompt; sending them to a cloud "
                   "provider needs a matching `disclosure` object and is refused in a local-only routing mode.";
        case NativeRoute::agentRunStart:
            return "Starts a run of the host's agent engine. The run acts with the scopes of the calling token.";
        case NativeRoute::agentRunGet: return "Visible to the token that started the run and to `admin:manage`.";
        case NativeRoute::agentRunCancel: return "Returns the resulting state.";
        case NativeRoute::agentRunEvents: return "Events as the agent engine emits them.";
        case NativeRoute::adminTokenList: return "Metadata only: neither the secret nor its hash is ever returned.";
        case NativeRoute::adminTokenCreate: return "The raw token is in the response, once. It cannot be recovered later.";
        case NativeRoute::adminTokenRotate:
            return "Same id, client name, scopes and expiry; the previous secret stops working at once. The new raw "
                   "token is returned once.";
        case NativeRoute::adminTokenRevoke: return "The token stops working at once and stays listed as revoked.";
        case NativeRoute::adminClients: return "Connections currently open on the server.";
        case NativeRoute::adminRequests:
            return "The in-memory ring of the audit log, oldest first: route templates, token ids, statuses and "
                   "timings. Never a path, a query, a body or a credential.";
    }
    return "";
}

}  // namespace

void RouteTable::native(NativeRoute route, HTTPMethod method, std::string path, std::string tag, RouteAccess access,
                        std::string summary) {
    // RouteSpec is filled by position, so the order of its members matters. `route` serves three
    // times: as the action, as the source of the operationID, and to pick the details.
    routes_.push_back(RouteSpec{std::move(method), std::move(path), route, std::move(access), std::move(tag),
                                std::string(toString(route)), std::move(summary), nativeDetails(route)});
}

// Checks one row against the command's descriptor and adds either a finished route to routes_ or a
// reason to skipped_. `bind` is taken by value because the workbook entry is added to it below.
void RouteTable::command(const DiduzCommands::DiduzCommandRegistry& registry, const CommandRow& row,
                         std::map<std::string, std::string> bind) {
    RouteSpec spec;
    // Method and path are set before the lookup because the skipped_ entries read both through
    // signature().
    spec.method = *row.method;
    spec.path = row.path;
    const auto cmd = registry.command(row.command);
    if (!cmd) {
        skipped_.push_back({spec.signature(), "the command " + std::string(row.command) + " is not registered"});
        return;
    }
    const auto& d = cmd->descriptor();
    // The assignment replaces an `id` already in `bind`, so under this prefix the path's {id} is
    // the workbook. "/v1/workbooks/open" has no such parameter and is left alone.
    if (spec.path.starts_with("/v1/workbooks/{id}")) bind["id"] = "workbook";
    CommandBinding binding;
    binding.command = row.command;
    // Finds an input member by name and returns a pointer into the descriptor, or nullptr if the
    // command has no such member.
    const auto property = [&](const std::string& name) -> const DiduzCommands::CommandSchema::Property* {
        for (const auto& p : d.inputSchema.properties) {
            if (p.name == name) return &p;
        }
        return nullptr;
    };
    for (const auto& name : spec.pathParameters()) {
        auto it = bind.find(name);
        // Three failures meet in an empty `kind`: the parameter has no entry in `bind`, the
        // command lacks the member, or the member is not scalar.
        const auto* p = it == bind.end() ? nullptr : property(it->second);
        const auto kind = p ? scalarKind(p->schema) : std::nullopt;
        if (!kind) {
            skipped_.push_back({spec.signature(), "the path parameter {" + name + "} has no scalar input member of " +
                                                      std::string(row.command) + " to fill"});
            // One unusable parameter drops the whole route. `spec` and `binding` are still local
            // here, so nothing half-built reaches routes_.
            return;
        }
        binding.path.push_back({name, it->second, *kind, p->schema.description});
    }
    // Decides where the remaining input comes from: the body for POST, PUT and PATCH, the query
    // for the GET and DELETE rows.
    binding.acceptsBody = spec.method == HTTPMethod::post || spec.method == HTTPMethod::put || spec.method == HTTPMethod::patch;
    if (!binding.acceptsBody) {
        const auto bound = binding.boundMembers();
        for (const auto& p : d.inputSchema.properties) {
            if (bound.contains(p.name)) continue;
            const auto kind = scalarKind(p.schema);
            // A member that does not fit into one text is left out of the query, but the route
            // itself stays and no entry goes to skipped_.
            if (!kind) continue;
            auto q = row.queryNames.find(p.name);
            const std::string queryName = q == row.queryNames.end() ? p.name : q->second;
            // Tests the public name after renaming, since that is the name which would collide.
            // For range.read, maxCells has already become `limit` here.
            if (controlParameters().contains(queryName)) continue;
            binding.query.push_back({queryName, p.name, *kind, p.schema.description});
        }
    }
    binding.created = row.created;
    spec.access = RouteAccess::authenticated(tokenScopes(d.requiredScopes));
    spec.tag = row.tag;
    // Replaces dots with underscores, so "range.insertRows" gives "range_insertRows".
    spec.operationID = row.operationID ? std::string(row.operationID) : [&] {
        std::string id = row.command;
        for (char& c : id) c = c == '.' ? '_' : c;
        return id;
    }();
    spec.summary = row.summary ? std::string(row.summary) : d.title;
    // The texts move down one level: the descriptor's title serves as the route's summary, and its
    // summary as the route's details.
    spec.details = d.summary;
    spec.action = std::move(binding);
    routes_.push_back(std::move(spec));
}

// Returns pointers into routes_, valid only while the table lives and that vector does not change.
// range.write gives its PUT route and then the batch route. An unknown command gives an empty
// result, and native routes are left out, including commandRun.
std::vector<const RouteSpec*> RouteTable::routesFor(std::string_view commandID) const {
    std::vector<const RouteSpec*> out;
    for (const auto& r : routes_) {
        if (const auto* b = r.binding(); b && b->command == commandID) out.push_back(&r);
    }
    return out;
}

}  // namespace DiduzAutomationServer
