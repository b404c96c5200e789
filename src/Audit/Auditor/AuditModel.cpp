/*
 * Turns audit rules, severities, findings and reports into text, value tables, Markdown and JSON,
 * and reads the JSON forms back. One table of rules supplies the identifiers and titles, so the
 * enum lookups, the default options and the renderings all draw on the same rows. Both renderings
 * go through a finding's location and the report's per-severity counts, while the JSON form keeps
 * the raw fields so that a report can be rebuilt from it. Reading checks each rule and severity
 * against the known identifiers and reports a failure with the path of the offending member. The
 * lookups index by enum value, so table order and declaration order have to agree.
 */
#include "Audit/Auditor/AuditModel.hpp"

#include <array>

#include "DiduzCore/Formula/Printer.hpp"
#include "DiduzCore/Model/RecordJSON.hpp"

namespace Audit {

namespace RJ = DiduzCore::RecordJSON;
using DiduzCore::Value;
using Json = nlohmann::ordered_json;

namespace {

// The raw text is the identifier written to and read from JSON; the title is the wording shown to
// people in tables and Markdown. Changing a title affects only display, but changing a raw string
// makes previously written reports unreadable.
struct RuleRow {
    AuditRule rule;
    std::string_view raw;
    std::string_view title;
};
// Rows stand in the declaration order of AuditRule because toString and title use the enum value
// as the index: hiddenContent has value 20 and is row 20. A new rule needs its row at the matching
// position and a larger size both here and in rulesInOrder.
constexpr std::array<RuleRow, 21> ruleTable{{
    {AuditRule::errorValue, "errorValue", "Error value"},
    {AuditRule::brokenReference, "brokenReference", "Broken reference"},
    {AuditRule::circularReference, "circularReference", "Circular reference"},
    {AuditRule::inconsistentFormula, "inconsistentFormula", "Inconsistent formula"},
    {AuditRule::hardcodedOverwrite, "hardcodedOverwrite", "Hardcoded value in a formula range"},
    {AuditRule::hardcodedConstant, "hardcodedConstant", "Hardcoded constant in a formula"},
    {AuditRule::blankReference, "blankReference", "Reference to a blank cell"},
    {AuditRule::textNumberInArithmetic, "textNumberInArithmetic", "Text that looks like a number used in a calculation"},
    {AuditRule::numberStoredAsText, "numberStoredAsText", "Number stored as text"},
    {AuditRule::mixedTypesInTableColumn, "mixedTypesInTableColumn", "Mixed data types in a table column"},
    {AuditRule::textResultInNumericColumn, "textResultInNumericColumn", "Formula returning text in a numeric column"},
    {AuditRule::duplicatedCalculation, "duplicatedCalculation", "Duplicated calculation"},
    {AuditRule::volatileFunction, "volatileFunction", "Volatile function"},
    {AuditRule::volatileWholeColumn, "volatileWholeColumn", "Whole-column reference in a volatile formula"},
    {AuditRule::complexFormula, "complexFormula", "Long or deeply nested formula"},
    {AuditRule::slowFormula, "slowFormula", "Slow formula"},
    {AuditRule::unusedName, "unusedName", "Unused defined name"},
    {AuditRule::brokenName, "brokenName", "Broken defined name"},
    {AuditRule::externalReference, "externalReference", "External workbook reference"},
    {AuditRule::mergedCellsInData, "mergedCellsInData", "Merged cells inside a data range"},
    {AuditRule::hiddenContent, "hiddenContent", "Hidden content"},
}};
// Copies the rule column out of the table so that a span of plain AuditRule values can be handed
// out without building a container per call.
const std::array<AuditRule, 21> rulesInOrder = [] {
    std::array<AuditRule, 21> out{};
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = ruleTable[i].rule;
    return out;
}();
// Indexed by the numeric value of AuditSeverity, so info, warning and error must stay at 0, 1 and
// 2.
constexpr std::array<std::string_view, 3> severityNames{"info", "warning", "error"};

// Rows and columns are stored from zero while the A1 form counts rows from one, so row 4, column 1
// becomes B5.
std::string a1(const DiduzCore::CellRef& c) { return DiduzCore::A1::columnName(c.col) + std::to_string(c.row + 1); }

// Prepares text for one Markdown table cell. A bare pipe would start a new column and a newline
// would end the row, so a|b becomes a\|b and a line break becomes a space.
std::string escaped(std::string text) {
    std::string out;
    for (char ch : text) {
        if (ch == '|') {
            out += "\\|";
        } else if (ch == '\n') {
            out += ' ';
        } else {
            out += ch;
        }
    }
    return out;
}

}  // namespace

std::string_view toString(AuditSeverity s) { return severityNames[static_cast<std::size_t>(s)]; }

// The match is exact and case-sensitive: "warning" is found at index 1 and cast back to the enum,
// while "Warning" gives nullopt.
std::optional<AuditSeverity> auditSeverityFromString(std::string_view text) {
    for (std::size_t i = 0; i < severityNames.size(); ++i)
        if (severityNames[i] == text) return static_cast<AuditSeverity>(i);
    return std::nullopt;
}

std::string_view toString(AuditRule r) { return ruleTable[static_cast<std::size_t>(r)].raw; }
std::string_view title(AuditRule r) { return ruleTable[static_cast<std::size_t>(r)].title; }

// Compares against the identifier, not the title, so "slowFormula" is found and "Slow formula" is
// not. Callers decide how to treat an unknown name.
std::optional<AuditRule> auditRuleFromString(std::string_view text) {
    for (const RuleRow& row : ruleTable)
        if (row.raw == text) return row.rule;
    return std::nullopt;
}

// The span views an array with static storage, so it stays valid after the call and must not be
// treated as a private copy.
std::span<const AuditRule> allAuditRules() { return rulesInOrder; }

// Fills the set-valued options; the numeric thresholds take their defaults from the member
// initialisers in the header. The function names are held in upper case, so a lookup with a
// differently cased name would miss in these ordered string sets.
AuditOptions::AuditOptions()
    : rules(rulesInOrder.begin(), rulesInOrder.end()),
      allowedConstants{0, 1, -1, 2, 4, 7, 10, 12, 24, 52, 60, 100, 360, 365, 1000},
      functionsWithStructuralConstants{"ROUND", "ROUNDUP", "ROUNDDOWN", "TRUNC", "MROUND", "INDEX", "CHOOSE", "OFFSET",
                                       "VLOOKUP", "HLOOKUP", "XLOOKUP", "MATCH", "XMATCH", "LEFT", "RIGHT", "MID",
                                       "DATE", "TIME", "EDATE", "EOMONTH", "LARGE", "SMALL", "MOD", "POWER", "TEXT",
                                       "SUBTOTAL", "AGGREGATE", "PERCENTILE", "PERCENTILE.INC", "PERCENTILE.EXC",
                                       "QUARTILE", "QUARTILE.INC", "QUARTILE.EXC", "ROW", "COLUMN", "SEQUENCE", "REPT",
                                       "WEEKDAY"},
      aggregateFunctions{"SUM", "AVERAGE", "MIN", "MAX", "COUNT", "PRODUCT", "SUMPRODUCT", "MEDIAN", "STDEV", "STDEV.S",
                         "STDEV.P", "VAR", "VAR.S", "VAR.P", "SUBTOTAL"},
      blankTolerantFunctions{"ISBLANK", "COUNTBLANK", "COUNTA", "COUNT", "ISNUMBER", "ISTEXT", "LEN", "IFERROR", "IFNA",
                             "N", "T", "IF", "IFS"} {}

// Ranges win over cells when both are present, since they cover the finding more compactly.
std::string AuditFinding::location() const {
    // The sheet name goes through quoteSheet only for the prefix of an address; the bare sheet
    // name returned for a finding without cells or ranges is left as it is.
    const std::string prefix = sheet ? DiduzCore::FormulaPrinter::quoteSheet(*sheet) + "!" : std::string();
    std::vector<std::string> items;
    if (!ranges.empty()) {
        for (const auto& r : ranges) items.push_back(r.a1());
    } else {
        for (const auto& c : cells) items.push_back(a1(c));
    }
    if (items.empty()) return sheet ? *sheet : "Workbook";
    std::string out;
    // Each item carries its own sheet prefix, so any one of them can be copied out alone. With ten
    // ranges the first eight are listed and the ellipsis below stands for the other two.
    for (std::size_t i = 0; i < items.size() && i < 8; ++i) out += (i ? ", " : "") + prefix + items[i];
    if (items.size() > 8) out += ", \u2026";
    return out;
}

std::int64_t AuditReport::count(AuditSeverity s) const {
    std::int64_t n = 0;
    // The comparison yields 0 or 1, so adding it counts the matches.
    for (const auto& f : findings) n += f.severity == s;
    return n;
}

// Returns copies in report order, so the result stays usable after the report is gone.
std::vector<AuditFinding> AuditReport::findingsFor(AuditRule r) const {
    std::vector<AuditFinding> out;
    for (const auto& f : findings)
        if (f.rule == r) out.push_back(f);
    return out;
}

std::vector<std::vector<Value>> AuditReport::table() const {
    // Counts go into the table as numeric values rather than text, which leaves them usable in
    // calculations.
    auto n = [](std::int64_t x) { return Value::num(static_cast<double>(x)); };
    std::vector<std::vector<Value>> rows{
        {Value::text("Model audit")},
        {Value::text("Sheets"), n(statistics.sheets), Value::text("Cells"), n(statistics.cells), Value::text("Formulas"),
         n(statistics.formulas)},
        {Value::text("Errors"), n(count(AuditSeverity::error)), Value::text("Warnings"), n(count(AuditSeverity::warning)),
         Value::text("Info"), n(count(AuditSeverity::info))},
        {},
        {Value::text("Severity"), Value::text("Rule"), Value::text("Location"), Value::text("Evidence"),
         Value::text("Explanation"), Value::text("Recommended action"), Value::text("Id")},
    };
    for (const auto& f : findings) {
        rows.push_back({Value::text(toString(f.severity)), Value::text(title(f.rule)), Value::text(f.location()),
                        Value::text(f.evidence), Value::text(f.explanation), Value::text(f.recommendedAction),
                        Value::text(f.id)});
    }
    // The rows start with different lengths (one, six, zero and seven cells). Widening each to the
    // longest gives a rectangle, and the header with its seven labels sets that width even when
    // there are no findings.
    std::size_t width = 0;
    for (const auto& r : rows) width = std::max(width, r.size());
    for (auto& r : rows) r.resize(width);
    return rows;
}

std::string AuditReport::markdown() const {
    const auto& s = statistics;
    std::string out = "# Model audit\n\n";
    out += std::to_string(s.sheets) + " sheet" + (s.sheets == 1 ? "" : "s") + ", " + std::to_string(s.cells) +
           " cells, " + std::to_string(s.formulas) + " formulas \u2014 **" + std::to_string(count(AuditSeverity::error)) +
           " errors**, **" + std::to_string(count(AuditSeverity::warning)) + " warnings**, " +
           std::to_string(count(AuditSeverity::info)) + " info\n";
    // With no findings the section loop would add nothing, so the text ends with an explicit
    // statement instead.
    if (findings.empty()) return out + "\nNo findings.\n";
    // This order puts the gravest section first whatever order the findings are in; inside a
    // section the report's own order is kept.
    const std::pair<AuditSeverity, const char*> sections[] = {
        {AuditSeverity::error, "Errors"}, {AuditSeverity::warning, "Warnings"}, {AuditSeverity::info, "Information"}};
    for (const auto& [severity, heading] : sections) {
        const std::int64_t n = count(severity);
        // An empty severity gets no heading and no table.
        if (n == 0) continue;
        out += "\n## " + std::string(heading) + " (" + std::to_string(n) + ")\n\n";
        out += "| Rule | Location | Evidence | Recommended action |\n|---|---|---|---|\n";
        for (const auto& f : findings) {
            if (f.severity != severity) continue;
            // Each field is escaped separately, after which the real column separators are added.
            // Escaping the finished row would spoil those separators too.
            out += "| " + escaped(std::string(title(f.rule))) + " | " + escaped(f.location()) + " | " + escaped(f.evidence) +
                   " | " + escaped(f.recommendedAction) + " |\n";
        }
    }
    return out;
}

Json toJSON(const AuditFinding& f) {
    Json j = Json::object();
    j["id"] = f.id;
    j["rule"] = std::string(toString(f.rule));
    j["severity"] = std::string(toString(f.severity));
    // The sheet keys are left out rather than written as null when the finding belongs to no
    // sheet. The reader fetches them as optional members, so the absence survives a round trip.
    if (f.sheet) j["diduz"] = *f.sheet;
    if (f.sheetIndex) j["diduzIndex"] = *f.sheetIndex;
    Json cells = Json::array(), ranges = Json::array();
    for (const auto& c : f.cells) cells.push_back(Json{{"row", c.row}, {"col", c.col}});
    for (const auto& r : f.ranges) ranges.push_back(RJ::writeRange(r));
    j["cells"] = std::move(cells);
    j["ranges"] = std::move(ranges);
    j["evidence"] = f.evidence;
    j["explanation"] = f.explanation;
    j["recommendedAction"] = f.recommendedAction;
    return j;
}

// The ordered JSON type keeps insertion order, so findings, statistics and rules appear in the
// order they are assigned here.
Json toJSON(const AuditReport& r) {
    Json findings = Json::array(), rules = Json::array();
    for (const auto& f : r.findings) findings.push_back(toJSON(f));
    for (AuditRule rule : r.rules) rules.push_back(std::string(toString(rule)));
    const auto& s = r.statistics;
    Json j = Json::object();
    j["findings"] = std::move(findings);
    j["statistics"] = Json{{"sheets", s.sheets}, {"cells", s.cells}, {"formulas", s.formulas},
                           {"definedNames", s.definedNames}, {"seconds", s.seconds}};
    j["rules"] = std::move(rules);
    return j;
}

// Members are read in turn and the first bad one ends the reading, so no partly filled finding is
// returned. The path argument tells errors where this object sits in the larger document.
AuditFinding auditFindingFromJSON(const Json& j, std::string_view path) {
    RJ::requireObject(j, path);
    AuditFinding f;
    f.id = RJ::stringMember(j, "id", path);
    const std::string rule = RJ::stringMember(j, "rule", path);
    auto r = auditRuleFromString(rule);
    // The dereference that follows relies on fail not returning. The path is extended with the
    // member name so that the message points at the rule and not at the whole finding.
    if (!r) RJ::fail(DiduzCore::DecodingError::Kind::dataCorrupted, RJ::child(path, "rule"), "\"" + rule + "\" is not an audit rule");
    f.rule = *r;
    const std::string severity = RJ::stringMember(j, "severity", path);
    auto s = auditSeverityFromString(severity);
    if (!s) RJ::fail(DiduzCore::DecodingError::Kind::dataCorrupted, RJ::child(path, "severity"), "\"" + severity + "\" is not a severity");
    f.severity = *s;
    f.sheet = RJ::optionalString(j, "diduz", path);
    f.sheetIndex = RJ::optionalInt(j, "diduzIndex", path);
    // Each element must be an object with integer row and col, the zero-based numbers that toJSON
    // writes, not A1 text.
    f.cells = RJ::arrayMember<DiduzCore::CellRef>(j, "cells", path, [](const Json& e, std::string_view p) {
        RJ::requireObject(e, p);
        return DiduzCore::CellRef{RJ::intMember(e, "row", p), RJ::intMember(e, "col", p)};
    });
    f.ranges = RJ::arrayMember<DiduzCore::RangeRef>(j, "ranges", path, [](const Json& e, std::string_view p) {
        return RJ::readRange(e, p);
    });
    f.evidence = RJ::stringMember(j, "evidence", path);
    f.explanation = RJ::stringMember(j, "explanation", path);
    f.recommendedAction = RJ::stringMember(j, "recommendedAction", path);
    return f;
}

AuditReport auditReportFromJSON(const Json& j, std::string_view path) {
    RJ::requireObject(j, path);
    AuditReport r;
    r.findings = RJ::arrayMember<AuditFinding>(j, "findings", path, [](const Json& e, std::string_view p) {
        return auditFindingFromJSON(e, p);
    });
    const Json& s = RJ::member(j, "statistics", path);
    const std::string sp = RJ::child(path, "statistics");
    RJ::requireObject(s, sp);
    // The values are matched to Statistics by position, so this list has to follow the declaration
    // order of its members: sheets, cells, formulas, definedNames, seconds.
    r.statistics = {RJ::intMember(s, "sheets", sp), RJ::intMember(s, "cells", sp), RJ::intMember(s, "formulas", sp),
                    RJ::intMember(s, "definedNames", sp), RJ::doubleMember(s, "seconds", sp)};
    r.rules = RJ::arrayMember<AuditRule>(j, "rules", path, [](const Json& e, std::string_view p) {
        const std::string text = RJ::readString(e, p);
        auto rule = auditRuleFromString(text);
        // Here the path is already that of the array element, so it is passed on without a member
        // name.
        if (!rule) RJ::fail(DiduzCore::DecodingError::Kind::dataCorrupted, p, "\"" + text + "\" is not an audit rule");
        return *rule;
    });
    return r;
}

}  // namespace Audit
