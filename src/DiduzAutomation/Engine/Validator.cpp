/*
 * Checks a workflow before it runs and works out which files it would read and write. Both jobs
 * first settle the parameter values, then walk the step tree depth first with one Pass object that
 * gathers findings and file accesses. The walk follows step order because it carries state
 * forward: outputs written, datasets created and whether a workbook is open decide how later steps
 * are judged. Text that depends on run-time values skips the checks that need its final form.
 * Declared parameter names must be filled in before the walk, since the reference checks look them
 * up.
 */
#include "DiduzAutomation/Engine/Validator.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <charconv>
#include <set>

#include "DiduzAutomation/Engine/RunContext.hpp"
#include "DiduzAutomation/Engine/SQLBinding.hpp"
#include "DiduzAutomation/Model/StepFields.hpp"
#include "DiduzAutomation/Model/WorkflowError.hpp"
#include "DiduzAutomation/Steps/PivotValue.hpp"
#include "DiduzAutomation/Steps/WorkflowFormats.hpp"
#include "DiduzCharts/Model/ChartKind.hpp"
#include "DiduzCore/Formula/Parser.hpp"
#include "DiduzCore/Model/RGBA.hpp"
#include "DiduzData/Engine/DataFileFormat.hpp"
#include "DiduzData/Engine/SQL.hpp"
#include "Platform/Text/Unicode.hpp"

namespace DiduzAutomation {

namespace fs = std::filesystem;
using Values = WorkflowVariables::Values;

// Joins step path, access and file path into one key, so the same file used by two steps gets two
// ids. A stepPath of {0, 2} gives "[0, 2]|", then the access name, another "|" and the path. An
// empty stepPath gives "[]".
std::string WorkflowFileAccess::id() const {
    std::string out = "[";
    for (std::size_t i = 0; i < stepPath.size(); ++i) out += (i ? ", " : "") + std::to_string(stepPath[i]);
    return out + "]|" + std::string(toString(access)) + "|" + path;
}

namespace WorkflowValidator {

namespace {

// Text for the parameter name message alone. References are tested against
// WorkflowVariables::builtIns, so a built-in added there has to be added here by hand.
const char* builtInList = "date, index, input, last, month, time, workbook, year";

// Mostly called with "{{" to tell whether a text still holds a reference, in which case its final
// form is unknown and literal checks are skipped.
bool has(std::string_view text, std::string_view what) { return text.find(what) != std::string_view::npos; }

// A resolution that stops at the first reference it cannot resolve (the value is then kept as it is).
std::optional<std::string> tryResolve(const std::string& text, const Values& table) {
    // WorkflowError is the one exception turned into an empty result; anything else, such as a
    // failed allocation, goes on to the caller.
    try {
        return WorkflowVariables::substitute(text, table, WorkflowVariables::maxSubstitutedBytes * 4);
    } catch (const WorkflowError&) {
        return std::nullopt;
    }
}

// State of one walk over one workflow. It is built by aggregate initialisation in validate and
// fileAccesses, so the order of the fields is part of their code: moving or adding one means
// changing both. The workflow, the host and the given values are held by reference and must
// outlive the object.
struct Pass {
    const Workflow& workflow;
    const WorkflowHost& host;
    // Clock values overlaid with the resolved parameters; staticText and checkParameters read from
    // here.
    Values values;
    // The values as the caller passed them, before defaults and resolution. They are kept to find
    // names the workflow does not declare.
    const Values& given;
    // When false, a required parameter may stay empty without a finding. Read in checkParameters
    // alone.
    bool requireValues;
    std::vector<WorkflowDiagnostic> out;
    std::vector<WorkflowFileAccess> accesses;
    // Resolved paths of outputs met so far in the walk. A later step may read such a file although
    // it does not exist yet.
    std::set<std::string> produced;
    // Case-folded names of datasets created by the steps met so far; a lookup has to fold its name
    // the same way.
    std::set<std::string> datasets;
    // Names of the workflow's parameters. Both entry points fill it after construction and before
    // they call check.
    std::set<std::string> declared;

    // Findings about the workflow as a whole (an empty path) carry no path.
    static std::optional<std::vector<std::int64_t>> where(const std::vector<std::int64_t>& path) {
        return path.empty() ? std::nullopt : std::optional(path);
    }
    void error(const std::vector<std::int64_t>& path, std::string message) {
        out.push_back({WorkflowDiagnostic::Severity::error, where(path), std::move(message)});
    }
    void warning(const std::vector<std::int64_t>& path, std::string message) {
        out.push_back({WorkflowDiagnostic::Severity::warning, where(path), std::move(message)});
    }

