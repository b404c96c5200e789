// The SQL of each step kind: one SELECT over the previous relation, after the step's settings have been
// checked against the incoming columns.

#include <algorithm>
#include <cmath>
#include <limits>

#include "DiduzData/Engine/DataError.hpp"
#include "DiduzData/Engine/SQL.hpp"
#include "DiduzData/Transform/TransformCompiler.hpp"
#include "Platform/Text/NumberText.hpp"
#include "Platform/Text/Unicode.hpp"

namespace DiduzData::Transform {
namespace {

using namespace Steps;

// Marked noreturn, so a branch that calls it needs no return value. The exception leaves
// StepContext::compile and is recorded by Compiler::compile as the step's error diagnostic.
[[noreturn]] void refuse(const std::string& message) { throw DataError::invalidArgument(message); }

// Key under which two names count as the same column, so "Total" and "total" collide in the sets
// and comparisons below. It folds as sameIgnoringCase does in TransformCompiler.cpp; the two have
// to agree.
std::string lowerFold(std::string_view s) { return Platform::caseFold(s); }

// Takes an identifier that is already quoted, not a raw name. The cast lets the text functions
// work on number and date columns too, and a NULL stays NULL.
std::string textOf(const std::string& quoted) { return "CAST(" + quoted + " AS VARCHAR)"; }

std::string joined(const std::vector<std::string>& items, std::string_view sep) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) out += (i ? std::string(sep) : "") + items[i];
    return out;
}

// Merges a set of lambdas into one object whose call operators overload each other, so std::visit
// picks the one for the alternative held. An alternative that no lambda accepts fails to compile.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
// Lets Overloaded{...} deduce its base types from the lambdas, whose types cannot be written out.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

