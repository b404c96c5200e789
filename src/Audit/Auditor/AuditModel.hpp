#pragma once

// What the model auditor takes and gives: severities, the audit rules, the options of a run, findings and
// the report with its Markdown and table renderings. The JSON forms of the report and its findings are read
// by the audit command, the command-line tool and workflow steps.

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "DiduzCore/Model/Address.hpp"
#include "DiduzCore/Model/Value.hpp"

namespace Audit {

enum class AuditSeverity : std::uint8_t { info, warning, error };
std::string_view toString(AuditSeverity s);
std::optional<AuditSeverity> auditSeverityFromString(std::string_view text);
inline int rank(AuditSeverity s) { return static_cast<int>(s); }

enum class AuditRule : std::uint8_t {
    errorValue,
    brokenReference,
    circularReference,
    inconsistentFormula,
    hardcodedOverwrite,
    hardcodedConstant,
    blankReference,
    textNumberInArithmetic,
    numberStoredAsText,
    mixedTypesInTableColumn,
    textResultInNumericColumn,
    duplicatedCalculation,
    volatileFunction,
    volatileWholeColumn,
    complexFormula,
    slowFormula,
    unusedName,
    brokenName,
    externalReference,
    mergedCellsInData,
    hiddenContent,
};
std::string_view toString(AuditRule r);
std::string_view title(AuditRule r);
std::optional<AuditRule> auditRuleFromString(std::string_view text);
std::span<const AuditRule> allAuditRules();

struct AuditOptions {
    std::set<AuditRule> rules;  // every rule by default
    std::set<double> allowedConstants;
    std::set<std::string> functionsWithStructuralConstants;
    std::int64_t runLength = 3;
    std::int64_t duplicateThreshold = 5;
    std::set<std::string> aggregateFunctions;
    std::set<std::string> blankTolerantFunctions;
    std::int64_t maxFormulaLength = 200;
    std::int64_t maxNestingDepth = 5;
    double maxComplexityScore = 80.0;
    double numericColumnShare = 0.8;
    bool flagEmptyTextResults = false;
    std::int64_t profileSampleLimit = 2000;
    std::int64_t profileRepetitions = 3;
    std::int64_t slowFormulaTopN = 10;
    double slowFormulaThreshold = 0.002;
    std::int64_t cycleScanFormulaLimit = 50000;
    std::int64_t maxCellsPerFinding = 200;

    AuditOptions();
};

struct AuditFinding {
    std::string id;
    AuditRule rule = AuditRule::errorValue;
    AuditSeverity severity = AuditSeverity::info;
    std::optional<std::string> sheet;
    std::optional<std::int64_t> sheetIndex;
    std::vector<DiduzCore::CellRef> cells;   // row-major, at most maxCellsPerFinding
    std::vector<DiduzCore::RangeRef> ranges;  // every cell concerned, as rectangles
    std::string evidence;
    std::string explanation;
    std::string recommendedAction;

    // Where it is: up to 8 sheet-qualified ranges (else cells), the bare sheet, or "Workbook".
    std::string location() const;
    friend bool operator==(const AuditFinding&, const AuditFinding&) = default;
};

struct AuditReport {
    struct Statistics {
        std::int64_t sheets = 0;
        std::int64_t cells = 0;
        std::int64_t formulas = 0;
        std::int64_t definedNames = 0;
        double seconds = 0;
        friend bool operator==(const Statistics&, const Statistics&) = default;
    };
    std::vector<AuditFinding> findings;  // errors first, then warnings, then info
    Statistics statistics;
    std::vector<AuditRule> rules;  // the rules that ran, in declaration order

    std::int64_t count(AuditSeverity s) const;
    std::vector<AuditFinding> findingsFor(AuditRule r) const;
    // Rows of values, padded to seven columns: title, counts, a blank row, a header and one row per finding.
    std::vector<std::vector<DiduzCore::Value>> table() const;
    std::string markdown() const;
    friend bool operator==(const AuditReport&, const AuditReport&) = default;
};

// JSON forms with the field names as keys ("diduz" and "diduzIndex" left out when absent). Reading throws
// DiduzCore::DecodingError.
nlohmann::ordered_json toJSON(const AuditFinding& f);
nlohmann::ordered_json toJSON(const AuditReport& r);
AuditFinding auditFindingFromJSON(const nlohmann::ordered_json& j, std::string_view path = {});
AuditReport auditReportFromJSON(const nlohmann::ordered_json& j, std::string_view path = {});

}  // namespace Audit
