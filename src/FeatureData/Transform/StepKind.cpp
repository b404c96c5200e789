/*
 * Answers lookups about transform step kinds from constant tables and builds the form description
 * of each kind. One table row ties a kind to its name, title, icon and category, and the queries
 * by kind, name or category all scan that table. Operators and aggregate functions have title
 * tables of their own, used both for single titles and for the options of choice fields. The
 * tables hold untranslated English. Text passes through L when a title is asked for or a field is
 * built, while keys and option values stay raw because drafts and conditions refer to them.
 */
#include "FeatureData/Transform/StepKind.hpp"

#include "FeatureData/Support/Strings.hpp"

namespace FeatureData {

// Defined here and not defaulted in the class, because FieldValue is still incomplete where Rows
// is declared and comparing the row maps needs its complete type. The comparison recurses through
// FieldValue, and the order of the rows counts.
bool operator==(const FieldValue::Rows& a, const FieldValue::Rows& b) { return a.value == b.value; }

// get_if yields null when another alternative is held, so a mismatch gives the empty text instead
// of throwing. A caller therefore cannot tell an empty text from a value of another case.
std::string FieldValue::textValue() const {
    const auto* t = std::get_if<Text>(&value);
    return t ? t->value : std::string();
}
// The null test comes first, so a value that is not a flag reads as false.
bool FieldValue::flagValue() const {
    const auto* f = std::get_if<Flag>(&value);
    return f && f->value;
}
// Returns a copy; changing it leaves the field value as it was.
std::vector<std::string> FieldValue::listValue() const {
    const auto* l = std::get_if<List>(&value);
    return l ? l->value : std::vector<std::string>{};
}
// Also a copy, nested values included, so an edited row has to be stored back through
// FieldValue::rows.
std::vector<FieldRow> FieldValue::rowsValue() const {
    const auto* r = std::get_if<Rows>(&value);
    return r ? r->value : std::vector<FieldRow>{};
}

namespace StepKinds {

namespace {

using K = FieldSpec::Kind;
using DiduzData::CompareOp;
using DiduzData::Transform::AggregateFunction;

// The views point at string literals, which live as long as the program, so rawValue can hand them
// out without copying.
struct KindRow {
    StepKind kind;
    std::string_view raw, title, image;
    StepCategory category;
};

// Catalogue order.
constexpr KindRow kindTable[] = {
    {StepKind::filter, "filter", "Filter Rows", "line.3.horizontal.decrease", StepCategory::rows},
    {StepKind::sort, "sort", "Sort", "arrow.up.arrow.down", StepCategory::rows},
    {StepKind::removeDuplicates, "removeDuplicates", "Remove Duplicates", "square.on.square.dashed", StepCategory::rows},
    {StepKind::dropMissing, "dropMissing", "Drop Rows with Missing Values", "rectangle.badge.minus", StepCategory::rows},
    {StepKind::limit, "limit", "Keep First Rows", "arrow.up.to.line", StepCategory::rows},
    {StepKind::sample, "sample", "Sample Rows", "dice", StepCategory::rows},
    {StepKind::selectColumns, "selectColumns", "Keep Columns", "checklist", StepCategory::columns},
    {StepKind::removeColumns, "removeColumns", "Remove Columns", "minus.rectangle", StepCategory::columns},
    {StepKind::renameColumn, "renameColumn", "Rename Column", "character.cursor.ibeam", StepCategory::columns},
    {StepKind::reorderColumns, "reorderColumns", "Reorder Columns", "arrow.left.arrow.right", StepCategory::columns},
    {StepKind::changeType, "changeType", "Change Type", "number", StepCategory::columns},
    {StepKind::calculatedColumn, "calculatedColumn", "Calculated Column", "function", StepCategory::columns},
    {StepKind::splitColumn, "splitColumn", "Split Column", "rectangle.split.2x1", StepCategory::values},
    {StepKind::mergeColumns, "mergeColumns", "Merge Columns", "arrow.triangle.merge", StepCategory::values},
    {StepKind::extractText, "extractText", "Extract Text", "text.viewfinder", StepCategory::values},
    {StepKind::replaceValues, "replaceValues", "Replace Values", "arrow.2.squarepath", StepCategory::values},
    {StepKind::fillMissing, "fillMissing", "Fill Missing Values", "drop.fill", StepCategory::values},
    {StepKind::parseDate, "parseDate", "Parse Dates", "calendar", StepCategory::values},
    {StepKind::join, "join", "Join", "link", StepCategory::combine},
    {StepKind::appendDataset, "appendDataset", "Append Dataset", "plus.rectangle.on.rectangle", StepCategory::combine},
    {StepKind::groupBy, "groupBy", "Group By", "sum", StepCategory::reshape},
    {StepKind::pivot, "pivot", "Pivot (Long to Wide)", "square.grid.3x3", StepCategory::reshape},
    {StepKind::unpivot, "unpivot", "Unpivot (Wide to Long)", "list.bullet.rectangle", StepCategory::reshape},
};

// Linear search by kind, so the table's order is free to differ from the enumerators' numbers. The
// reference stays valid for the whole run because the table is constant static data.
const KindRow& row(StepKind k) {
    for (const auto& r : kindTable)
        if (r.kind == k) return r;
    // A kind without a row is answered with the first row, filter, and not with an error. A new
    // enumerator therefore needs its own row, or it takes on filter's name, title and category.
    return kindTable[0];
}

// Each title is paired with its operator, so lookups do not depend on the order here. The order
// does decide how the operator choice lists them.
constexpr std::pair<CompareOp, std::string_view> opTitles[] = {
    {CompareOp::equal, "equals"},          {CompareOp::notEqual, "does not equal"},
    {CompareOp::less, "is less than"},     {CompareOp::lessOrEqual, "is at most"},
    {CompareOp::greater, "is greater than"}, {CompareOp::greaterOrEqual, "is at least"},
    {CompareOp::contains, "contains"},     {CompareOp::notContains, "does not contain"},
    {CompareOp::startsWith, "starts with"}, {CompareOp::endsWith, "ends with"},
    {CompareOp::matchesRegex, "matches pattern"}, {CompareOp::isNull, "is empty"},
    {CompareOp::isNotNull, "is not empty"}, {CompareOp::isIn, "is one of"},
    {CompareOp::notIn, "is not one of"},   {CompareOp::between, "is between"}};

// Matched by position, unlike opTitles: entry i belongs to aggregateFunctionNames[i] and to the
// AggregateFunction whose number is i. Keep order and length in step with both; a shifted entry
// would label one function with another's title.
constexpr std::string_view aggregateTitles[] = {"Sum",    "Count",         "Average", "Minimum", "Maximum",
                                                "Standard deviation", "Variance", "Median", "Distinct count",
                                                "First",  "Last",          "Row count"};

// The base builder that choice and rows also go through. It translates the label and the
// placeholder, so callers pass plain English and must not call L themselves.
FieldSpec field(std::string key, std::string label, K kind, std::optional<std::string> placeholder = std::nullopt,
                std::optional<FieldSpec::When> when = std::nullopt) {
    FieldSpec f;
    f.key = std::move(key);
    // Labels and hints are shown: they go through the strings bundle (the key stays the code's).
    f.label = L(label);
    f.kind = kind;
    // An absent placeholder stays unset, which is different from an empty one.
    if (placeholder) f.placeholder = L(*placeholder);
    f.when = std::move(when);
    return f;
}
// Translates the option titles here, once, for literal lists and generated lists alike. Option
// values are left untouched because When conditions and stored field values are compared with
// them.
FieldSpec choice(std::string key, std::string label, std::vector<FieldSpec::Option> options,
                 std::optional<FieldSpec::When> when = std::nullopt) {
    FieldSpec f = field(std::move(key), std::move(label), K::choice, std::nullopt, std::move(when));
    for (auto& o : options) o.title = L(o.title);
    f.options = std::move(options);
    return f;
}
// The row's fields arrive already built by field or choice, so their texts are translated and are
// only moved in.
FieldSpec rows(std::string key, std::string label, std::vector<FieldSpec> row) {
    FieldSpec f = field(std::move(key), std::move(label), K::rows);
    f.row = std::move(row);
    return f;
}
// Names a sibling field by key and the raw option values of it that satisfy the condition, not the
// titles shown.
FieldSpec::When when(std::string key, std::vector<std::string> values) { return {std::move(key), std::move(values)}; }

// Takes option values from DiduzData::toString, so the form uses the engine's own operator names.
// Titles are left in English since choice translates them.
std::vector<FieldSpec::Option> operatorOptions() {
    std::vector<FieldSpec::Option> out;
    for (const auto& [op, t] : opTitles) out.push_back({std::string(DiduzData::toString(op)), std::string(t)});
    return out;
}
std::vector<FieldSpec::Option> aggregateOptions() {
    std::vector<FieldSpec::Option> out;
    // The bound is the number of function names, so aggregateTitles must have at least that many
    // entries or the index runs past its end.
    for (std::size_t i = 0; i < DiduzData::Transform::aggregateFunctionNames.size(); ++i)
        out.push_back({std::string(DiduzData::Transform::aggregateFunctionNames[i]), std::string(aggregateTitles[i])});
    return out;
}
// Shared by changeType and parseDate, so both offer the same values under the same onError key.
std::vector<FieldSpec::Option> errorOptions() { return {{"null", "Become empty"}, {"fail", "Stop the pipeline"}}; }

}  // namespace

// The array is filled from kindTable on the first call and kept, so later calls return the same
// object. Initialisation of a local static is thread-safe in C++.
const std::array<StepKind, 23>& all() {
    static const std::array<StepKind, 23> kinds = [] {
        std::array<StepKind, 23> a{};
        // The count 23 is written out here and in the return type, and it must equal the number of
        // table rows: with fewer rows this reads past the table, with more the last ones are left
        // out.
        for (std::size_t i = 0; i < 23; ++i) a[i] = kindTable[i].kind;
        return a;
    }();
    return kinds;
}

std::string_view rawValue(StepKind kind) { return row(kind).raw; }

// The match is exact and case-sensitive: "groupBy" finds its kind, "groupby" gives nullopt.
std::optional<StepKind> fromRaw(std::string_view raw) {
    for (const auto& r : kindTable)
        if (r.raw == raw) return r.kind;
    return std::nullopt;
}

// The variant index selects a name and the name selects the kind, which lets the variant and the
// catalogue keep different orders. The result is dereferenced unchecked, so each name in
// stepKindNames must appear as a raw name in kindTable.
StepKind of(const DiduzData::Transform::TransformStep& step) {
    return *fromRaw(DiduzData::Transform::stepKindNames[step.index()]);
}

// Translated on each call, not cached.
std::string title(StepKind kind) { return L(row(kind).title); }
std::string systemImage(StepKind kind) { return std::string(row(kind).image); }
StepCategory category(StepKind kind) { return row(kind).category; }

// Returns the empty string for an operator that has no entry in opTitles.
std::string title(CompareOp op) {
    for (const auto& [o, t] : opTitles)
        if (o == op) return L(t);
    return {};
}
// Uses the enumerator's number as the index, so it relies on the positional order of
// aggregateTitles and does no range check.
std::string title(AggregateFunction f) { return L(aggregateTitles[static_cast<std::size_t>(f)]); }

const std::array<StepCategory, 5>& categories() {
    static const std::array<StepCategory, 5> c = {StepCategory::rows, StepCategory::columns, StepCategory::values,
                                                  StepCategory::combine, StepCategory::reshape};
    return c;
}

// The switch has no default, so compilers that warn about unhandled enumerators will point here
// when a category is added. The return after it covers values outside the enumeration.
std::string title(StepCategory c) {
    switch (c) {
        case StepCategory::rows: return L("Rows");
        case StepCategory::columns: return L("Columns");
        case StepCategory::values: return L("Text and Values");
        case StepCategory::combine: return L("Combine");
        case StepCategory::reshape: return L("Reshape");
    }
    return {};
}

// Keeps catalogue order within the category; for example, combine gives join, then appendDataset.
std::vector<StepKind> kinds(StepCategory c) {
    std::vector<StepKind> out;
    for (const auto& r : kindTable)
        if (r.category == c) out.push_back(r.kind);
    return out;
}

// The keys chosen here are the keys of StepDraft::values, so renaming one also affects the code
// that reads drafts. Keys need to be unique only within one list: "columns" and "mode" recur
// across kinds with different meanings. A field's When refers to a choice in the same list.
std::vector<FieldSpec> fields(StepKind kind) {
    switch (kind) {
        case StepKind::filter:
            // A condition has a single text field for its operands whatever the operator, so
            // operators such as isIn and between take a comma-separated list in it.
            return {choice("mode", "Keep rows matching", {{"all", "All conditions"}, {"any", "Any condition"}}),
                    rows("conditions", "Conditions",
                         {field("column", "Column", K::column), choice("op", "Operator", operatorOptions()),
                          field("values", "Value", K::text, "value, or a, b for lists"), field("ci", "Ignore case", K::toggle)})};
        case StepKind::sort:
            // "default" and "last" are separate option values, so a draft can tell an unspecified
            // placement from an explicit one.
            return {rows("keys", "Sort keys",
                         {field("column", "Column", K::column),
                          choice("direction", "Order", {{"asc", "Ascending"}, {"desc", "Descending"}}),
                          choice("nulls", "Empty values", {{"default", "Last"}, {"first", "First"}, {"last", "Always last"}})})};
        case StepKind::removeDuplicates: return {field("columns", "Compare columns", K::columns, "All columns")};
        case StepKind::dropMissing:
            return {field("columns", "Check columns", K::columns, "All columns"),
                    choice("mode", "Drop the row when", {{"any", "Any is missing"}, {"all", "All are missing"}})};
        case StepKind::limit: return {field("count", "Rows to keep", K::integer)};
        case StepKind::sample:
            // The mode decides which size field applies: "rows" goes with the integer and
            // "percent" with the number. The seed has no condition and belongs to both.
            return {choice("mode", "Sample size", {{"rows", "Number of rows"}, {"percent", "Percentage"}}),
                    field("rows", "Rows", K::integer, std::nullopt, when("mode", {"rows"})),
                    field("percent", "Percent", K::number, std::nullopt, when("mode", {"percent"})),
                    field("seed", "Seed", K::integer)};
        case StepKind::selectColumns: return {field("columns", "Columns to keep, in order", K::columns)};
        case StepKind::removeColumns: return {field("columns", "Columns to remove", K::columns)};
        case StepKind::renameColumn: return {field("from", "Column", K::column), field("to", "New name", K::text)};
        case StepKind::reorderColumns: return {field("columns", "Move to the front, in order", K::columns)};
        case StepKind::changeType:
            // The conditions follow the chosen type: "decimal" brings in precision and scale,
            // "date" or "timestamp" brings in format, and the other types, "time" among them, need
            // none of the three.
            return {field("column", "Column", K::column),
                    choice("type", "New type",
                           {{"boolean", "Boolean"}, {"integer", "Integer"}, {"double", "Decimal number"},
                            {"decimal", "Exact decimal"}, {"string", "Text"}, {"date", "Date"},
                            {"timestamp", "Date and time"}, {"time", "Time"}}),
                    field("precision", "Digits", K::integer, std::nullopt, when("type", {"decimal"})),
                    field("scale", "Decimal places", K::integer, std::nullopt, when("type", {"decimal"})),
                    field("format", "Date format", K::text, "%Y-%m-%d", when("type", {"date", "timestamp"})),
                    choice("onError", "Values that cannot be converted", errorOptions())};
        case StepKind::calculatedColumn:
            return {field("name", "Column name", K::text), field("expression", "Expression (SQL)", K::expression, "quantity * unit_price")};
        case StepKind::splitColumn:
            // Each mode has one parameter field of its own, while the new names and the keep
            // toggle apply to all three modes. The placeholders are text to show: the doubled
            // backslashes put (\w+)-(\d+) on screen.
            return {field("column", "Column", K::column),
                    choice("mode", "Split by", {{"delimiter", "Delimiter"}, {"positions", "Positions"}, {"regex", "Pattern groups"}}),
                    field("delimiter", "Delimiter", K::text, std::nullopt, when("mode", {"delimiter"})),
                    field("positions", "Cut positions", K::text, "3, 5", when("mode", {"positions"})),
                    field("pattern", "Pattern", K::text, "(\\w+)-(\\d+)", when("mode", {"regex"})),
                    field("into", "New column names", K::text, "first, second"),
                    field("keep", "Keep the original column", K::toggle)};
        case StepKind::mergeColumns:
            return {field("columns", "Columns to merge", K::columns), field("separator", "Separator", K::text),
                    field("into", "New column name", K::text), field("keep", "Keep the original columns", K::toggle)};
        case StepKind::extractText:
            // "before" and "after" share one delimiter field. "length", "trim", "uppercase" and
            // "lowercase" have no parameter field. The key "length" of the substring field and the
            // option value "length" are unrelated, since keys and option values are never mixed.
            return {field("column", "Column", K::column),
                    choice("operation", "Extract",
                           {{"regex", "Pattern match"}, {"before", "Text before"}, {"after", "Text after"},
                            {"substring", "Characters"}, {"length", "Length"}, {"trim", "Trimmed text"},
                            {"uppercase", "Uppercase"}, {"lowercase", "Lowercase"}}),
                    field("pattern", "Pattern", K::text, std::nullopt, when("operation", {"regex"})),
                    field("group", "Capture group", K::integer, std::nullopt, when("operation", {"regex"})),
                    field("delimiter", "Delimiter", K::text, std::nullopt, when("operation", {"before", "after"})),
                    field("start", "Start (0-based)", K::integer, std::nullopt, when("operation", {"substring"})),
                    // Text, not integer: empty stands for "to the end".
                    field("length", "Length", K::text, "to the end", when("operation", {"substring"})),
                    field("into", "Write into", K::text, "same column")};
        case StepKind::replaceValues:
            return {field("column", "Column", K::column),
                    rows("replacements", "Replacements", {field("from", "Find", K::text), field("to", "Replace with", K::text)}),
                    field("substring", "Match inside text", K::toggle)};
        case StepKind::fillMissing:
            // The constant is tied to its strategy; the other four strategies compute or copy the
            // value and take no parameter.
            return {field("columns", "Columns", K::columns),
                    choice("strategy", "Fill with",
                           {{"constant", "A constant"}, {"previous", "Previous value"}, {"next", "Next value"},
                            {"mean", "Mean"}, {"median", "Median"}}),
                    field("value", "Constant", K::text, std::nullopt, when("strategy", {"constant"}))};
        case StepKind::parseDate:
            return {field("column", "Column", K::column), field("format", "Date format", K::text, "%d/%m/%Y"),
                    field("timestamp", "Includes a time", K::toggle),
                    choice("onError", "Values that cannot be converted", errorOptions())};
        case StepKind::join:
            // In a key pair the left name is a column field and the right one a plain text field,
            // as the right name belongs to the other dataset and not to the columns entering this
            // step.
            return {field("dataset", "With dataset", K::dataset),
                    choice("kind", "Join kind",
                           {{"inner", "Inner (matching rows)"}, {"left", "Left (all rows of this table)"},
                            {"right", "Right (all rows of the other)"}, {"full", "Full (all rows of both)"},
                            {"semi", "Semi (rows with a match)"}, {"anti", "Anti (rows without a match)"}}),
                    rows("keys", "Matching columns", {field("left", "This table", K::column), field("right", "Other dataset", K::text)}),
                    field("suffix", "Suffix for duplicate names", K::text)};
        case StepKind::appendDataset: return {field("dataset", "Dataset to append", K::dataset)};
        case StepKind::groupBy:
            // Function and column are set per aggregation row, so one step can aggregate several
            // columns in different ways. The pivot form below has a single aggregation for the
            // whole step.
            return {field("keys", "Group by", K::columns),
                    rows("aggregations", "Aggregations",
                         {choice("function", "Function", aggregateOptions()), field("column", "Column", K::column),
                          field("name", "Name", K::text, "automatic")})};
        case StepKind::pivot:
            return {field("rowKeys", "Row keys", K::columns), field("column", "Column to spread", K::column),
                    field("value", "Values", K::column), choice("aggregation", "Aggregation", aggregateOptions())};
        case StepKind::unpivot:
            return {field("columns", "Columns to unpivot", K::columns), field("nameColumn", "Name column", K::text),
                    field("valueColumn", "Value column", K::text)};
    }
    return {};
}

}  // namespace StepKinds

}  // namespace FeatureData
