// python.execute and python.validate: a script runs on a private copy of the workbook (the snapshot), in
// restricted mode unless the host grants otherwise, and what it wrote is applied afterwards in one undoable
// step, only when the run succeeded and the caller allowed workbook writes. python.validate parses and
// inspects a script in the sandbox without running it.

#include <algorithm>
#include <cmath>
#include <semaphore>
#include <stop_token>

#include "DiduzAutomation/Engine/PythonSnapshot.hpp"
#include "DiduzAutomation/Store/PythonScripts.hpp"
#include "DiduzCommands/Commands/Detail/Descriptors.hpp"
#include "DiduzCommands/Core/CommandExecutor.hpp"
#include "DiduzCommands/Support/Fields.hpp"
#include "DiduzCommandsPlus/PythonCommands.hpp"
#include "DiduzCore/Formula/Printer.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzPython/PythonRunner.hpp"
#include "DiduzPython/PythonTrust.hpp"
#include "DiduzPython/SupportScripts.hpp"
#include "Platform/AtomicFile.hpp"
#include "Platform/Base64.hpp"
#include "Platform/FileSystemError.hpp"
#include "Platform/Folders.hpp"

namespace DiduzCommandsPlus::PythonCommands {

using namespace DiduzCommands;
using P = CommandSchema::Property;
using Code = DiduzCommandError::Code;

namespace {

// Either member may be given as null, which counts as absent: {"code": null, "script": "Report"} names the
// stored script.
std::vector<P> codeProperties() {
    // Both are optional in the schema, which does not express that one of them is needed;
    // checkSource adds that rule. python.execute and python.validate share this list so that they
    // accept the same sources.
    return {P::optional("code", CommandSchema::string("Python source to run. Give either \u201Ccode\u201D or \u201Cscript\u201D.", 1, 1'000'000).orNull()),
            P::optional("script", CommandSchema::string("Name (or identifier) of a script stored in the workbook by Python Studio.", 1, 200).orNull())};
}

void checkSource(const JSONValue& input) {
    // Testing for a string value makes null and absent equal. Both given yields true and true,
    // neither yields false and false, and either pair is refused by the comparison below.
    bool code = input["code"].stringValue() != nullptr, script = input["script"].stringValue() != nullptr;
    if (code == script) throw DiduzCommandError::invalidInput("$: give exactly one of \u201Ccode\u201D and \u201Cscript\u201D", "$");
}

// The text to run, the name shown for it, and whether it came from the workbook's stored scripts
// or from the request itself.
struct Source {
    std::string code;
    std::string name;
    bool stored = false;
};

Source source(const JSONValue& input, const DiduzCommandContext& context) {
    if (const std::string* code = input["code"].stringValue()) {
        // The name is read for inline code alone; a stored script is shown under its stored name.
        const std::string* name = input["name"].stringValue();
        return {*code, name ? *name : "script.py", false};
    }
    // Dereferenced without a test: checkSource must have accepted the input first, so that when
    // code is absent script is a string.
    const std::string wanted = *input["script"].stringValue();
    return context.read([&](WorkbookScope& scope) {
        auto found = DiduzAutomation::PythonScripts::find(scope.workbook, wanted);
        if (!found) {
            // The error lists the names of the stored scripts, so a caller who mistyped one can
            // choose again without another request.
            JSONValue::Array names;
            for (auto& s : DiduzAutomation::PythonScripts::load(scope.workbook)) names.emplace_back(s.name);
            throw DiduzCommandError(Code::notFound, "The workbook has no Python script named \u201C" + wanted + "\u201D.",
                                    JSONValue::object({{"scripts", JSONValue(std::move(names))}}));
        }
        return Source{found->code, found->name, true};
    });
}

// The display name of the command's workbook, as its audit line names it; empty when there is none.
std::string workbookDisplayName(const DiduzCommandContext& context) {
    // The name is a label for the run, so a missing directory or a workbook that no longer
    // resolves gives an empty text instead of failing the command.
    if (!context.directory) return {};
    try {
        return context.directory->resolve(context.workbookID)->info().displayName;
    } catch (const std::exception&) {
        return {};
    }
}

// The interpreter a run starts, found now (never a discovery made earlier); a choice of the user's that is
// not safe to run is said, as the reason nothing runs or beside the run of the next interpreter.
DiduzPython::PythonInterpreter interpreterFor(const PlusState& state, const DiduzCommandContext& context) {
    auto interpreters = state.interpreters();
    const auto refused = state.refusedChoice();
    // Both answers are gathered before this test so that the error can carry the refusal too.
    // Otherwise a user whose only interpreter was refused would read that none exists.
    if (interpreters.empty())
        throw DiduzCommandError(Code::unsupported, "No Python 3.9 or later interpreter was found on this computer." +
                                                       (refused ? " " + *refused : std::string()));
    if (refused) context.warn(*refused);
    return interpreters.front();
}

// A run the command engine started: its slot among the host's concurrent runs is held until it ends.
class RunSlot {
  public:
    RunSlot(const PlusState& state) : state_(state) {
        std::lock_guard lock(state_.runLock);
        const std::int64_t limit = state_.host.python.maxConcurrentRuns, running = state_.runningScripts;
        // With a limit of 4 and 4 running this throws; with a limit of 0 one script may run and
        // the second is refused. The throw comes before the count is raised, and a constructor
        // that throws gets no destructor call, so the count stays balanced.
        if (running >= std::max<std::int64_t>(limit, 1))  // a limit below 1 still lets one script run
            throw DiduzCommandError::limitExceeded(
                std::to_string(running) + " Python scripts are already running; retry when one has finished.", limit,
                running);
        ++state_.runningScripts;
    }
    // Runs on every way out of the scope, exceptions included, so a launch that fails gives its
    // slot back.
    ~RunSlot() {
        std::lock_guard lock(state_.runLock);
        --state_.runningScripts;
    }