// Besides returning the SELECT, each branch decides what happens to `ordering`: a sort replaces
// it, a rename rewrites its keys, steps whose result has no such row order clear it, and the
// others leave it as it came. Compiler::compile reads it back after this call.
std::string StepContext::compile(const TransformStep& step) {
    const std::string& P = prev_;
    // Translates the names a step gives into the schema's own spelling, keeping their order and
    // any repeats, and throws on an unknown one. The exact comparisons with schema_ names further
    // down depend on this spelling.
    const auto resolve = [&](const std::vector<std::string>& names) {
        std::vector<std::string> out;
        for (const auto& n : names) out.push_back(column(n).name);
        return out;
    };
    const auto C = [&](const ColumnInfo& c) { return SQL::ident(c.name); };
    return std::visit(
        Overloaded{
            [&](const Filter& s) -> std::string {
                // Called only for its exception: an unknown column is refused with the list of
                // available ones before the engine sees the condition.
                for (const auto& n : s.group.columns()) (void)column(n);
                return "SELECT * FROM " + P + " WHERE " + s.group.sql();
            },
            [&](const Sort& s) -> std::string {
                if (s.keys.empty()) refuse("Choose at least one sort column.");
                for (const auto& k : s.keys) (void)column(k.column);
                // Has to come before orderText(), which reads this member. The keys also stay in
                // force for later steps, because SQL does not promise that an ORDER BY inside a
                // subquery survives the query around it.
                ordering = s.keys;
                return "SELECT * FROM " + P + " ORDER BY " + orderText();
            },
            [&](const RenameColumn& s) -> std::string {
                const ColumnInfo& c = column(s.from);
                // The old name counts as replaced, so changing only the letter case, "city" to
                // "City", is accepted.
                requireNew(s.to, {c.name});
                // The sort keys follow the rename. Otherwise Compiler::compile would not find the
                // old name among the new columns and would drop the whole ordering.
                for (auto& k : ordering)
                    if (k.column == c.name) k.column = s.to;
                std::vector<std::string> items;
                for (const auto& x : schema_) items.push_back(x.name == c.name ? C(c) + " AS " + SQL::ident(s.to) : SQL::ident(x.name));
                return "SELECT " + joined(items, ", ") + " FROM " + P;
            },
            [&](const RemoveColumns& s) -> std::string {
                const auto names = resolve(s.columns);
                // A set, so that a column named twice counts once in the size test below. With
                // three columns, removing a, a and b gives a size of 2 and passes; removing a, b
                // and c gives 3 and is refused.
                const std::set<std::string> drop(names.begin(), names.end());
                if (!schema_.empty() && drop.size() == schema_.size()) refuse("At least one column must remain.");
                return "SELECT " + projection({}, {}, drop) + " FROM " + P;
            },
            [&](const SelectColumns& s) -> std::string {
                if (s.columns.empty()) refuse("Choose at least one column.");
                return "SELECT " + SQL::idents(resolve(s.columns)) + " FROM " + P;
            },
            [&](const ReorderColumns& s) -> std::string {
                auto names = resolve(s.columns);
                // Compared after resolving, so two spellings of one column are caught as well.
                for (std::size_t i = 0; i < names.size(); ++i)
                    for (std::size_t j = i + 1; j < names.size(); ++j)
                        if (names[i] == names[j]) refuse("A column is listed twice.");
                // Columns the step does not mention follow in their incoming order: with a, b, c,
                // d and a request for c, a, the result is c, a, b, d.
                for (const auto& c : schema_)
                    if (std::find(names.begin(), names.end(), c.name) == names.end()) names.push_back(c.name);
                return "SELECT " + SQL::idents(names) + " FROM " + P;
            },
            [&](const ChangeType& s) -> std::string {
                const ColumnInfo& c = column(s.column);
                const bool temporal = s.to.type == ColumnType::Case::date || s.to.type == ColumnType::Case::timestamp;
                std::string expr;
                // The format matters only when text becomes a date or timestamp; any other
                // conversion ignores it and takes the plain cast below.
                if (s.format && temporal && c.type == DataType::string) {
                    // strptime stops the query on text that does not match, while try_strptime
                    // gives NULL. Both yield a timestamp, hence the outer CAST to the requested
                    // type.
                    const char* f = s.onError == ConversionErrorPolicy::fail ? "strptime" : "try_strptime";
                    expr = "CAST(" + std::string(f) + "(" + C(c) + ", " + SQL::string(*s.format) + ") AS " + s.to.sqlName() + ")";
                } else {
                    expr = std::string(s.onError == ConversionErrorPolicy::fail ? "CAST" : "TRY_CAST") + "(" + C(c) + " AS " +
                           s.to.sqlName() + ")";
                }
                return inPlace(c, expr);
            },
            [&](const SplitColumn& s) -> std::string { return compileSplit(s); },
            [&](const MergeColumns& s) -> std::string {
                if (s.columns.size() < 2) refuse("Choose at least two columns to merge.");
                const auto names = resolve(s.columns);
                // The merged column may take the name of one of its sources only if the sources
                // are going away.
                requireNew(s.into, s.keepOriginals ? std::vector<std::string>{} : names);
                std::vector<std::string> parts;
                for (const auto& n : names) parts.push_back(textOf(SQL::ident(n)));
                // concat_ws skips NULL arguments together with their separator: 'a', NULL, 'c'
                // joined with '-' gives 'a-c'.
                const std::string expr = "concat_ws(" + SQL::string(s.separator) + ", " + joined(parts, ", ") + ")";
                std::vector<std::string> items;
                for (const auto& c : schema_) {
                    const bool merged = std::find(names.begin(), names.end(), c.name) != names.end();
                    // The result stands where the first listed column was, not the leftmost one.
                    // Merging c, a into m over a, b, c gives b, m, or a, b, m, c when the
                    // originals are kept.
                    if (c.name == names.front()) {
                        items.push_back(expr + " AS " + SQL::ident(s.into));
                        if (s.keepOriginals) items.push_back(SQL::ident(c.name));
                    } else if (s.keepOriginals || !merged) {
                        items.push_back(SQL::ident(c.name));
                    }
                }
                return "SELECT " + joined(items, ", ") + " FROM " + P;
            },
            [&](const Join& s) -> std::string { return compileJoin(s); },
            [&](const GroupBy& s) -> std::string {
                if (s.keys.empty() && s.aggregations.empty()) refuse("Choose grouping columns or aggregations.");
                const auto keys = resolve(s.keys);
                std::set<std::string> used;
                std::vector<std::string> items;
                for (const auto& k : keys) {
                    // Keys enter the set first, so an aggregation cannot take the name of a
                    // grouping column.
                    used.insert(lowerFold(k));
                    items.push_back(SQL::ident(k));
                }
                // Turned into text before `ordering` is cleared below, so that aggregateSQL can
                // still be given the incoming row order; without one it gets nullopt.
                const std::optional<std::string> order = ordering.empty() ? std::nullopt : std::optional(orderText());
                for (const auto& a : s.aggregations) {
                    std::optional<std::string> col;
                    // Only the two counting functions can do without a column; the others are
                    // refused here.
                    if (a.column) col = column(*a.column).name;
                    else if (a.function != AggregateFunction::count && a.function != AggregateFunction::countRows)
                        refuse("The " + std::string(toString(a.function)) + " aggregation needs a column.");
                    const std::string out = a.outputName();
                    if (!used.insert(lowerFold(out)).second) refuse("Duplicate output column \u201C" + out + "\u201D.");
                    items.push_back(aggregateSQL(a.function, col, order) + " AS " + SQL::ident(out));
                }
                ordering.clear();
                // With no keys the GROUP BY is left out, and the aggregates then give exactly one
                // row, even over an empty relation.
                return "SELECT " + joined(items, ", ") + " FROM " + P + (keys.empty() ? "" : " GROUP BY " + SQL::idents(keys));
            },
            [&](const Pivot& s) -> std::string { return compilePivot(s); },
            [&](const Unpivot& s) -> std::string {
                if (s.columns.empty()) refuse("Choose the columns to unpivot.");
                const auto names = resolve(s.columns);
                for (std::size_t i = 0; i < names.size(); ++i)
                    for (std::size_t j = i + 1; j < names.size(); ++j)
                        if (names[i] == names[j]) refuse("A column is listed twice.");
                // The unpivoted columns disappear from the result, so their names are free for the
                // two new columns.
                requireNew(s.nameColumn, names);
                requireNew(s.valueColumn, names);
                // requireNew compares with incoming columns only, so a clash between the two new
                // names needs its own test.
                if (lowerFold(s.nameColumn) == lowerFold(s.valueColumn)) refuse("The name and value columns must differ.");
                // All values end up in one column and need one type. Equal declared types stay as
                // they are; otherwise a mix of numbers and booleans becomes DOUBLE, and a single
                // column of another kind turns all of them into VARCHAR.
                bool same = true, numeric = true;
                for (const auto& n : names) {
                    const ColumnInfo& c = column(n);
                    same = same && c.declaredType == column(names.front()).declaredType;
                    numeric = numeric && (isNumeric(c.type) || c.type == DataType::boolean);
                }
                std::map<std::string, std::string> casts;
                if (!same)
                    for (const auto& n : names) casts[n] = "CAST(" + SQL::ident(n) + " AS " + (numeric ? "DOUBLE" : "VARCHAR") + ")";
                ordering.clear();
                // The casts sit in an inner SELECT under the same column names, because the IN
                // list names columns. INCLUDE NULLS keeps the rows whose value is NULL, which
                // UNPIVOT leaves out by default.
                return "SELECT * FROM (SELECT " + projection(casts) + " FROM " + P + ") UNPIVOT INCLUDE NULLS (" +
                       SQL::ident(s.valueColumn) + " FOR " + SQL::ident(s.nameColumn) + " IN (" + SQL::idents(names) + "))";
            },
            [&](const RemoveDuplicates& s) -> std::string {
                if (s.columns.empty()) return "SELECT DISTINCT * FROM " + P;
                const auto names = resolve(s.columns);
                // The order defines which row of a group is the first and so survives. For rows
                // (a,1), (a,2), (b,3) in that order, deduplicating on the first column keeps (a,1)
                // and (b,3). The cleanup text takes the helper column, if there is one, out of the
                // result.
                const Ordered o = ordered();
                return "SELECT *" + o.cleanup + " FROM " + o.from + " QUALIFY row_number() OVER (PARTITION BY " +
                       SQL::idents(names) + " ORDER BY " + o.order + ") = 1";
            },
            [&](const FillMissing& s) -> std::string { return compileFill(s); },
            [&](const DropMissing& s) -> std::string {
                // The this-> is required: the local being declared already hides the method of the
                // same name.
                const auto names = s.columns.empty() ? this->names() : resolve(s.columns);
                std::vector<std::string> tests;
                for (const auto& n : names) tests.push_back(SQL::ident(n) + " IS NULL");
                // Mode all drops a row only if every tested column is NULL, otherwise one NULL is
                // enough. A row (1, NULL) is therefore kept with AND and dropped with OR.
                return "SELECT * FROM " + P + " WHERE NOT (" + joined(tests, s.mode == MissingMode::all ? " AND " : " OR ") + ")";
            },
            [&](const ReplaceValues& s) -> std::string {
                const ColumnInfo& c = column(s.column);
                if (s.replacements.empty()) refuse("Add at least one replacement.");
                std::string expr;
                // Substring replacements are nested, so each works on the result of the one
                // before: a to b, then b to c, turns 'a' into 'c'. The CASE form compares the
                // original value and stops at the first match, so the same pair turns 'a' into
                // 'b'.
                if (s.matchSubstring) {
                    expr = textOf(C(c));
                    for (const auto& r : s.replacements) {
                        if (r.from.text().empty()) refuse("The text to find is empty.");
                        expr = "replace(" + expr + ", " + SQL::string(r.from.text()) + ", " + SQL::string(r.to.text()) + ")";
                    }
                } else {
                    expr = "CASE";
                    // IS NOT DISTINCT FROM treats two NULLs as equal, so a NULL can be a value to
                    // replace; a plain = would never match it.
                    for (const auto& r : s.replacements)
                        expr += " WHEN " + C(c) + " IS NOT DISTINCT FROM " + SQL::literal(r.from) + " THEN " + SQL::literal(r.to);
                    expr += " ELSE " + C(c) + " END";
                }
                return inPlace(c, expr);
            },
            [&](const ParseDate& s) -> std::string {
                const ColumnInfo& c = column(s.column);
                const char* f = s.onError == ConversionErrorPolicy::fail ? "strptime" : "try_strptime";
                // The inner cast makes this work on columns that are not text, such as the integer
                // 20240131 with the format %Y%m%d.
                return inPlace(c, "CAST(" + std::string(f) + "(CAST(" + C(c) + " AS VARCHAR), " + SQL::string(s.format) + ") AS " +
                                      (s.asTimestamp ? "TIMESTAMP" : "DATE") + ")");
            },
            [&](const ExtractText& s) -> std::string { return compileExtract(s); },
            [&](const CalculatedColumn& s) -> std::string {
                if (s.name.empty()) refuse("A column name is required.");
                if (auto problem = SQL::expressionProblem(s.expression)) refuse(*problem);
                // The parentheses keep the whole expression together as one select item before its
                // AS.
                const std::string expr = "(" + s.expression + ")";
                // A name that already exists, in any letter case, means overwriting: the column
                // keeps its position and its old spelling. Only a new name is appended at the end.
                for (const auto& c : schema_)
                    if (lowerFold(c.name) == lowerFold(s.name)) return inPlace(c, expr);
                return "SELECT " + projection({}, {}, {}, {{s.name, expr}}) + " FROM " + P;
            },
            [&](const Limit& s) -> std::string {
                if (s.count < 0) refuse("The row limit must not be negative.");
                // The ordering has to be applied in this very SELECT, because it decides which
                // rows fall within the limit. The ORDER BY of the final query would come too late
                // and sort only the rows already picked.
                return "SELECT * FROM " + P + (ordering.empty() ? "" : " ORDER BY " + orderText()) + " LIMIT " +
                       std::to_string(s.count);
            },
            [&](const Sample& s) -> std::string {
                ordering.clear();
                // DuckDB takes a seed of 0 ... 2^31 - 1 only; refuse others here instead of as a syntax error.
                if (s.seed < 0 || s.seed > std::numeric_limits<std::int32_t>::max())
                    refuse("The sample seed must be between 0 and 2147483647.");
                const std::string seed = " REPEATABLE (" + std::to_string(s.seed) + ")";
                if (const auto* p = std::get_if<SamplePercent>(&s.size)) {
                    // Written as a negated range so that NaN is refused too, since every
                    // comparison with it is false.
                    if (!(p->percent >= 0 && p->percent <= 100)) refuse("The sample percentage must be between 0 and 100.");
                    std::string text = Platform::shortestDouble(p->percent);
                    // A whole number gets a decimal part, "10" becoming "10.0"; text with a point
                    // or an exponent stays as it is.
                    if (text.find_first_of(".e") == std::string::npos) text += ".0";
                    // Bernoulli decides row by row, so the number of rows is only near the
                    // percentage. The reservoir form below returns the given number, or all rows
                    // if there are fewer.
                    return "SELECT * FROM " + P + " USING SAMPLE bernoulli(" + text + " PERCENT)" + seed;
                }
                const auto rows = std::get<SampleRows>(s.size).rows;
                if (rows < 0) refuse("The sample size must not be negative.");
                return "SELECT * FROM " + P + " USING SAMPLE reservoir(" + std::to_string(rows) + " ROWS)" + seed;
            },
            [&](const AppendDataset& s) -> std::string {
                const auto rel = engine_.reading(std::nullopt, [&](DuckConnection& c, const DataEngine::ReadCheck&) {
                    return DataEngine::relationKind(c, s.dataset);
                });
                if (!rel) throw DataError::datasetNotFound(s.dataset);
                ordering.clear();
                // Schema-qualified, so a dataset named like a relation of the chain (s0, s1, ...) is still the dataset.
                return "SELECT * FROM " + P + " UNION ALL BY NAME SELECT * FROM \"main\"." + SQL::ident(s.dataset);
            },
        },
        step);
}

