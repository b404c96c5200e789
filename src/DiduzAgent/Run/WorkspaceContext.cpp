// GCC 12 reports the moves of the JSON variants of the sections as possibly uninitialised; they are not.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include "DiduzAgent/Run/WorkspaceContext.hpp"

#include <algorithm>
#include <memory>
#include <set>

#include <unicode/regex.h>

#include "DiduzAgent/Text/AgentText.hpp"
#include "HalyxCore/Budget/Budget.hpp"
#include "Platform/Text/Unicode.hpp"

namespace DiduzAgent {

using DiduzCommands::JSONValue;

// Sets lower bounds and no upper ones: make(50, -1, 0, 2, 3, true) gives 200, 0, 1, 2, 8, true. At
// least one column is needed because build places the last sampled column at the first plus
// maxColumns - 1, which for 0 would lie left of the first.
ContextBudgetSpec ContextBudgetSpec::make(std::int64_t maxCharacters, std::int64_t sampleRows, std::int64_t maxColumns,
                                          std::int64_t maxSampledSheets, std::int64_t maxCellCharacters,
                                          bool includeAuditFindings) {
    return {std::max<std::int64_t>(maxCharacters, 200), std::max<std::int64_t>(sampleRows, 0),
            std::max<std::int64_t>(maxColumns, 1),      std::max<std::int64_t>(maxSampledSheets, 0),
            std::max<std::int64_t>(maxCellCharacters, 8), includeAuditFindings};
}

// With no sheets to sample, build also skips the selection's cells; the workbook section and the
// names of the active sheet and selection remain.
ContextBudgetSpec ContextBudgetSpec::structureOnly() { return {6000, 0, 12, 0, 60, false}; }

Json toJSON(const ContextBudgetSpec& s) {
    return Json{{"maxCharacters", s.maxCharacters},       {"sampleRows", s.sampleRows},
                {"maxColumns", s.maxColumns},             {"maxSampledSheets", s.maxSampledSheets},
                {"maxCellCharacters", s.maxCellCharacters}, {"includeAuditFindings", s.includeAuditFindings}};
}

// The values fill the struct in the order its fields are declared, so a new field must be placed
// alike in both. The minimums of make are not applied here.
ContextBudgetSpec decodeContextBudgetSpec(const Json& j) {
    using namespace JsonForm;
    return {integer(j, "maxCharacters"), integer(j, "sampleRows"),        integer(j, "maxColumns"),
            integer(j, "maxSampledSheets"), integer(j, "maxCellCharacters"), flag(j, "includeAuditFindings")};
}

namespace {

// Judges by the displayed text, since the value itself is just a number. Three groups of digits
// with two separators are needed: "2024-03-15" and "3/4/24" match, "1.5" and "15 Mar 2024" do not.
// The pattern is tied to the start alone, so a time may follow the date.
bool looksLikeDate(const std::string& display) {
    // Compiled on first use and kept for the life of the process. If compiling fails, the null is
    // kept too and no text counts as a date.
    static const icu::RegexPattern* pattern = [] {
        UErrorCode status = U_ZERO_ERROR;
        UParseError parse;
        auto* p = icu::RegexPattern::compile(icu::UnicodeString::fromUTF8("^\\d{1,4}[-/.]\\d{1,2}[-/.]\\d{1,4}"), 0, parse, status);
        return U_FAILURE(status) ? nullptr : p;
    }();
    if (!pattern) return false;
    UErrorCode status = U_ZERO_ERROR;
    // The matcher refers to this string without copying it, so the string is declared first and
    // outlives it.
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(display);
    std::unique_ptr<icu::RegexMatcher> m(pattern->matcher(u, status));
    return U_SUCCESS(status) && m->find(status);
}

// Returns a reference, so the fallback is a static null that stays valid after the call.
const JSONValue& at(const std::vector<JSONValue>& list, std::size_t i) {
    static const JSONValue null;
    return i < list.size() ? list[i] : null;
}

// Anything that is not an array becomes an empty list, which lets the loops below skip absent
// fields without a check.
std::vector<JSONValue> arrayOf(const JSONValue& v) {
    if (const auto* a = v.arrayValue()) return *a;
    return {};
}

}  // namespace

// Names the kinds of value found in one column. A formula outweighs the type of its result, an
// object counts as an error, and blanks add nothing, so a column of blanks is "empty". The set
// removes repeats and sorts the names: 1, blank, "x" gives "mixed(number,text)" in whatever order
// they occur. The list of values sets the length; shorter formula or display lists count as null
// beyond their end.
std::string WorkspaceContextBuilder::columnType(const std::vector<JSONValue>& values, const std::vector<JSONValue>& formulas,
                                                const std::vector<JSONValue>& display) {
    std::set<std::string> kinds;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (at(formulas, i).isString()) {
            kinds.insert("formula");
            continue;
        }
        const JSONValue& v = values[i];
        if (v.isBool()) kinds.insert("boolean");
        else if (v.isNumber()) {
            const auto* d = at(display, i).stringValue();
            kinds.insert(d && looksLikeDate(*d) ? "date" : "number");
        } else if (v.isObject()) kinds.insert("error");
        else if (v.isString() || v.isArray()) kinds.insert("text");
    }
    if (kinds.empty()) return "empty";
    if (kinds.size() == 1) return *kinds.begin();
    std::string out = "mixed(";
    bool first = true;
    for (const auto& k : kinds) {
        out += (first ? "" : ",") + k;
        first = false;
    }
    return out + ")";
}