  private:
    const PlusState& state_;
};

// Runs the code; a cancel of the command stops the script, also one that came before the run started.
DiduzPython::PythonRunResult launch(const DiduzPython::PythonInterpreter& interpreter, const std::string& code,
                                    const DiduzPython::PythonRunOptions& options, DiduzPython::PythonHost* host,
                                    const DiduzCommandContext& context) {
    // Shared with the cancel callback, which may outlive this call: a cancel that arrives after
    // the run has ended still finds a valid stop source.
    auto stop = std::make_shared<std::stop_source>();
    context.cancellation->onCancel([stop] { stop->request_stop(); });
    DiduzPython::PythonRunner runner(interpreter);
    try {
        return runner.run(code, options, stop->get_token(), host);
    } catch (const DiduzPython::PythonRunError& e) {
        // A PythonRunError becomes unsupported. A script that fails does not come this way: its
        // outcome is in the returned result, which callers test with succeeded().
        throw DiduzCommandError(Code::unsupported, e.what());
    }
}

// The order decides when several signs are set. A script stopped at its time limit may also have a
// non-zero exit status, and it must read as timeout, not exit. The limits therefore come before
// the Python error, and the bare exit status comes last. Each text returned here must also be in
// the stopReason enumeration of executeDescriptor.
std::string stopReason(const DiduzPython::PythonRunResult& r) {
    if (r.cancelled) return "cancelled";
    if (r.timedOut) return "timeout";
    if (r.memoryLimitExceeded) return "memory_limit";
    if (r.cpuLimitExceeded) return "cpu_limit";
    if (r.bridgeLimitExceeded) return "channel_limit";
    if (r.processLimitExceeded) return "process_limit";
    if (r.error) return "error";
    if (r.exitStatus != 0) return "exit";
    return "completed";
}

// The longest prefix of whole characters within the byte budget: a cut never splits a character.
std::string wholeCharacters(const std::string& text, std::size_t bytes) {
    if (text.size() <= bytes) return text;
    // The text is longer than the budget here, so text[end] is a valid byte. UTF-8 continuation
    // bytes have the form 10xxxxxx, and the cut moves back while it would fall on one. For the
    // bytes 6E C3 A9 with a budget of 2, the cut at A9 moves to C3 and the result is the single
    // byte 6E.
    std::size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

// Message and traceback come from the script and can be of any length, so they are cut to 4,000
// and 16,000 bytes. A missing line is given as null.
JSONValue errorJSON(const std::optional<DiduzPython::PythonErrorInfo>& e) {
    if (!e) return JSONValue();
    return JSONValue::object({{"type", JSONValue(e->type)},
                              {"message", JSONValue(wholeCharacters(e->message, 4'000))},
                              {"line", e->line ? JSONValue(static_cast<double>(*e->line)) : JSONValue()},
                              {"traceback", JSONValue(wholeCharacters(e->traceback, 16'000))}});
}

// Seconds to the millisecond, halves away from zero; null when the duration is no number.
JSONValue milliseconds(double seconds) {
    // 2.0625 s becomes 2062.5, rounds to 2063 and is returned as 2.063. Finiteness is tested after
    // the multiplication, so infinity, like NaN, gives null, as JSON has no number for either.
    const double ms = std::round(seconds * 1000.0);
    return std::isfinite(ms) ? JSONValue(ms / 1000.0) : JSONValue();
}

// A reply shows the first tables, columns, rows and cells of the previews a script made; a preview cut in
// its rows says it is truncated.
constexpr std::size_t maxReplyTables = 20;
// Columns and cells are bounded separately because the header and the rows are separate lists;
// nothing here requires a row to be as long as the header.
constexpr std::size_t maxReplyColumns = 200;
constexpr std::size_t maxReplyRows = 50;
constexpr std::size_t maxReplyCells = 200;

// Tables past the twentieth are left out without an entry. rowCount and columnCount are passed on
// from the preview, so they do not shrink with the cut: a preview holding 80 rows is answered with
// 50 rows, truncated true and its own rowCount.
JSONValue tablesJSON(const std::vector<DiduzPython::PythonTablePreview>& tables) {
    JSONValue::Array out;
    for (std::size_t i = 0; i < tables.size() && i < maxReplyTables; ++i) {
        const auto& t = tables[i];
        JSONValue::Array columns, rows;
        for (std::size_t c = 0; c < t.columns.size() && c < maxReplyColumns; ++c)
            columns.push_back(JSONValue::object(
                {{"name", JSONValue(t.columns[c].name)}, {"dtype", JSONValue(t.columns[c].dtype)}}));
        for (std::size_t r = 0; r < t.rows.size() && r < maxReplyRows; ++r) {
            JSONValue::Array row;
            for (std::size_t c = 0; c < t.rows[r].size() && c < maxReplyCells; ++c)
                row.emplace_back(t.rows[r][c]);
            rows.emplace_back(std::move(row));
        }
        out.push_back(
            JSONValue::object({{"name", JSONValue(t.name)},
                               {"kind", JSONValue(t.kind)},
                               {"rowCount", JSONValue(static_cast<double>(t.rowCount))},
                               {"columnCount", JSONValue(static_cast<double>(t.columnCount))},
                               {"columns", JSONValue(std::move(columns))},
                               {"rows", JSONValue(std::move(rows))},
                               {"truncated", JSONValue(t.truncated || t.rows.size() > maxReplyRows)}}));
    }
    return JSONValue(std::move(out));
}

// Covers what the run itself tells. The members that depend on the workbook and the file system,
// namely cellsWritten, cellCount, applied and figures, are added by executeBody, and the output
// schema requires them.
JSONValue resultJSON(const DiduzPython::PythonRunResult& r, const DiduzPython::PythonInterpreter& interpreter) {
    return JSONValue::object({{"executed", JSONValue(true)},
                              {"succeeded", JSONValue(r.succeeded())},
                              {"stopReason", JSONValue(stopReason(r))},
                              {"codeHash", JSONValue(r.codeHash)},
                              {"mode", JSONValue(r.restricted ? "restricted" : "unrestricted")},
                              {"stdout", JSONValue(r.stdoutText)},
                              {"stderr", JSONValue(r.stderrText)},
                              {"outputTruncated", JSONValue(r.outputTruncated)},
                              {"durationSeconds", milliseconds(r.duration)},
                              {"exitStatus", JSONValue(static_cast<double>(r.exitStatus))},
                              {"error", errorJSON(r.error)},
                              {"tables", tablesJSON(r.tables)},
                              {"interpreter", interpreterJSON(interpreter)}});
}

// The reply for a preview that may not run. It is returned early, before executeBody adds its
// members, so it has to carry the empty cellsWritten, figures and the rest itself to satisfy the
// output schema. The exit status is null because no process existed.
JSONValue notExecuted(const std::string& hash, bool restricted) {
    return JSONValue::object({{"executed", JSONValue(false)},
                              {"succeeded", JSONValue(false)},
                              {"stopReason", JSONValue("approval_required")},
                              {"codeHash", JSONValue(hash)},
                              {"mode", JSONValue(restricted ? "restricted" : "unrestricted")},
                              {"stdout", JSONValue("")},
                              {"stderr", JSONValue("")},
                              {"outputTruncated", JSONValue(false)},
                              {"durationSeconds", JSONValue(0.0)},
                              {"exitStatus", JSONValue()},
                              {"error", JSONValue()},
                              {"cellsWritten", JSONValue::array()},
                              {"cellCount", JSONValue(0.0)},
                              {"applied", JSONValue(false)},
                              {"figures", JSONValue::array()},
                              {"tables", JSONValue::array()}});
}

// Figures as base64 (bounded), or saved as files in the caller's folder, each file checked against the
// caller's file policy and put in place atomically (a link at the name is replaced, never written through).
// A preview writes nothing and says so. Files are written before any change reaches the workbook, so a
// refused file leaves it unchanged.
JSONValue figuresJSON(const DiduzPython::PythonRunResult& r, bool inline_,
                      const std::optional<std::filesystem::path>& folder,
                      const DiduzCommandsPlus::PythonCommandOptions& options,
                      const DiduzCommandContext& context) {
    // Negative settings are raised to 0 before the cast. Cast directly, -1 would become the
    // largest std::size_t and lift the bound altogether.
    const auto maxInlineFigures =
        static_cast<std::size_t>(std::max<std::int64_t>(options.maxInlineFigures, 0));
    const auto maxInlineFigureBytes =
        static_cast<std::size_t>(std::max<std::int64_t>(options.maxInlineFigureBytes, 0));
    JSONValue::Array out;
    for (std::size_t i = 0; i < r.figureBytes.size(); ++i) {
        const auto& bytes = r.figureBytes[i];
        // Each figure needs its title at the same index: figureTitles must be at least as long as
        // figureBytes.
        auto entry = JSONValue::object({{"index", JSONValue(static_cast<double>(i))},
                                        {"title", JSONValue(r.figureTitles[i])},
                                        {"bytes", JSONValue(static_cast<double>(bytes.size()))},
                                        {"format", JSONValue("png")}});
        auto& members = *entry.mutableObject();
        // A folder is tested first, so it wins over the inline setting: with a figureDirectory the
        // files are written even when figures is none.
        if (folder) {
            if (context.mode == ExecutionMode::preview) {
                members["omitted"] = JSONValue(true);
                members["reason"] = JSONValue("A preview writes no file.");
            } else {
                std::string number = std::to_string(i + 1);
                // The first figure becomes 001 and the twelfth 012, so names sort in order; from
                // 1000 on the number stands as it is. The size test also keeps the unsigned
                // subtraction from wrapping. The start of the code hash in the name lets a rerun
                // of the same text replace its own files while another script gets different
                // names.
                if (number.size() < 3) number.insert(0, 3 - number.size(), '0');
                const auto name = "figure-" + number + "-" + r.codeHash.substr(0, 8) + ".png";
                // The path authorize returns, not the one put together here, is used for the
                // folder, the write and the reply, so what was checked is what is written.
                const auto file = context.authorize((*folder / name).string(), FileAccessPolicy::Access::write);
                // Creating the folder and writing the file fail with different exception types;
                // both are turned into ioError with the path, so the caller sees one kind of
                // error.
                try {
                    std::filesystem::create_directories(file.parent_path());
                    Platform::writeFileAtomically(file, std::string_view(bytes));
                } catch (const Platform::FileSystemError& e) {
                    throw DiduzCommandError(Code::ioError, "Cannot write " + file.string() + ": " + e.reason());
                } catch (const std::filesystem::filesystem_error& e) {
                    throw DiduzCommandError(Code::ioError, "Cannot write " + file.string() + ": " + e.code().message());
                }
                members["path"] = JSONValue(file.string());
            }
        } else if (!inline_) {
            // With figures set to none there is no entry at all. The omitted entries are for
            // figures the caller asked for and did not get.
            continue;
        } else if (i >= maxInlineFigures) {
            members["omitted"] = JSONValue(true);
            members["reason"] = JSONValue("Only the first " + std::to_string(maxInlineFigures) +
                                          " figures are returned inline; give figureDirectory to get files.");
        } else if (bytes.size() > maxInlineFigureBytes) {
            // A figure of exactly the limit is still returned. The entry keeps its index, title
            // and size, so the caller learns what was left out and why.
            members["omitted"] = JSONValue(true);
            members["reason"] = JSONValue("Larger than " + std::to_string(maxInlineFigureBytes) + " bytes; give figureDirectory to get a file.");
        } else {
            // Reached for figures within both bounds. Base64 makes four characters of three bytes,
            // so the text in the reply is about a third larger than the limit, which counts raw
            // bytes.
            members["pngBase64"] = JSONValue(Platform::base64Encode(bytes));
        }
        out.push_back(std::move(entry));
    }
    return JSONValue(std::move(out));
}

// One written block as the reply shows it. The cells member is read again by executeBody to add up
// cellCount, so it must stay a number under that name.
JSONValue blockJSON(const DiduzAutomation::PythonWritePlan& p) {
    return JSONValue::object({{"diduz", JSONValue(p.sheetName)},
                              {"range", JSONValue(DiduzCore::FormulaPrinter::quoteSheet(p.sheetName) + "!" + p.range.a1())},
                              {"cells", JSONValue(static_cast<double>(p.cellCount()))},
                              {"formulas", JSONValue(p.formulas)}});
}

// What a run keeps of the workbook: the copy the script reads, the revision it was taken at, and
// the active sheet as both index and id. The index is valid in the copy; the id is for finding the
// sheet again in the live workbook, where the order of sheets may have changed in the meantime.
struct Snapshot {
    std::shared_ptr<const DiduzCore::Workbook> copy;
    std::int64_t revision = 0;
    std::int64_t sheet = 0;
    std::int64_t sheetID = 0;
};

// Checks, plans and applies the writes inside the command's write; every check precedes the first change.
JSONValue::Array applyWrites(WorkbookScope& scope, const Snapshot& snap, bool concurrent,
                             const std::vector<DiduzPython::PythonWrite>& writes) {
    // A script that read revision 12 has computed from old values if the workbook is now at 13, so
    // its writes are refused unless the caller accepted that. The check belongs inside the write,
    // since an edit can arrive at any time before it.
    if (scope.revision != snap.revision && !concurrent)
        throw DiduzCommandError(Code::revisionConflict,
                                "The workbook changed while the script ran (revision " + std::to_string(snap.revision) +
                                    " \u2192 " + std::to_string(scope.revision) +
                                    "): nothing was written. Run it again, or pass allowConcurrentEdits.",
                                JSONValue::object({{"expected", JSONValue(static_cast<double>(snap.revision))},
                                                   {"actual", JSONValue(static_cast<double>(scope.revision))}}));
    // Looked up by id, not by the snapshot's index. If a sheet was inserted before it during the
    // run, index 1 may now be 2, and writing by the old index would hit the wrong sheet.
    auto sheet = scope.workbook.sheetIndex(snap.sheetID);
    if (!sheet) throw DiduzCommandError(Code::conflict, "The sheet the script ran on no longer exists: nothing was written.");
    // Planning turns the script's writes into blocks against the live workbook without applying
    // them. A write that cannot be planned therefore fails the command before any cell has
    // changed.
    std::vector<DiduzAutomation::PythonWritePlan> plans;
    try {
        plans = DiduzAutomation::PythonWritePlan::plan(writes, scope.workbook, *sheet);
    } catch (const DiduzAutomation::PythonWritePlan::Problem& p) {
        throw DiduzCommandError(Code::validationFailed, p.what());
    }
    // The limit is on the sum over all blocks, so many small writes are bounded in the same way as
    // a single large one. A total equal to the limit passes.
    std::int64_t total = 0;
    for (auto& p : plans) total += p.cellCount();
    if (total > scope.limits.maxAnalysisCells)
        throw DiduzCommandError::limitExceeded("The script wrote " + std::to_string(total) + " cells; one run may write at most " +
                                                   std::to_string(scope.limits.maxAnalysisCells) + ". Nothing was written.",
                                               scope.limits.maxAnalysisCells, total);
    // A loop of its own, separate from the applying one: if the third block is locked, the first
    // two must not have been written already.
    for (auto& p : plans) {
        scope.requireEditable(p.sheet, p.range, DiduzCore::EditKind::content);
        // Permission to change formats is asked for where a block carries formats and its sheet is
        // protected; the content check above covers the rest.
        if (!p.formats.empty() && scope.workbook.sheets[static_cast<std::size_t>(p.sheet)]->meta().isProtected)
            scope.requireEditable(p.sheet, p.range, DiduzCore::EditKind::format);
    }
    JSONValue::Array blocks;
    // The scope checks for a cancel before each block, so a long list of writes can be stopped
    // between two blocks. Blocks are applied in the order of the plan, and the reply lists them in
    // that order.
    for (auto& p : plans) {
        scope.checkCancelled();
        p.apply(scope.engine);
        blocks.push_back(blockJSON(p));
    }
    return blocks;
}

CommandDescriptor executeDescriptor() {
    // The defaults declared below for timeoutSeconds, memoryLimitMB, maxOutputBytes, selection,
    // mode and figures are repeated in executeBody for requests where they are absent. A default
    // changed here must be changed there as well, or the schema would describe something other
    // than what runs.
    auto props = std::vector<P>{};
    auto code = codeProperties();
    props.insert(props.end(), code.begin(), code.end());
    props.insert(
        props.end(),
        {P::optional("name", CommandSchema::string(
                                 "Name shown in tracebacks and in the audit log, for inline code.", 1, 200)),
         P::optional("mode",
                     CommandSchema::enumeration({"restricted", "unrestricted"},
                                                "Unrestricted needs a grant of the host for the caller.")
                         .withDefault(JSONValue("restricted"))),
         P::optional(
             "allowWorkbookWrites",
             CommandSchema::boolean("Apply what the script writes through zelk. Needs workbook:write. When "
                                    "false the writes are reported and discarded.")
                 .withDefault(JSONValue(false))),
         P::optional("diduz", Fields::sheetSchema().described(
                                  "The script's active sheet (zelk.active_sheet(), writes without a sheet). "
                                  "Default: the workbook's active sheet.")),
         P::optional("selection",
                     CommandSchema::string("What zelk.selection() answers, in A1 notation.", 1, 64)
                         .withDefault(JSONValue("A1"))),
         P::optional("timeoutSeconds",
                     CommandSchema::integer(
                         "Wall-clock limit; the script and everything it started are stopped.", 1, 86'400)
                         .withDefault(JSONValue(60.0))),
         P::optional("memoryLimitMB",
                     CommandSchema::integer("Limit on the physical memory of the script's process tree.", 64,
                                            1'048'576)
                         .withDefault(JSONValue(2048.0))),
         P::optional(
             "maxOutputBytes",
             CommandSchema::integer("stdout + stderr kept; the rest is dropped and outputTruncated is set.",
                                    1024, 4'194'304)
                 .withDefault(JSONValue(262'144.0))),
         P::optional("figures", CommandSchema::enumeration(
                                    {"inline", "none"},
                                    "inline: matplotlib figures as base64 PNG (bounded in number and size).")
                                    .withDefault(JSONValue("inline"))),
         P::optional(
             "figureDirectory",
             CommandSchema::string("Absolute path of a folder the caller may write: figures are saved there "
                                   "as PNG files and returned as paths instead of base64.",
                                   1)),
         P::optional("allowConcurrentEdits",
                     CommandSchema::boolean(
                         "Apply the writes even when the workbook changed while the script ran (as the app "
                         "does). Default: fail with revision_conflict and write nothing.")
                         .withDefault(JSONValue(false)))});
    // The stopReason values are the texts stopReason() can return plus approval_required from
    // notExecuted. A new outcome has to be added in both places. exitStatus, error and
    // durationSeconds may be null, as a script that was not run has no status and a duration that
    // is not finite has no number.
    CommandSchema output = CommandSchema::object(
        {P::required("executed", CommandSchema::boolean("False only for the preview of a script that still needs an approval.")),
         P::required("succeeded", CommandSchema::boolean()),
         P::required("stopReason", CommandSchema::enumeration({"completed", "error", "exit", "timeout", "cancelled", "memory_limit", "cpu_limit",
                                                               "channel_limit", "process_limit", "approval_required"})),
         P::required("codeHash", CommandSchema::string()), P::required("mode", CommandSchema::string()),
         P::required("stdout", CommandSchema::string()), P::required("stderr", CommandSchema::string()),
         P::required("outputTruncated", CommandSchema::boolean()), P::required("durationSeconds", CommandSchema::number().orNull()),
         P::required("exitStatus", CommandSchema::integer().orNull()),
         P::required("error", CommandSchema::openObject("type, message, line, traceback (bounded).").orNull()),
         P::required("cellsWritten", CommandSchema::array(CommandSchema::openObject(), "One entry per block the script wrote: sheet, range, cells, formulas.")),
         P::required("cellCount", CommandSchema::integer("Cells in those blocks.")),
         P::required("applied", CommandSchema::boolean("True when the writes were committed to the workbook (never in preview mode).")),
         P::required("figures", CommandSchema::array(CommandSchema::openObject(), "index, title, bytes, and pngBase64 or path (or omitted: true with the reason).")),
         P::required("tables", CommandSchema::array(CommandSchema::openObject(), "Previews sent with zelk.show(): name, kind, rowCount, columnCount, columns, rows (first rows as text), truncated.")),
         P::optional("interpreter", CommandSchema::openObject().orNull()), P::optional("approvalRequired", CommandSchema::boolean()),
         P::optional("reusedPreview", CommandSchema::boolean("The commit applied the buffered result of the preview of the same request instead of running the script again."))},
        {}, true);
    CommandDescriptor d = Detail::describeCommand(
        "python.execute", "Run a Python script",
        "Runs Python against the workbook in Zelk Vedur's restricted runtime (sandboxed subprocess: no network, no access to the user's files, "
        "bounded time, memory, output and processes). The script reads the workbook through the zelk module from a snapshot taken when the "
        "run starts; what it writes through zelk is buffered and \u2014 only when the run succeeds and allowWorkbookWrites is true \u2014 applied "
        "as ONE undoable step (\u201CRun Python Script\u201D). In preview mode the script runs and the change set it would produce is returned; "
        "nothing is committed. Consent: the exact text (SHA-256) must already be trusted (\u201CAlways trust this script\u201D in Python Studio), "
        "or the host's permission policy must require an approval for this command and its approval hook must accept this request; otherwise "
        "the command answers approval_denied (a preview of an untrusted script is not executed: it reports approvalRequired). Mode "
        "\u201Cunrestricted\u201D (no sandbox) is refused unless the host grants it to the caller. A script that fails, times out or is stopped is "
        "reported in the output (succeeded: false) and writes nothing.",
        Fields::input(std::move(props)), std::move(output), {CommandScope::pythonExecute}, CommandSideEffect::executesCode,
        Detail::Capabilities{true, true, true, true, false});
    d.version = 1;
    return d;
}

// Built anew for each question, and nothing is held between calls here. The approval callback and
// the body therefore ask separately, and the body must be ready for an answer that has changed
// since.
DiduzPython::PythonTrust trustStore(const PlusState& state) {
    const auto& folder = state.host.python.supportFolder;
    return folder ? DiduzPython::PythonTrust(*folder) : DiduzPython::PythonTrust();
}

// Report becomes Report.py, while script.py stays as it is. The comparison is case-sensitive, so a
// name ending in .PY gets the suffix too.
std::string scriptFileName(const std::string& name) { return name.ends_with(".py") ? name : name + ".py"; }

// Carries one request through in a fixed order: find the text, refuse what the host does not
// grant, settle consent, take the snapshot, run or reuse a preview, write figure files, then apply
// the cells. Refusals come first so that a request that may not run costs no workbook copy and
// starts no script of its own. The workbook is changed last, when nothing before it has failed.
JSONValue executeBody(const PlusState& state, const CommandDescriptor& descriptor, const JSONValue& input,
                      const DiduzCommandContext& context) {
    const Source src = source(input, context);
    const std::string hash = DiduzPython::codeHash(src.code);
    // An absent mode does not equal unrestricted and so means restricted. In the same way a
    // missing allowWorkbookWrites or allowConcurrentEdits is false, so leaving a member out gives
    // the narrower behaviour.
    const bool unrestricted = input["mode"] == JSONValue("unrestricted");
    const bool writesAllowed = input["allowWorkbookWrites"] == JSONValue(true);
    const bool concurrent = input["allowConcurrentEdits"] == JSONValue(true);
    const auto& options = state.host.python;
    // With no callback nobody is granted the mode. This is asked before trust, so a text trusted
    // for unrestricted mode is still refused to a caller whom the host does not allow it.
    if (unrestricted && !(options.allowUnrestricted && options.allowUnrestricted(context.actor)))
        throw DiduzCommandError(Code::permissionDenied,
                                context.actor.displayName + " may not run Python in unrestricted mode: the host has not granted it.",
                                JSONValue::object({{"command", JSONValue(descriptor.id)}, {"mode", JSONValue("unrestricted")}}));
    const std::int64_t timeout = input["timeoutSeconds"].intValue().value_or(60);
    const std::int64_t memory = input["memoryLimitMB"].intValue().value_or(2048);
    const std::int64_t output = input["maxOutputBytes"].intValue().value_or(262'144);
    // A request above the host's limit is refused, not lowered. With a limit of 600, a timeout of
    // 600 passes and 601 fails. An absent timeout counts as 60 and is checked too, so a host limit
    // of 30 refuses a request that names none.
    if (options.maxTimeoutSeconds < static_cast<double>(timeout))
        throw DiduzCommandError::limitExceeded("timeoutSeconds is limited to " + std::to_string(static_cast<std::int64_t>(options.maxTimeoutSeconds)) +
                                                   " by the host.",
                                               static_cast<std::int64_t>(options.maxTimeoutSeconds), timeout);
    if (options.maxMemoryMB < memory)
        throw DiduzCommandError::limitExceeded("memoryLimitMB is limited to " + std::to_string(options.maxMemoryMB) + " by the host.",
                                               options.maxMemoryMB, memory);
    std::optional<std::filesystem::path> figureFolder;
    // The folder is authorized before the script starts, so a caller without access hears it at
    // once and not after a long run. figuresJSON authorizes each file again under its full name.
    if (const std::string* dir = input["figureDirectory"].stringValue())
        figureFolder = context.authorize(*dir, FileAccessPolicy::Access::write);

    // Trust is asked for the exact text and for the mode requested, so the answer for one mode
    // does not stand in for the other. The name of the script plays no part in the question.
    const bool trusted = trustStore(state).isTrusted(hash, "", !unrestricted);
    const std::string modeText = unrestricted ? " for unrestricted mode" : "";
    // A preview of an untrusted text ends here with a normal reply instead of an error, so the
    // caller can show the hash and the analysis and then commit to ask for approval. A commit
    // falls through to the approval test below.
    if (!trusted && context.mode == ExecutionMode::preview) {
        auto reply = notExecuted(hash, !unrestricted);
        auto& members = *reply.mutableObject();
        members["approvalRequired"] = JSONValue(true);
        members["scriptName"] = JSONValue(src.name);
        // The inspection is an extra. If it fails, for example because no interpreter was found or
        // two inspections are already running, the reply goes out without the analysis member and
        // still says that approval is required.
        try {
            members["analysis"] = analyse(state, src.code, context);
        } catch (const std::exception&) {
        }
        context.warn("The script was not run: this exact text is not trusted" + modeText +
                     " and a preview is never approved. Commit the request to ask for the approval.");
        return reply;
    }
    if (!trusted) {
        // The executor asked its approver before the body (a trusted text was not asked about): what it
        // answered, not what its policy would ask, decides, so a trust withdrawn since then runs nothing.
        if (!context.approved)
            throw DiduzCommandError(Code::approvalDenied,
                                    "Script not approved: this exact text (SHA-256 " + hash.substr(0, 12) + "\u2026) is not trusted" + modeText +
                                        " and no approval was given. Review it in Python Studio and choose \u201CAlways trust this script\u201D, "
                                        "or have the host require an approval for python.execute.",
                                    JSONValue::object({{"command", JSONValue(descriptor.id)},
                                                       {"codeHash", JSONValue(hash)},
                                                       {"mode", JSONValue(unrestricted ? "unrestricted" : "restricted")}}));
    }

    // Copy, revision and sheet are taken within one read, so they describe the same moment. The
    // script then works on the copy while the user goes on editing, and applyWrites compares this
    // revision with the live one.
    const Snapshot snap = context.read([&](WorkbookScope& scope) {
        scope.settle();
        auto index = scope.sheetIndex(input["diduz"]);
        return Snapshot{scope.workbook.clone(), scope.revision, index, scope.workbook.sheets[static_cast<std::size_t>(index)]->id()};
    });
    const std::string workbookName = workbookDisplayName(context);

    DiduzPython::PythonRunOptions run;
    run.timeout = static_cast<double>(timeout);
    // The mode in the options comes from the same flag that was used for the grant and the trust
    // question, so the run cannot get a wider mode than the one that was checked.
    run.restricted = !unrestricted;
    run.allowNetwork = false;
    // The cast comes before the multiplication, so it is done in 64 bits: 2048 gives
    // 2,147,483,648, which a signed 32-bit number could not hold.
    run.maxMemoryBytes = static_cast<std::uint64_t>(memory) * 1'048'576;
    run.maxOutputBytes = output;
    run.scriptName = scriptFileName(src.name);
    run.workbookName = workbookName;
    run.date1904 = snap.copy->date1904;
    run.supportFolder = state.host.python.supportFolder.value_or(Platform::Folders::supportFolder());
    const std::string selection = input["selection"].stringValue() ? *input["selection"].stringValue() : "A1";
    // Answers the script's questions from the copy, so it must live until launch returns; it is
    // passed by address.
    DiduzAutomation::SnapshotPythonHost host(snap.copy, snap.sheet, selection);
    // Looked up even when a buffered preview will be used, because the reply names an interpreter
    // in either case.
    const auto interpreter = interpreterFor(state, context);
    // The same caller's same request on the same workbook and text: a commit after its preview applies
    // what the preview computed, when the workbook has not changed since.
    const std::string key = std::string(CommandActor::toString(context.actor.kind)) + "\n" + context.actor.id + "\n" +
                            (context.workbookID ? context.workbookID->rawValue : std::string()) + "\n" + hash + "\n" + input.text();
    const bool commit = context.mode == ExecutionMode::commit;
    DiduzPython::PythonRunResult result;
    // Taking removes the entry, so a second commit of the same request runs the script again. The
    // key holds the full text of the input: a commit that differs in any option, such as a longer
    // timeout, finds nothing and runs as well.
    std::optional<DiduzPython::PythonRunResult> reused = commit ? state.takePreview(key, snap.revision) : std::nullopt;
    if (reused) {
        result = std::move(*reused);
    } else {
        // Held until the end of this branch and not longer, so applying the writes takes no slot
        // away from other scripts. A reused preview starts no process and needs none.
        RunSlot slot(state);
        context.report("Running Python " + interpreter.version +
                       (unrestricted ? " (unrestricted)" : " (restricted)"));
        result = launch(interpreter, src.code, run, &host, context);
        result.discard();
        // Failed previews are not kept, so committing after one runs the script again. The
        // revision stored is that of the snapshot the script read, which takePreview compares with
        // that of the commit.
        if (!commit && result.succeeded()) state.storePreview(key, result, snap.revision);
    }
    // A cancelled run is an error of the command, while a timeout or a failing script is an
    // ordinary reply with succeeded false. This stands before the figures so that a cancelled run
    // writes no files.
    if (result.cancelled) throw DiduzCommandError::cancelled();
    // A run stopped at its time limit says so in words, as one stopped at its memory limit does.
    if (result.timedOut && !result.error)
        result.error = DiduzPython::PythonErrorInfo{"TimeLimitExceeded",
                                                    "The script ran longer than " + std::to_string(timeout) + " s and was stopped.", "", {}};

    const bool inlineFigures = !input["figures"].stringValue() || *input["figures"].stringValue() == "inline";
    // Figure files come first: a refused file fails the command before the workbook changes.
    JSONValue figures = figuresJSON(result, inlineFigures, figureFolder, options, context);

    JSONValue::Array blocks;
    bool applied = false;
    // Writes of a run that failed or was stopped are left alone, even if some were buffered before
    // the failure; the reply then has no blocks.
    if (result.succeeded() && !result.writes.empty()) {
        if (writesAllowed) {
            // Called for a preview too: the blocks it returns are the change set the preview
            // reports. That is why applied is set from commit and not simply to true.
            blocks = context.write("Run Python Script", [&](WorkbookScope& scope) { return applyWrites(scope, snap, concurrent, result.writes); });
            applied = commit;
        } else {
            // With writes not allowed, the blocks are planned against the snapshot just to report
            // them, and the live workbook is not consulted. A write that cannot be planned empties
            // the report here instead of failing the command, as it does in applyWrites, because
            // the writes are discarded anyway.
            try {
                for (auto& p : DiduzAutomation::PythonWritePlan::plan(result.writes, *snap.copy, snap.sheet)) blocks.push_back(blockJSON(p));
            } catch (const DiduzAutomation::PythonWritePlan::Problem&) {
                blocks.clear();
            }
        }
    }
    // Summed from the blocks in the reply, so cellCount agrees with cellsWritten in each of the
    // cases above.
    std::int64_t cells = 0;
    for (auto& b : blocks) cells += b["cells"].intValue().value_or(0);
    if (result.succeeded() && !result.writes.empty() && !writesAllowed)
        context.warn("The script wrote " + std::to_string(cells) + " cells, which were discarded: allowWorkbookWrites is false.");
    for (auto& w : result.warnings) context.warn(w);

    // Built after the time-limit error has been filled in, so the reply carries that explanation
    // in its error member.
    auto reply = resultJSON(result, interpreter);
    auto& members = *reply.mutableObject();
    members["cellsWritten"] = JSONValue(std::move(blocks));
    members["cellCount"] = JSONValue(static_cast<double>(cells));
    members["applied"] = JSONValue(applied);
    members["figures"] = std::move(figures);
    if (reused) members["reusedPreview"] = JSONValue(true);
    return reply;
}

CommandDescriptor validateDescriptor() {
    // The body of validate adds codeHash, heuristic, trusted, approvalRequired and lines itself;
    // the other required members have to come from the inspector's output, which analyse passes on
    // as parsed.
    CommandSchema output = CommandSchema::object(
        {P::required("codeHash", CommandSchema::string("SHA-256 of the exact text: what approvals are recorded against.")),
         P::required("syntaxOK", CommandSchema::boolean()),
         P::optional("syntaxError", CommandSchema::openObject("message, line, column, text.").orNull()),
         P::required("imports", CommandSchema::array(CommandSchema::string(), "Top-level modules imported, sorted.")),
         P::required("capabilities", CommandSchema::openObject("files, network, processes, nativeCode, dynamicCode, workbookRead, workbookWrite, figures: booleans detected statically.")),
         P::required("evidence", CommandSchema::array(CommandSchema::openObject(), "capability, line, detail: where each sign was found (at most 200).")),
         P::required("heuristic", CommandSchema::boolean("Always true: see the summary.")),
         P::required("trusted", CommandSchema::openObject("restricted, unrestricted: whether this text was approved with \u201CAlways trust this script\u201D.")),
         P::required("approvalRequired", CommandSchema::boolean("True when python.execute in restricted mode needs an approval for this text.")),
         P::required("lines", CommandSchema::integer())},
        {}, true);
    CommandDescriptor d = Detail::describeCommand(
        "python.validate", "Check a Python script without running it",
        "Parses the script with the interpreter's own parser (syntax errors with line and column) and inspects it statically: modules imported, "
        "and signs that it uses files, the network, other processes, native code, dynamic code or the workbook (reads / writes through the zelk "
        "module). The inspection is a HEURISTIC over names: it can miss dynamic imports and attribute tricks, and what confines a script is the "
        "restricted sandbox, not this list. The script itself is never executed: the parser runs inside the same restricted sandbox, on the "
        "text. Also says whether this exact text is already trusted (SHA-256), i.e. whether python.execute would need an approval.",
        Fields::input(codeProperties()), std::move(output), {CommandScope::pythonExecute}, CommandSideEffect::readOnly,
        Detail::Capabilities{false, false, true, true, false});
    d.version = 1;
    return d;
}

}  // namespace

// Runs the inspector program in the sandbox with the script embedded as data, then reads one
// marked line of JSON from its output. It serves python.validate and the preview of an untrusted
// script. The result is an object whenever this returns, which callers rely on when they add
// members to it.
JSONValue analyse(const PlusState& state, const std::string& code, const DiduzCommandContext& context) {
    const auto interpreter = interpreterFor(state, context);
    std::string program(DiduzPython::SupportScripts::inspector);
    // Base64 uses no quotes, backslashes or line breaks, so whatever the script contains, it
    // cannot end the literal it is placed in or add code to the inspector.
    const std::string encoded = Platform::base64Encode(code);
    // The 8 is the length of the placeholder. The search goes on after the inserted text, so the
    // loop ends and does not scan the script again.
    for (auto at = program.find("@SOURCE@"); at != std::string::npos; at = program.find("@SOURCE@", at + encoded.size()))
        program.replace(at, 8, encoded);
    DiduzPython::PythonRunOptions options;
    // Fixed bounds that do not come from the request: 20 s, 1 MiB of output and 512 MiB of memory.
    // Restricted mode is set here as well, whatever mode the script itself is meant to run in.
    options.timeout = 20;
    options.restricted = true;
    options.maxOutputBytes = 1'048'576;
    options.scriptName = "python.validate (static inspection)";
    options.maxMemoryBytes = std::uint64_t{512} << 20;
    // An inspection is a run like any other, and leaves its line in the audit log.
    options.supportFolder = state.host.python.supportFolder.value_or(Platform::Folders::supportFolder());
    if (context.workbookID) options.workbookName = workbookDisplayName(context);
    // Inspections do not count among the host's runs, so they have a bound of their own.
    static std::counting_semaphore<2> inspections(2);
    // Two inspections run at once in the whole process, since the semaphore is static and not part
    // of PlusState. A third waits up to 30 s for one to finish and is then refused.
    if (!inspections.try_acquire_for(std::chrono::seconds(30)))
        throw DiduzCommandError::limitExceeded("Two scripts are being inspected already; try again in a moment.", 2, 3);
    // Declared after the slot was obtained, so a refused request gives back nothing. The
    // destructor returns the slot when launch throws or a result is returned early.
    struct Release {
        ~Release() { inspections.release(); }
    } release;
    // No host object is passed: an inspection works on the text and has no workbook to offer.
    auto result = launch(interpreter, program, options, nullptr, context);
    result.discard();
    if (result.cancelled) throw DiduzCommandError::cancelled();
    if (result.succeeded()) {
        std::string_view out = result.stdoutText;
        constexpr std::string_view marker = "ZELK-PYTHON-ANALYSIS:";
        // The last marker counts, and it must stand at the start of a line, so the same words in
        // the middle of other output are not taken for the answer.
        auto at = out.rfind(marker);
        if (at != std::string_view::npos && (at == 0 || out[at - 1] == '\n')) {
            auto line = out.substr(at + marker.size());
            // Without a line break find gives npos, and substr then keeps the rest, so a last line
            // that is not ended works too.
            line = line.substr(0, line.find('\n'));
            try {
                auto parsed = JSONValue::parse(line);
                // Anything but an object, like text that does not parse, falls through to the
                // error below, so callers do not receive a half-usable answer.
                if (parsed.objectValue()) return parsed;
            } catch (const std::exception&) {
            }
        }
    }
    // Reached when the run failed and also when it succeeded without a usable line; in the second
    // case, with no error recorded, the text gives the exit status.
    throw DiduzCommandError(Code::internal, "The script could not be inspected (" +
                                                (result.error ? result.error->message : "exit status " + std::to_string(result.exitStatus)) + ").");
}

DiduzCommandPtr execute(PlusStatePtr state) {
    auto descriptor = executeDescriptor();
    PlusCommand::Callbacks callbacks;
    // Reading is required even for a script that touches no cell, because a snapshot is handed to
    // it in any case. The write scope is added from the same comparison executeBody uses, so a
    // request cannot apply writes without having been checked for that scope.
    callbacks.scopes = [](const JSONValue& input) {
        ScopeSet scopes{CommandScope::pythonExecute, CommandScope::workbookRead};
        if (input["allowWorkbookWrites"] == JSONValue(true)) scopes.insert(CommandScope::workbookWrite);
        return scopes;
    };
    // A text the user trusted runs without an approver; a stored script's text is read from its workbook
    // by the body only, so it is asked about as before.
    callbacks.needsApproval = [state](const JSONValue& input) {
        const std::string* code = input["code"].stringValue();
        // The hash and the mode are worked out as in executeBody. If the two differed, a text
        // could skip the approver here and then be refused by the body, or be asked about without
        // need.
        return !(code && trustStore(*state).isTrusted(DiduzPython::codeHash(*code), "", input["mode"] != JSONValue("unrestricted")));
    };
    callbacks.check = [](const JSONValue& input) {
        checkSource(input);
        if (const std::string* dir = input["figureDirectory"].stringValue()) {
            // A local copy for the test alone: the body hands the text as it was given to
            // context.authorize. With HOME set to /home/u, ~/plots is tested as /home/u/plots and
            // passes, while plots is refused as relative.
            std::string path = *dir;
            if (path.starts_with("~")) path = (getenv("HOME") ? std::string(getenv("HOME")) : std::string()) + path.substr(1);
            if (!path.starts_with("/")) throw DiduzCommandError::invalidInput("$.figureDirectory: must be an absolute path", "$.figureDirectory");
        }
    };
    // The descriptor is copied into the body as well, which needs the command's id for its error
    // details. The shared state pointer keeps the configuration alive as long as the command.
    return std::make_shared<PlusCommand>(
        descriptor, [state, descriptor](const JSONValue& input, const DiduzCommandContext& context) {
            return executeBody(*state, descriptor, input, context);
        },
        std::move(callbacks));
}

DiduzCommandPtr validate(PlusStatePtr state) {
    PlusCommand::Callbacks callbacks;
    // The same rule as for python.execute, so a source accepted here is accepted there. With no
    // needsApproval callback the command's own descriptor is what it offers for approval.
    callbacks.check = checkSource;
    return std::make_shared<PlusCommand>(
        validateDescriptor(),
        [state](const JSONValue& input, const DiduzCommandContext& context) {
            const Source src = source(input, context);
            // Computed from the exact text, as executeBody does. A single changed space gives
            // another hash, and the trust reported here would no longer apply.
            const std::string hash = DiduzPython::codeHash(src.code);
            JSONValue out = analyse(*state, src.code, context);
            auto trust = trustStore(*state);
            // Both modes are asked for separately and both are reported. approvalRequired below
            // follows the restricted answer alone, so for an unrestricted run the caller has to
            // read trusted.unrestricted.
            const bool restricted = trust.isTrusted(hash, "", true), unrestricted = trust.isTrusted(hash, "", false);
            auto& members = *out.mutableObject();
            members["codeHash"] = JSONValue(hash);
            members["heuristic"] = JSONValue(true);
            members["trusted"] = JSONValue::object({{"restricted", JSONValue(restricted)}, {"unrestricted", JSONValue(unrestricted)}});
            members["approvalRequired"] = JSONValue(!restricted);
            // Line breaks plus one: a text with one break in the middle has 2 lines, and a break
            // at the very end also counts as starting another.
            members["lines"] = JSONValue(static_cast<double>(std::count(src.code.begin(), src.code.end(), '\n') + 1));
            return out;
        },
        std::move(callbacks));
}

}  // namespace DiduzCommandsPlus::PythonCommands
