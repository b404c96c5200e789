// `zelk-sheet app`: the command-line client of a running Zelk Vedur's automation API.

#include "AppConnection.hpp"
#include "AppPages.hpp"
#include "Commands.hpp"
#include "Interrupt.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <iterator>

#include "DiduzCore/Model/Address.hpp"

namespace CLI {
namespace {

using Json = nlohmann::json;

// The connection's options and flags together with a subcommand's own.
Arguments parse(std::span<const std::string> words, std::set<std::string> values, std::set<std::string> flags) {
    // Each call gives the same static set, which is why begin() and end() may come from two
    // separate calls. The parameters are copies, so the shared sets stay as they are.
    values.insert(AppConnection::connectionOptions().begin(), AppConnection::connectionOptions().end());
    flags.insert(AppConnection::connectionFlags().begin(), AppConnection::connectionFlags().end());
    // The usage texts name this option --sheet while the subcommands read its value as "diduz":
    // the pair joins the two names, so neither can change alone.
    return Arguments(words, values, flags, {{"sheet", "diduz"}});
}

// stdinTaken tells the constructor that a "-" argument will read standard input, so that
// --token-stdin can be refused instead of both reading the same stream.
AppConnection connect(const Arguments& arguments, bool stdinTaken = false) {
    return AppConnection(arguments, processEnvironment(), stdinTaken);
}

// The connection of a subcommand whose every request needs the token: a missing token is reported here,
// before the subcommand looks at its own options and input.
AppConnection connectWithToken(const Arguments& arguments, bool stdinTaken = false) {
    // The constructor accepts the lack of a token, as the liveness probe needs none. The separate
    // check throws no_token with exit status 77 before any request.
    auto connection = connect(arguments, stdinTaken);
    connection.requireToken();
    return connection;
}

// Turns null, an array or a scalar into {}, so that callers can look up members without testing
// the type first.
Json objectOf(const Json& value) { return value.is_object() ? value : Json::object(); }
Json resultOf(const AppConnection::Reply& reply) {
    return reply.json.contains("result") ? reply.json["result"] : Json();
}

// A missing member or one that is not an array gives an empty list, and elements that are not
// objects are dropped: {"items":[{"id":1},7,null]} gives one element.
std::vector<Json> objectsIn(const Json& holder, const char* member) {
    std::vector<Json> out;
    if (holder.is_object() && holder.contains(member) && holder[member].is_array())
        for (const auto& e : holder[member])
            if (e.is_object()) out.push_back(e);
    return out;
}

void printTable(const std::vector<std::vector<std::string>>& rows) { printOut(alignedTable(rows)); }

// ---- status ----

int appStatus(std::span<const std::string> words) {
    // Works in two steps: a probe that shows whether the app answers, then a request with the
    // token that shows whether the token is accepted. Without a token the first step alone is a
    // success, so the exit status is 0.
    const auto arguments = parse(words, {}, {});
    if (!arguments.positionals.empty()) throw CLIError{64, "Usage: zelk-sheet app status"};
    const auto connection = connect(arguments);
    // The liveness probe needs no token and is sent without it, even when one is known; a refusal of it
    // (429, or 503 when every connection slot is taken) ends the subcommand as "try again" (75).
    connection.send("GET", "/v1/health", {}, std::nullopt, {}, false);
    // Reached only when the probe was answered, since send() throws otherwise; "reachable" is
    // therefore always true in a printed record, and an unreachable app is reported through
    // AppFailure.
    Json record = {{"reachable", true}, {"port", connection.port}, {"authenticated", false}};
    if (!connection.token) {
        if (connection.json) printResult(record);
        else {
            printOut("The Zelk Vedur API answers on 127.0.0.1:" + std::to_string(connection.port) + ".");
            printOut("No token was given: nothing else can be asked (see \u201Czelk-sheet app --help\u201D).");
        }
        return 0;
    }
    const Json application = objectOf(resultOf(connection.send("GET", "/v1/application")));
    record["authenticated"] = true;
    record["application"] = application;
    if (connection.json) {
        printResult(record);
        return 0;
    }
    printOut(plainText(application, "name", "Zelk Vedur") + " " + plainText(application, "version") + " (" +
             plainText(application, "host", "app") + ") \u2014 API " + plainText(application, "apiVersion", "?") +
             " on 127.0.0.1:" + std::to_string(connection.port));
    printOut("Open workbooks: " + plainText(application, "openWorkbooks", "0"));
    printOut("Pending jobs: " + plainText(application, "pendingJobs", "0"));
    return 0;
}

// ---- workbooks ----

int appWorkbooks(std::span<const std::string> words) {
    const auto arguments = parse(words, {}, {});
    if (!arguments.positionals.empty()) throw CLIError{64, "Usage: zelk-sheet app workbooks"};
    // No early token check is needed here: there are no further options or input to read, and
    // exchange() itself reports a missing token.
    const auto connection = connect(arguments);
    const auto output = AppConnection::output(connection.send("GET", "/v1/workbooks"));
    const auto list = objectsIn(output, "workbooks");
    if (connection.json) {
        printResult(Json{{"workbooks", Json(list)}});
        return 0;
    }
    if (list.empty()) {
        printOut("No workbook is open.");
        return 0;
    }
    std::vector<std::vector<std::string>> rows = {{"ID", "NAME", "REVISION", "UNSAVED", "FILE"}};
    for (const auto& w : list) {
        // Only the JSON boolean true counts: a number 1 or the text "true" compares unequal and
        // shows as "no".
        const bool unsaved = w.contains("hasUnsavedChanges") && w["hasUnsavedChanges"] == true;
        const bool saved = w.contains("path") && w["path"].is_string();
        rows.push_back({plainText(w, "workbook"), plainText(w, "name"), plainText(w, "revision"), unsaved ? "yes" : "no",
                        saved ? w["path"].get<std::string>() : "-"});
    }
    printTable(rows);
    return 0;
}

// ---- read ----

constexpr int kMaxReadPages = 10'000;
// Asks for the pages of a read in order; `page` reads one answer and gives the cursor of the next page, or
// none after the last. False when the page cap stopped the read (said on standard error).
template <class Page>
bool eachPage(const AppConnection& connection, const std::string& path, const QueryItems& query, Page&& page) {
    std::optional<std::string> cursor;
    for (int pages = 0;;) {
        // A fresh copy per page keeps the cursors from piling up: the third request carries the
        // second page's cursor and not the first's.
        QueryItems q = query;
        if (cursor) q.emplace_back("cursor", *cursor);
        // One request per page, never asked again: a page the API turns away for now (429 or 503) ends
        // the read as "try again" (75), with nothing printed.
        cursor = page(connection.exchange("GET", path, q));
        // Tested before the cap, so a read that ends exactly on page 10,000 still counts as
        // complete; only a cursor left over after that page stops it.
        if (!cursor) return true;
        if (++pages == kMaxReadPages) {
            // A read that stops early must not look complete.
            printError("zelk-sheet app read: stopped after " + std::to_string(kMaxReadPages) +
                       " pages: the range is larger than one read can gather; read it in parts or raise --limit.");
            return false;
        }
    }
}

std::optional<std::string> stringIn(const Json& output, const char* member) {
    if (output.contains(member) && output[member].is_string()) return output[member].get<std::string>();
    return std::nullopt;
}

// The page's matrix as rows of cells (taken out of the page), or none when it is not a matrix.
std::optional<std::vector<std::vector<Json>>> matrixIn(Json& output, const char* member) {
    // All or nothing: one element that is not an array makes the whole member no matrix. Rows may
    // differ in length and there may be none, so [[1,2],[3]] and [] pass while [1,2] does not.
    if (!(output.contains(member) && output[member].is_array() &&
          std::all_of(output[member].begin(), output[member].end(), [](const Json& r) { return r.is_array(); })))
        return std::nullopt;
    std::vector<std::vector<Json>> rows;
    // Cells are moved rather than copied, which leaves the member in the page with hollow values;
    // callers must not read it again, though the page's other members are untouched.
    for (auto& r : output[member]) rows.emplace_back(std::make_move_iterator(r.begin()), std::make_move_iterator(r.end()));
    return rows;
}

// Both are required to go on: a cursor without hasMore is ignored, and hasMore without a cursor
// ends the read, since asking again without one would fetch the first page once more.
std::optional<std::string> nextCursor(bool hasMore, std::optional<std::string> cursor) {
    return hasMore ? std::move(cursor) : std::nullopt;
}

// Gathers the pages into one grid and prints a single document after the last. An API error or the
// page cap leaves before the print, so no partial document appears.
int readJSON(const AppConnection& connection, const std::string& id, const std::string& path, const QueryItems& query,
             const char* member) {
    PageGrid<Json> grid;
    // Stays null when the first page has none of the copied members. contains() is false on null,
    // so the lookups below then give null, or 0 for totalCells.
    Json first;
    bool firstPage = true;
    const bool complete = eachPage(connection, path, query, [&](AppConnection::Answer answer) {
        auto output = AppConnection::output(connection.envelope(std::move(answer)));
        if (firstPage) {
            for (const char* m : {"diduz", "diduzId", "fullRange", "totalCells"})
                if (output.contains(m)) first[m] = output[m];
            if (auto whole = stringIn(output, "fullRange")) grid.whole = DiduzCore::RangeRef::fromA1(*whole);
            firstPage = false;
        }
        if (auto matrix = matrixIn(output, member)) grid.add(stringIn(output, "range"), *matrix);
        return nextCursor(output.contains("hasMore") && output["hasMore"] == true, stringIn(output, "nextCursor"));
    });
    if (!complete) return 1;
    auto member_ = [&](const char* m) { return first.contains(m) ? first[m] : Json(); };
    printResult(Json{{"workbook", id},
                     {"diduz", member_("diduz")},
                     {"diduzId", member_("diduzId")},
                     {"range", member_("fullRange")},
                     {"totalCells", first.contains("totalCells") ? first["totalCells"] : Json(0)},
                     {member, Json(grid.rows)}});
    return 0;
}

// Decodes each page straight into the text to be printed, without building JSON cells. Whatever
// textPage() cannot take, and every error status, goes through the general route of envelope() and
// output() that readJSON() uses.
int readText(const AppConnection& connection, const std::string& path, const QueryItems& query, const char* member) {
    TextGrid grid;
    TextPage page;
    bool firstPage = true;
    const bool complete = eachPage(connection, path, query, [&](AppConnection::Answer answer) {
        const bool success = answer.status >= 200 && answer.status <= 299;
        // The cells are written straight after the text so far.
        bool matrix = false;
        // For a status outside 200 to 299 textPage() is not called, so nothing is lent; the branch
        // below then serves to let envelope() throw the API's error.
        const bool decoded = success && textPage(answer.body, member, page, grid.lend(), matrix);
        if (!decoded) {
            grid.takeBack(std::nullopt, false);
            auto output = AppConnection::output(connection.envelope(std::move(answer)));
            page = textPageOf(output, member);
        }
        if (firstPage) {
            if (page.fullRange) grid.whole = DiduzCore::RangeRef::fromA1(*page.fullRange);
            firstPage = false;
        }
        // Directly decoded cells are already in the grid's text and need only their range; cells
        // from the general way are still held by the page and must be added.
        if (decoded) grid.takeBack(page.range, matrix);
        else if (page.cells) grid.add(page.range, *page.cells);
        connection.recycle(std::move(answer.body));  // moved from, and empty, after the general way
        return nextCursor(page.hasMore, std::move(page.nextCursor));
    });
    if (!complete) return 1;
    printOut(grid.take());
    return 0;
}

int appRead(std::span<const std::string> words) {
    const auto arguments = parse(words, {"limit", "diduz"}, {"formulas"});
    if (arguments.positionals.size() != 2)
        throw CLIError{64, "Usage: zelk-sheet app read <workbook> <range> [--formulas] [--limit N] [--sheet S]"};
    const auto connection = connectWithToken(arguments);
    std::int64_t limit = 2000;
    if (auto text = arguments.value("limit")) {
        // from_chars takes no plus sign, so one is removed: "+50" gives 50. The whole text must be
        // used up: "5x" leaves the end short, an oversized number sets ec, and "-5" parses but is
        // below 1.
        std::string_view digits = *text;
        if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), limit);
        if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || limit < 1)
            throw CLIError{64, "--limit must be a positive number."};
    }
    const bool formulas = arguments.flag("formulas");
    const std::string id = connection.workbook(arguments.positionals[0]);
    // Encoding keeps each argument within its own path segment: "A1:B2" becomes A1%3AB2 and a
    // slash becomes %2F.
    const std::string path = "/v1/workbooks/" + percentEncoded(id) + "/ranges/" + percentEncoded(arguments.positionals[1]);
    QueryItems query = {{"limit", std::to_string(limit)}};
    // Formulas are asked for in place of values, and member below has to name the same matrix, as
    // the page readers look only for that one.
    if (formulas) {
        query.emplace_back("formulas", "true");
        query.emplace_back("values", "false");
    }
    if (auto sheet = arguments.value("diduz")) query.emplace_back("diduz", *sheet);
    const char* member = formulas ? "formulas" : "values";
    return connection.json ? readJSON(connection, id, path, query, member) : readText(connection, path, query, member);
}

