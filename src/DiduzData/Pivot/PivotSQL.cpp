/*
 * Generates the SQL of a pivot: one grouping-sets statement for details, subtotals and totals, a
 * count of axis paths, a count of skipped text cells, and a drill-down to source rows. The
 * constructor checks the fields and values and fills the shared lists of inputs, aggregates,
 * partials and rollups, which the const methods then only read. Grouping and path counting start
 * from a chain of CTEs that names keys r0, c0 and inputs x0, filters the rows, and narrows them by
 * each top-N filter in turn. Drill-down reads the source itself and borrows that chain only to
 * test top-N membership.
 */
#include "DiduzData/Pivot/PivotSQL.hpp"

#include <algorithm>
#include <cmath>

#include "DiduzData/Engine/DataError.hpp"
#include "DiduzData/Engine/SQL.hpp"
#include "Platform/Text/Unicode.hpp"

namespace DiduzData::Pivot {
namespace {

// Curly quotes, for names inside error messages only; identifiers that go into a statement are
// quoted by SQL::ident.
std::string quoted(const std::string& name) { return "\u201C" + name + "\u201D"; }

std::string joined(const std::vector<std::string>& items, std::string_view sep) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += sep;
        out += items[i];
    }
    return out;
}

// Gives r0, r1, ... or c0, c1, ..., the names under which baseCTEs selects the keys. The two must
// number the fields alike, or the later clauses refer to the wrong key.
std::vector<std::string> aliases(char prefix, std::size_t n) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back(prefix + std::to_string(i));
    return out;
}

// Columns whose values do not survive the trip out of the engine and back as a bound parameter: the
// engine hands out microseconds, and zone-aware moments bind as plain timestamps.
bool lossyKey(const ColumnInfo& c) {
    const std::string t = Platform::toUpper(c.declaredType);
    return t.starts_with("TIMESTAMP_NS") || t.starts_with("TIMESTAMP WITH TIME ZONE") || t.starts_with("TIMESTAMPTZ");
}

bool sameGrouping(const std::optional<PivotGrouping>& a, const std::optional<PivotGrouping>& b) { return a == b; }

// Letters of a word: ASCII letters, digits after the first, "_", and every byte of a non-ASCII character.
bool wordStart(unsigned char c) { return std::isalpha(c) || c == '_' || c >= 0x80; }
bool wordPart(unsigned char c) { return wordStart(c) || std::isdigit(c); }

}  // namespace

// Fills aggregates_ with one expression per value field, in the order of spec_.values, because
// top-N filters and the outer statement look them up by value index. The aggregates refer to
// inputs as x0, x1, ..., so they are valid only over the base CTEs and not over the source.
PivotSQL::PivotSQL(PivotSpec spec, std::vector<ColumnInfo> schema, std::string relation)
    : spec_(std::move(spec)), schema_(std::move(schema)), relation_(std::move(relation)) {
    if (spec_.values.empty()) throw DataError::invalidArgument("A pivot table needs at least one value field.");
    // The expressions are thrown away: building them makes an unknown field or a bad bin size fail
    // here rather than when a statement is first asked for.
    for (const auto& f : spec_.rows) (void)groupExpression(f.name, f.grouping);
    for (const auto& f : spec_.columns) (void)groupExpression(f.name, f.grouping);
    for (const auto& v : spec_.values) {
        const PivotCalculatedField* calc = nullptr;
        // A calculated field wins over a source column of the same name, since the schema is
        // consulted only when this search finds nothing.
        for (const auto& c : spec_.calculatedFields)
            if (c.name == v.field) {
                calc = &c;
                break;
            }
        if (calc) {
            aggregates_.push_back("CAST((" + calculated(*calc) + ") AS DOUBLE)");
            // Rolling up is all or nothing for the whole pivot, because the grouping sets read
            // from a single relation. A formula has no partials here, so one calculated field
            // sends every value back to direct aggregation.
            rollups_.clear();
            rollupable_ = false;
            continue;
        }
        // Taking the schema's own spelling first lets two spellings of one column share a single
        // input.
        const std::string name = column(v.field);
        const std::string x = input(name);
        const std::string arg = countsValues(v.aggregation) ? x : numbers(name, x);
        // A group whose cells are all left out (text alone, or empty) has nothing to add up: its cell
        // stays empty rather than showing a 0 that no number of the source gave.
        const std::string aggregate = aggregateSQL(v.aggregation, arg);
        aggregates_.push_back("CAST(" + aggregate + " AS DOUBLE)");
        if (rollupable_) addRollup(v.aggregation, arg, aggregate);
    }
    // Without any key there is nothing to group the detail step by, and its GROUP BY list would
    // come out empty.
    rollupable_ = rollupable_ && !(spec_.rows.empty() && spec_.columns.empty());
}