// Builds one text expression for each new name and places the parts, in the order given, right
// after the source column.
std::string StepContext::compileSplit(const Steps::SplitColumn& s) const {
    const ColumnInfo& c = column(s.column);
    std::set<std::string> seen;
    for (const auto& n : s.into) seen.insert(lowerFold(n));
    // Also guarantees that n is at least 1, which the unsigned n - 1 below relies on.
    if (s.into.empty() || seen.size() != s.into.size()) refuse("Give a distinct name to each part.");
    for (const auto& n : s.into) requireNew(n, s.keepOriginal ? std::vector<std::string>{} : std::vector<std::string>{c.name});
    const std::string T = textOf(SQL::ident(c.name));
    const std::size_t n = s.into.size();
    std::vector<std::string> parts;
    std::visit(Overloaded{
                   [&](const SplitByDelimiter& d) {
                       if (d.delimiter.empty()) refuse("The delimiter is empty.");
                       // List positions start at 1. Splitting 'a-b' on '-' into three parts gives
                       // 'a', 'b' and NULL, while the fourth piece of 'a-b-c-d' is lost.
                       for (std::size_t i = 0; i < n; ++i)
                           parts.push_back("list_extract(string_split(" + T + ", " + SQL::string(d.delimiter) + "), " +
                                           std::to_string(i + 1) + ")");
                   },
                   [&](const SplitAtPositions& p) {
                       auto sorted = p.positions;
                       std::sort(sorted.begin(), sorted.end());
                       // n parts need n - 1 cuts in ascending order, each at least 1. The largest
                       // 64-bit value is excluded because 1 is added to every cut below.
                       const bool valid = sorted == p.positions && p.positions.size() == n - 1 &&
                                          std::all_of(p.positions.begin(), p.positions.end(), [](std::int64_t x) {
                                              return x >= 1 && x < std::numeric_limits<std::int64_t>::max();
                                          });
                       if (!valid)
                           refuse(std::to_string(n) + " parts need " + std::to_string(n - 1) + " increasing cut positions.");
                       // With a leading 0 every part runs from one cut to the next. Cuts 2 and 5
                       // become 0, 2, 5, and 'abcdefg' gives (start 1, length 2) 'ab', (3, 3)
                       // 'cde' and, from 6 on, 'fg'.
                       std::vector<std::int64_t> cuts{0};
                       cuts.insert(cuts.end(), p.positions.begin(), p.positions.end());
                       for (std::size_t i = 0; i + 1 < n; ++i)
                           parts.push_back("substring(" + T + ", " + std::to_string(cuts[i] + 1) + ", " +
                                           std::to_string(cuts[i + 1] - cuts[i]) + ")");
                       // The last part has no length and takes the rest of the text. With a single
                       // part there are no cuts, and it starts at 1.
                       parts.push_back("substring(" + T + ", " + std::to_string(cuts[n - 1] + 1) + ")");
                   },
                   [&](const SplitByRegex& r) {
                       // Part i takes capture group i + 1, since group 0 is the whole match. The
                       // CASE gives NULL for text that does not match, where regexp_extract alone
                       // gives an empty string.
                       for (std::size_t i = 0; i < n; ++i)
                           parts.push_back("CASE WHEN regexp_matches(" + T + ", " + SQL::string(r.pattern) + ") THEN regexp_extract(" +
                                           T + ", " + SQL::string(r.pattern) + ", " + std::to_string(i + 1) + ") END");
                   },
               },
               s.by);
    std::vector<Inserted> insert;
    for (std::size_t i = 0; i < n; ++i) insert.push_back({c.name, s.into[i], parts[i]});
    const std::set<std::string> drop = s.keepOriginal ? std::set<std::string>{} : std::set<std::string>{c.name};
    return "SELECT " + projection({}, insert, drop) + " FROM " + prev_;
}