// ---- write ----

Json typedValue(const std::string& text) {
    // Only numbers, booleans and null take their JSON type: 12 becomes a number and true a
    // boolean. 007 is not JSON and stays text; [1] and a quoted "12" are JSON of another kind, so
    // they are written exactly as typed, quotes included.
    const Json parsed = Json::parse(text, nullptr, false);
    if (!parsed.is_discarded() && (parsed.is_number() || parsed.is_boolean() || parsed.is_null())) return parsed;
    return text;
}

int appWrite(std::span<const std::string> words) {
    const auto arguments = parse(words, {"value", "formula", "values", "diduz", "expect-revision"}, {"preview"});
    if (arguments.positionals.size() != 2)
        throw CLIError{64, "Usage: zelk-sheet app write <workbook> <range> (--value V | --formula F | --values JSON|@file|-) "
                           "[--sheet S] [--preview] [--expect-revision N]"};
    const auto value = arguments.value("value"), formula = arguments.value("formula"), values = arguments.value("values");
    if (int(value.has_value()) + int(formula.has_value()) + int(values.has_value()) != 1)
        throw CLIError{64, "Give exactly one of --value, --formula and --values."};
    const auto connection = connectWithToken(arguments, values && *values == "-");
    Json body = Json::object();
    if (value) {
        body["values"] = Json::array({Json::array({typedValue(*value)})});
    } else if (formula) {
        // SUM(A1:A3) and =SUM(A1:A3) send the same formula. A single cell is still sent as a
        // matrix of one row and one column.
        body["values"] = Json::array({Json::array({Json{{"formula", formula->starts_with("=") ? *formula : "=" + *formula}}})});
    } else {
        const Json given = jsonArgument(*values, "values");
        // An object is taken as the whole request body. An array whose elements are all arrays is
        // the matrix; any other array is one row, so [1,2] becomes [[1,2]] and [] becomes [[]].
        if (given.is_object()) body = given;
        else if (given.is_array() && !given.empty() &&
                 std::all_of(given.begin(), given.end(), [](const Json& r) { return r.is_array(); }))
            body["values"] = given;
        else if (given.is_array()) body["values"] = Json::array({given});
        else
            throw CLIError{64, "--values expects a matrix ([[\u2026],[\u2026]]), one row ([\u2026]) or a range.write input object."};
    }
    // Set after the body is chosen, so --sheet replaces a "diduz" member that came with an input
    // object.
    if (auto sheet = arguments.value("diduz")) body["diduz"] = *sheet;
    const std::string id = connection.workbook(arguments.positionals[0]);
    QueryItems query = revisionOption(arguments);
    const bool preview = arguments.flag("preview");
    if (preview) query.emplace_back("preview", "true");
    // Only an input object can hold "changes". It goes by POST to the batch route, whose path does
    // not carry the range argument.
    const bool batch = body.contains("changes");
    const std::string path = "/v1/workbooks/" + percentEncoded(id) +
                             (batch ? std::string("/ranges/batch") : "/ranges/" + percentEncoded(arguments.positionals[1]));
    const Json result = objectOf(resultOf(connection.send(batch ? "POST" : "PUT", path, query, body)));
    if (connection.json) {
        printResult(result);
        return 0;
    }
    const Json output = result.contains("output") ? objectOf(result["output"]) : Json::object();
    const std::int64_t cells =
        output.contains("cells") && output["cells"].is_number_integer() ? output["cells"].get<std::int64_t>() : 0;
    // Gives lines such as "Wrote 6 cells to A1:B3 (revision 12)" or "Would write 1 cell to A1
    // (preview: nothing changed)". The range argument stands in when the output names no range.
    std::string line = std::string(preview ? "Would write " : "Wrote ") + std::to_string(cells) + " cell" +
                       (cells == 1 ? "" : "s") + " to " + plainText(output, "range", arguments.positionals[1]);
    line += preview ? std::string(" (preview: nothing changed)") : " (revision " + plainText(result, "revisionAfter", "?") + ")";
    printOut(line);
    if (auto summary = changeSummary(result)) printOut("Changes: " + *summary);
    return 0;
}

