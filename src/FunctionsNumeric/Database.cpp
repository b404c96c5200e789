/*
 * Evaluates spreadsheet database functions over a table whose first row holds the headers and
 * whose later rows are the records. A shared selection step resolves the field, compiles the
 * criteria range and collects one value per matching record, in table order. For the numeric
 * aggregates, that list is then narrowed to its numbers and handed to a small reducer. The
 * counting functions and the single-value lookup work on the selected values directly, because
 * they treat text, blanks and errors differently. An error from any step ends the call and becomes
 * its result.
 */
#include "FunctionsNumeric/Database.hpp"

#include <cmath>
#include <optional>

#include "FunctionsNumeric/Criteria.hpp"
#include "FunctionsNumeric/NumericFunctions.hpp"
#include "FunctionsNumeric/StatsKernel.hpp"
#include "FunctionsNumeric/Support.hpp"
#include "Platform/Text/Unicode.hpp"

namespace FunctionsNumeric {

using DiduzCore::ArrayValue;
using DiduzCore::CellError;

namespace DatabaseQuery {

namespace {

// Gives the key under which header names compare equal. ASCII text is lower-cased bytewise; other
// text is case-folded first and then composed, so a letter with a separate accent mark equals its
// precomposed form.
std::string folded(std::string_view s) {
    if (Platform::isASCII(s)) {
        std::string out(s);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    return Platform::toNFC(Platform::caseFold(s));
}

// The first database column whose header equals the name ignoring case.
std::optional<std::int64_t> columnNamed(const ArrayValue& db, std::string_view name) {
    // The wanted name is folded once, the headers as the scan reaches them. With duplicate headers
    // the leftmost wins, and a header that gives no text is skipped rather than reported.
    const std::string want = folded(name);
    for (std::int64_t c = 0; c < db.cols(); ++c) {
        const Value& header = db(0, c);
        if (header.isBlank()) continue;
        auto text = header.str();
        if (!text) continue;
        if (folded(*text) == want) return c;
    }
    return std::nullopt;
}

// One compiled criteria cell and the zero-based database column it tests.
struct Condition {
    std::int64_t column;
    Criteria criteria;
};

}  // namespace

// Returns the field's value from each matching record, or TRUE per record when no field is given
// and fieldRequired is false. It reads args[0] to args[2] unchecked, so callers must supply three
// operands, which their Arity(3) registration is there to ensure. The field is resolved before the
// criteria, so its error wins when both are bad.
Eval<std::vector<Value>> select(EvalContext& ctx, std::span<const Operand> args, bool fieldRequired) {
    auto dbValue = ctx.arrayValue(args[0]);
    if (!dbValue) return std::unexpected(dbValue.error());
    const ArrayValue& db = dbValue->asArray();
    if (db.rows() < 1 || db.cols() < 1) return std::unexpected(CellError::value);

    std::optional<std::int64_t> field;
    Value fieldValue;
    if (!args[1].isMissing()) {
        auto v = ctx.scalar(args[1]);
        if (!v) return std::unexpected(v.error());
        fieldValue = std::move(*v);
    }
    // A missing argument leaves fieldValue at its default, so it takes the same path as a field
    // that evaluates to blank.
    if (fieldValue.isBlank()) {
        if (fieldRequired) return std::unexpected(CellError::value);
    } else if (fieldValue.isNumber()) {
        const double t = std::trunc(fieldValue.asNumber());
        // Field numbers are one-based and truncated: 2.9 becomes 2 and selects index 1, while 0.5
        // becomes 0 and is rejected. Writing the test as a negated range also rejects NaN, and it
        // must precede the cast, which is undefined for values that do not fit.
        if (!(t >= 1 && t <= static_cast<double>(db.cols()))) return std::unexpected(CellError::value);
        field = static_cast<std::int64_t>(t) - 1;
    } else if (fieldValue.isText()) {
        field = columnNamed(db, fieldValue.textView());
        if (!field) return std::unexpected(CellError::value);
    } else if (fieldValue.isError()) {
        return std::unexpected(fieldValue.asError());
    } else {
        return std::unexpected(CellError::value);
    }

    auto critValue = ctx.arrayValue(args[2]);
    if (!critValue) return std::unexpected(critValue.error());
    const ArrayValue& crit = critValue->asArray();
    // At least a header row and one row of conditions are needed.
    if (crit.rows() < 2) return std::unexpected(CellError::value);

    // Maps each criteria column to a database column. A blank header leaves its entry empty, which
    // is accepted as long as no condition stands below it. Two criteria columns may name the same
    // field, so ">=20" and "<30" under two equal headers select a range.
    std::vector<std::optional<std::int64_t>> headerColumn(static_cast<std::size_t>(crit.cols()));
    for (std::int64_t c = 0; c < crit.cols(); ++c) {
        const Value& h = crit(0, c);
        if (h.isBlank()) continue;
        auto text = h.str();
        if (!text) return std::unexpected(CellError::value);
        auto column = columnNamed(db, *text);
        if (!column) return std::unexpected(CellError::value);
        headerColumn[static_cast<std::size_t>(c)] = *column;
    }
    // Conditions within a row must all hold, while one matching row is enough. Criteria are
    // compiled here, once per cell, instead of once per record.
    std::vector<std::vector<Condition>> rows;
    for (std::int64_t r = 1; r < crit.rows(); ++r) {
        std::vector<Condition> conditions;
        for (std::int64_t c = 0; c < crit.cols(); ++c) {
            const Value& cell = crit(r, c);
            if (cell.isBlank()) continue;
            const auto& column = headerColumn[static_cast<std::size_t>(c)];
            if (!column) return std::unexpected(CellError::value);
            // The true argument turns on prefix matching for text without an operator, so "Jo"
            // also accepts "John".
            conditions.push_back(Condition{*column, Criteria(cell, true)});
        }
        // A wholly blank criteria row is kept as an empty list. Its conditions hold trivially, so
        // it selects every record.
        rows.push_back(std::move(conditions));
    }

    std::vector<Value> out;
    for (std::int64_t rec = 1; rec < db.rows(); ++rec) {
        // Polls for cancellation once per 4096 records, which keeps the cost out of most
        // iterations.
        if ((rec & 0xFFF) == 0) ctx.checkCancellation();
        bool matched = false;
        for (const auto& conditions : rows) {
            bool all = true;
            for (const Condition& cond : conditions) {
                if (!cond.criteria.matches(db(rec, cond.column))) {
                    all = false;
                    break;
                }
            }
            if (all) {
                matched = true;
                // Stopping at the first matching row also means that a record satisfying several
                // rows is emitted once.
                break;
            }
        }
        if (matched) out.push_back(field ? db(rec, *field) : Value::boolean(true));
    }
    return out;
}

// Keeps the numbers, silently drops text, booleans and blanks, and stops at the first error value.
// From 3, "x", TRUE, 5 it returns 3 and 5.
Eval<std::vector<double>> numbers(const std::vector<Value>& selected) {
    std::vector<double> out;
    for (const Value& v : selected) {
        if (v.isNumber()) {
            out.push_back(v.asNumber());
        } else if (v.isError()) {
            return std::unexpected(v.asError());
        }
    }
    return out;
}

}  // namespace DatabaseQuery

namespace NumericFunctions {

using DiduzCore::EvalContext;
using DiduzCore::Operand;
using DiduzCore::ParamKind;
using DiduzCore::Value;
using namespace Support;

namespace {

using Reducer = std::expected<double, CellError> (*)(std::span<const double>);

// Registers an aggregate that needs a field and sees just the numbers of the matching records.
// Reducer is a plain function pointer, so the lambdas passed in cannot capture anything. A reducer
// must handle an empty span, since no record may match or none of the selected values may be
// numeric.
void db(FunctionRegistry& r, std::string_view name, std::string summary, Reducer reduce) {
    r.raw(name, Arity(3), FunctionCategory::database, {ParamKind::any},
          std::string(name) + "(database, field, criteria)", std::move(summary), false,
          [reduce](EvalContext& ctx, Args args) -> Result {
              auto sel = DatabaseQuery::select(ctx, args, true);
              if (!sel) return fail(sel.error());
              auto xs = DatabaseQuery::numbers(*sel);
              if (!xs) return fail(xs.error());
              auto v = reduce(*xs);
              if (!v) return fail(v.error());
              return number(*v);
          });
}

using Num = std::expected<double, CellError>;
using Xs = std::span<const double>;

}  // namespace

void registerDatabase(FunctionRegistry& r) {
    db(r, "DSUM", "Adds the numbers of a field in the records that match the criteria.",
       [](Xs x) -> Num { return Stats::sum(x); });
    db(r, "DAVERAGE", "Averages the values of a field in the records that match the criteria.",
       [](Xs x) -> Num {
           // No numbers gives a division error instead of computing 0/0.
           if (x.empty()) return std::unexpected(CellError::div0);
           return Stats::sum(x) / static_cast<double>(x.size());
       });
    db(r, "DMAX", "Largest value of a field in the records that match the criteria.", [](Xs x) -> Num {
        if (x.empty()) return 0.0;
        // Seeding with the first element rather than 0 keeps all-negative data right: -5 and -2
        // give -2.
        double m = x[0];
        for (double v : x) m = v > m ? v : m;
        return m;
    });
    db(r, "DMIN", "Smallest value of a field in the records that match the criteria.", [](Xs x) -> Num {
        if (x.empty()) return 0.0;
        double m = x[0];
        for (double v : x) m = v < m ? v : m;
        return m;
    });
    db(r, "DPRODUCT", "Multiplies the values of a field in the records that match the criteria.",
       [](Xs x) -> Num {
           // Without this test, an empty selection would return the starting factor 1.
           if (x.empty()) return 0.0;
           double p = 1;
           for (double v : x) p *= v;
           return p;
       });
    db(r, "DSTDEV", "Sample standard deviation of a field in the matching records.", [](Xs x) -> Num {
        // The divisor is n - 1, so a single value has no sample deviation and gives a division
        // error.
        if (x.size() < 2) return std::unexpected(CellError::div0);
        return std::sqrt(Stats::devsq(x) / static_cast<double>(x.size() - 1));
    });
    db(r, "DSTDEVP", "Population standard deviation of a field in the matching records.", [](Xs x) -> Num {
        // Dividing by n makes one value enough here.
        if (x.empty()) return std::unexpected(CellError::div0);
        return std::sqrt(Stats::devsq(x) / static_cast<double>(x.size()));
    });
    db(r, "DVAR", "Sample variance of a field in the matching records.", [](Xs x) -> Num {
        // For 2 and 4 the squared deviations from the mean 3 add up to 2, so the sample variance
        // is 2 / 1 = 2, while DVARP gives 2 / 2 = 1.
        if (x.size() < 2) return std::unexpected(CellError::div0);
        return Stats::devsq(x) / static_cast<double>(x.size() - 1);
    });
    db(r, "DVARP", "Population variance of a field in the matching records.", [](Xs x) -> Num {
        if (x.empty()) return std::unexpected(CellError::div0);
        return Stats::devsq(x) / static_cast<double>(x.size());
    });
    r.raw("DCOUNT", Arity(3), FunctionCategory::database, {ParamKind::any},
          "DCOUNT(database, [field], criteria)",
          "Counts the cells containing numbers in a field of the matching records.", false,
          [](EvalContext& ctx, Args args) -> Result {
              auto sel = DatabaseQuery::select(ctx, args, false);
              if (!sel) return fail(sel.error());
              // Without a field the selection holds TRUE for each record, which the number test
              // below would not count, so the records themselves are counted.
              if (args[1].isMissing()) return number(static_cast<double>(sel->size()));
              std::int64_t n = 0;
              for (const Value& v : *sel)
                  if (v.isNumber()) ++n;
              return number(static_cast<double>(n));
          });
    r.raw("DCOUNTA", Arity(3), FunctionCategory::database, {ParamKind::any},
          "DCOUNTA(database, [field], criteria)",
          "Counts the non-empty cells in a field of the matching records.", false,
          [](EvalContext& ctx, Args args) -> Result {
              auto sel = DatabaseQuery::select(ctx, args, false);
              if (!sel) return fail(sel.error());
              // Error values count as non-blank here instead of ending the call, and so do the
              // TRUE placeholders, so omitting the field counts the matching records.
              std::int64_t n = 0;
              for (const Value& v : *sel)
                  if (!v.isBlank()) ++n;
              return number(static_cast<double>(n));
          });
    r.raw("DGET", Arity(3), FunctionCategory::database, {ParamKind::any}, "DGET(database, field, criteria)",
          "The single value of a field in the record that matches the criteria.", false,
          [](EvalContext& ctx, Args args) -> Result {
              auto sel = DatabaseQuery::select(ctx, args, true);
              if (!sel) return fail(sel.error());
              // No match and several matches give different errors. Records are counted, not
              // distinct values, so two matches holding the same value still fail. A single match
              // is returned unchanged, whatever its type.
              if (sel->empty()) return fail(CellError::value);
              if (sel->size() > 1) return fail(CellError::num);
              return Operand::value(sel->front());
          });
}

}  // namespace NumericFunctions

}  // namespace FunctionsNumeric