std::string StepContext::compileFill(const Steps::FillMissing& s) const {
    std::vector<ColumnInfo> cols;
    if (s.columns.empty()) cols = schema_;
    else
        for (const auto& n : s.columns) cols.push_back(column(n));
    // Only filling from a neighbouring row depends on row order; the other strategies read the
    // previous relation directly and leave the order text empty.
    const bool directional = std::holds_alternative<FillFrom>(s.strategy) &&
                             (std::get<FillFrom>(s.strategy) == FillFrom::previous || std::get<FillFrom>(s.strategy) == FillFrom::next);
    const Ordered o = directional ? ordered() : Ordered{prev_, "", ""};
    std::map<std::string, std::string> replacing;
    for (const auto& c : cols) {
        const std::string q = SQL::ident(c.name);
        // The continue is needed: std::get<FillFrom> below throws when the strategy holds the
        // constant.
        if (const auto* k = std::get_if<FillConstant>(&s.strategy)) {
            replacing[c.name] = "coalesce(" + q + ", " + SQL::literal(k->value) + ")";
            continue;
        }
        switch (std::get<FillFrom>(s.strategy)) {
            case FillFrom::mean:
            case FillFrom::median: {
                const std::string fn = std::get<FillFrom>(s.strategy) == FillFrom::mean ? "mean" : "median";
                if (!isNumeric(c.type)) refuse("\u201C" + c.name + "\u201D is not numeric: it cannot be filled with a " + fn + ".");
                // OVER () computes the value over all rows without collapsing them, and the
                // aggregate ignores NULLs: 10, NULL, 20 is filled with a mean of 15. A column with
                // nothing but NULLs stays NULL.
                replacing[c.name] = "coalesce(" + q + ", " + (fn == "mean" ? "avg" : "median") + "(" + q + ") OVER ())";
                break;
            }
            case FillFrom::previous:
                // The frame ends at the current row, so a value that is present wins over earlier
                // ones. NULL, 4, NULL, 7 becomes NULL, 4, 4, 7: leading gaps have nothing to take
                // from.
                replacing[c.name] = "last_value(" + q + " IGNORE NULLS) OVER (ORDER BY " + o.order +
                                    " ROWS BETWEEN UNBOUNDED PRECEDING AND CURRENT ROW)";
                break;
            case FillFrom::next:
                // The mirror image, looking forward from the current row: NULL, 4, NULL, 7 becomes
                // 4, 4, 7, 7, and gaps at the end remain.
                replacing[c.name] = "first_value(" + q + " IGNORE NULLS) OVER (ORDER BY " + o.order +
                                    " ROWS BETWEEN CURRENT ROW AND UNBOUNDED FOLLOWING)";
                break;
        }
    }
    // The select list names just the incoming columns, so a helper column in o.from does not reach
    // the result and o.cleanup is not needed.
    return "SELECT " + projection(replacing) + " FROM " + o.from;
}

