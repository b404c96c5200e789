/*
 * Converts the assistant's value types to and from JSON, names chart kinds and plan operations,
 * and answers a few questions about a table profile. Each writer fills an ordered object, so keys
 * come out in the order they are put in, and the matching reader asks for the same keys. Records
 * nested in others are read by readRecord overloads that carry the path so far; from_json starts
 * with an empty path, and records applies an overload to each element of an array. Enumerations
 * travel as names, found in tables whose order must follow the enumerations in Models.hpp.
 */
#include "DiduzIntelligence/Models.hpp"

#include <array>
#include <cstdlib>

#include "Audit/Auditor/AuditModel.hpp"
#include "DiduzCore/Model/RecordJSON.hpp"
#include "DiduzIntelligence/Detail/Text.hpp"
#include "Platform/Text/NumberText.hpp"
#include "Platform/Text/Unicode.hpp"

namespace DiduzIntelligence {

namespace RJ = DiduzCore::RecordJSON;
using Json = nlohmann::ordered_json;

// ---- enumerations ----

namespace {
// The position is the enumerator's value: index 2 is stackedColumn both here and in ChartKind. The
// strings are also the JSON form, so changing a spelling makes charts stored under the old one
// fail to read.
constexpr std::array<std::string_view, 10> chartNames{"bar", "column", "stackedColumn", "line", "area",
                                                      "scatter", "pie", "histogram", "boxPlot", "heatmap"};
// Indexed by PlanOperation. A new operation needs an entry at the same position here and in
// operationTitles; without one, allPlanOperations would not list it and toString would index past
// the end.
constexpr std::array<std::string_view, 15> operationNames{
    "filter", "sort", "rename", "changeType", "split", "merge", "groupBy", "pivot", "unpivot", "removeDuplicates",
    "fillMissing", "replace", "parseDate", "extractText", "calculatedColumn"};
// Text for display, parallel to operationNames: index 12 is "Parse dates" because parseDate is 12.
// The lookup by name does not search these.
constexpr std::array<std::string_view, 15> operationTitles{
    "Filter rows", "Sort", "Rename column", "Change type", "Split column", "Merge columns", "Group by", "Pivot",
    "Unpivot", "Remove duplicates", "Fill missing values", "Replace values", "Parse dates", "Extract text",
    "Calculated column"};
}  // namespace

// Casts each position of chartNames to the enumeration, so the list is as long as the table. It is
// built on the first call, which C++ guards against concurrent callers for a function-local
// static, and later calls return the same vector.
const std::vector<ChartKind>& allChartKinds() {
    static const std::vector<ChartKind> all = [] {
        std::vector<ChartKind> v;
        for (std::size_t i = 0; i < chartNames.size(); ++i) v.push_back(static_cast<ChartKind>(i));
        return v;
    }();
    return all;
}
// The index is not checked, so kind must be a declared enumerator. The view refers to a string
// literal and does not expire.
std::string_view toString(ChartKind kind) { return chartNames[static_cast<std::size_t>(kind)]; }
// The match is exact and case-sensitive: "boxPlot" is found, "boxplot" gives nullopt.
std::optional<ChartKind> chartKindFromString(std::string_view raw) {
    for (std::size_t i = 0; i < chartNames.size(); ++i)
        if (chartNames[i] == raw) return static_cast<ChartKind>(i);
    return std::nullopt;
}

// Built once from operationNames, in the way allChartKinds is built from chartNames.
const std::vector<PlanOperation>& allPlanOperations() {
    static const std::vector<PlanOperation> all = [] {
        std::vector<PlanOperation> v;
        for (std::size_t i = 0; i < operationNames.size(); ++i) v.push_back(static_cast<PlanOperation>(i));
        return v;
    }();
    return all;
}
std::string_view toString(PlanOperation op) { return operationNames[static_cast<std::size_t>(op)]; }
// Accepts the JSON name and not the title: "fillMissing" matches, "Fill missing values" does not.
std::optional<PlanOperation> planOperationFromString(std::string_view raw) {
    for (std::size_t i = 0; i < operationNames.size(); ++i)
        if (operationNames[i] == raw) return static_cast<PlanOperation>(i);
    return std::nullopt;
}
std::string_view title(PlanOperation op) { return operationTitles[static_cast<std::size_t>(op)]; }

// ---- contexts ----

std::optional<TableProfile::Column> TableProfile::column(std::string_view named) const {
    // Only the wanted name is trimmed; stored names are lower-cased but keep their blanks. If two
    // columns differ only in case, the earlier one is returned. The result is a copy, so changing
    // it does not alter the profile.
    const std::string wanted = Platform::toLower(Detail::trim(named));
    for (const Column& c : columns)
        if (Platform::toLower(c.name) == wanted) return c;
    return std::nullopt;
}

// Starts with the row and column counts, then adds the counts, present statistics, top-value
// counts and date parts of each column. Duplicates stay in and nothing records where a number came
// from, so the list only suits a test of whether a value occurs.
std::vector<double> TableProfile::numbers() const {
    std::vector<double> out{static_cast<double>(rowCount), static_cast<double>(columns.size())};
    // Splits a date at its dashes so that a text naming only the year or the day can still be
    // matched: "2024-03-15" adds 2024, 3 and 15. Empty pieces and pieces that do not parse are
    // left out.
    const auto dateParts = [&](const std::optional<std::string>& date) {
        if (!date) return;
        std::size_t start = 0;
        // The bound includes the size itself for a text that ends in a dash: start then equals the
        // size, substr gives an empty piece, and find reports no further dash, which ends the
        // loop.
        while (start <= date->size()) {
            const std::size_t dash = date->find('-', start);
            const std::string piece = date->substr(start, dash == std::string::npos ? std::string::npos : dash - start);
            if (!piece.empty())
                if (auto v = Platform::parseDouble(piece)) out.push_back(*v);
            if (dash == std::string::npos) break;
            start = dash + 1;
        }
    };
    for (const Column& c : columns) {
        out.insert(out.end(), {static_cast<double>(c.count), static_cast<double>(c.missing), c.missingPercent,
                               static_cast<double>(c.distinct)});
        // An absent statistic is skipped and not added as 0, which would let a text cite 0 without
        // a basis in the table.
        for (const auto& s : {c.min, c.max, c.mean, c.median, c.standardDeviation, c.q1, c.q3, c.sum})
            if (s) out.push_back(*s);
        for (const TopValue& t : c.topValues) out.push_back(static_cast<double>(t.count));
        dateParts(c.earliest);
        dateParts(c.latest);
    }
    return out;
}

// Gathers texts that may hold digits of their own, such as a column called "Q3 2024", so that a
// number check can pass over them. Texts without digits are included as well; mask in
// NumberVerifier.cpp skips those.
std::vector<std::string> TableProfile::literalTexts() const {
    std::vector<std::string> out;
    for (const Column& c : columns) {
        out.push_back(c.name);
        for (const TopValue& t : c.topValues) out.push_back(t.value);
        // Dates go in whole here, whereas numbers adds their separate parts.
        if (c.earliest) out.push_back(*c.earliest);
        if (c.latest) out.push_back(*c.latest);
    }
    out.push_back(range);
    out.push_back(sheet);
    if (tableName) out.push_back(*tableName);
    return out;
}

// Inside each std::move the name means the parameter, which hides the member, so every argument is
// moved into its member. Code added to the constructor body would find the parameters already
// moved from.
AuditFindingSummary::AuditFindingSummary(std::string id, std::string rule, std::string severity, std::string location,
                                         std::string evidence, std::string explanation, std::string recommendedAction)
    : id(std::move(id)), rule(std::move(rule)), severity(std::move(severity)), location(std::move(location)),
      evidence(std::move(evidence)), explanation(std::move(explanation)), recommendedAction(std::move(recommendedAction)) {}

// The rule is kept as its display title but the severity as its toString name. Both become owned
// strings, so the summary no longer needs them from the finding.
AuditFindingSummary::AuditFindingSummary(const Audit::AuditFinding& f)
    : id(f.id), rule(std::string(Audit::title(f.rule))), severity(std::string(Audit::toString(f.severity))),
      location(f.location()), evidence(f.evidence), explanation(f.explanation), recommendedAction(f.recommendedAction) {}

// ---- JSON ----

namespace {

// Leaves the key out when there is no value. A string that is present but empty is still written,
// so the two cases stay distinct in the JSON.
void putOptional(Json& j, const char* key, const std::optional<std::string>& v) {
    if (v) j[key] = *v;
}
void putOptional(Json& j, const char* key, const std::optional<double>& v) {
    if (v) j[key] = *v;
}
// A member that is present has to read as a number; child adds the key to the path handed to the
// reader, so a failure can say where it happened.
std::optional<double> optionalDouble(const Json& o, std::string_view key, std::string_view path) {
    const Json* m = RJ::optionalMember(o, key);
    if (!m) return std::nullopt;
    return RJ::readDouble(*m, RJ::child(path, key));
}
std::vector<std::string> strings(const Json& o, std::string_view key, std::string_view path) {
    return RJ::arrayMember<std::string>(o, key, path, [](const Json& e, const std::string& p) { return RJ::readString(e, p); });
}
// These must be declared before records, because its call depends on T: at instantiation only
// argument-dependent lookup is added, and that does not see into an unnamed namespace. A new
// nested record type needs its declaration here.
void readRecord(const Json& j, LabelledCell& v, std::string_view p);
void readRecord(const Json& j, KeyFormula& v, std::string_view p);
void readRecord(const Json& j, FormulaContext::Step& v, std::string_view p);
void readRecord(const Json& j, FormulaContext::FunctionFact& v, std::string_view p);
void readRecord(const Json& j, FormulaContext::ReferenceFact& v, std::string_view p);
void readRecord(const Json& j, TableProfile::TopValue& v, std::string_view p);
void readRecord(const Json& j, TableProfile::Column& v, std::string_view p);

// Checks that each element is an object, then fills a default-constructed T through the readRecord
// overload for that type. An exception from one element abandons the whole array, so the caller
// gets no partial list.
template <class T>
std::vector<T> records(const Json& o, std::string_view key, std::string_view path) {
    return RJ::arrayMember<T>(o, key, path, [](const Json& e, const std::string& p) {
        RJ::requireObject(e, p);
        T v;
        readRecord(e, v, p);
        return v;
    });
}

void readRecord(const Json& j, LabelledCell& v, std::string_view p) {
    v.address = RJ::stringMember(j, "address", p);
    v.label = RJ::optionalString(j, "label", p);
    v.content = RJ::stringMember(j, "content", p);
}
void readRecord(const Json& j, KeyFormula& v, std::string_view p) {
    v.address = RJ::stringMember(j, "address", p);
    v.label = RJ::optionalString(j, "label", p);
    v.formula = RJ::stringMember(j, "formula", p);
    v.count = RJ::intMember(j, "count", p);
    v.extent = RJ::stringMember(j, "extent", p);
}
void readRecord(const Json& j, FormulaContext::Step& v, std::string_view p) {
    v.index = RJ::intMember(j, "index", p);
    v.depth = RJ::intMember(j, "depth", p);
    v.expression = RJ::stringMember(j, "expression", p);
    v.value = RJ::stringMember(j, "value", p);
    v.note = RJ::optionalString(j, "note", p);
}
void readRecord(const Json& j, FormulaContext::FunctionFact& v, std::string_view p) {
    v.name = RJ::stringMember(j, "name", p);
    v.signature = RJ::stringMember(j, "signature", p);
    v.summary = RJ::stringMember(j, "summary", p);
    v.isKnown = RJ::boolMember(j, "isKnown", p);
}
void readRecord(const Json& j, FormulaContext::ReferenceFact& v, std::string_view p) {
    v.address = RJ::stringMember(j, "address", p);
    v.value = RJ::stringMember(j, "value", p);
    v.label = RJ::optionalString(j, "label", p);
}
void readRecord(const Json& j, TableProfile::TopValue& v, std::string_view p) {
    v.value = RJ::stringMember(j, "value", p);
    v.count = RJ::intMember(j, "count", p);
}
// Counterpart of the column object built in to_json for TableProfile. The statistics and dates use
// the optional readers because the writer omits them when absent; a field added on one side needs
// the same key on the other.
void readRecord(const Json& j, TableProfile::Column& v, std::string_view p) {
    v.name = RJ::stringMember(j, "name", p);
    v.letter = RJ::stringMember(j, "letter", p);
    v.type = RJ::stringMember(j, "type", p);
    v.count = RJ::intMember(j, "count", p);
    v.missing = RJ::intMember(j, "missing", p);
    v.missingPercent = RJ::doubleMember(j, "missingPercent", p);
    v.distinct = RJ::intMember(j, "distinct", p);
    v.min = optionalDouble(j, "min", p);
    v.max = optionalDouble(j, "max", p);
    v.mean = optionalDouble(j, "mean", p);
    v.median = optionalDouble(j, "median", p);
    v.standardDeviation = optionalDouble(j, "standardDeviation", p);
    v.q1 = optionalDouble(j, "q1", p);
    v.q3 = optionalDouble(j, "q3", p);
    v.sum = optionalDouble(j, "sum", p);
    v.earliest = RJ::optionalString(j, "earliest", p);
    v.latest = RJ::optionalString(j, "latest", p);
    v.topValues = records<TableProfile::TopValue>(j, "topValues", p);
}

}  // namespace

// The label is put in between the other two because insertion order is output order in an
// ordered_json; adding it last would move its key to the end.
void to_json(Json& j, const LabelledCell& v) {
    j = Json{{"address", v.address}};
    putOptional(j, "label", v.label);
    j["content"] = v.content;
}
// The object test is made here because readRecord does not make it; records does the same for
// nested elements. Fields are assigned as they are read, so an exception can leave v partly
// filled.
void from_json(const Json& j, LabelledCell& v) {
    RJ::requireObject(j, "");
    readRecord(j, v, "");
}

void to_json(Json& j, const KeyFormula& v) {
    j = Json{{"address", v.address}};
    putOptional(j, "label", v.label);
    j["formula"] = v.formula;
    j["count"] = v.count;
    j["extent"] = v.extent;
}
void from_json(const Json& j, KeyFormula& v) {
    RJ::requireObject(j, "");
    readRecord(j, v, "");
}

// The three lists are converted through the to_json overloads of their element types, which
// nlohmann finds through the namespace of the element.
void to_json(Json& j, const SheetFacts& v) {
    j = Json{{"cellCount", v.cellCount}, {"formulaCount", v.formulaCount}, {"constantCount", v.constantCount},
             {"inputs", v.inputs}, {"outputs", v.outputs}, {"keyFormulas", v.keyFormulas}, {"isTruncated", v.isTruncated}};
}
// Uses records for the lists and not the from_json overloads of the elements, which would start
// again with an empty path and lose the place of the element in an error.
void from_json(const Json& j, SheetFacts& v) {
    RJ::requireObject(j, "");
    v.cellCount = RJ::intMember(j, "cellCount", "");
    v.formulaCount = RJ::intMember(j, "formulaCount", "");
    v.constantCount = RJ::intMember(j, "constantCount", "");
    v.inputs = records<LabelledCell>(j, "inputs", "");
    v.outputs = records<LabelledCell>(j, "outputs", "");
    v.keyFormulas = records<KeyFormula>(j, "keyFormulas", "");
    v.isTruncated = RJ::boolMember(j, "isTruncated", "");
}

void to_json(Json& j, const FormulaContext& v) {
    // Created as arrays so that a formula without steps writes [] and not null, which a
    // default-constructed Json would give.
    Json steps = Json::array(), functions = Json::array(), references = Json::array();
    for (const auto& s : v.steps) {
        // Step has no to_json of its own, so its object is built here and its keys have to match
        // the readRecord overload for Step.
        Json e{{"index", s.index}, {"depth", s.depth}, {"expression", s.expression}, {"value", s.value}};
        putOptional(e, "note", s.note);
        steps.push_back(std::move(e));
    }
    for (const auto& f : v.functions)
        functions.push_back(Json{{"name", f.name}, {"signature", f.signature}, {"summary", f.summary}, {"isKnown", f.isKnown}});
    for (const auto& r : v.references) {
        Json e{{"address", r.address}, {"value", r.value}};
        putOptional(e, "label", r.label);
        references.push_back(std::move(e));
    }
    // The sheet member is stored under the key "diduz", and from_json asks for that same key; the
    // two must change together.
    j = Json{{"diduz", v.sheet}, {"cell", v.cell}, {"formula", v.formula}, {"result", v.result}, {"summary", v.summary},
             {"steps", steps}, {"functions", functions}, {"references", references}, {"isTruncated", v.isTruncated}};
}
void from_json(const Json& j, FormulaContext& v) {
    RJ::requireObject(j, "");
    v.sheet = RJ::stringMember(j, "diduz", "");
    v.cell = RJ::stringMember(j, "cell", "");
    v.formula = RJ::stringMember(j, "formula", "");
    v.result = RJ::stringMember(j, "result", "");
    v.summary = RJ::stringMember(j, "summary", "");
    v.steps = records<FormulaContext::Step>(j, "steps", "");
    v.functions = records<FormulaContext::FunctionFact>(j, "functions", "");
    v.references = records<FormulaContext::ReferenceFact>(j, "references", "");
    v.isTruncated = RJ::boolMember(j, "isTruncated", "");
}

// Builds from the inside out: top values into a column, columns into the array, the array into j.
// Each piece is moved once it is finished, so e, top and columns must not be read after their
// move.
void to_json(Json& j, const TableProfile& v) {
    Json columns = Json::array();
    for (const auto& c : v.columns) {
        Json e{{"name", c.name}, {"letter", c.letter}, {"type", c.type}, {"count", c.count},
               {"missing", c.missing}, {"missingPercent", c.missingPercent}, {"distinct", c.distinct}};
        putOptional(e, "min", c.min);
        putOptional(e, "max", c.max);
        putOptional(e, "mean", c.mean);
        putOptional(e, "median", c.median);
        putOptional(e, "standardDeviation", c.standardDeviation);
        putOptional(e, "q1", c.q1);
        putOptional(e, "q3", c.q3);
        putOptional(e, "sum", c.sum);
        putOptional(e, "earliest", c.earliest);
        putOptional(e, "latest", c.latest);
        Json top = Json::array();
        for (const auto& t : c.topValues) top.push_back(Json{{"value", t.value}, {"count", t.count}});
        e["topValues"] = std::move(top);
        columns.push_back(std::move(e));
    }
    j = Json{{"diduz", v.sheet}, {"range", v.range}};
    putOptional(j, "tableName", v.tableName);
    j["hasHeader"] = v.hasHeader;
    j["rowCount"] = v.rowCount;
    j["columns"] = std::move(columns);
    j["isTruncated"] = v.isTruncated;
}
void from_json(const Json& j, TableProfile& v) {
    RJ::requireObject(j, "");
    v.sheet = RJ::stringMember(j, "diduz", "");
    v.range = RJ::stringMember(j, "range", "");
    v.tableName = RJ::optionalString(j, "tableName", "");
    v.hasHeader = RJ::boolMember(j, "hasHeader", "");
    v.rowCount = RJ::intMember(j, "rowCount", "");
    v.columns = records<TableProfile::Column>(j, "columns", "");
    v.isTruncated = RJ::boolMember(j, "isTruncated", "");
}

void to_json(Json& j, const AuditFindingSummary& v) {
    j = Json{{"id", v.id}, {"rule", v.rule}, {"severity", v.severity}, {"location", v.location},
             {"evidence", v.evidence}, {"explanation", v.explanation}, {"recommendedAction", v.recommendedAction}};
}
// All seven members are required strings. The rule and severity are accepted as they stand,
// without comparison to the auditor's enumerations.
void from_json(const Json& j, AuditFindingSummary& v) {
    RJ::requireObject(j, "");
    v.id = RJ::stringMember(j, "id", "");
    v.rule = RJ::stringMember(j, "rule", "");
    v.severity = RJ::stringMember(j, "severity", "");
    v.location = RJ::stringMember(j, "location", "");
    v.evidence = RJ::stringMember(j, "evidence", "");
    v.explanation = RJ::stringMember(j, "explanation", "");
    v.recommendedAction = RJ::stringMember(j, "recommendedAction", "");
}

void to_json(Json& j, const ChartSuggestion& v) {
    // The kind is written as its name, so stored JSON does not depend on the numeric order of
    // ChartKind.
    j = Json{{"id", v.id}, {"kind", std::string(toString(v.kind))}, {"title", v.title}};
    putOptional(j, "x", v.x);
    j["y"] = v.y;
    j["rationale"] = v.rationale;
}
void from_json(const Json& j, ChartSuggestion& v) {
    RJ::requireObject(j, "");
    v.id = RJ::intMember(j, "id", "");
    const std::string kind = RJ::stringMember(j, "kind", "");
    const auto k = chartKindFromString(kind);
    // This relies on fail not returning, since k is dereferenced next. An unknown name is an error
    // and does not fall back to the default kind, bar.
    if (!k) RJ::fail(DiduzCore::DecodingError::Kind::dataCorrupted, "kind", "Cannot initialize ChartKind from invalid String value " + kind);
    v.kind = *k;
    v.title = RJ::stringMember(j, "title", "");
    v.x = RJ::optionalString(j, "x", "");
    v.y = strings(j, "y", "");
    v.rationale = RJ::stringMember(j, "rationale", "");
}

// The verdict of isValid is not stored; it follows from issues, which is written in full.
void to_json(Json& j, const PlanStep& v) {
    j = Json{{"id", v.id}, {"operation", std::string(toString(v.operation))}, {"columns", v.columns},
             {"newColumns", v.newColumns}, {"detail", v.detail}, {"issues", v.issues}};
}
void from_json(const Json& j, PlanStep& v) {
    RJ::requireObject(j, "");
    v.id = RJ::intMember(j, "id", "");
    const std::string op = RJ::stringMember(j, "operation", "");
    const auto o = planOperationFromString(op);
    // The same rule as for ChartKind: an unknown name ends the read before o is dereferenced.
    if (!o) RJ::fail(DiduzCore::DecodingError::Kind::dataCorrupted, "operation", "Cannot initialize PlanOperation from invalid String value " + op);
    v.operation = *o;
    v.columns = strings(j, "columns", "");
    v.newColumns = strings(j, "newColumns", "");
    v.detail = RJ::stringMember(j, "detail", "");
    v.issues = strings(j, "issues", "");
}

}  // namespace DiduzIntelligence
