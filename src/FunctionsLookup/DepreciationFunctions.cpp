// The depreciation family: SLN, SYD, DB, DDB and VDB, all through the library's `define` wrapper.

#include <cmath>

#include "FunctionsLookup/Depreciation.hpp"
#include "FunctionsLookup/FinancialFunctions.hpp"

namespace FunctionsLookup::FinancialFunctions {

namespace {

// Turns an empty kernel result into the num error. A kernel gives no value when its inputs are out
// of range, and `db` and `vdb` also when the schedule is longer than ten million periods. SLN does
// not use this, because its failures are reported as div0.
Eval<double> orNum(std::optional<double> x) {
    if (!x) return std::unexpected(CellError::num);
    return *x;
}

}  // namespace

void registerDepreciation(FunctionRegistry& registry) {
    define(registry, "SLN", Arity(3), "SLN(cost, salvage, life)",
           "Straight-line depreciation of an asset for one period.", [](const Args& a) -> Eval<double> {
               FIN_TRY(cost, number(a, 0));
               FIN_TRY(salvage, number(a, 1));
               // A life that is not given is reported as div0, the same error a life of 0 gets
               // below.
               if (!a.given(2)) return std::unexpected(CellError::div0);
               FIN_TRY(life, number(a, 2));
               const auto x = Depreciation::sln(cost, salvage, life);
               // The finite test catches a quotient that overflows although life is not 0: a cost
               // of 1e308 with no salvage and a life of 0.1 gives infinity.
               if (!x || !std::isfinite(*x)) return std::unexpected(CellError::div0);
               return *x;
           });
    define(registry, "SYD", Arity(4), "SYD(cost, salvage, life, per)",
           "Sum-of-years' digits depreciation of an asset for a period.", [](const Args& a) -> Eval<double> {
               FIN_TRY(cost, number(a, 0));
               FIN_TRY(salvage, number(a, 1));
               FIN_TRY(life, number(a, 2));
               if (!a.given(3)) return std::unexpected(CellError::num);
               FIN_TRY(per, number(a, 3));
               // For cost 1000, salvage 100 and life 4, period 1 gives 4 × 900 × 2 / (5 × 4) = 360
               // and period 4 gives 90.
               return orNum(Depreciation::syd(cost, salvage, life, per));
           });
    define(registry, "DB", Arity(4, 5), "DB(cost, salvage, life, period, [month])",
           "Fixed-declining balance depreciation of an asset for a period.",
           [](const Args& a) -> Eval<double> {
               FIN_TRY(cost, number(a, 0));
               FIN_TRY(salvage, number(a, 1));
               FIN_TRY(life, number(a, 2));
               if (!a.given(3)) return std::unexpected(CellError::num);
               FIN_TRY(period, number(a, 3));
               // With 12 months the first year is a full one and `db` accepts periods up to life;
               // with fewer months it also accepts the partial year after it, so life 5 and month
               // 7 allow period 6.
               FIN_TRY(month, number(a, 4, 12));
               // The poll is passed because `db` loops year by year; `syd` and `ddb` are closed
               // formulas and take none.
               return orNum(Depreciation::db(cost, salvage, life, period, month, pollOf(a)));
           });
    define(registry, "DDB", Arity(4, 5), "DDB(cost, salvage, life, period, [factor])",
           "Double-declining (or other factor) balance depreciation of an asset for a period.",
           [](const Args& a) -> Eval<double> {
               FIN_TRY(cost, number(a, 0));
               FIN_TRY(salvage, number(a, 1));
               FIN_TRY(life, number(a, 2));
               FIN_TRY(period, number(a, 3));
               FIN_TRY(factor, number(a, 4, 2));
               // For cost 1000, salvage 100, life 5, period 2 and factor 2 the rate is 0.4, the
               // value before the period is 600 and the result is 240.
               return orNum(Depreciation::ddb(cost, salvage, life, period, factor));
           });
    define(registry, "VDB", Arity(5, 7),
           "VDB(cost, salvage, life, start_period, end_period, [factor], [no_switch])",
           "Declining-balance depreciation between two (possibly fractional) periods, switching to straight "
           "line "
           "when larger.",
           [](const Args& a) -> Eval<double> {
               FIN_TRY(cost, number(a, 0));
               FIN_TRY(salvage, number(a, 1));
               FIN_TRY(life, number(a, 2));
               FIN_TRY(start, number(a, 3));
               FIN_TRY(end, number(a, 4));
               FIN_TRY(factor, number(a, 5, 2));
               FIN_TRY(noSwitch, flag(a, 6, false));
               // With `noSwitch` false, each period compares the declining amount with the
               // straight line over the remaining life, and once the straight line is larger it
               // stays in use.
               return orNum(Depreciation::vdb(cost, salvage, life, start, end, factor, noSwitch, pollOf(a)));
           });
}

}  // namespace FunctionsLookup::FinancialFunctions