std::string StepContext::compileExtract(const Steps::ExtractText& s) const {
    const ColumnInfo& c = column(s.column);
    const std::string T = textOf(SQL::ident(c.name));
    const std::string expr = std::visit(
        Overloaded{
            [&](const TextRegex& r) -> std::string {
                if (r.group < 0) refuse("The capture group must be 0 or more.");
                // Group 0 is the whole match. Text that does not match gives NULL through the CASE
                // instead of an empty string.
                return "CASE WHEN regexp_matches(" + T + ", " + SQL::string(r.pattern) + ") THEN regexp_extract(" + T + ", " +
                       SQL::string(r.pattern) + ", " + std::to_string(r.group) + ") END";
            },
            [&](const TextBefore& b) -> std::string {
                if (b.text.empty()) refuse("The delimiter is empty.");
                // When the delimiter does not occur, the first part is the whole text, unlike the
                // branch below, which gives NULL.
                return "split_part(" + T + ", " + SQL::string(b.text) + ", 1)";
            },
            [&](const TextAfter& a) -> std::string {
                if (a.text.empty()) refuse("The delimiter is empty.");
                const std::string d = SQL::string(a.text);
                // Starts just past the first occurrence: for 'a=b=c' and '=', strpos 2 plus length
                // 1 is 3, which gives 'b=c'.
                return "CASE WHEN contains(" + T + ", " + d + ") THEN substring(" + T + ", strpos(" + T + ", " + d +
                       ") + length(" + d + ")) END";
            },
            [&](const TextSubstring& x) -> std::string {
                // The start counts from 0 and SQL from 1; the largest value is refused because
                // adding 1 would overflow.
                if (x.start < 0 || (x.length && *x.length < 0) || x.start == std::numeric_limits<std::int64_t>::max())
                    refuse("Invalid substring bounds.");
                // Start 2 and length 3 on 'abcdef' become substring(..., 3, 3), which is 'cde'.
                // Without a length the rest of the text is taken.
                return "substring(" + T + ", " + std::to_string(x.start + 1) + (x.length ? ", " + std::to_string(*x.length) : "") + ")";
            },
            [&](TextSimple t) -> std::string {
                // Indexed by the enumerator's number, so the entries must stay in step with the
                // order and count of TextSimple.
                static constexpr const char* fns[] = {"length", "trim", "upper", "lower"};
                return std::string(fns[static_cast<int>(t)]) + "(" + T + ")";
            },
        },
        s.operation);
    // A target equal to the source column, ignoring case, falls through to overwriting it in
    // place; any other name becomes a new column right after the source.
    if (s.into && lowerFold(*s.into) != lowerFold(c.name)) {
        requireNew(*s.into, {});
        return "SELECT " + projection({}, {{c.name, *s.into, expr}}) + " FROM " + prev_;
    }
    return inPlace(c, expr);
}

}  // namespace DiduzData::Transform
