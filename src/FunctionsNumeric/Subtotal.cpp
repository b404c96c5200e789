// SUBTOTAL and AGGREGATE: fixed aggregations over referenced cells with control over rows hidden by hand or
// by a filter, error values and nested subtotals.

#include <cmath>
#include <limits>
#include <optional>

#include "DiduzCore/Model/IndexSet.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "FunctionsNumeric/Collect.hpp"
#include "FunctionsNumeric/Matrix.hpp"
#include "FunctionsNumeric/NumericFunctions.hpp"
#include "FunctionsNumeric/StatsKernel.hpp"
#include "FunctionsNumeric/Support.hpp"

namespace FunctionsNumeric::NumericFunctions {

using DiduzCore::AreaRef;
using DiduzCore::IndexSet;
using DiduzCore::ParamKind;
using DiduzCore::Value;
using namespace Support;

namespace {

using Num = std::expected<double, CellError>;

// The aggregations 1 ... 13 except 3 over gathered numbers.
Num aggregate(std::int64_t fn, std::span<const double> v) {
    // Taken once as a double so that the divisions below, including n - 1, are floating-point.
    // Callers answer function 3 through countA before coming here, because it counts values that
    // are not numbers too.
    const auto n = static_cast<double>(v.size());
    switch (fn) {
        case 1:
            if (v.empty()) return std::unexpected(CellError::div0);
            return Stats::sum(v) / n;
        case 2:
            return n;
        case 4: {
            // An empty list gives 0. Without this return the infinity that seeds the loop would
            // come back and number() would turn it into #NUM!.
            if (v.empty()) return 0.0;
            double m = -std::numeric_limits<double>::infinity();
            for (double x : v) m = x > m ? x : m;
            return m;
        }
        case 5: {
            if (v.empty()) return 0.0;
            double m = std::numeric_limits<double>::infinity();
            for (double x : v) m = x < m ? x : m;
            return m;
        }
        case 6: {
            if (v.empty()) return 0.0;
            double p = 1;
            // A product beyond the double range becomes infinite here and reaches the cell as
            // #NUM! through number().
            for (double x : v) p *= x;
            return p;
        }
        case 7:
            // The sample forms (7 and 10) divide by n - 1, so one value would divide by zero. The
            // population forms (8 and 11) need only one value: for 1 and 3, devsq is 2, giving a
            // variance of 2 in case 10 and 1 in case 11.
            if (v.size() < 2) return std::unexpected(CellError::div0);
            return std::sqrt(Stats::devsq(v) / (n - 1));
        case 8:
            if (v.empty()) return std::unexpected(CellError::div0);
            return std::sqrt(Stats::devsq(v) / n);
        case 9:
            return Stats::sum(v);
        case 10:
            if (v.size() < 2) return std::unexpected(CellError::div0);
            return Stats::devsq(v) / (n - 1);
        case 11:
            if (v.empty()) return std::unexpected(CellError::div0);
            return Stats::devsq(v) / n;
        case 12:
            return Stats::median(v);
        case 13: {
            auto m = Stats::modes(v);
            // modes() is empty when no value repeats, which is #N/A here. On a tie the front is
            // the value seen first: 2, 1, 1, 2 gives 2.
            if (m.empty()) return std::unexpected(CellError::na);
            return m.front();
        }
        default:
            return std::unexpected(CellError::value);
    }
}

// What to leave out of an aggregation. countA reads these fields directly, while the numeric
// aggregations hand them to Collect::numbers through options(), so a new flag has to be honoured
// in both places.
struct Flags {
    bool ignoreErrors = false;
    bool skipHidden = false;
    bool skipFiltered = false;
    bool skipNested = false;

