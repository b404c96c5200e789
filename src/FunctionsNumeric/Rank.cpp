// The order statistics of a data set: k-th largest and smallest values, percentiles and quartiles, the rank
// of a number in a list and the percentage rank of a value.

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "FunctionsNumeric/Collect.hpp"
#include "FunctionsNumeric/Matrix.hpp"
#include "FunctionsNumeric/NumericFunctions.hpp"
#include "FunctionsNumeric/Rounding.hpp"
#include "FunctionsNumeric/StatsKernel.hpp"
#include "FunctionsNumeric/Support.hpp"

namespace FunctionsNumeric::NumericFunctions {

namespace {

using DiduzCore::ParamKind;
using Support::Args;
using Support::fail;
using Support::number;
using Support::Result;
using Numbers = std::vector<double>;

constexpr auto stat = FunctionCategory::statistical;

// Collect::numbers takes a list of operands, so the single operand is passed as a span of length
// one, with the default collection options.
Eval<Numbers> gather(EvalContext& ctx, const DiduzCore::Operand& op) {
    return Collect::numbers(ctx, std::span<const DiduzCore::Operand>(&op, 1), Collect::Options{});
}

// A k-th value, percentile or quartile function: gathers the data, then reads k.
template <class Selector>
void kth(FunctionRegistry& r, std::string_view name, std::string_view argList, std::string_view summary,
         Selector selector) {
    // The data is gathered before k is read, so an error in the data wins over an error in k.
    r.raw(name, 2, stat, {ParamKind::any, ParamKind::scalar}, std::string(name) + std::string(argList),
          std::string(summary), false, [selector](EvalContext& ctx, Args args) -> Result {
              auto xs = gather(ctx, args[0]);
              if (!xs) return fail(xs.error());
              auto k = Array::val(args, 1).num();
              if (!k) return fail(k.error());
              // k goes on exactly as converted: limits and rounding are the selector's business,
              // and its error becomes the function's result. The selector gets the numbers in
              // collected order and must sort them itself where order matters.
              Stats::Result v = selector(*xs, *k);
              if (!v) return fail(v.error());
              return number(*v);
          });
}

// Finds the rank by counting in one pass, without sorting: the values that come before the number,
// and those equal to it.
void rank(FunctionRegistry& r, std::string_view name, std::string_view summary, bool average) {
    r.raw(name, Arity(2, 3), stat, {ParamKind::scalar, ParamKind::any, ParamKind::scalar},
          std::string(name) + "(number, ref, [order])", std::string(summary), false,
          [average](EvalContext& ctx, Args args) -> Result {
              auto x = Array::val(args, 0).num();
              if (!x) return fail(x.error());
              auto xs = gather(ctx, args[1]);
              if (!xs) return fail(xs.error());
              bool ascending = false;
              if (args.size() > 2 && !args[2].isMissing()) {
                  auto order = Array::val(args, 2).num();
                  if (!order) return fail(order.error());
                  // Every nonzero order, negative ones included, counts as ascending; an omitted,
                  // empty or zero order ranks from the largest value down.
                  ascending = *order != 0;
              }
              // For the list 7, 5, 5, 3 and the number 5 in descending order, ahead is 1 and equal
              // is 2. The shared top rank is 1 + 1 = 2; the average rank is 1 + 3/2 = 2.5, the
              // middle of places 2 and 3.
              double equal = 0, ahead = 0;
              for (double v : *xs) {
                  if (v == *x)
                      equal += 1;
                  else if (ascending ? v < *x : v > *x)
                      ahead += 1;
              }
              // The number must occur in the list exactly as a double; a value lying between two
              // entries gets no rank.
              if (equal == 0) return fail(CellError::na);
              return number(average ? ahead + (equal + 1) / 2 : ahead + 1);
          });
}

// Locates x in the sorted data, turns its position into a fraction, interpolates when x falls
// between two values, and finally cuts the result to the requested digits. The inclusive scale
// runs from 0 to 1 over n - 1 steps; the exclusive one divides by n + 1 and so reaches neither
// end.
void percentRank(FunctionRegistry& r, std::string_view name, std::string_view summary, bool exclusive) {
    r.raw(name, Arity(2, 3), stat, {ParamKind::any, ParamKind::scalar, ParamKind::scalar},
          std::string(name) + "(array, x, [significance])", std::string(summary), false,
          [exclusive](EvalContext& ctx, Args args) -> Result {
              auto xs = gather(ctx, args[0]);
              if (!xs) return fail(xs.error());
              // The range test, the binary search and the access to neighbouring values below all
              // rely on ascending order.
              const std::vector<double> s = Stats::sortedAscending(*xs);
              auto x = Array::val(args, 1).num();
              if (!x) return fail(x.error());
              double significance = 3;
              if (args.size() > 2 && !args[2].isMissing()) {
                  auto sig = Array::val(args, 2).num();
                  if (!sig) return fail(sig.error());
                  significance = *sig;
              }
              if (!Support::fitsInteger(significance)) return fail(CellError::num);
              // A fractional digit count is truncated, so 2.9 means 2 digits and 0.5 is refused.
              const double d = std::trunc(significance);
              const std::size_t n = s.size();
              // The empty list has to be turned away before front() and back() are read on the
              // next line.
              if (d < 1 || n == 0) return fail(CellError::num);
              // Once x lies within the data, the search below always ends on an existing element,
              // so s[i] is valid. If that element differs from x, x is above the smallest value,
              // so i is at least 1 and s[i - 1] exists.
              if (*x < s.front() || *x > s.back()) return fail(CellError::na);
              const std::size_t i =
                  static_cast<std::size_t>(std::lower_bound(s.begin(), s.end(), *x) - s.begin());
              const double nd = static_cast<double>(n);
              const double id = static_cast<double>(i);
              double result;
              // The search stops at the first of several equal values, so i is the number of
              // smaller ones and ties take the lowest position. For 1, 2, 2, 4 and x = 2, i is 1:
              // 1/3 inclusive, 2/5 exclusive.
              if (s[i] == *x) {
                  // A single value would make the inclusive form 0/0, so it is given 1.
                  if (exclusive)
                      result = (id + 1) / (nd + 1);
                  else
                      result = n == 1 ? 1.0 : id / (nd - 1);
              } else {
                  // Interpolates between the ranks of the two neighbours. For 1, 2, 4 and x = 3, i
                  // is 2: inclusive ranks 0.5 and 1 give 0.75, exclusive ranks 0.5 and 0.75 give
                  // 0.625. Two different neighbours mean n is at least 2, so n - 1 is not 0.
                  const double lo = exclusive ? id / (nd + 1) : (id - 1) / (nd - 1);
                  const double hi = exclusive ? (id + 1) / (nd + 1) : id / (nd - 1);
                  result = lo + (hi - lo) * (*x - s[i - 1]) / (s[i] - s[i - 1]);
              }
              // d is at least 1 and below 9e15; the rounding clamps digit counts past 400.
              const int digits = static_cast<int>(std::min(d, 400.0));
              return number(Rounding::round(result, digits, Rounding::Mode::down));
          });
}

}  // namespace

// The percentile selectors sort the data before the call, whereas the k-th value and quartile
// selectors hand it over as collected. Names that mean the same, such as QUARTILE and
// QUARTILE.INC, are registered with identical behaviour.
void registerStatsRank(FunctionRegistry& r) {
    kth(r, "LARGE", "(array, k)", "k-th largest value of a data set.",
        [](const Numbers& xs, double k) { return Stats::large(xs, k); });
    kth(r, "SMALL", "(array, k)", "k-th smallest value of a data set.",
        [](const Numbers& xs, double k) { return Stats::small(xs, k); });
    for (std::string_view name : {"PERCENTILE", "PERCENTILE.INC"})
        kth(r, name, "(array, k)", "k-th percentile of values, k in 0…1 inclusive.",
            [](const Numbers& xs, double k) { return Stats::percentileInc(Stats::sortedAscending(xs), k); });
    kth(r, "PERCENTILE.EXC", "(array, k)", "k-th percentile of values, k in 0…1 exclusive.",
        [](const Numbers& xs, double k) { return Stats::percentileExc(Stats::sortedAscending(xs), k); });
    kth(r, "QUARTILE", "(array, quart)", "Quartile of a data set (0…4).",
        [](const Numbers& xs, double q) { return Stats::quartileInc(xs, q); });
    kth(r, "QUARTILE.INC", "(array, quart)", "Quartile of a data set, percentiles 0…1 inclusive.",
        [](const Numbers& xs, double q) { return Stats::quartileInc(xs, q); });
    kth(r, "QUARTILE.EXC", "(array, quart)", "Quartile of a data set, percentiles 0…1 exclusive.",
        [](const Numbers& xs, double q) { return Stats::quartileExc(xs, q); });
    rank(r, "RANK", "Rank of a number in a list of numbers.", false);
    rank(r, "RANK.EQ", "Rank of a number in a list; ties share the top rank.", false);
    rank(r, "RANK.AVG", "Rank of a number in a list; ties share the average rank.", true);
    percentRank(r, "PERCENTRANK", "Rank of a value in a data set as a percentage (0…1 inclusive).", false);
    percentRank(r, "PERCENTRANK.INC", "Rank of a value in a data set as a percentage (0…1 inclusive).",
                false);
    percentRank(r, "PERCENTRANK.EXC", "Rank of a value in a data set as a percentage (0…1 exclusive).", true);
}

}  // namespace FunctionsNumeric::NumericFunctions