// ---- run ----

int appRun(std::span<const std::string> words) {
    const auto arguments = parse(words, {"input", "expect-revision"}, {"preview", "async"});
    if (arguments.positionals.size() != 1)
        throw CLIError{64, "Usage: zelk-sheet app run <commandId> [--input JSON|@file|-] [--preview] [--expect-revision N] [--async]"};
    const auto inputText = arguments.value("input");
    const auto connection = connectWithToken(arguments, inputText && *inputText == "-");
    // A body is sent even without --input, as an empty object. Reading the input comes after the
    // token check, so a missing token is reported without waiting on standard input.
    const Json input = inputText ? jsonArgument(*inputText, "input") : Json::object();
    if (!input.is_object()) throw CLIError{64, "--input must be a JSON object."};
    QueryItems query = revisionOption(arguments);
    const bool preview = arguments.flag("preview"), async = arguments.flag("async");
    if (preview) query.emplace_back("preview", "true");
    if (async) query.emplace_back("async", "true");
    const std::string& command = arguments.positionals[0];
    const auto reply = connection.send("POST", "/v1/commands/" + percentEncoded(command), query, input);
    const Json result = resultOf(reply);
    if (connection.json) {
        printResult(result);
        return 0;
    }
    const Json object = objectOf(result);
    if (async) {
        printOut("Job " + plainText(object, "id", "?") + " " + plainText(object, "state", "queued") + " (" +
                 plainText(object, "kind", command) + "). Follow it with \u201Czelk-sheet app jobs " +
                 plainText(object, "id", "<id>") + "\u201D.");
        return 0;
    }
    // Only the output goes to standard output; warnings and the change line go to standard error,
    // so the output can be piped on as JSON.
    printOut(jsonString(object.contains("output") ? object["output"] : Json()));
    // A single warning that is not text suppresses the list, because get<std::string>() would
    // throw on it.
    if (object.contains("warnings") && object["warnings"].is_array() &&
        std::all_of(object["warnings"].begin(), object["warnings"].end(), [](const Json& w) { return w.is_string(); }))
        for (const auto& w : object["warnings"]) printError("warning: " + w.get<std::string>());
    const auto summary = changeSummary(object);
    if (!summary) return 0;
    if (preview) printError("Preview \u2014 would change: " + *summary + ". Nothing was changed.");
    else
        printError("Changed: " + *summary + " (revision " + plainText(object, "revisionBefore", "?") + " \u2192 " +
                   plainText(object, "revisionAfter", "?") + ").");
    return 0;
}

