// The join and pivot steps: their SQL depends on more than the incoming columns (the joined relation's
// columns, the distinct values that become columns).

#include <algorithm>

#include "DiduzData/Engine/DataError.hpp"
#include "DiduzData/Engine/SQL.hpp"
#include "DiduzData/Transform/TransformCompiler.hpp"
#include "Platform/Text/Unicode.hpp"

namespace DiduzData::Transform {
namespace {

// Marked noreturn because callers go on as if the check had passed, such as compileJoin, which
// dereferences the found column right after it.
[[noreturn]] void refuse(const std::string& message) { throw DataError::invalidArgument(message); }
// Column names are compared folded because DuckDB ignores case in identifiers: "Total" and "total"
// would clash in one result.
std::string folded(std::string_view s) { return Platform::caseFold(s); }

std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + items[i];
    return out;
}

// The pivot query asks for one row more than this, so 2001 rows returned mean too many values
// while exactly 2000 still pass.
constexpr std::size_t maxPivotValues = 2000;

}  // namespace

// Resolves both sides of each key pair to real column names, builds the ON condition from them,
// then lists the left columns followed by the right columns that are not keys.
std::string StepContext::compileJoin(const Steps::Join& s) {
    if (s.keys.empty()) refuse("Choose at least one pair of key columns.");
    const auto rel = engine_.reading(std::nullopt, [&](DuckConnection& c, const DataEngine::ReadCheck&) {
        return DataEngine::relation(c, s.dataset);
    });
    if (!rel) throw DataError::datasetNotFound(s.dataset);
    std::vector<std::string> lefts, rights;
    // Keeps the schema's own spelling rather than the step's, since the select list below looks
    // these names up by exact comparison.
    for (const auto& k : s.keys) lefts.push_back(column(k.left).name);
    for (const auto& k : s.keys) {
        // An exact match wins over one that differs in case: with "id" and "ID" both present, the
        // key "ID" takes the second. Only without an exact match does the first folded match
        // count.
        const ColumnInfo* found = nullptr;
        for (const auto& c : rel->columns)
            if (c.name == k.right) found = &c;
        if (!found)
            for (const auto& c : rel->columns)
                if (!found && folded(c.name) == folded(k.right)) found = &c;
        if (!found) refuse("Unknown column \u201C" + k.right + "\u201D in \u201C" + s.dataset + "\u201D.");
        rights.push_back(found->name);
    }
    std::vector<std::string> conditions;
    for (std::size_t i = 0; i < lefts.size(); ++i)
        conditions.push_back("l." + SQL::ident(lefts[i]) + " = r." + SQL::ident(rights[i]));
    std::string condition;
    for (std::size_t i = 0; i < conditions.size(); ++i) condition += (i ? " AND " : "") + conditions[i];
    // A join does not promise to keep the order of its input, so the recorded ordering ends here.
    ordering.clear();
    // The joined dataset is read schema-qualified, so a dataset named like a relation of the chain is the dataset.
    const std::string other = "\"main\"." + SQL::ident(s.dataset) + " AS r ON " + condition;
    // Semi and anti joins only decide which left rows stay, so no right column comes out and no
    // suffix is needed.
    if (s.kind == JoinKind::semi || s.kind == JoinKind::anti)
        return "SELECT l.* FROM " + prev_ + " AS l " + (s.kind == JoinKind::semi ? "SEMI" : "ANTI") + " JOIN " + other;
    // Right and full joins also return right rows without a left partner, whose left columns are
    // NULL. For an unmatched right key 7, coalesce(NULL, 7) keeps the 7 in the key column.
    const bool coalesceKeys = s.kind == JoinKind::right || s.kind == JoinKind::full;
    std::vector<std::string> items;
    std::set<std::string> used;
    for (const auto& c : schema_) {
        used.insert(folded(c.name));
        const auto key = std::find(lefts.begin(), lefts.end(), c.name);
        if (coalesceKeys && key != lefts.end())
            items.push_back("coalesce(l." + SQL::ident(c.name) + ", r." + SQL::ident(rights[static_cast<std::size_t>(key - lefts.begin())]) +
                            ") AS " + SQL::ident(c.name));
        else
            items.push_back("l." + SQL::ident(c.name));
    }
    for (const auto& c : rel->columns) {
        // The right keys are left out because the left key column already carries their value.
        if (std::find(rights.begin(), rights.end(), c.name) != rights.end()) continue;
        std::string alias = c.name;
        // With "Amount" on the left and the suffix "_r", a right column "amount" becomes
        // "amount_r", or "amount_r2" if that is taken too. The set also holds aliases given
        // earlier in this loop, so two right columns cannot end up alike.
        if (used.count(folded(alias))) {
            if (s.suffix.empty()) refuse("Column \u201C" + c.name + "\u201D exists on both sides: set a suffix.");
            alias = c.name + s.suffix;
            for (int k = 2; used.count(folded(alias)); ++k) alias = c.name + s.suffix + std::to_string(k);
        }
        used.insert(folded(alias));
        items.push_back("r." + SQL::ident(c.name) + " AS " + SQL::ident(alias));
    }
    // Indexed by the enum's numeric value, so inner, left, right and full have to be 0 to 3 in
    // this order; semi and anti have returned above.
    static constexpr const char* words[] = {"INNER JOIN", "LEFT JOIN", "RIGHT JOIN", "FULL JOIN"};
    return "SELECT " + joined(items) + " FROM " + prev_ + " AS l " + words[static_cast<int>(s.kind)] + " " + other;
}