// These aggregations take the column as it is, whatever its type. The others go through numbers(),
// which converts the column or refuses it.
bool PivotSQL::countsValues(PivotAggregation a) noexcept {
    return a == PivotAggregation::count || a == PivotAggregation::countNumbers || a == PivotAggregation::distinctCount;
}

// Returns an expression that yields numbers for input `x` of column `name`. Numeric columns pass
// unchanged, dates, times and binary data are refused, and other types go through TRY_CAST, which
// gives null instead of failing, so that aggregates pass over the cell. Text columns are also
// noted once each in textColumns_.
std::string PivotSQL::numbers(const std::string& name, const std::string& x) {
    const ColumnInfo& info = columnInfo(name);
    if (isNumeric(info.type)) return x;
    if (isTemporal(info.type) || info.type == DataType::blob)
        throw DataError::invalidArgument(quoted(info.name) + " holds " + (info.type == DataType::blob ? "binary data" : "dates or times") +
                                         ", not numbers: summarise it with Count or Distinct Count.");
    // Text that reads as a number counts as that number; the rest is left out and counted by
    // skippedCellsSQL, so the caller can say how much was skipped.
    if (info.type == DataType::string && std::find(textColumns_.begin(), textColumns_.end(), info.name) == textColumns_.end())
        textColumns_.push_back(info.name);
    return "TRY_CAST(" + x + " AS DOUBLE)";
}

// Returns one row of three columns: the count of unreadable cells, the row id of the first, and
// its text. Without row ids the second column is null and the text is the smallest one in sort
// order, not the first in the data. The count covers the whole relation, as the pivot's filters
// are not applied.
std::optional<std::string> PivotSQL::skippedCellsSQL(const std::string& name, bool withRowIDs) const {
    const ColumnInfo& info = columnInfo(name);
    if (info.type != DataType::string) return std::nullopt;
    const std::string c = SQL::ident(info.name);
    const std::string first = withRowIDs ? "min(rowid), arg_min(" + c + ", rowid)" : "CAST(NULL AS BIGINT), min(" + c + ")";
    return "SELECT count(*), " + first + " FROM " + sourceRef() + " WHERE " + c + " IS NOT NULL AND TRY_CAST(" + c + " AS DOUBLE) IS NULL";
}

// Adds the partial and the rollup for one value. A partial's number is the size of rollups_, which
// equals the value's index as long as each earlier value added exactly one rollup; aggregationSQL
// relies on that when it reads rollups_[k].
void PivotSQL::addRollup(PivotAggregation a, const std::string& x, const std::string& aggregate) {
    // Each partial is computed once per detail group; the rollup combines partials into every level.
    const std::string q = "q" + std::to_string(rollups_.size());
    const auto part = [&](const std::string& expr, const std::string& name) { partials_.push_back(expr + " AS " + name); };
    switch (a) {
        case PivotAggregation::sum: part(aggregate, q), rollups_.push_back("CAST(sum(" + q + ") AS DOUBLE)"); return;
        // Counts of detail groups are added up, not counted again: groups of 3 and 4 cells give 7,
        // where a count of the partials would give 2.
        case PivotAggregation::count: part("count(" + x + ")", q), rollups_.push_back("CAST(sum(" + q + ") AS DOUBLE)"); return;
        case PivotAggregation::countNumbers:
            part("count(TRY_CAST(" + x + " AS DOUBLE))", q), rollups_.push_back("CAST(sum(" + q + ") AS DOUBLE)");
            return;
        case PivotAggregation::min: part("min(" + x + ")", q), rollups_.push_back("CAST(min(" + q + ") AS DOUBLE)"); return;
        case PivotAggregation::max: part("max(" + x + ")", q), rollups_.push_back("CAST(max(" + q + ") AS DOUBLE)"); return;
        case PivotAggregation::average:
            // An average needs its sum and count kept apart. Groups with sums 10 and 2 and counts
            // 2 and 1 give 12 / 3 = 4, while averaging their averages, 5 and 2, would give 3.5.
            // The nullif turns a count of 0 into an empty cell.
            part("sum(" + x + ")", q + "s"), part("count(" + x + ")", q + "n");
            rollups_.push_back("CAST(sum(" + q + "s) AS DOUBLE) / nullif(sum(" + q + "n), 0)");
            return;
        default:  // median, distinct count, deviations, variances and products need every value
            rollupable_ = false;
            rollups_.clear();
            partials_.clear();
    }
}

