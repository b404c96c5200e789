/*
 * Supplies the data that passes between gathering context, asking a model and judging its answer.
 * Several answer types pair the model's text with the outcome of a check, such as a validation, a
 * list of issues or the numbers that found no support. The structs do not enforce links between
 * their fields: counts, flags and lists are set separately by the code that fills them.
 * SheetContext has no equality operator, while the other structs compare member by member. JSON
 * conversion is declared for ordered_json alone, and only for the types listed at the end.
 */
#pragma once

// The plain values of the assistant engine: the limits of every piece of context, the grounding of a sheet,
// a formula and a table, auditor findings reduced to text, and the checked answers. They hold no behaviour
// beyond a few computed members. JSON forms (to_json / from_json) use the member names as keys, leave absent
// optionals out, read a missing or null optional as absent, and fail (DiduzCore::DecodingError) on a missing
// required key or a value of the wrong type.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "DiduzCore/Model/Address.hpp"
#include "DiduzIntelligence/FormulaValidation.hpp"

namespace DiduzCore {
// Forward declarations are enough because SheetContext holds both classes through shared_ptr. Code
// that dereferences those pointers has to include the full definitions itself.
class Workbook;
class CalcEngine;
}  // namespace DiduzCore

namespace Audit {
// Needed here only as a reference parameter; Models.cpp includes the full type to read its fields.
struct AuditFinding;
}

namespace DiduzIntelligence {

// The defaults can be changed field by field, and SheetContext carries a set of them in limits.
// Nothing here rejects a zero or negative value or checks that reducedCharacters stays below
// maxCharacters, 2400 against 6000 by default.
struct ContextLimits {
    std::int64_t maxCharacters = 6000;
    std::int64_t reducedCharacters = 2400;
    std::int64_t maxColumns = 24;
    std::int64_t sampleRows = 5;
    std::int64_t maxCellCharacters = 32;
    std::int64_t maxLabels = 12;
    std::int64_t maxNames = 20;
    std::int64_t maxSteps = 40;
    std::int64_t maxReferences = 24;
    std::int64_t maxFindings = 20;
    std::int64_t maxKeyFormulas = 14;
    std::int64_t maxInputs = 20;
    bool includeSampleValues = true;
    std::int64_t maxScannedCells = 200'000;
    friend bool operator==(const ContextLimits&, const ContextLimits&) = default;
};

// A missing label and an empty one are different values: they compare unequal, and the JSON omits
// the first but writes the second as an empty string.
struct LabelledCell {
    std::string address;
    std::optional<std::string> label;
    std::string content;
    friend bool operator==(const LabelledCell&, const LabelledCell&) = default;
};

struct KeyFormula {
    std::string address;
    std::optional<std::string> label;
    std::string formula;
    std::int64_t count = 0;
    std::string extent;
    friend bool operator==(const KeyFormula&, const KeyFormula&) = default;
};

// The counts are stored on their own and are not derived from the lists, so trimming a list does
// not change them.
struct SheetFacts {
    std::int64_t cellCount = 0;
    std::int64_t formulaCount = 0;
    std::int64_t constantCount = 0;
    std::vector<LabelledCell> inputs;
    std::vector<LabelledCell> outputs;
    std::vector<KeyFormula> keyFormulas;
    bool isTruncated = false;
    friend bool operator==(const SheetFacts&, const SheetFacts&) = default;
};

// The grounding of a sheet and its selection, with the private snapshot it was read from and the engine over
// that snapshot (shared by copies). Built by ContextBuilder::sheetContext.
struct SheetContext {
    struct Column {
        std::string letter, name, type;
        friend bool operator==(const Column&, const Column&) = default;
    };
    struct NameFact {
        std::string name, refersTo;
        friend bool operator==(const NameFact&, const NameFact&) = default;
    };
    struct TableFact {
        std::string name, range;
        std::vector<std::string> columns;
        friend bool operator==(const TableFact&, const TableFact&) = default;
    };