// ---- jobs ----

constexpr std::size_t kMaxListedJobs = 5000;
const std::vector<std::string> kJobHeader = {"ID", "COMMAND", "STATE", "PROGRESS", "MESSAGE"};

std::vector<std::string> jobLine(const Json& job) {
    std::string progress;
    if (job.contains("progress") && job["progress"].is_number()) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%.0f%%", job["progress"].get<double>() * 100);
        progress = buffer;
    }
    const bool message = job.contains("message") && job["message"].is_string();
    return {plainText(job, "id"), plainText(job, "kind"), plainText(job, "state"), progress,
            message ? job["message"].get<std::string>() : ""};
}

int appJobs(std::span<const std::string> words) {
    const auto arguments = parse(words, {"state"}, {"cancel"});
    if (arguments.positionals.size() > 1)
        throw CLIError{64, "Usage: zelk-sheet app jobs [id] [--cancel] [--state queued|running|succeeded|failed|cancelled]"};
    const auto connection = connectWithToken(arguments);
    if (!arguments.positionals.empty()) {
        const std::string path = "/v1/jobs/" + percentEncoded(arguments.positionals[0]);
        const auto reply = arguments.flag("cancel") ? connection.send("POST", path + "/cancel", {}, Json::object())
                                                    : connection.send("GET", path);
        const Json result = resultOf(reply);
        if (connection.json) {
            printResult(result);
            return 0;
        }
        const Json job = objectOf(result);
        printTable({kJobHeader, jobLine(job)});
        if (job.contains("error") && job["error"].is_object())
            printOut("Error: " + plainText(job["error"], "message") + " [" + plainText(job["error"], "code") + "]");
        if (job.contains("result") && job["result"].is_object())
            printOut(jsonString(job["result"].contains("output") ? job["result"]["output"] : Json()));
        return 0;
    }
    if (arguments.flag("cancel")) throw CLIError{64, "--cancel needs a job identifier."};
    std::vector<Json> jobs;
    std::optional<std::string> cursor;
    for (;;) {
        QueryItems query = {{"limit", "200"}};
        if (auto state = arguments.value("state")) query.emplace_back("state", *state);
        if (cursor) query.emplace_back("cursor", *cursor);
        const Json page = objectOf(resultOf(connection.send("GET", "/v1/jobs", query)));
        // objectsIn() returns its own copies, so moving them out leaves the page intact for the
        // cursor lookup below.
        for (auto& j : objectsIn(page, "items")) jobs.push_back(std::move(j));
        if (!(page.contains("nextCursor") && page["nextCursor"].is_string())) break;
        // Checked only when more follow, so a list that ends at the cap is printed whole. With
        // full pages of 200 the stop comes after 25 requests (25 × 200 = 5000), and nothing
        // gathered is printed.
        if (jobs.size() >= kMaxListedJobs) {
            printError("zelk-sheet app jobs: stopped after " + std::to_string(jobs.size()) +
                       " jobs: more follow; give --state to list fewer.");
            return 1;
        }
        cursor = page["nextCursor"].get<std::string>();
    }
    if (connection.json) printResult(Json{{"jobs", Json(jobs)}});
    else if (jobs.empty()) printOut("No job.");
    else {
        std::vector<std::vector<std::string>> rows = {kJobHeader};
        for (const auto& j : jobs) rows.push_back(jobLine(j));
        printTable(rows);
    }
    return 0;
}