// An exact match anywhere in the schema comes before a match that ignores case; among the latter,
// the first in schema order wins. The reference points into schema_, so it lives no longer than
// this object.
const ColumnInfo& PivotSQL::columnInfo(const std::string& name) const {
    for (const auto& c : schema_)
        if (c.name == name) return c;
    const std::string folded = Platform::caseFold(name);
    for (const auto& c : schema_)
        if (Platform::caseFold(c.name) == folded) return c;
    std::vector<std::string> names;
    for (const auto& c : schema_) names.push_back(c.name);
    throw DataError::invalidArgument("Unknown field " + quoted(name) + ". Available: " + joined(names, ", ") + ".");
}

std::string PivotSQL::column(const std::string& name) const { return columnInfo(name).name; }

std::string PivotSQL::sourceRef() const {
    // Schema-qualified, so that a dataset named like one of the statement's own relations is the dataset.
    return "\"main\"." + SQL::ident(relation_);
}

std::string PivotSQL::groupExpression(const std::string& name, const std::optional<PivotGrouping>& grouping) const {
    return fieldExpression(name, grouping, true);
}

// Builds the expression of a field over the source, which must carry the alias src in the
// enclosing statement. With asKey, a column whose values would not survive a round trip becomes
// text, so that a key read from the result can be bound again in a drill-down. Filters pass false
// and compare the column in its own type.
std::string PivotSQL::fieldExpression(const std::string& name, const std::optional<PivotGrouping>& grouping, bool asKey) const {
    const ColumnInfo& info = columnInfo(name);
    const std::string e = "src." + SQL::ident(info.name);
    if (!grouping) return asKey && lossyKey(info) ? "CAST(" + e + " AS VARCHAR)" : e;
    if (const auto* part = std::get_if<DatePart>(&*grouping)) return "CAST(" + std::string(toString(*part)) + "(" + e + ") AS BIGINT)";
    const Bin& b = std::get<Bin>(*grouping);
    if (!std::isfinite(b.start) || !std::isfinite(b.size) || !(b.size > 0))
        throw DataError::invalidArgument("The bin size of " + quoted(name) + " must be positive.");
    const std::string s = SQL::literal(DataValue::real(b.start)), z = SQL::literal(DataValue::real(b.size));
    // A bin is named by its lower edge. With start 5 and size 10, the value 27 gives 5 + floor(22
    // / 10) * 10 = 25, and the value 3 gives 5 + floor(-2 / 10) * 10 = -5; floor rather than
    // truncation keeps bins below the start the same width.
    return "(" + s + " + floor((CAST(" + e + " AS DOUBLE) - " + s + ") / " + z + ") * " + z + ")";
}

// Returns the alias of a source column, adding it on first use. The position in inputs_ is the
// number in the alias, and baseCTEs selects the inputs in the same order, so entries must not be
// reordered or removed.
std::string PivotSQL::input(const std::string& col) {
    for (std::size_t i = 0; i < inputs_.size(); ++i)
        if (inputs_[i] == col) return "x" + std::to_string(i);
    inputs_.push_back(col);
    return "x" + std::to_string(inputs_.size() - 1);
}