    Collect::Options options() const {
        Collect::Options o;
        o.ignoreErrors = ignoreErrors;
        o.skipHiddenRows = skipHidden;
        o.skipFilteredRows = skipFiltered;
        o.skipSubtotals = skipNested;
        return o;
    }
};

// Counts values of any type over the operands. Areas are walked cell by cell with the flags
// applied here, and an unknown sheet gives #REF!.
Num countA(EvalContext& ctx, Args operands, const Flags& f) {
    double count = 0;
    for (const Operand& op : operands) {
        // An omitted argument counts as one value, unlike a blank one, which is passed over below.
        if (op.isMissing()) {
            count += 1;
            continue;
        }
        if (const AreaRef* area = op.areaIf()) {
            const DiduzCore::Sheet* sheet = ctx.sheetAt(area->sheet);
            if (!sheet) return std::unexpected(CellError::ref);
            // Left unset when the flag is off or the sheet has no such rows, so the loop below
            // skips the lookup for each cell.
            std::optional<IndexSet> hidden, filtered;
            if (f.skipHidden && !sheet->meta().hiddenRows.empty()) hidden = sheet->meta().hiddenRows;
            if (f.skipFiltered && !sheet->meta().filteredRows.empty()) filtered = sheet->meta().filteredRows;
            auto cells = Collect::cells(ctx, *area);
            if (!cells) return std::unexpected(cells.error());
            for (const GatheredCell& g : *cells) {
                if (hidden && hidden->contains(g.row)) continue;
                if (filtered && filtered->contains(g.row)) continue;
                if (f.skipNested && Collect::isNestedSubtotal(g.cell)) continue;
                if (f.ignoreErrors && g.cell.computed().isError()) continue;
                count += 1;
            }
            continue;
        }
        const Value& v = *op.valueIf();
        if (v.isArray()) {
            for (const Value& item : v.asArray().items()) {
                if (item.isBlank()) continue;
                if (f.ignoreErrors && item.isError()) continue;
                count += 1;
            }
        } else if (!v.isBlank()) {
            count += 1;
        }
    }
    return count;
}

// function_num or options: finite with magnitude below 9e15, truncated.
std::expected<std::int64_t, CellError> code(const Value& v) {
    auto x = v.num();
    if (!x) return std::unexpected(x.error());
    // The bound keeps the cast to int64 defined. Truncation is toward zero, so 9.9 selects
    // function 9 and -0.5 becomes 0.
    if (!fitsInteger(*x)) return std::unexpected(CellError::num);
    return static_cast<std::int64_t>(std::trunc(*x));
}

// Checks the function number, then the operands, and only then reads cells, so a bad call fails
// before any data is gathered.
Result subtotal(EvalContext& ctx, Args args) {
    auto f = code(Array::val(args, 0));
    if (!f) return fail(f.error());
    if (!((*f >= 1 && *f <= 11) || (*f >= 101 && *f <= 111))) return fail(CellError::value);
    Args refs = args.subspan(1);
    // Only references are accepted: SUBTOTAL(9, 5) is #VALUE!.
    for (const Operand& op : refs)
        if (!op.isRef()) return fail(CellError::value);
    // Both ranges share one set of aggregations: 9 and 109 each give 9, and the hundred survives
    // only as skipHidden.
    const std::int64_t n = *f % 100;
    Flags flags;
    flags.skipFiltered = true;
    flags.skipNested = true;
    flags.skipHidden = *f >= 101;
    // ignoreErrors is still false at this point, so error cells are counted like other values.
    if (n == 3) {
        auto c = countA(ctx, refs, flags);
        if (!c) return fail(c.error());
        return number(*c);
    }
    // Only the count of numbers passes over error cells; the other aggregations leave the flag
    // off.
    flags.ignoreErrors = n == 2;
    auto xs = Collect::numbers(ctx, refs, flags.options());
    if (!xs) return fail(xs.error());
    auto r = aggregate(n, *xs);
    if (!r) return fail(r.error());
    return number(*r);
}

// Functions 1 to 13 take any number of data operands from the third argument on. Functions 14 to
// 19 take exactly one, followed by k.
Result aggregateF(EvalContext& ctx, Args args) {
    auto fn = code(Array::val(args, 0));
    if (!fn) return fail(fn.error());
    auto opt = code(Array::val(args, 1));
    if (!opt) return fail(opt.error());
    if (*fn < 1 || *fn > 19 || *opt < 0 || *opt > 7) return fail(CellError::value);
    Flags flags;
    // Odd options (1, 3, 5, 7) leave out hidden and filtered rows together; SUBTOTAL sets these
    // two flags separately.
    flags.skipHidden = flags.skipFiltered = (*opt & 1) != 0;
    // Function 2 ignores errors under every option, as in subtotal. Option 5 with function 9 skips
    // hidden rows but keeps errors, and option 7 skips both.
    flags.ignoreErrors = (*opt == 2 || *opt == 3 || *opt == 6 || *opt == 7) || *fn == 2;
    flags.skipNested = *opt <= 3;
    if (*fn <= 13) {
        Args data = args.subspan(2);
        if (*fn == 3) {
            auto c = countA(ctx, data, flags);
            if (!c) return fail(c.error());
            return number(*c);
        }
        auto xs = Collect::numbers(ctx, data, flags.options());
        if (!xs) return fail(xs.error());
        auto r = aggregate(*fn, *xs);
        if (!r) return fail(r.error());
        return number(*r);
    }
    // Arity only sets a minimum of three arguments, so the exact count is checked here, before
    // args[3] is read.
    if (args.size() != 4) return fail(CellError::value);
    auto kv = ctx.scalar(args[3]);
    // k is resolved before the data is gathered, so an error in k wins over one in the data.
    if (!kv) return fail(kv.error());
    auto k = kv->num();
    if (!k) return fail(k.error());
    // Just the third argument is data; a longer span would take k in as a value.
    auto xs = Collect::numbers(ctx, args.subspan(2, 1), flags.options());
    if (!xs) return fail(xs.error());
    Stats::Result r;
    switch (*fn) {
        case 14:
            r = Stats::large(*xs, *k);
            break;
        case 15:
            r = Stats::small(*xs, *k);
            break;
        case 16:
            // The percentile routines require an ascending list, while large, small and the
            // quartile routines accept any order. The sorted temporary lives until the end of the
            // full expression, so the span over it stays valid during the call.
            r = Stats::percentileInc(Stats::sortedAscending(*xs), *k);
            break;
        case 17:
            r = Stats::quartileInc(*xs, *k);
            break;
        case 18:
            r = Stats::percentileExc(Stats::sortedAscending(*xs), *k);
            break;
        // Only 19 arrives here, since the range check and the branch for 1 to 13 have dealt with
        // the rest.
        default:
            r = Stats::quartileExc(*xs, *k);
            break;
    }
    if (!r) return fail(r.error());
    return number(*r);
}

}  // namespace

// Both handlers rely on the minimum argument counts declared here: they read the leading arguments
// by index and cut the data operands off with subspan without testing the size.
void registerSubtotal(FunctionRegistry& r) {
    r.raw("SUBTOTAL", Arity(2, DiduzCore::variadic), FunctionCategory::math,
          {ParamKind::scalar, ParamKind::any}, "SUBTOTAL(function_num, ref1, [ref2], …)",
          "Subtotal of a list (1–11 include manually hidden rows, 101–111 ignore them); filtered rows and "
          "nested "
          "subtotals are always ignored.",
          false, subtotal);
    r.raw("AGGREGATE", Arity(3, DiduzCore::variadic), FunctionCategory::math,
          {ParamKind::scalar, ParamKind::scalar, ParamKind::any},
          "AGGREGATE(function_num, options, ref1, [ref2 or k], …)",
          "Aggregate of a list with options to ignore hidden rows, error values and nested subtotals.", false,
          aggregateF);
}

}  // namespace FunctionsNumeric::NumericFunctions