// ---- commands ----

int appCommands(std::span<const std::string> words) {
    const auto arguments = parse(words, {}, {});
    if (arguments.positionals.size() > 1) throw CLIError{64, "Usage: zelk-sheet app commands [id]"};
    const auto connection = connect(arguments);
    auto scopes = [](const Json& d, const char* separator) {
        std::string out;
        if (d.contains("requiredScopes") && d["requiredScopes"].is_array() &&
            std::all_of(d["requiredScopes"].begin(), d["requiredScopes"].end(), [](const Json& s) { return s.is_string(); }))
            for (const auto& s : d["requiredScopes"]) out += (out.empty() ? "" : separator) + s.get<std::string>();
        return out;
    };
    auto isTrue = [](const Json& d, const char* m) { return d.contains(m) && d[m] == true; };
    if (!arguments.positionals.empty()) {
        const std::string& id = arguments.positionals[0];
        const Json result = resultOf(connection.send("GET", "/v1/commands/" + percentEncoded(id)));
        if (connection.json) {
            printResult(result);
            return 0;
        }
        const Json object = objectOf(result);
        // An answer without a command description becomes {}, for which the flags below read "no"
        // and the identifier falls back to the one asked for.
        const Json d = object.contains("command") ? objectOf(object["command"]) : Json::object();
        auto flag = [&](const char* m) { return std::string(isTrue(d, m) ? "yes" : "no"); };
        std::string routes;
        for (const auto& r : objectsIn(object, "routes"))
            routes += (routes.empty() ? "" : ", ") + plainText(r, "method") + " " + plainText(r, "path");
        printOut(plainText(d, "id", id) + " \u2014 " + plainText(d, "title"));
        printOut(plainText(d, "summary"));
        printOut("Scopes: " + scopes(d, ", "));
        printOut("Side effect: " + plainText(d, "sideEffect") + "  preview: " + flag("supportsPreview") +
                 "  undo: " + flag("supportsUndo") + "  cancellable: " + flag("isCancellable"));
        printOut("Routes: " + routes);
        printOut("Input schema:\n" + jsonString(d.contains("inputSchema") ? d["inputSchema"] : Json()));
        return 0;
    }
    const auto list = objectsIn(objectOf(resultOf(connection.send("GET", "/v1/commands"))), "commands");
    if (connection.json) {
        printResult(Json{{"commands", Json(list)}, {"count", list.size()}});
        return 0;
    }
    auto yes = [&](const Json& d, const char* m) { return std::string(isTrue(d, m) ? "yes" : "-"); };
    std::vector<std::vector<std::string>> rows = {{"COMMAND", "SCOPES", "EFFECT", "PREVIEW", "UNDO", "TITLE"}};
    for (const auto& d : list)
        rows.push_back({plainText(d, "id"), scopes(d, ","), plainText(d, "sideEffect"), yes(d, "supportsPreview"),
                        yes(d, "supportsUndo"), plainText(d, "title")});
    printTable(rows);
    printError(std::to_string(list.size()) + " command" + (list.size() == 1 ? "" : "s"));
    return 0;
}