// Rewrites a formula so that each field becomes the sum of its input: Revenue / Cost turns into
// sum(x0) / sum(x1) if these are the first two inputs. The formula thus works on the totals of a
// group, not on single rows: rows 10 / 2 and 20 / 5 give 30 / 7, not 5 + 4.
std::string PivotSQL::calculated(const PivotCalculatedField& field) {
    const std::string& x = field.expression;
    if (const auto problem = SQL::expressionProblem(x))
        throw DataError::invalidArgument("Calculated field " + quoted(field.name) + ": " + *problem);
    std::string out;
    bool referenced = false;
    for (std::size_t i = 0; i < x.size();) {
        const auto c = static_cast<unsigned char>(x[i]);
        if (c == '\'') {  // a string literal, '' standing for one quote
            std::size_t j = i + 1;
            while (j < x.size()) {
                if (x[j] != '\'') {
                    ++j;
                } else if (j + 1 < x.size() && x[j + 1] == '\'') {
                    j += 2;
                } else {
                    ++j;  // the closing quote
                    break;
                }
            }
            // The literal is copied as it stands, so a word inside it that happens to be a field
            // name is not replaced.
            out.append(x, i, j - i);
            i = j;
        } else if (c == '"') {  // a quoted field name, "" standing for one quote
            std::string name;
            std::size_t j = i + 1;
            for (; j < x.size(); ++j) {
                if (x[j] == '"') {
                    if (j + 1 < x.size() && x[j + 1] == '"') {
                        name += '"';
                        ++j;
                        continue;
                    }
                    break;
                }
                name += x[j];
            }
            // A quoted name must be a field, and column() throws if it is not, whereas an unknown
            // bare word is passed through.
            const std::string resolved = column(name);
            out += "sum(" + numbers(resolved, input(resolved)) + ")";
            referenced = true;
            // If the text ends before a closing quote, j is already x.size(), and the min keeps i
            // from stepping past the end.
            i = std::min(j + 1, x.size());
        } else if (wordStart(c)) {
            std::size_t j = i;
            while (j < x.size() && wordPart(static_cast<unsigned char>(x[j]))) ++j;
            const std::string word = x.substr(i, j - i);
            std::size_t k = j;
            while (k < x.size() && x[k] == ' ') ++k;
            const ColumnInfo* match = nullptr;
            // A word followed by an opening parenthesis, with or without spaces between, is a
            // function call even if a field has the same name.
            if (k >= x.size() || x[k] != '(') {
                const std::string folded = Platform::caseFold(word);
                for (const auto& col : schema_)
                    if (Platform::caseFold(col.name) == folded) {
                        match = &col;
                        break;
                    }
            }
            if (match) {
                out += "sum(" + numbers(match->name, input(match->name)) + ")";
                referenced = true;
            } else {
                out += word;
            }
            i = j;
        } else {
            out += x[i++];
        }
    }
    if (!referenced) throw DataError::invalidArgument("Calculated field " + quoted(field.name) + " does not reference any field.");
    return out;
}

// Joins the include, exclude and condition filters. Top-N filters are passed over here because
// they need ranked groups, which baseCTEs supplies. With nothing to test the result is TRUE, so
// callers can always place it after WHERE or AND.
std::string PivotSQL::filterSQL() const {
    std::vector<std::string> parts;
    for (const auto& f : spec_.filters) {
        const std::string e = fieldExpression(f.field, f.grouping, false);
        FilterCondition c{f.field, CompareOp::isIn, {}, false};
        if (const auto* in = std::get_if<FilterKinds::Include>(&f.kind)) c.values = in->values;
        else if (const auto* ex = std::get_if<FilterKinds::Exclude>(&f.kind)) c.op = CompareOp::notIn, c.values = ex->values;
        else if (const auto* co = std::get_if<FilterKinds::Condition>(&f.kind)) c.op = co->op, c.values = co->values;
        else continue;
        parts.push_back(c.sql(e));
    }
    return parts.empty() ? "TRUE" : joined(parts, " AND ");
}