    // Gives the text as it will be at run time, or nothing if that cannot be known yet. The batch
    // input, the index, the last result and the workbook exist during a run, and a declared
    // parameter without a value may still get one. With folder set to "/data", "{{folder}}/a.csv"
    // becomes "/data/a.csv"; with folder empty the result is nothing, not "/a.csv".
    std::optional<std::string> staticText(const std::string& text) const {
        for (const auto& r : WorkflowVariables::references(text)) {
            if (r.name == "input" || r.name == "index" || r.name == "last" || r.name == "workbook") return std::nullopt;
            if (declared.contains(r.name)) {
                const auto it = values.find(r.name);
                if (it == values.end() || it->second.empty()) return std::nullopt;
            }
        }
        // Without an opening "{{" there is nothing to substitute, so the text goes back as it is.
        // A reference that substitute rejects makes the text unknown here; the message about it
        // comes from checkReferences.
        if (!has(text, "{{")) return text;
        try {
            return WorkflowVariables::substitute(text, values);
        } catch (const WorkflowError&) {
            return std::nullopt;
        }
    }

    // Tests names and modifiers without looking at values, so a declared but empty parameter
    // passes. Each bad reference gets one finding for its name and then skips the modifier check,
    // while a good name can still collect one finding per unknown modifier.
    void checkReferences(const std::vector<std::string>& texts, const std::vector<std::int64_t>& path, bool inBatch) {
        for (const auto& text : texts)
            for (const auto& r : WorkflowVariables::references(text)) {
                if (r.name.empty()) {
                    error(path, "\u201C" + r.text + "\u201D is not a valid parameter reference.");
                    continue;
                }
                // Index of the first entry to be tested as a modifier. For "last" the entry at 0
                // is the key of the result, so testing starts at 1: in {{last.path.basename}},
                // "path" is looked up in lastKeys and "basename" among the modifiers.
                std::size_t first = 0;
                if (r.name == "last") {
                    const auto& keys = WorkflowVariables::lastKeys;
                    if (r.modifiers.empty() || std::find(keys.begin(), keys.end(), r.modifiers[0]) == keys.end()) {
                        error(path, "\u201C" + r.text + "\u201D: use {{last.range}}, {{last.diduz}}, {{last.path}}, {{last.rows}} or {{last.dataset}}.");
                        continue;
                    }
                    first = 1;
                } else if (r.name == "input" || r.name == "index") {
                    // inBatch is true for the steps nested in a batch step. The folder and pattern
                    // of the batch step itself are checked with the value of its surroundings, as
                    // no file has been picked when they are read.
                    if (!inBatch) {
                        error(path, "\u201C" + r.text + "\u201D is only available inside a \u201CFor each file\u201D step.");
                        continue;
                    }
                } else {
                    const auto& b = WorkflowVariables::builtIns;
                    if (std::find(b.begin(), b.end(), r.name) == b.end() && !declared.contains(r.name)) {
                        error(path, "Unknown parameter \u201C" + r.text + "\u201D. Declare \u201C" + r.name + "\u201D in the workflow's parameters.");
                        continue;
                    }
                }
                const auto& m = WorkflowVariables::modifiers;
                for (std::size_t i = first; i < r.modifiers.size(); ++i)
                    if (std::find(m.begin(), m.end(), r.modifiers[i]) == m.end())
                        error(path, "\u201C" + r.text + "\u201D: unknown modifier \u201C." + r.modifiers[i] +
                                        "\u201D (use .basename, .name, .folder, .ext, .sqlIdentifier or .sqlString).");
            }
    }

    // Judges a resolved path by its format. Complaints about an unrecognised format are made if
    // the file exists, so a missing file gets the "not found" message from checkInput instead of
    // two findings. Known but unreadable formats are reported even when the file is absent.
    void checkReadFormat(const fs::path& url, const WorkflowStep& step, const std::vector<std::int64_t>& path) {
        const std::string title(step.title());
        std::string ext = url.extension().string();
        // extension() keeps the leading dot, so ".CSV" is cut to "CSV" and folded to "csv".
        if (!ext.empty()) ext = Platform::caseFold(ext.substr(1));
        if (step.kind() == StepKind::importDataset) {
            const auto f = DiduzData::detectFormat(url);
            if (f == DiduzData::DataFileFormat::arrowIPC) error(path, "Import dataset: Arrow IPC / Feather files are not supported. Convert the file to Parquet.");
            else if (!f && fs::exists(url)) error(path, "Import dataset: the format of \u201C" + url.filename().string() + "\u201D is not supported. Use csv, tsv, parquet, json, jsonl, sqlite or duckdb.");
            const JSONValue* lazy = step.member("lazy");
            if ((f == DiduzData::DataFileFormat::sqlite || f == DiduzData::DataFileFormat::duckdb) && lazy && lazy->boolValue().value_or(false))
                error(path, "Import dataset: SQLite and DuckDB files cannot be scanned lazily. Turn off \u201CScan the file instead of copying it\u201D.");
            return;
        }
        if (step.kind() != StepKind::openWorkbook && step.kind() != StepKind::importFile) return;
        // For an import, a non-empty "format" member overrides the extension: "data.txt" with
        // format "csv" is judged as csv. Opening a workbook goes by the extension.
        std::string name = ext;
        if (step.kind() == StepKind::importFile)
            if (const JSONValue* f = step.member("format"); f && f->stringValue() && !f->stringValue()->empty()) name = *f->stringValue();
        const auto format = WorkflowFormats::fileFormat(name);
        using DiduzIO::FileFormat;
        // These formats have an entry in the format table but cannot be opened, so being
        // recognised is not enough. A name that is not recognised still passes if detect finds a
        // format for the existing file.
        if (format && (*format == FileFormat::xls || *format == FileFormat::numbers || *format == FileFormat::xlsb)) {
            error(path, title + ": " + std::string(DiduzIO::FileFormats::displayName(*format)) + " files cannot be opened. Save the file as .xlsx first.");
        } else if (!format && fs::exists(url) && !DiduzIO::FileFormats::detect(url)) {
            error(path, title + ": the format of \u201C" + url.filename().string() +
                            "\u201D is not supported. Readable formats: zelksheet, xlsx, xlsm, ods, csv, tsv, json, jsonl.");
        }
    }