    std::string sheetName;
    std::vector<std::string> otherSheets;
    std::optional<std::string> usedRange;
    std::string selection;
    std::string activeCell;
    std::string activeCellContent;
    std::optional<std::string> region;
    std::optional<std::string> activeBlock;
    bool hasHeader = false;
    // Either may be without a value, so test each one before using it as a row number.
    std::optional<std::int64_t> firstDataRow, lastDataRow;
    std::vector<Column> columns;
    std::vector<std::vector<std::string>> sampleRows;
    std::vector<std::string> nearbyLabels;
    std::vector<NameFact> definedNames;
    std::vector<TableFact> tables;
    SheetFacts facts;
    ContextLimits limits;
    // Declared before engine, so when a SheetContext is destroyed its hold on the engine is
    // released first and the workbook under it last. Copies point to the same workbook, so a
    // change made through one is visible in the others.
    std::shared_ptr<DiduzCore::Workbook> snapshot;
    std::shared_ptr<DiduzCore::CalcEngine> engine;
    std::int64_t sheetIndex = 0;
    DiduzCore::CellRef active;
};

struct FormulaContext {
    struct Step {
        std::int64_t index = 0, depth = 0;
        std::string expression, value;
        std::optional<std::string> note;
        friend bool operator==(const Step&, const Step&) = default;
    };
    struct FunctionFact {
        std::string name, signature, summary;
        // Starts as false, so a function counts as unknown until the code that fills the record
        // says otherwise.
        bool isKnown = false;
        friend bool operator==(const FunctionFact&, const FunctionFact&) = default;
    };
    struct ReferenceFact {
        std::string address, value;
        std::optional<std::string> label;
        friend bool operator==(const ReferenceFact&, const ReferenceFact&) = default;
    };
    std::string sheet, cell, formula, result, summary;
    std::vector<Step> steps;
    std::vector<FunctionFact> functions;
    std::vector<ReferenceFact> references;
    bool isTruncated = false;
    friend bool operator==(const FormulaContext&, const FormulaContext&) = default;
};

// Its numbers and literalTexts members draw only on what is stored here, so a figure that was left
// out of the profile cannot support a statement about the table.
struct TableProfile {
    struct TopValue {
        std::string value;
        std::int64_t count = 0;
        friend bool operator==(const TopValue&, const TopValue&) = default;
    };
    struct Column {
        std::string name, letter, type;
        std::int64_t count = 0, missing = 0;
        double missingPercent = 0;
        std::int64_t distinct = 0;
        // No value means the statistic is not available, which is different from 0: numbers skips
        // it and the JSON has no key for it.
        std::optional<double> min, max, mean, median, standardDeviation, q1, q3, sum;
        // Kept as text. The numbers member splits them at "-", so a date written with another
        // separator is not broken into year, month and day.
        std::optional<std::string> earliest, latest;
        std::vector<TopValue> topValues;
        // type is exactly "number" or "integer".
        bool isNumeric() const { return type == "number" || type == "integer"; }
        friend bool operator==(const Column&, const Column&) = default;
    };
    std::string sheet, range;
    std::optional<std::string> tableName;
    bool hasHeader = false;
    std::int64_t rowCount = 0;
    std::vector<Column> columns;
    bool isTruncated = false;