// Runs a query while compiling, because the distinct values of the pivot column decide the
// result's columns. The values become labels, and then either a PIVOT or a list of filtered
// aggregates is written.
std::string StepContext::compilePivot(const Steps::Pivot& s) {
    std::vector<std::string> keys;
    for (const auto& k : s.rowKeys) keys.push_back(column(k).name);
    const std::string pivotName = column(s.column).name;
    const std::string valueName = column(s.value).name;
    // The values are collected, listed and compared as text through this one expression, so each
    // literal written below matches the rows it came from.
    const std::string V = "CAST(" + SQL::ident(pivotName) + " AS VARCHAR)";
    // Works on a copy, so the extra query for the distinct values does not become part of the
    // chain being compiled.
    Build values = prefix_;
    values.failed = nullptr;
    values.ordering.clear();
    values.ctes.push_back("SELECT DISTINCT " + V + " AS v FROM " + prev_ + " WHERE " + SQL::ident(pivotName) + " IS NOT NULL");
    // Sorting fixes the order of the new columns, and it is text order: "10" comes before "9".
    const DataTable found = engine_.query(values.sql() + " ORDER BY v", {}, maxPivotValues + 1);
    if (found.rowCount > maxPivotValues)
        throw DataError::tooLarge("\u201C" + pivotName + "\u201D has more than 2000 distinct values: it cannot be pivoted into columns.");
    if (found.rowCount == 0) refuse("\u201C" + pivotName + "\u201D has no value to pivot on.");
    // Starting with the row keys keeps a value from taking a key's name: with the key "Region",
    // the value "region" is labelled "region_2".
    std::set<std::string> used;
    for (const auto& k : keys) used.insert(folded(k));
    std::vector<std::string> texts, labels;
    for (std::size_t r = 0; r < found.rowCount; ++r) {
        // texts keeps the value to compare with and labels the column name at the same index; only
        // the label is changed to make it unique or to show an empty text.
        texts.push_back(found.value(r, 0).text());
        const std::string base = texts.back().empty() ? std::string("(empty)") : texts.back();
        std::string label = base;
        for (int k = 2; used.count(folded(label)); ++k) label = texts.back() + "_" + std::to_string(k);
        used.insert(folded(label));
        labels.push_back(label);
    }
    // Has to be read before the ordering is cleared, as first and last still need the incoming
    // order inside their aggregates.
    const std::optional<std::string> order = ordering.empty() ? std::nullopt : std::optional(orderText());
    ordering.clear();
    std::vector<std::string> keyIdents;
    for (const auto& k : keys) keyIdents.push_back(SQL::ident(k));
    // Only first and last depend on row order, so every other aggregation, or any aggregation over
    // unordered rows, can take the PIVOT form.
    if (!order || (s.aggregation != AggregateFunction::first && s.aggregation != AggregateFunction::last)) {
        // One PIVOT with its IN list: DuckDB computes every value column in a single grouped pass, where
        // one FILTER aggregate per value costs a pass each over hundreds of values. Each value of the
        // list carries its label as an alias; renaming the columns through a derived table's column list
        // instead costs DuckDB about as long to bind, for 500 values, as the pivot takes to run.
        std::string helperKey = "zelk_pv", helperValue = "zelk_val";
        // The helper names must differ from the incoming columns: if "zelk_pv" exists, the key
        // helper becomes "zelk_pv2".
        for (int k = 2; has(helperKey); ++k) helperKey = "zelk_pv" + std::to_string(k);
        for (int k = 2; has(helperValue) || helperValue == helperKey; ++k) helperValue = "zelk_val" + std::to_string(k);
        std::vector<std::string> in;
        for (std::size_t i = 0; i < texts.size(); ++i) in.push_back(SQL::string(texts[i]) + " AS " + SQL::ident(labels[i]));
        // Passes on just the row keys and the two helpers. The helpers are copies under their own
        // names, so a column can be a row key and also the pivot or value column.
        const std::string inner = "SELECT " + (keys.empty() ? "" : joined(keyIdents) + ", ") + V + " AS " + SQL::ident(helperKey) +
                                  ", " + SQL::ident(valueName) + " AS " + SQL::ident(helperValue) + " FROM " + prev_;
        return "PIVOT (" + inner + ") ON " + SQL::ident(helperKey) + " IN (" + joined(in) + ") USING " +
               aggregateSQL(s.aggregation, helperValue, std::nullopt) + (keys.empty() ? "" : " GROUP BY " + joined(keyIdents));
    }
    // Here each value gets its own aggregate, which sees only the rows whose text equals that
    // value and takes them in the saved order. Without row keys there is no GROUP BY, and the
    // result is a single row.
    std::vector<std::string> items = keyIdents;
    for (std::size_t i = 0; i < texts.size(); ++i)
        items.push_back(aggregateSQL(s.aggregation, valueName, order) + " FILTER (WHERE " + V + " = " + SQL::string(texts[i]) +
                        ") AS " + SQL::ident(labels[i]));
    return "SELECT " + joined(items) + " FROM " + prev_ + (keys.empty() ? "" : " GROUP BY " + SQL::idents(keys));
}

}  // namespace DiduzData::Transform