    // Takes the extension with or without its dot. Export file and Save workbook report errors,
    // while PDF and chart exports just warn about a name that does not match.
    void checkWriteFormat(std::string ext, const WorkflowStep& step, const std::vector<std::int64_t>& path) {
        // The extension may come from unresolved text, cut at its last dot, and that dot can lie
        // inside a reference. "{{input.name}}" yields ".name}}", which has no opening braces,
        // hence the test for both pairs. "{{input.basename}}.csv" yields ".csv" and is checked as
        // usual.
        if (has(ext, "{{") || has(ext, "}}")) return;
        if (!ext.empty() && ext[0] == '.') ext = ext.substr(1);
        const std::string lower = Platform::caseFold(ext);
        switch (step.kind()) {
            case StepKind::exportFile: {
                // A non-empty "format" member wins over the extension, as it does for imports, so
                // "out.dat" with format "xlsx" passes.
                std::string name = ext;
                if (const JSONValue* f = step.member("format"); f && f->stringValue() && !f->stringValue()->empty()) name = *f->stringValue();
                const auto format = WorkflowFormats::fileFormat(name);
                using DiduzIO::FileFormat;
                // PDF is singled out to point the user to the step that writes it; other
                // unrecognised names get the list of writable formats.
                if (!format && Platform::caseFold(name) == "pdf") error(path, "Export file does not write PDF. Use the \u201CExport PDF\u201D step.");
                else if (!format)
                    error(path, "Export file: \u201C" + (name.empty() ? std::string("no extension") : name) +
                                    "\u201D is not a writable format (xlsx, xlsm, ods, csv, tsv, json, jsonl, zelksheet).");
                else if (*format == FileFormat::xls || *format == FileFormat::numbers || *format == FileFormat::xlsb)
                    error(path, "Export file: " + std::string(DiduzIO::FileFormats::displayName(*format)) + " cannot be written. Use xlsx.");
                break;
            }
            case StepKind::exportPDF:
                if (lower != "pdf") warning(path, "Export PDF: the file name does not end in .pdf.");
                break;
            case StepKind::exportChart: {
                const JSONValue* f = step.member("format");
                // Without a "format" text the expected extension is png. The comparison uses the
                // folded extension, so "Chart.PNG" matches "png".
                const std::string want = f && f->stringValue() ? *f->stringValue() : "png";
                if (lower != want) warning(path, "Export chart: the file name does not end in ." + want + ".");
                break;
            }
            case StepKind::saveWorkbook:
                if (lower != "zelksheet")
                    error(path, "Save workbook writes Zelk Vedur documents: the path must end in .zelksheet. Use \u201CExport file\u201D for other formats.");
                break;
            default: break;
        }
    }

    // The common form of a path for inputs and outputs. The produced set compares these strings,
    // so both sides have to go through here for a read to match an earlier write.
    fs::path canonicalOf(const std::string& text) const { return WorkflowPaths::resolve(trimBlanks(text), host.baseDirectory()); }

    // Records the access first and checks afterwards, so fileAccesses also learns of files that
    // are missing or not allowed. Text that cannot be settled yet is recorded unresolved, with the
    // flag set to true, and is not looked up on disk.
    void checkInput(const std::string& text, bool folder, const WorkflowStep& step, const std::vector<std::int64_t>& path) {
        const auto known = staticText(text);
        if (!known) {
            accesses.push_back({text, FileAccess::read, true, path});
            return;
        }
        const fs::path url = canonicalOf(*known);
        accesses.push_back({url.string(), FileAccess::read, false, path});
        if (!folder) checkReadFormat(url, step, path);
        // An earlier step writes this file, so it may not exist yet and permission was already
        // examined for the write. The format check above still applies, because it can judge the
        // name alone.
        if (produced.contains(url.string())) return;
        const std::string title(step.title()), what = folder ? "folder" : "file";
        // The tests form one chain, so an input gets at most one of these findings. Permission
        // comes before the disk is asked about the file, and an unauthorised path is therefore not
        // also reported as missing.
        if (!host.isAuthorized(url, FileAccess::read))
            error(path, title + ": reading \u201C" + url.string() + "\u201D is not allowed. Choose the " + what + " again to grant access.");
        else if (!fs::exists(url))
            error(path, title + ": " + what + " not found: " + url.string());
        else if (folder && !fs::is_directory(url))
            error(path, title + ": " + url.string() + " is not a folder.");
        else if (!fs::is_regular_file(url) && !fs::is_directory(url))
            error(path, title + ": " + url.string() + " is not a regular file.");
    }