// Builds base0 with the keys, inputs and plain filters, then a pair of topN and baseN for each
// top-N filter. Each ranking reads the previous base, so the order of the filters matters: a top 3
// of products after a top 5 of regions ranks products within those five regions only.
PivotSQL::Bases PivotSQL::baseCTEs() const {
    std::vector<std::string> items;
    for (std::size_t i = 0; i < spec_.rows.size(); ++i)
        items.push_back(groupExpression(spec_.rows[i].name, spec_.rows[i].grouping) + " AS r" + std::to_string(i));
    for (std::size_t j = 0; j < spec_.columns.size(); ++j)
        items.push_back(groupExpression(spec_.columns[j].name, spec_.columns[j].grouping) + " AS c" + std::to_string(j));
    for (std::size_t n = 0; n < inputs_.size(); ++n) items.push_back("src." + SQL::ident(inputs_[n]) + " AS x" + std::to_string(n));
    if (items.empty()) items.push_back("1 AS x0");
    Bases out;
    out.ctes.push_back("base0 AS (SELECT " + joined(items, ", ") + " FROM " + sourceRef() + " AS src WHERE " + filterSQL() + ")");
    out.last = "base0";
    std::size_t m = 0;
    const auto V = static_cast<std::int64_t>(spec_.values.size());
    for (const auto& f : spec_.filters) {
        const auto* top = std::get_if<FilterKinds::Top>(&f.kind);
        if (!top) continue;
        ++m;
        // Checked before valueIndex is used as an index into aggregates_ further down.
        if (top->count < 1 || top->valueIndex < 0 || top->valueIndex >= V)
            throw DataError::invalidArgument("Invalid top-N filter on " + quoted(f.field) + ".");
        std::optional<std::string> key;
        const PivotField* matched = nullptr;
        // A filter without a grouping matches the field however the axis groups it, so on a date
        // field grouped by a date part it ranks those parts. Rows are searched before columns and
        // the first match is taken.
        const auto matches = [&](const PivotField& axis) {
            return axis.name == f.field && (!f.grouping || sameGrouping(f.grouping, axis.grouping));
        };
        for (std::size_t i = 0; i < spec_.rows.size() && !key; ++i)
            if (matches(spec_.rows[i])) key = "r" + std::to_string(i), matched = &spec_.rows[i];
        for (std::size_t j = 0; j < spec_.columns.size() && !key; ++j)
            if (matches(spec_.columns[j])) key = "c" + std::to_string(j), matched = &spec_.columns[j];
        if (!key)
            throw DataError::invalidArgument("A top-N filter needs a row or column field; " + quoted(f.field) + " is neither.");
        const std::string M = std::to_string(m);
        // Groups without a value come last in both directions, so a bottom-N does not pick them
        // first. Ties are settled by the key itself, which keeps the choice the same on each run.
        out.ctes.push_back("top" + M + " AS (SELECT " + *key + " AS k FROM " + out.last + " GROUP BY 1 ORDER BY " +
                           aggregates_[static_cast<std::size_t>(top->valueIndex)] + (top->bottom ? " ASC" : " DESC") +
                           " NULLS LAST, 1 LIMIT " + std::to_string(top->count) + ")");
        // IS NOT DISTINCT FROM lets a null key match its own group; with a plain equals sign its
        // rows would vanish even when that group made the list.
        out.ctes.push_back("base" + M + " AS (SELECT b.* FROM " + out.last + " AS b WHERE EXISTS (SELECT 1 FROM top" + M +
                           " AS t WHERE t.k IS NOT DISTINCT FROM b." + *key + "))");
        out.last = "base" + M;
        // The axis field's grouping is recorded, not the filter's, which may be absent. The
        // expression is written over src, so drillSQL can test source rows against this ranking.
        out.tops.push_back({"top" + M, groupExpression(matched->name, matched->grouping)});
    }
    return out;
}