// Works in two stages: first it gathers named sections in order of priority (workbook, workspace,
// samples, selection, audit), then it fits them into the character budget in that same order.
// Moving a block that adds a section therefore changes what survives a tight budget.
WorkspaceContextBuilder::Built WorkspaceContextBuilder::build(const std::optional<AgentWorkspace>& workspace,
                                                              const HalyxAgents::UntrustedEnvelope& envelope) const {
    Built built;
    std::vector<std::string> commands;
    std::vector<std::pair<std::string, JSONValue>> sections;
    // The command's name is recorded after the call has returned, so the report lists commands
    // that succeeded.
    const auto read = [&](const std::string& command, JSONValue::Object input) -> std::optional<JSONValue> {
        input["workbook"] = JSONValue(workbook.rawValue);
        try {
            auto result = executor->run(command, JSONValue(std::move(input)), actor, DiduzCommands::ExecutionMode::commit);
            commands.push_back(command);
            return result.output;
        } catch (...) {  // a read that fails is left out of the context, with what depends on it
            return std::nullopt;
        }
    };
    // Shortens strings and returns other values unchanged. The ellipsis comes on top of the limit:
    // with 60, a longer text becomes 60 characters and the ellipsis.
    const auto shorten = [&](const JSONValue& v) -> JSONValue {
        const auto* s = v.stringValue();
        if (!s || static_cast<std::int64_t>(Platform::graphemeCount(*s)) <= spec.maxCellCharacters) return v;
        return JSONValue(SafeText::prefix(*s, static_cast<std::size_t>(spec.maxCellCharacters)) + "\u2026");
    };

    std::vector<std::string> sheetNames;
    std::map<std::string, std::string> usedRanges;
    // If this read fails, the list of sheet names stays empty, so no sheet is sampled, and the
    // starting error count and revision stay unset.
    if (auto out = read("workbook.inspect", {})) {
        built.errorsAtStart = (*out)["counts"]["errors"].intValue();
        built.revision = (*out)["revision"].intValue();
        JSONValue::Array sheets, tables, objects, names;
        for (const auto& s : arrayOf((*out)["sheets"])) {
            const std::string name = s["diduz"].stringValue() ? *s["diduz"].stringValue() : "";
            sheetNames.push_back(name);
            // A sheet without a used range gets no entry here, which later keeps it from being
            // sampled.
            if (const auto* used = s["usedRange"].stringValue()) usedRanges[name] = *used;
            JSONValue::Object sheet{{"diduz", s["diduz"]},   {"usedRange", s["usedRange"]}, {"cells", s["cells"]},
                                    {"formulas", s["formulas"]}, {"errors", s["errors"]}};
            if (s["isProtected"].boolValue().value_or(false)) sheet["protected"] = JSONValue(true);
            if (s["isHidden"].boolValue().value_or(false)) sheet["hidden"] = JSONValue(true);
            sheets.push_back(JSONValue(std::move(sheet)));
            // The limit of 40 covers the whole workbook, because the list is shared by all sheets;
            // the same holds for the objects below.
            for (const auto& t : arrayOf(s["tables"]))
                if (tables.size() < 40)
                    tables.push_back(JSONValue::object({{"diduz", JSONValue(name)}, {"name", t["name"]}, {"range", t["range"]}}));
            for (const auto& o : arrayOf(s["objects"]))
                if (objects.size() < 40)
                    objects.push_back(JSONValue::object({{"diduz", JSONValue(name)}, {"kind", o["kind"]}, {"name", o["name"]}}));
        }
        for (const auto& n : arrayOf((*out)["names"]))
            if (names.size() < 40) names.push_back(JSONValue::object({{"name", n["name"]}, {"refersTo", n["refersTo"]}}));
        JSONValue::Object section{{"name", (*out)["name"]}, {"revision", (*out)["revision"]}, {"sheets", JSONValue(sheets)}};
        // Empty lists are left out instead of written as empty arrays, so they use none of the
        // budget.
        if (!names.empty()) section["definedNames"] = JSONValue(names);
        if (!tables.empty()) section["tables"] = JSONValue(tables);
        if (!objects.empty()) section["chartsAndObjects"] = JSONValue(objects);
        sections.emplace_back("workbook", JSONValue(std::move(section)));
    }
    if (workspace) {
        JSONValue::Object ws;
        if (workspace->activeSheet) ws["activeDiduz"] = JSONValue(*workspace->activeSheet);
        if (workspace->selection) ws["selection"] = JSONValue(*workspace->selection);
        if (!ws.empty()) sections.emplace_back("workspace", JSONValue(std::move(ws)));
        if (workspace->activeSheet) {
            // Names are compared in lower case, so the active sheet is found even when the case
            // differs.
            const std::string active = Platform::toLower(*workspace->activeSheet);
            auto it = std::find_if(sheetNames.begin(), sheetNames.end(),
                                   [&](const std::string& n) { return Platform::toLower(n) == active; });
            // Moves the active sheet to the front so that it is sampled first, and keeps the order
            // of the others: A, B, C with C active becomes C, A, B.
            if (it != sheetNames.end()) std::rotate(sheetNames.begin(), it, it + 1);
        }
    }
    std::vector<ReadItem> candidates;
    // The limit is tested as a signed number before the cast, which would turn a negative one into
    // a huge count. A sheet skipped below still uses up one of the places.
    for (std::size_t i = 0; spec.maxSampledSheets > 0 && i < sheetNames.size() &&
                            i < static_cast<std::size_t>(spec.maxSampledSheets);
         ++i) {
        const std::string& name = sheetNames[i];
        auto used = usedRanges.find(name);
        if (used == usedRanges.end()) continue;
        auto box = A1Box::parse(used->second);
        if (!box) continue;
        // The range holds the header row and up to sampleRows rows below it, cut at the edge of
        // the used range. For B2:Z100 with 4 rows and 12 columns the corners are (1,1) and (5,12),
        // that is B2:M6.
        A1Box sample{box->r0, box->c0, std::min(box->r0 + spec.sampleRows, box->r1),
                     std::min(box->c0 + spec.maxColumns - 1, box->c1)};
        auto out = read("range.read", {{"diduz", JSONValue(name)}, {"range", JSONValue(sample.a1())},
                                       {"formulas", JSONValue(true)}, {"display", JSONValue(true)}});
        if (!out) continue;
        const auto values = arrayOf((*out)["values"]), formulas = arrayOf((*out)["formulas"]),
                   display = arrayOf((*out)["display"]);
        if (values.empty() || !values[0].isArray()) continue;
        JSONValue::Array columns, rows;
        // The first row of the used range is taken as the header, so types and sample rows start
        // at index 1. With sampleRows at 0 there is nothing below it and each column's type is
        // "empty".
        const auto header = arrayOf(values[0]);
        for (std::size_t k = 0; k < header.size(); ++k) {
            std::vector<JSONValue> cv, cf, cd;
            for (std::size_t r = 1; r < values.size(); ++r) {
                cv.push_back(values[r][static_cast<std::int64_t>(k)]);
                // Missing formula or display rows are padded with null, so the three lists stay
                // the same length and line up by row.
                cf.push_back(r < formulas.size() ? formulas[r][static_cast<std::int64_t>(k)] : JSONValue());
                cd.push_back(r < display.size() ? display[r][static_cast<std::int64_t>(k)] : JSONValue());
            }
            // The letter comes from the position on the sheet, not in the sample: with the used
            // range starting at column B, k = 2 is column D.
            columns.push_back(JSONValue::object({{"column", A1Box::columnName(box->c0 + static_cast<std::int64_t>(k))},
                                                 {"header", shorten(header[k])},
                                                 {"type", columnType(cv, cf, cd)}}));
        }
        for (std::size_t r = 1; r < values.size(); ++r) {
            JSONValue::Array row;
            const auto cells = arrayOf(values[r]);
            for (std::size_t k = 0; k < cells.size(); ++k) {
                const JSONValue& f = r < formulas.size() ? formulas[r][static_cast<std::int64_t>(k)] : JSONValue();
                // Shows a formula cell by its formula text instead of its result.
                row.push_back(f.isString() ? shorten(f) : shorten(cells[k]));
            }
            rows.push_back(JSONValue(std::move(row)));
        }
        JSONValue::Object section{{"diduz", JSONValue(name)}, {"range", JSONValue(sample.a1())},
                                  {"columns", JSONValue(columns)}, {"sampleRows", JSONValue(rows)}};
        // These are the same limits as in the sample's corners, before the cut. Keep the two in
        // step, or the note will not match what was read.
        if (box->r0 + spec.sampleRows < box->r1 || box->c0 + spec.maxColumns - 1 < box->c1)
            section["note"] = JSONValue("Sample of " + used->second + "; read the rest with range_read.");
        sections.emplace_back("sample:" + name, JSONValue(std::move(section)));
        candidates.push_back({name, sample.a1(), (*out)["totalCells"].intValue().value_or(0)});
    }
    if (workspace && workspace->selection && spec.maxSampledSheets > 0) {
        std::optional<std::string> sheet = workspace->activeSheet;
        // A selection without an active sheet is read from the first sheet in the list.
        if (!sheet && !sheetNames.empty()) sheet = sheetNames.front();
        if (sheet) {
            if (auto out = read("range.read", {{"diduz", JSONValue(*sheet)}, {"range", JSONValue(*workspace->selection)},
                                               {"formulas", JSONValue(true)}, {"maxCells", JSONValue(120)}})) {
                // The cells go in as returned, without shorten, so a selection with long texts can
                // be large. The budget below then takes or drops it whole.
                sections.emplace_back("selection", JSONValue::object({{"diduz", JSONValue(*sheet)}, {"range", (*out)["range"]},
                                                                      {"values", (*out)["values"]},
                                                                      {"formulas", (*out)["formulas"]},
                                                                      {"hasMore", (*out)["hasMore"]}}));
                // The total may exceed what the read was asked to return, so it is capped at the
                // same 120 as maxCells above.
                candidates.push_back({*sheet, *workspace->selection,
                                      std::min<std::int64_t>((*out)["totalCells"].intValue().value_or(0), 120)});
            }
        }
    }
    // At most 8 findings are requested; the counts are passed on beside them as the audit reports
    // them.
    if (spec.includeAuditFindings) {
        if (auto out = read("workbook.audit", {{"minimumSeverity", JSONValue("warning")}, {"maxFindings", JSONValue(8)}})) {
            JSONValue::Array first;
            for (const auto& f : arrayOf((*out)["findings"]))
                first.push_back(JSONValue::object({{"rule", f["rule"]}, {"severity", f["severity"]},
                                                   {"location", f["location"]}, {"evidence", shorten(f["evidence"])}}));
            sections.emplace_back("auditFindings", JSONValue::object({{"counts", (*out)["counts"]}, {"first", JSONValue(first)}}));
        }
    }

    const auto length = [](const std::string& s) { return static_cast<std::int64_t>(Platform::graphemeCount(s)); };
    // Measures the wrapper around an empty text, so its cost can be set aside before any section
    // is admitted.
    const std::int64_t overhead = length(envelope.wrap("", "workspace_context", false, {}));
    // Starts at 2 for the braces of the JSON object. The 2 added for each section covers its colon
    // and comma.
    std::int64_t used = 2;
    JSONValue::Object object;
    JSONValue::Array omitted;
    // A section goes in whole or not at all, and one that does not fit does not stop later,
    // smaller ones. With a budget of 6000 and a wrapper of 200, a section of 5000 fits (5202), one
    // of 900 does not (6102), and a following one of 300 does (5502).
    for (const auto& [name, value] : sections) {
        const std::string valueText = SafeText::json(value);
        const std::int64_t characters = length(SafeText::json(JSONValue(name))) + length(valueText) + 2;
        const bool included = spec.maxCharacters >= used + characters + overhead;
        // Sections left out are reported too, with their size, so the report shows what the budget
        // cost.
        built.report.sections.push_back({name, characters, HalyxCore::TokenEstimator::estimate(valueText), included});
        if (included) {
            object[name] = value;
            used += characters;
        } else {
            // The names left out are written into the text itself, so its reader can tell that
            // something is absent.
            omitted.push_back(JSONValue(name));
        }
    }
    built.report.truncated = !omitted.empty();
    if (!omitted.empty()) object["omitted"] = JSONValue(std::move(omitted));
    built.report.text = envelope.wrap(SafeText::json(JSONValue(object)), "workspace_context", false, {});
    // Measured on the finished text, wrapper included, not summed from the sections.
    built.report.characters = length(built.report.text);
    built.report.estimatedTokens = HalyxCore::TokenEstimator::estimate(built.report.text);
    built.report.budgetCharacters = spec.maxCharacters;
    built.report.commands = commands;
    built.report.revision = built.revision;
    for (auto& item : candidates)
        if (object.contains("sample:" + item.sheet) || object.contains("selection")) built.readItems.push_back(item);
    return built;
}

}  // namespace DiduzAgent