    // The first column whose lower-cased name equals the given name trimmed of spaces and tabs and
    // lower-cased.
    std::optional<Column> column(std::string_view named) const;
    // The numbers a description of the table may cite, and the texts it may quote (Part of the
    // number verification of a description).
    std::vector<double> numbers() const;
    std::vector<std::string> literalTexts() const;
    friend bool operator==(const TableProfile&, const TableProfile&) = default;
};

struct AuditFindingSummary {
    std::string id, rule, severity, location, evidence, explanation, recommendedAction;
    // Has to be spelled out because the other constructors suppress the implicit one, and JSON
    // reading starts from an empty value that from_json then fills.
    AuditFindingSummary() = default;
    AuditFindingSummary(std::string id, std::string rule, std::string severity, std::string location, std::string evidence,
                        std::string explanation, std::string recommendedAction);
    // From one finding of the model auditor.
    explicit AuditFindingSummary(const Audit::AuditFinding& finding);
    friend bool operator==(const AuditFindingSummary&, const AuditFindingSummary&) = default;
};

// ---- answers ----

struct FormulaSuggestion {
    std::int64_t id = 0;
    std::string rawText, explanation;
    FormulaValidation validation;
    bool isRepair = false;
    // Passes on the validated formula, never rawText, and gives nullopt when the validation did
    // not succeed.
    std::optional<std::string> usableFormula() const { return validation.isValid() ? validation.formula : std::nullopt; }
    friend bool operator==(const FormulaSuggestion&, const FormulaSuggestion&) = default;
};

// Both counts are plain fields; adding to items or rejectedIDs does not update them.
struct ErrorReview {
    struct Item {
        std::string findingID;
        std::int64_t priority = 0;
        std::string explanation, suggestedFix;
        friend bool operator==(const Item&, const Item&) = default;
    };
    std::string overview;
    std::vector<Item> items;
    std::vector<std::string> rejectedIDs;
    std::int64_t reviewedCount = 0, totalFindings = 0;
    friend bool operator==(const ErrorReview&, const ErrorReview&) = default;
};

// The last two members have the shape of a NumberVerifier::check result. There a supported number
// counts at each occurrence, while an unsupported one is listed once per spelling, so the two do
// not add up to the amount of numbers in the text.
struct DataDescription {
    std::string text;
    std::vector<std::string> unverifiedNumbers;
    std::int64_t verifiedNumberCount = 0;
    friend bool operator==(const DataDescription&, const DataDescription&) = default;
};

// The values index chartNames in Models.cpp, so a kind added or moved here needs the same change
// there.
enum class ChartKind { bar, column, stackedColumn, line, area, scatter, pie, histogram, boxPlot, heatmap };
const std::vector<ChartKind>& allChartKinds();
std::string_view toString(ChartKind kind);
std::optional<ChartKind> chartKindFromString(std::string_view raw);

struct ChartSuggestion {
    std::int64_t id = 0;
    ChartKind kind = ChartKind::bar;
    std::string title;
    std::optional<std::string> x;
    std::vector<std::string> y;
    std::string rationale;
    friend bool operator==(const ChartSuggestion&, const ChartSuggestion&) = default;
};

// The values index two tables in Models.cpp, operationNames and operationTitles; all three must
// keep the same order and length.
enum class PlanOperation {
    filter, sort, rename, changeType, split, merge, groupBy, pivot, unpivot, removeDuplicates, fillMissing,
    replace, parseDate, extractText, calculatedColumn,
};
const std::vector<PlanOperation>& allPlanOperations();
std::string_view toString(PlanOperation op);
std::optional<PlanOperation> planOperationFromString(std::string_view raw);
// The English title shown for a step ("Fill missing values").
std::string_view title(PlanOperation op);

// The operation starts as filter only because it needs some value; reading from JSON replaces it
// or fails.
struct PlanStep {
    std::int64_t id = 0;
    PlanOperation operation = PlanOperation::filter;
    std::vector<std::string> columns, newColumns;
    std::string detail;
    std::vector<std::string> issues;
    // Reports only that no issue has been recorded. A default-constructed step therefore passes
    // before any check has looked at it.
    bool isValid() const { return issues.empty(); }
    friend bool operator==(const PlanStep&, const PlanStep&) = default;
};

struct PythonSuggestion {
    // The three factories fill kind and text together by position, so the order of these two
    // fields matters. A default-constructed check is skipped with no reason given, which keeps
    // unchecked code from appearing as passed.
    struct SyntaxCheck {
        enum class Kind { passed, failed, skipped };
        Kind kind = Kind::skipped;
        std::string text;  // the interpreter, the message or the reason
        static SyntaxCheck passed(std::string interpreter) { return {Kind::passed, std::move(interpreter)}; }
        static SyntaxCheck failed(std::string message) { return {Kind::failed, std::move(message)}; }
        static SyntaxCheck skipped(std::string reason) { return {Kind::skipped, std::move(reason)}; }
        friend bool operator==(const SyntaxCheck&, const SyntaxCheck&) = default;
    };
    std::string code, explanation;
    SyntaxCheck syntax;
    std::vector<std::string> unknownAPICalls;
    friend bool operator==(const PythonSuggestion&, const PythonSuggestion&) = default;
};

// Read kind before code: under englishFallback, code names the language that was asked for and not
// the language of the answer.
struct AnswerLanguage {
    enum class Kind { appLanguage, englishFallback };
    Kind kind = Kind::appLanguage;
    std::string code;  // the app language's code, or the requested one of a fallback
    friend bool operator==(const AnswerLanguage&, const AnswerLanguage&) = default;
};

// ---- JSON forms ----
void to_json(nlohmann::ordered_json& j, const LabelledCell& v);
// These functions must stay in the namespace of their types, where nlohmann finds them by
// argument-dependent lookup. They take ordered_json, so converting with the plain nlohmann::json
// type does not use them.
void from_json(const nlohmann::ordered_json& j, LabelledCell& v);
void to_json(nlohmann::ordered_json& j, const KeyFormula& v);
void from_json(const nlohmann::ordered_json& j, KeyFormula& v);
void to_json(nlohmann::ordered_json& j, const SheetFacts& v);
void from_json(const nlohmann::ordered_json& j, SheetFacts& v);
void to_json(nlohmann::ordered_json& j, const FormulaContext& v);
void from_json(const nlohmann::ordered_json& j, FormulaContext& v);
void to_json(nlohmann::ordered_json& j, const TableProfile& v);
void from_json(const nlohmann::ordered_json& j, TableProfile& v);
void to_json(nlohmann::ordered_json& j, const AuditFindingSummary& v);
void from_json(const nlohmann::ordered_json& j, AuditFindingSummary& v);
void to_json(nlohmann::ordered_json& j, const ChartSuggestion& v);
void from_json(const nlohmann::ordered_json& j, ChartSuggestion& v);
void to_json(nlohmann::ordered_json& j, const PlanStep& v);
void from_json(const nlohmann::ordered_json& j, PlanStep& v);

}  // namespace DiduzIntelligence