// Returns one row with a count for each key prefix, rows first and then columns. With two row
// fields and one column field these are the distinct (r0), (r0, r1) and (c0), taken after all
// filters, top-N included.
std::string PivotSQL::axisPathCountsSQL() const {
    const Bases bases = baseCTEs();
    std::vector<std::string> counts;
    // ROW(...) keeps a path whose keys are null as a path of its own, as the grouping sets do.
    const auto paths = [&](char prefix, std::size_t n) {
        const auto keys = aliases(prefix, n);
        for (std::size_t l = 1; l <= n; ++l)
            counts.push_back(
                "CAST(count(DISTINCT ROW(" +
                joined(std::vector<std::string>(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(l)),
                       ", ") +
                ")) AS BIGINT)");
    };
    paths('r', spec_.rows.size());
    paths('c', spec_.columns.size());
    if (counts.empty()) counts.push_back("CAST(0 AS BIGINT)");
    return "WITH " + joined(bases.ctes, ",\n") + " SELECT " + joined(counts, ", ") + " FROM " + bases.last;
}

// Builds the main statement. Its columns are the row keys, the column keys, gr, gc, the raw values
// a0, a1, ... and the shown values p0, p1, ..., and this order must hold because the rows are read
// by position.
std::string PivotSQL::aggregationSQL() const {
    const Bases bases = baseCTEs();
    const std::size_t R = spec_.rows.size(), C = spec_.columns.size(), V = spec_.values.size();
    const auto rows = aliases('r', R), cols = aliases('c', C);
    std::vector<std::string> sets;
    // Pairs every prefix of the row keys with every prefix of the column keys, (R + 1) * (C + 1)
    // sets in all. One field on each axis gives (), (c0), (r0) and (r0, c0): grand total, column
    // totals, row totals and details.
    for (std::size_t e = 0; e <= R; ++e)
        for (std::size_t g = 0; g <= C; ++g) {
            std::vector<std::string> keys(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(e));
            keys.insert(keys.end(), cols.begin(), cols.begin() + static_cast<std::ptrdiff_t>(g));
            sets.push_back("(" + joined(keys, ", ") + ")");
        }
    std::vector<std::string> aggItems = rows;
    aggItems.insert(aggItems.end(), cols.begin(), cols.end());
    // GROUPING sets a bit for each key that was rolled up, the last key being the lowest bit. With
    // two row fields, gr is 0 for details, 1 for a subtotal by r0 and 3 for the total. This tells
    // a rolled-up key from a real null, as both appear as null in the key column.
    aggItems.push_back(R ? "CAST(GROUPING(" + joined(rows, ", ") + ") AS BIGINT) AS gr" : "CAST(0 AS BIGINT) AS gr");
    aggItems.push_back(C ? "CAST(GROUPING(" + joined(cols, ", ") + ") AS BIGINT) AS gc" : "CAST(0 AS BIGINT) AS gc");
    std::vector<std::string> ctes = bases.ctes;
    std::string from = bases.last;
    if (rollupable_) {
        // Aggregating at full detail first makes one pass over the source; the grouping sets then roll up
        // the (much smaller) detail groups, with the same sums, counts, extremes and averages.
        std::vector<std::string> keys = rows;
        keys.insert(keys.end(), cols.begin(), cols.end());
        std::vector<std::string> items = keys;
        items.insert(items.end(), partials_.begin(), partials_.end());
        ctes.push_back("pre AS (SELECT " + joined(items, ", ") + " FROM " + bases.last + " GROUP BY " + joined(keys, ", ") + ")");
        from = "pre";
    }
    for (std::size_t k = 0; k < V; ++k) aggItems.push_back((rollupable_ ? rollups_[k] : aggregates_[k]) + " AS a" + std::to_string(k));
    const std::string agg = "agg AS (SELECT " + joined(aggItems, ", ") + " FROM " + from + " GROUP BY GROUPING SETS (" +
                            joined(sets, ", ") + "))";

    // The values of gr and gc when the whole axis is rolled up: 3 for two fields, and 0 for an
    // empty axis, which agrees with the constant 0 selected for it above.
    const std::string F = std::to_string((std::uint64_t{1} << R) - 1), G = std::to_string((std::uint64_t{1} << C) - 1);
    std::vector<std::string> outer = rows;
    outer.insert(outer.end(), cols.begin(), cols.end());
    outer.push_back("gr");
    outer.push_back("gc");
    for (std::size_t k = 0; k < V; ++k) outer.push_back("a" + std::to_string(k));
    for (std::size_t k = 0; k < V; ++k) {
        const std::string a = "a" + std::to_string(k), p = " AS p" + std::to_string(k);
        const PivotShowAs& s = spec_.values[k].showAs;
        if (std::holds_alternative<ShowAs::PercentOfGrandTotal>(s)) {
            // The CASE leaves a single non-null row in the window, so max merely fetches the
            // total. A total of 0 becomes null and the cell stays empty instead of dividing by
            // zero.
            outer.push_back(a + " / nullif(max(CASE WHEN gr = " + F + " AND gc = " + G + " THEN " + a + " END) OVER (), 0)" + p);
        } else if (std::holds_alternative<ShowAs::PercentOfRowTotal>(s)) {
            // Each row path is a partition of its own, and its total is the member with all column
            // keys rolled up: a cell of 50 in a row of 200 gives 0.25. Including gr keeps a real
            // null key apart from the subtotal that shows null in the same place.
            std::vector<std::string> part{"gr"};
            part.insert(part.end(), rows.begin(), rows.end());
            outer.push_back(a + " / nullif(max(CASE WHEN gc = " + G + " THEN " + a + " END) OVER (PARTITION BY " + joined(part, ", ") +
                            "), 0)" + p);
        } else if (std::holds_alternative<ShowAs::PercentOfColumnTotal>(s)) {
            std::vector<std::string> part{"gc"};
            part.insert(part.end(), cols.begin(), cols.end());
            outer.push_back(a + " / nullif(max(CASE WHEN gr = " + F + " THEN " + a + " END) OVER (PARTITION BY " + joined(part, ", ") +
                            "), 0)" + p);
        } else {
            // The other modes get the raw value here; those that depend on the position of an item
            // are worked out once the axes are in order.
            outer.push_back(a + p);
        }
    }
    ctes.push_back(agg);
    return "WITH " + joined(ctes, ",\n") + " SELECT " + joined(outer, ", ") + " FROM agg";
}