    // Counterpart of checkInput for destinations. When the path is not yet known, its extension
    // may still be plain text, so the format is checked on the raw text.
    void checkOutput(const std::string& text, const WorkflowStep& step, const std::vector<std::int64_t>& path) {
        const auto known = staticText(text);
        if (!known) {
            accesses.push_back({text, FileAccess::write, true, path});
            checkWriteFormat(fs::path(text).extension().string(), step, path);
            return;
        }
        const fs::path url = canonicalOf(*known);
        accesses.push_back({url.string(), FileAccess::write, false, path});
        // Entered even if the write turns out not to be allowed; otherwise a later step reading
        // the file would add a "not found" to the real cause.
        produced.insert(url.string());
        if (!host.isAuthorized(url, FileAccess::write))
            error(path, std::string(step.title()) + ": writing to \u201C" + url.string() + "\u201D is not allowed. Choose the destination again to grant access.");
        checkWriteFormat(url.extension().string(), step, path);
    }

    // The parsed formula is thrown away; a thrown exception is what marks the text as invalid.
    // Callers leave out text with "{{", whose final form is not known.
    bool parsesAsFormula(std::string_view text) const {
        try {
            (void)DiduzCore::FormulaParser::parse(text);
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }

    // A field's text as the checks read it, trimmed: a text member of the step in place, anything else
    // made in `own`.
    static std::string_view fieldTextOf(const WorkflowStep& step, const StepField& field, std::string& own) {
        using K = StepField::Kind;
        // Plain text members are viewed in the step's own JSON without a copy. Booleans, numbers,
        // lists and dotted keys have to be turned into text first, and that text lives in `own`.
        // The returned view is thus valid until the step changes or `own` is assigned again, which
        // the next call may do.
        const bool plain = field.kind != K::boolean && field.kind != K::number && field.kind != K::list;
        if (!plain || field.key.find('.') != std::string::npos) return own = trimBlanks(fieldText(valueOf(step, field)));
        const JSONValue* v = step.member(field.key);
        std::string_view text = v && v->stringValue() ? std::string_view(*v->stringValue()) : std::string_view();
        while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
        return text;
    }

    // Applies the checks that follow from a field's declared kind; rules that tie several members
    // together are in checkSpecifics. File fields also feed the access list and the produced set
    // from here.
    void checkFields(const WorkflowStep& step, const std::vector<std::int64_t>& path) {
        // (Its title is made only for a finding.)
        const auto title = [&step] { return std::string(step.title()); };
        // Shared by the loop to reuse its buffer. The view below may point into it, so it must not
        // be kept beyond one field.
        std::string own;
        for (const StepField& field : fields(step.kind())) {
            const std::string_view text = fieldTextOf(step, field, own);
            using K = StepField::Kind;
            if (text.empty()) {
                // An empty field ends here either way and reaches no check by kind. Booleans and
                // numbers are not reported as empty even when they are not optional.
                if (!field.optional && field.kind != K::boolean && field.kind != K::number)
                    error(path, title() + ": \u201C" + field.label + "\u201D is empty.");
                continue;
            }
            switch (field.kind) {
                case K::inputFile: checkInput(std::string(text), false, step, path); break;
                case K::folder: checkInput(std::string(text), true, step, path); break;
                case K::outputFile: checkOutput(std::string(text), step, path); break;
                // Range text is handed over with its references in it, whereas cells and sheet
                // names holding "{{" are skipped before their checks.
                case K::range:
                    if (const auto p = SheetRangeText::problem(text)) error(path, *p);
                    break;
                case K::cell:
                    if (!has(text, "{{") && !parseWholeCell(text))
                        error(path, "\u201C" + std::string(text) + "\u201D is not a valid cell (example: B2).");
                    break;
                case K::sheet:
                    if (!has(text, "{{") && !DiduzCore::Workbook::isValidSheetName(text))
                        error(path, "\u201C" + std::string(text) + "\u201D is not a valid sheet name (31 characters at most, none of : \\ / ? * [ ]).");
                    break;
                case K::choice:
                    // A chart type is checked once, by the chart step's own rule, which also lets a
                    // {{parameter}} choose it at run time.
                    if (step.kind() == StepKind::createChart && field.key == "kind") break;
                    // The match is exact, including case, and a reference is not accepted as a
                    // choice here. Empty options are left out of the list shown to the user.
                    if (std::find(field.options.begin(), field.options.end(), text) == field.options.end()) {
                        std::string options;
                        for (const auto& o : field.options)
                            if (!o.empty()) options += (options.empty() ? "" : ", ") + o;
                        error(path, title() + ": \u201C" + std::string(text) + "\u201D is not a valid \u201C" + field.label + "\u201D (" + options + ").");
                    }
                    break;
                default: break;
            }
        }
    }

    // Walks the name by code point, not by byte, so letters outside ASCII count as letters.
    // Unicode categories L and M pass as letters and N as digits. "sales_2024" is valid,
    // "2024_sales" fails on its first character and "my data" fails on the space. Empty names and
    // names with references are skipped.
    void checkDataset(const std::string& name, const std::vector<std::int64_t>& path) {
        if (name.empty() || has(name, "{{")) return;
        bool ok = true;
        std::size_t i = 0;
        bool firstChar = true;
        while (i < name.size()) {
            // decodeUTF8 moves i on to the next character; the loop has no other step.
            const char32_t c = Platform::decodeUTF8(name, i);
            const auto mask = U_GET_GC_MASK(static_cast<UChar32>(c));
            const bool letter = (mask & (U_GC_L_MASK | U_GC_M_MASK)) != 0, digit = (mask & U_GC_N_MASK) != 0;
            if (!(letter || digit || c == U'_') || (firstChar && digit)) ok = false;
            firstChar = false;
        }
        if (!ok) error(path, "\u201C" + name + "\u201D is not a valid dataset name: use letters, digits and underscores, starting with a letter.");
    }

    // A missing member and one that is not text both read as an empty string, so callers cannot
    // tell them from a text left blank.
    std::string member(const WorkflowStep& step, std::string_view name) const {
        const JSONValue* v = step.member(name);
        return v && v->stringValue() ? *v->stringValue() : std::string();
    }
    // Entries that are not text are dropped, so a list holding nothing but numbers counts as empty
    // in the rules that use it.
    std::vector<std::string> members(const WorkflowStep& step, std::string_view name) const {
        std::vector<std::string> out;
        if (const JSONValue* v = step.member(name); v && v->arrayValue())
            for (const auto& x : *v->arrayValue())
                if (x.stringValue()) out.push_back(*x.stringValue());
        return out;
    }
    std::string nested(const WorkflowStep& step, std::string_view object, std::string_view name) const {
        const JSONValue* v = step.member(object);
        if (!v) return "";
        const auto inner = v->at(name);
        return inner && inner->stringValue() ? *inner->stringValue() : std::string();
    }

    // Makes two independent checks: how the references sit in the query, and whether the text has
    // the shape of a single query. A reference bound as a value has to stand apart from the text
    // around it; other placements are not tested for that.
    void checkSQL(const WorkflowStep& step, const std::vector<std::int64_t>& path) {
        const std::string sql = member(step, "sql");
        for (const auto& p : SQLBinding::placeholders(sql))
            if (p.placement == SQLBinding::Placement::bound && p.glued)
                error(path, "Run SQL query: \u201C" + p.reference.text +
                                "\u201D touches the text around it. Put it apart as a value, inside '\u2026', or use .sqlString or .sqlIdentifier.");
        // A query of blanks and line breaks has no shape to judge.
        if (trimBlanks(sql).find_first_not_of("\r\n") == std::string::npos) return;
        // The references become parameters or quoted text; checking the shape, put a literal in their place.
        std::string shape;
        // Position just after the last reference replaced. Searching from here makes a reference
        // that occurs twice match its second place the second time. This relies on references()
        // giving them in text order, with r.text exactly as written. "SELECT * FROM t WHERE d >
        // {{date}}" becomes "SELECT * FROM t WHERE d > NULL".
        std::size_t at = 0;
        for (const auto& r : WorkflowVariables::references(sql)) {
            const auto pos = sql.find(r.text, at);
            shape += sql.substr(at, pos - at) + "NULL";
            at = pos + r.text.size();
        }
        shape += sql.substr(at);
        if (const auto problem = DiduzData::SQL::singleQueryProblem(shape)) error(path, "Run SQL query: " + *problem);
    }

    // Rules particular to one step kind. It also records the datasets a step creates, so it has to
    // run in step order for pivot tables further on to find them.
    void checkSpecifics(const WorkflowStep& step, const std::vector<std::int64_t>& path) {
        // The name is recorded even if it is invalid, so a pivot table that uses it does not
        // report it as missing too. Folding makes "Sales" and "sales" the same dataset.
        const auto addDataset = [&](const std::string& name) {
            checkDataset(name, path);
            datasets.insert(Platform::caseFold(name));
        };
        switch (step.kind()) {
            case StepKind::importDataset:
            case StepKind::rangeToDataset: addDataset(member(step, "name")); break;
            case StepKind::runTransform: {
                const JSONValue* p = step.member("pipeline");
                // An inline pipeline or the id of a stored one is enough; a JSON null counts as no
                // pipeline.
                if ((!p || p->isNull()) && member(step, "pipelineID").empty()) error(path, "Run transform: choose a transform stored in the workbook.");
                if (nested(step, "output", "kind") == "dataset") addDataset(nested(step, "output", "dataset"));
                break;
            }
            case StepKind::runSQL:
                if (nested(step, "output", "kind") == "dataset") addDataset(nested(step, "output", "dataset"));
                checkSQL(step, path);
                break;
            case StepKind::setCell: {
                const JSONValue* v = step.member("input");
                const std::string_view input = v && v->stringValue() ? std::string_view(*v->stringValue()) : std::string_view();
                // Input counts as a formula if it starts with "=" and has something after it. A
                // lone "=" and other text are left as plain cell content.
                if (!has(input, "{{") && input.size() >= 2 && input[0] == '=' && !parsesAsFormula(input))
                    error(path, "Set cell: \u201C" + std::string(input) + "\u201D is not a valid formula.");
                break;
            }
            case StepKind::setFormulaRange: {
                const std::string f = member(step, "formula");
                // Here the whole text is taken for a formula, so it is parsed whether or not it
                // starts with "=". An empty one is left to the field check.
                if (!f.empty() && !has(f, "{{") && !parsesAsFormula(f)) error(path, "Fill formula: \u201C" + f + "\u201D is not a valid formula.");
                break;
            }
            case StepKind::formatRange:
                for (const auto& [key, label] : {std::pair{"fill", "fill colour"}, std::pair{"textColor", "text colour"}}) {
                    const std::string v = member(step, key);
                    if (!v.empty() && !has(v, "{{") && !DiduzCore::RGBA::fromHexString(v))
                        error(path, std::string("Format range: ") + label + " \u201C" + v + "\u201D is not a colour (use RRGGBB).");
                }
                break;
            case StepKind::createPivot: {
                for (const auto& v : members(step, "values")) {
                    if (has(v, "{{")) continue;
                    // pivotValue is called for its exception alone; the result is dropped. Values
                    // with references were skipped above.
                    try {
                        (void)pivotValue(v);
                    } catch (const WorkflowError&) {
                        error(path, "Create pivot table: \u201C" + v + "\u201D is not a valid value. Write sum(field), average(field), count(field)\u2026");
                    }
                }
                if (members(step, "rows").empty() && members(step, "columns").empty())
                    warning(path, "Create pivot table: without row or column fields the result is a single total.");
                // The source decides which member is needed: "dataset" needs a dataset name made
                // by an earlier step, and anything else needs a range. A dataset name with a
                // reference cannot be looked up and passes.
                if (member(step, "source") == "dataset") {
                    const std::string d = member(step, "dataset");
                    if (d.empty()) error(path, "Create pivot table: \u201CSource dataset\u201D is empty.");
                    else if (!has(d, "{{") && !datasets.contains(Platform::caseFold(d)))
                        error(path, "Create pivot table: no earlier step creates the dataset \u201C" + d + "\u201D.");
                } else if (member(step, "range").empty()) {
                    error(path, "Create pivot table: \u201CSource range\u201D is empty.");
                }
                break;
            }
            case StepKind::createChart: {
                // Every stored chart kind, as the step reads it, not only the ones the editor offers.
                const std::string k = member(step, "kind");
                if (k != "auto" && !has(k, "{{") && !DiduzCharts::fromString<DiduzCharts::ChartKind>(k))
                    error(path, "Create chart: \u201C" + k + "\u201D is not a chart type.");
                break;
            }
            case StepKind::validate: {
                const JSONValue* e = step.member("noErrorValues");
                // Nothing is selected if error values are not forbidden, the audit is "off" and
                // both lists are empty. A missing auditFailOn reads as "", which is not "off", so
                // the message does not appear then.
                const bool none = !(e && e->boolValue().value_or(false)) && member(step, "auditFailOn") == "off" &&
                                  members(step, "requiredCells").empty() && members(step, "mustBeTrue").empty();
                if (none) error(path, "Validate: no rule is selected.");
                for (const auto& r : members(step, "requiredCells"))
                    if (const auto p = SheetRangeText::problem(r)) error(path, *p);
                for (const auto& f : members(step, "mustBeTrue"))
                    if (!has(f, "{{") && !parsesAsFormula(f)) error(path, "Validate: \u201C" + f + "\u201D is not a valid formula.");
                break;
            }
            case StepKind::forEachFile: {
                const std::string p = member(step, "pattern");
                if (!has(p, "{{") && has(p, "/")) error(path, "For each file: the pattern applies to file names and cannot contain \u201C/\u201D.");
                break;
            }
            default: break;
        }
    }

    // Adds to the rule by kind the steps whose need depends on their settings. A query needs a
    // workbook unless its output is a dataset. A transform also needs one when it has no inline
    // pipeline, because the stored one is looked up in the workbook.
    bool needsWorkbook(const WorkflowStep& step) const {
        // The namespace is spelled out because this method hides the free function of the same
        // name; without it the call would not compile.
        if (DiduzAutomation::needsWorkbook(step.kind())) return true;
        if (step.kind() == StepKind::runSQL) return nested(step, "output", "kind") != "dataset";
        if (step.kind() == StepKind::runTransform) {
            const JSONValue* p = step.member("pipeline");
            return nested(step, "output", "kind") != "dataset" || !p || p->isNull();
        }
        return false;
    }

    // `path` holds the enclosing step's path on entry and again on return; each item's own path is built
    // in it, so that no step pays for a copy.
    bool check(const std::vector<WorkflowItem>& items, std::vector<std::int64_t>& path, bool hasWorkbook, bool provided,
               bool inBatch) {
        // Adds a level for this list, which the loop overwrites with the index of the item. The
        // second step inside the first step of the workflow has the path [0, 1]. The destructor
        // below removes the level on return and also when a check throws.
        path.push_back(0);
        struct Pop {
            std::vector<std::int64_t>& path;
            ~Pop() { path.pop_back(); }
        } pop{path};
        for (std::size_t i = 0; i < items.size(); ++i) {
            path.back() = static_cast<std::int64_t>(i);
            const WorkflowStep& step = items[i].step;
            const auto title = [&step] { return std::string(step.title()); };  // (for a finding only)
            // For a batch step just its own two texts are checked here. Its children are visited
            // by the recursive call with inBatch set, where {{input}} and {{index}} are allowed.
            if (step.kind() == StepKind::forEachFile) checkReferences({member(step, "folder"), member(step, "pattern")}, path, inBatch);
            else if (step.mentionsReferences()) checkReferences(step.settings().allStrings(), path, inBatch);
            checkFields(step, path);
            // Tested before hasWorkbook is updated below, so a step that opens a workbook helps
            // the steps after it but not itself.
            if (needsWorkbook(step) && !hasWorkbook)
                error(path, "\u201C" + title() + "\u201D needs a workbook, but none is open at this point. Start with \u201COpen workbook\u201D, "
                                                 "\u201CNew workbook\u201D or \u201CImport file into sheet\u201D, or run the workflow on the open workbook.");
            // `provided` means the workflow runs on a workbook that is already open, which a step
            // may not swap for another.
            if ((step.kind() == StepKind::openWorkbook || step.kind() == StepKind::newWorkbook) && provided)
                error(path, "\u201C" + title() + "\u201D replaces the workbook, so this workflow cannot run on the open workbook. Run it standalone.");
            if (providesWorkbook(step.kind())) hasWorkbook = true;
            checkSpecifics(step, path);
            if (step.kind() == StepKind::forEachFile) {
                const auto& children = step.items();
                if (children.empty()) warning(path, "\u201CFor each file\u201D has no step inside.");
                if (std::any_of(children.begin(), children.end(), [](const WorkflowItem& c) { return c.step.kind() == StepKind::forEachFile; }))
                    error(path, "A \u201CFor each file\u201D step cannot contain another one.");
                const JSONValue* iso = step.member("isolated");
                const bool isolated = iso && iso->boolValue().value_or(false);
                // The children are checked with the workbook state reached so far. In an isolated
                // batch `provided` is dropped, so they may open workbooks of their own, and what
                // they open does not count for the steps after the batch. Otherwise the state they
                // end with carries on.
                const bool after = check(children, path, hasWorkbook, provided && !isolated, true);
                if (!isolated) hasWorkbook = after;
            }
        }
        return hasWorkbook;
    }

    // Looks at declarations and resolved values together; its findings carry no step path. The
    // type of a value is checked if it is not empty, and an empty one matters if the parameter is
    // required and requireValues is set.
    void checkParameters() {
        std::set<std::string> seen;
        for (const auto& p : workflow.parameters) {
            if (!WorkflowParameter::isValidName(p.name))
                error({}, "Parameter \u201C" + p.name + "\u201D: names use letters, digits and underscores, start with a letter, and cannot be a built-in (" +
                              builtInList + ").");
            if (!seen.insert(p.name).second) error({}, "Two parameters are named \u201C" + p.name + "\u201D.");
            const auto it = values.find(p.name);
            const std::string v = it == values.end() ? "" : it->second;
            if (!v.empty()) {
                using K = WorkflowParameter::Kind;
                if (p.kind == K::number) {
                    double d = 0;
                    // The number has to use up the whole text: "12abc" stops at "a" and is
                    // reported, as are "1,5", a leading blank or plus sign, and "1e999", which is
                    // out of range. "1e3" passes. from_chars ignores the locale, so the decimal
                    // sign is a point.
                    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), d);
                    if (ec != std::errc() || end != v.data() + v.size())
                        error({}, "Parameter \u201C" + p.name + "\u201D: \u201C" + v + "\u201D is not a number.");
                } else if (p.kind == K::boolean) {
                    const std::string lower = Platform::toLower(v);
                    if (lower != "true" && lower != "false") error({}, "Parameter \u201C" + p.name + "\u201D must be true or false.");
                } else if (p.kind == K::choice && std::find(p.choices.begin(), p.choices.end(), v) == p.choices.end()) {
                    std::string list;
                    for (const auto& c : p.choices) list += (list.empty() ? "" : ", ") + c;
                    error({}, "Parameter \u201C" + p.name + "\u201D: \u201C" + v + "\u201D is not one of " + list + ".");
                }
            } else if (p.required && requireValues) {
                error({}, "Parameter \u201C" + p.name + "\u201D needs a value.");
            }
        }
        // Goes through the caller's values, not the merged table, which also holds clock names the
        // workflow does not declare.
        for (const auto& [name, value] : given)
            if (!declared.contains(name)) warning({}, "\u201C" + name + "\u201D is not a parameter of this workflow; the value is ignored.");
    }
};

// Parameters are written over the clock values, so a parameter that shares a name with one of them
// wins.
Values withClock(const Values& parameters, Platform::Instant moment) {
    Values out = WorkflowVariables::clock(moment);
    for (const auto& [k, v] : parameters) out[k] = v;
    return out;
}

// Keeps the first finding for each id and the order in which they were found.
std::vector<WorkflowDiagnostic> unique(const std::vector<WorkflowDiagnostic>& list) {
    std::vector<WorkflowDiagnostic> out;
    std::set<std::string> ids;
    for (const auto& d : list)
        if (ids.insert(d.id()).second) out.push_back(d);
    return out;
}

}  // namespace

// Settles the parameter values, which may refer to one another and to the clock. References that
// cannot be resolved stay in the value as text and cause no exception here.
Resolved resolve(const Workflow& workflow, const Values& parameters, Platform::Instant moment) {
    Resolved out;
    for (const auto& p : workflow.parameters) {
        const auto it = parameters.find(p.name);
        // A value that was given wins over the default even if it is empty. If two parameters
        // share a name they share this entry, and the later declaration sets it.
        out.values[p.name] = it != parameters.end() ? it->second : p.defaultValue.value_or("");
    }
    const Values clock = WorkflowVariables::clock(moment);
    std::set<std::string> overflowing;
    // A sweep resolves values whose references are already plain, so the declaration order
    // matters. With a = {{b}}, b = {{c}} and c = x, the first sweep turns b into x and the second
    // turns a into x. In the worst order three sweeps settle three links; a longer chain may keep
    // its "{{". A cycle such as a = {{b}}, b = {{a}} stays as it is, and the fixed count ends the
    // loop.
    for (int sweep = 0; sweep < 3; ++sweep)
        for (const auto& p : workflow.parameters) {
            std::string& value = out.values[p.name];
            if (!has(value, "{{") || overflowing.contains(p.name)) continue;
            // Built anew for each value from the clock and the parameters that are plain by now.
            // Leaving out those with "{{" keeps half-resolved text from being copied into other
            // values.
            Values table = clock;
            for (const auto& [name, v] : out.values)
                if (name != p.name && !has(v, "{{")) table[name] = v;
            const auto next = tryResolve(value, table);
            if (!next) continue;
            if (WorkflowVariables::characterCount(*next) > WorkflowVariables::maxParameterCharacters) {
                // The value keeps its unexpanded text, and the name is remembered so later sweeps
                // skip it. As it still holds "{{", it does not enter the table of other parameters
                // either.
                overflowing.insert(p.name);
                continue;
            }
            value = *next;
        }
    out.overflowing.assign(overflowing.begin(), overflowing.end());
    return out;
}

Values resolvedParameters(const Workflow& workflow, const Values& parameters, Platform::Instant moment) {
    return resolve(workflow, parameters, moment).values;
}

// Reports findings without duplicates, those on parameters before those on steps. hasWorkbook says
// whether the run starts on an open workbook.
std::vector<WorkflowDiagnostic> validate(const Workflow& workflow, const Values& parameters, const WorkflowHost& host,
                                         bool hasWorkbook, bool requireValues) {
    // Read once and used for both resolving and the value table, so a run of this function across
    // midnight cannot mix two dates.
    const auto now = std::chrono::system_clock::now();
    const Resolved resolved = resolve(workflow, parameters, now);
    Pass pass{workflow, host, withClock(resolved.values, now), parameters, requireValues, {}, {}, {}, {}, {}};
    for (const auto& p : workflow.parameters) pass.declared.insert(p.name);
    pass.checkParameters();
    for (const auto& name : resolved.overflowing)
        pass.error({}, "Parameter \u201C" + name + "\u201D expands to more than 65,536 characters.");
    if (workflow.steps.empty()) pass.warning({}, "The workflow has no step.");
    std::vector<std::int64_t> path;
    // hasWorkbook is passed twice: as the starting state, which steps may change, and as
    // `provided`, which stays fixed except inside isolated batches.
    pass.check(workflow.steps, path, hasWorkbook, hasWorkbook, false);
    return unique(pass.out);
}

// Runs the same walk as validate but keeps the accesses and drops the findings. Permission and
// existence are still looked up on the way, without effect on the list.
std::vector<WorkflowFileAccess> fileAccesses(const Workflow& workflow, const Values& parameters, const WorkflowHost& host) {
    const auto now = std::chrono::system_clock::now();
    Pass pass{workflow, host, withClock(resolvedParameters(workflow, parameters, now), now), parameters, true, {}, {}, {}, {}, {}};
    for (const auto& p : workflow.parameters) pass.declared.insert(p.name);
    std::vector<std::int64_t> path;
    // The workbook arguments influence findings alone, so their values do not change which files
    // are listed.
    pass.check(workflow.steps, path, true, false, false);
    std::vector<WorkflowFileAccess> out;
    // One entry per access and path, with the step path of the first step that uses it. A file
    // that is both written and read appears twice.
    std::set<std::pair<FileAccess, std::string>> seen;
    for (const auto& a : pass.accesses)
        if (seen.insert({a.access, a.path}).second) out.push_back(a);
    return out;
}

}  // namespace WorkflowValidator

}  // namespace DiduzAutomation