// Ties a subcommand's word to its function, which receives only the words after it and returns the
// exit status.
struct Subcommand {
    std::string_view word;
    int (*run)(std::span<const std::string>);
};

// A new subcommand needs its entry here and its name in both message texts of appCommand(), which
// list the words by hand.
constexpr std::array kSubcommands = {
    Subcommand{"status", appStatus}, Subcommand{"workbooks", appWorkbooks}, Subcommand{"read", appRead},
    Subcommand{"write", appWrite},   Subcommand{"run", appRun},             Subcommand{"jobs", appJobs},
    Subcommand{"commands", appCommands},
};

}  // namespace

// Finds the subcommand, runs it and turns an AppFailure into a message and an exit status.
// CLIError is not caught here: wrong usage goes on to the caller, with --json too.
int appCommand(std::span<const std::string> words) {
    constexpr std::string_view usage = "Usage: zelk-sheet app <status|workbooks|read|write|run|jobs|commands> [options]";
    // Options must follow the subcommand: "app --json status" gets the usage text.
    if (words.empty() || words.front().starts_with("--")) throw CLIError{64, std::string(usage)};
    const auto rest = words.subspan(1);
    // Looked up in the raw words because the parsed arguments belong to the subcommand and are
    // gone once its failure is caught.
    const bool json = std::find(rest.begin(), rest.end(), "--json") != rest.end();
    const auto* sub = std::find_if(kSubcommands.begin(), kSubcommands.end(),
                                   [&](const Subcommand& s) { return s.word == words.front(); });
    if (sub == kSubcommands.end())
        throw CLIError{64, "Unknown subcommand \u201Capp " + words.front() +
                               "\u201D (status, workbooks, read, write, run, jobs, commands)."};
    InterruptRequest interrupt;  // Ctrl-C ends the exchange as "cancelled"
    try {
        return sub->run(rest);
    } catch (const AppFailure& f) {
        // The failure document goes to standard output, where the result would have been. Its
        // "status" is there only when an HTTP answer caused the failure; a missing token has none.
        if (json) {
            Json error = {{"code", f.code}, {"message", f.message}};
            if (f.details) error["details"] = *f.details;
            Json document = {{"ok", false}, {"error", error}};
            if (f.status) document["status"] = *f.status;
            printOut(jsonString(document));
        } else {
            printError("zelk-sheet app " + words.front() + ": " + f.message + " [" + f.code + "]");
        }
        return f.exit;
    }
}

}  // namespace CLI