// Selects the source rows behind one cell. Short key lists are allowed: a subtotal gives only its
// outer keys and leaves the inner fields open, and a grand total gives none. Keys beyond the
// number of fields are ignored, both in the conditions and in the parameters.
PivotSQL::Drill PivotSQL::drillSQL(const std::vector<DataValue>& rowKeys, const std::vector<DataValue>& colKeys) const {
    std::vector<std::string> conditions{filterSQL()};
    for (std::size_t i = 0; i < rowKeys.size() && i < spec_.rows.size(); ++i)
        conditions.push_back(groupExpression(spec_.rows[i].name, spec_.rows[i].grouping) + " IS NOT DISTINCT FROM ?");
    for (std::size_t j = 0; j < colKeys.size() && j < spec_.columns.size(); ++j)
        conditions.push_back(groupExpression(spec_.columns[j].name, spec_.columns[j].grouping) + " IS NOT DISTINCT FROM ?");
    const Bases bases = baseCTEs();
    // The rows come from the source, not from the last base, so each top-N filter has to be tested
    // again here; otherwise a total would list rows that the pivot left out.
    for (const auto& t : bases.tops)
        conditions.push_back("EXISTS (SELECT 1 FROM " + t.cte + " AS t WHERE t.k IS NOT DISTINCT FROM " + t.expression + ")");
    Drill out;
    if (!bases.tops.empty()) out.sql = "WITH " + joined(bases.ctes, ",\n") + " ";
    out.sql += "SELECT src.* FROM " + sourceRef() + " AS src WHERE " + joined(conditions, " AND ");
    // The parameters are bound by position, so they must follow the question marks above: row keys
    // first, then column keys, cut to the same lengths.
    out.parameters.assign(rowKeys.begin(), rowKeys.begin() + static_cast<std::ptrdiff_t>(std::min(rowKeys.size(), spec_.rows.size())));
    out.parameters.insert(out.parameters.end(), colKeys.begin(),
                          colKeys.begin() + static_cast<std::ptrdiff_t>(std::min(colKeys.size(), spec_.columns.size())));
    return out;
}

}  // namespace DiduzData::Pivot
