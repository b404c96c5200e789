// workbook.audit: the model auditor over one workbook, its findings filtered, cut and written as JSON.

#include "Audit/Auditor/ModelAuditor.hpp"
#include "DiduzCommands/Commands/Detail/Descriptors.hpp"
#include "DiduzCommands/Commands/WorkbookCommands.hpp"
#include "DiduzCommands/Support/Fields.hpp"
#include "DiduzCore/Model/Sheet.hpp"

#include <cmath>

namespace DiduzCommands::WorkbookCommands {

using namespace DiduzCore;
using P = CommandSchema::Property;

namespace {

// The cap applies to cells and ranges separately, so a finding with 80 cells and 3 ranges lists 50
// cells and 3 ranges.
constexpr std::size_t maxListedPlaces = 50;  // cells and ranges per finding in the output

// Turns one finding into its JSON object. The scope is needed only to translate the finding's
// sheet index into the id of that sheet; nothing in the workbook is changed.
JSONValue findingJSON(const Audit::AuditFinding& f, const WorkbookScope& scope) {
    JSONValue::Array cells, ranges;
    // Rows are stored from zero while A1 notation counts from one, so a cell with row 4 is written
    // with the number 5.
    for (std::size_t i = 0; i < f.cells.size() && i < maxListedPlaces; ++i)
        cells.emplace_back(A1::columnName(f.cells[i].col) + std::to_string(f.cells[i].row + 1));
    for (std::size_t i = 0; i < f.ranges.size() && i < maxListedPlaces; ++i) ranges.emplace_back(f.ranges[i].a1());
    JSONValue sheetID;
    // The index is optional and is checked at both ends before it serves as a subscript. The size
    // is cast to a signed type so that a negative index is compared as negative instead of
    // wrapping to a huge value. When there is no usable index, diduzId stays null.
    if (f.sheetIndex && *f.sheetIndex >= 0 && *f.sheetIndex < static_cast<std::int64_t>(scope.workbook.sheets.size()))
        sheetID = JSONValue(scope.workbook.sheets[static_cast<std::size_t>(*f.sheetIndex)]->id());
    return JSONValue::object({{"id", f.id},
                              {"rule", std::string(Audit::toString(f.rule))},
                              {"title", std::string(Audit::title(f.rule))},
                              {"severity", std::string(Audit::toString(f.severity))},
                              {"diduz", JSONValue::optional(f.sheet)},
                              {"diduzId", std::move(sheetID)},
                              {"location", f.location()},
                              {"cells", JSONValue(std::move(cells))},
                              {"ranges", JSONValue(std::move(ranges))},
                              {"evidence", f.evidence},
                              {"explanation", f.explanation},
                              {"recommendedAction", f.recommendedAction}});
}

// Runs the auditor once, then narrows its report in two steps: first by severity, then by number.
// The order matters, because the limit must count only findings that passed the severity filter.
JSONValue auditBody(const JSONValue& input, WorkbookScope& scope) {
    scope.settle();
    Audit::AuditOptions options;
    // Without a rules array the default set of AuditOptions stands. An array replaces that set,
    // hence the clear; entries that are not strings or do not name a rule are passed over.
    if (const JSONValue::Array* rules = input["rules"].arrayValue()) {
        options.rules.clear();
        for (const JSONValue& r : *rules)
            if (const std::string* text = r.stringValue())
                if (auto rule = Audit::auditRuleFromString(*text)) options.rules.insert(*rule);
    }
    const Audit::AuditReport report = Audit::ModelAuditor::audit(scope.workbook, scope.engine, options);
    const std::string* minimum = input["minimumSeverity"].stringValue();
    // A missing or unknown severity name falls back to info.
    const Audit::AuditSeverity threshold =
        minimum ? Audit::auditSeverityFromString(*minimum).value_or(Audit::AuditSeverity::info) : Audit::AuditSeverity::info;
    // Holds pointers into report.findings rather than copies, so the report must stay alive and
    // unchanged until the last findingJSON call.
    std::vector<const Audit::AuditFinding*> kept;
    for (const auto& f : report.findings)
        if (Audit::rank(f.severity) >= Audit::rank(threshold)) kept.push_back(&f);
    // The caller's wish is held under the scope's own list limit: a request for 500 with
    // maxListItems at 300 lists 300. The fallback of 200 equals the default declared in the
    // schema.
    const std::int64_t limit = std::min(input["maxFindings"].intValue().value_or(200), scope.limits.maxListItems);
    JSONValue::Array findings;
    // Findings keep the order of the report, so the cut drops those at the end.
    for (std::size_t i = 0; i < kept.size() && static_cast<std::int64_t>(i) < limit; ++i) findings.push_back(findingJSON(*kept[i], scope));
    const auto& s = report.statistics;
    // With 120 findings kept and a limit of 50, findings has 50 entries, findingCount is 120 and
    // truncated is true. The counts object asks the report rather than the kept list, so neither
    // filter nor limit alters it. Seconds becomes null when not finite, since JSON has no number
    // for infinity or NaN.
    return JSONValue::object(
        {{"findings", JSONValue(std::move(findings))},
         {"findingCount", static_cast<std::int64_t>(kept.size())},
         {"truncated", limit < static_cast<std::int64_t>(kept.size())},
         {"counts", JSONValue::object({{"error", report.count(Audit::AuditSeverity::error)},
                                       {"warning", report.count(Audit::AuditSeverity::warning)},
                                       {"info", report.count(Audit::AuditSeverity::info)}})},
         {"statistics", JSONValue::object({{"sheets", s.sheets},
                                           {"cells", s.cells},
                                           {"formulas", s.formulas},
                                           {"definedNames", s.definedNames},
                                           {"seconds", std::isfinite(s.seconds) ? JSONValue(s.seconds) : JSONValue()}})}});
}

}  // namespace

// Builds the command on the first call and hands out the same shared pointer afterwards. It is a
// SyncCommand, so auditBody receives the workbook scope directly instead of opening one through a
// context.
const DiduzCommandPtr& audit() {
    static const DiduzCommandPtr c = [] {
        std::vector<std::string> rules;
        // The names offered in the schema come from the auditor's own rule list, so a rule added
        // there appears here without an edit. They are made with the same toString that writes the
        // rule member of a finding.
        for (Audit::AuditRule r : Audit::allAuditRules()) rules.emplace_back(Audit::toString(r));
        return std::make_shared<SyncCommand>(
            Detail::describeCommand(
                "workbook.audit", "Audit a workbook",
                "Runs the model auditor: error values, broken references, circular references, inconsistent formulas, "
                "hardcoded constants, numbers stored as text, volatile and slow formulas, unused or broken names, and more.",
                Fields::input(
                    {P::optional("rules", CommandSchema::array(CommandSchema::enumeration(rules), "Rules to run. Default: all.", 1)),
                     P::optional("minimumSeverity", CommandSchema::enumeration({"info", "warning", "error"}).withDefault("info")),
                     P::optional("maxFindings", CommandSchema::integer("Findings returned.", 1, 1000).withDefault(200))}),
                CommandSchema::object(
                    {P::required("findings", CommandSchema::array(CommandSchema::openObject(
                                                 "id, rule, title, severity, sheet, location, evidence, explanation, recommendedAction"))),
                     P::required("findingCount", CommandSchema::integer()), P::required("truncated", CommandSchema::boolean()),
                     P::required("counts", CommandSchema::object({P::required("error", CommandSchema::integer()),
                                                                  P::required("warning", CommandSchema::integer()),
                                                                  P::required("info", CommandSchema::integer())})),
                     P::required("statistics", CommandSchema::openObject())},
                    {}, true),
                {CommandScope::analysisRun}, CommandSideEffect::readOnly, Detail::Capabilities{false, false, false, true, false}),
            auditBody);
    }();
    return c;
}

}  // namespace DiduzCommands::WorkbookCommands
