// The securities family: coupon schedule queries, coupon bonds, accrued interest, discounted and
// interest-at-maturity securities, and Treasury bills. Dates are read as day serials in the workbook's date
// system and reasoned about as calendar dates.

#include <cmath>
#include <cstdint>

#include "FunctionsLookup/Bond.hpp"
#include "FunctionsLookup/DayCount.hpp"
#include "FunctionsLookup/FinancialFunctions.hpp"

namespace FunctionsLookup::FinancialFunctions {

namespace {

using DayCount::Basis;
using DayCount::CouponPeriod;

// Shared #NUM! result for the bodies below, already in the type they return.
Eval<double> failNum() {
    return std::unexpected(CellError::num);
}

// The same serial names different days in the 1900 and 1904 date systems, so the workbook's
// setting has to be applied here, before dates are compared or counted.
Eval<CivilDate> date(const Args& args, std::size_t i) {
    FIN_TRY(serial, args.date(i));
    return CivilDate::fromSerial(serial, args.ctx.date1904());
}

// The day-count basis: us30360 when not supplied; otherwise the number truncated, 0 ... 4.
Eval<Basis> basis(const Args& args, std::size_t i) {
    if (!args.given(i)) return Basis::us30360;
    FIN_TRY(x, number(args, i));
    const double t = std::trunc(x);
    // Written as a negated range so that NaN is rejected too, before the cast. Truncation comes
    // first, so 4.9 counts as 4 and -0.5 as 0. The dereference below relies on this check having
    // passed.
    if (!(t >= 0 && t <= 4)) return std::unexpected(CellError::num);
    return *DayCount::basisFromRaw(static_cast<std::int64_t>(t));
}

// The coupon frequency: required; the number truncated must be 1, 2 or 4.
Eval<std::int64_t> frequency(const Args& args, std::size_t i) {
    if (!args.given(i)) return std::unexpected(CellError::num);
    FIN_TRY(x, number(args, i));
    const double t = std::trunc(x);
    // NaN differs from all three values and so fails here, before the cast to an integer. 2.9
    // truncates to 2 and is accepted.
    if (t != 1 && t != 2 && t != 4) return std::unexpected(CellError::num);
    return static_cast<std::int64_t>(t);
}

// The date pair most bodies start from. When it comes from span(), settlement is strictly earlier
// than maturity.
struct Span {
    CivilDate settlement;
    CivilDate maturity;
};

// Settlement (0) and maturity (1); the settlement must be before the maturity.
Eval<Span> span(const Args& args) {
    FIN_TRY(settlement, date(args, 0));
    FIN_TRY(maturity, date(args, 1));
    // Equal dates fail as well, so a security settled on its maturity day gives #NUM!.
    if (!(settlement < maturity)) return std::unexpected(CellError::num);
    return Span{settlement, maturity};
}

// The Treasury-bill days to maturity: at most twelve months after the settlement.
Eval<double> billDays(const Args& args) {
    FIN_TRY(s, span(args));
    // A maturity exactly twelve months on is still allowed: 15 March 2023 to 15 March 2024 passes
    // with 366 days. Because span() has already refused equal or reversed dates, the result is at
    // least 1 and can be used as a divisor.
    if (s.maturity > s.settlement.adding(12, std::nullopt, false)) return failNum();
    return static_cast<double>(s.maturity.ordinal() - s.settlement.ordinal());
}

// Selects which figure of a single coupon period a COUP function returns.
enum class CouponQuery { daysBefore, days, daysToNext, next, previous, count };

// Builds the body of the six COUP functions, which share one argument layout and one set of checks
// and differ only in the figure picked at the end. The query is captured by value because the body
// is called long after this function has returned.
Body coupon(CouponQuery query) {
    return [query](const Args& a) -> Eval<double> {
        FIN_TRY(s, span(a));
        FIN_TRY(f, frequency(a, 2));
        FIN_TRY(b, basis(a, 3));
        const CouponPeriod p(s.settlement, s.maturity, f, b);
        switch (query) {
            case CouponQuery::daysBefore:
                return p.daysFromPrevious();
            case CouponQuery::days:
                return p.daysInPeriod();
            case CouponQuery::daysToNext:
                return p.daysToNext();
            case CouponQuery::next:
                // Converted back with the same date system the inputs were read in, so the result
                // can be fed into another date argument.
                return p.next.serial(a.ctx.date1904());
            case CouponQuery::previous:
                return p.previous.serial(a.ctx.date1904());
            // Leaves the switch for the return after it, which keeps a return on every path
            // through the lambda.
            case CouponQuery::count:
                break;
        }
        return static_cast<double>(p.remaining);
    };
}

// Selects the formula for discounted securities. The two amounts are taken by position, so their
// meaning changes with the kind: x is the discount for pricedisc and a price or investment
// otherwise, while y is the discount for received and the redemption otherwise.
enum class Discounted { disc, intrate, received, pricedisc, yielddisc };

Body discounted(Discounted kind) {
    return [kind](const Args& a) -> Eval<double> {
        FIN_TRY(s, span(a));
        FIN_TRY(x, number(a, 2));
        FIN_TRY(y, number(a, 3));
        // Both amounts must be above zero whatever the kind, and the negated tests turn NaN away
        // as well. This also keeps the divisions by x and y below from dividing by zero.
        if (!(x > 0) || !(y > 0)) return failNum();
        FIN_TRY(b, basis(a, 4));
        const double yf = DayCount::yearFraction(s.settlement, s.maturity, b);
        switch (kind) {
            case Discounted::disc:
                // The gain is measured against the redemption: price 95, redemption 100 and half a
                // year give 0.05 / 0.5 = 0.1.
                return ((y - x) / y) / yf;
            case Discounted::intrate:
                // The same gain measured against the amount invested: 5 / 95 / 0.5 is about
                // 0.1053.
                return ((y - x) / x) / yf;
            case Discounted::received: {
                const double left = 1 - y * yf;
                // Once discount times year fraction reaches 1 nothing is left to divide by: a
                // discount of 2 over half a year gives #NUM!. With 95 invested at 0.1 over half a
                // year, left is 0.95 and the result 100.
                if (!(left > 0)) return failNum();
                return x / left;
            }
            case Discounted::pricedisc:
                // Inverse of the disc case: discount 0.1, redemption 100 and half a year give 100
                // * 0.95 = 95.
                return y * (1 - x * yf);
            case Discounted::yielddisc:
                break;
        }
        // Reached by yielddisc only. It is algebraically the intrate formula, so 95 and 100 over
        // half a year again give about 0.1053.
        return (y / x - 1) / yf;
    };
}

// Serves PRICEMAT and YIELDMAT, whose arguments match except for the fifth: a yield when a price
// is wanted, a price when a yield is wanted.
Body atMaturity(bool yield) {
    return [yield](const Args& a) -> Eval<double> {
        FIN_TRY(s, span(a));
        FIN_TRY(issue, date(a, 2));
        FIN_TRY(rate, number(a, 3));
        FIN_TRY(fourth, number(a, 4));
        if (!(rate >= 0)) return failNum();
        // A yield of zero is acceptable, but a price must be above zero.
        if (yield ? !(fourth > 0) : !(fourth >= 0)) return failNum();
        // Issue and settlement may fall on the same day; only a later issue is refused.
        if (issue > s.settlement) return failNum();
        FIN_TRY(b, basis(a, 5));
        return yield ? Bond::yieldAtMaturity(s.settlement, s.maturity, issue, rate, fourth, b)
                     : Bond::priceAtMaturity(s.settlement, s.maturity, issue, rate, fourth, b);
    };
}

}  // namespace

// Each body reads its arguments by position, so the signature text, the arity and the indices in
// the body have to be changed together.
void registerSecurities(FunctionRegistry& registry) {
    define(registry, "COUPDAYBS", Arity(3, 4), "COUPDAYBS(settlement, maturity, frequency, [basis])",
           "Days from the beginning of the coupon period to the settlement date.",
           coupon(CouponQuery::daysBefore));
    define(registry, "COUPDAYS", Arity(3, 4), "COUPDAYS(settlement, maturity, frequency, [basis])",
           "Days in the coupon period that contains the settlement date.", coupon(CouponQuery::days));
    define(registry, "COUPDAYSNC", Arity(3, 4), "COUPDAYSNC(settlement, maturity, frequency, [basis])",
           "Days from the settlement date to the next coupon date.", coupon(CouponQuery::daysToNext));
    define(registry, "COUPNCD", Arity(3, 4), "COUPNCD(settlement, maturity, frequency, [basis])",
           "Next coupon date after the settlement date (serial number).", coupon(CouponQuery::next));
    define(registry, "COUPPCD", Arity(3, 4), "COUPPCD(settlement, maturity, frequency, [basis])",
           "Previous coupon date before the settlement date (serial number).", coupon(CouponQuery::previous));
    define(registry, "COUPNUM", Arity(3, 4), "COUPNUM(settlement, maturity, frequency, [basis])",
           "Number of coupons payable between the settlement and maturity dates.",
           coupon(CouponQuery::count));

    define(registry, "PRICE", Arity(6, 7),
           "PRICE(settlement, maturity, rate, yld, redemption, frequency, [basis])",
           "Price per 100 face value of a security that pays periodic interest.",
           [](const Args& a) -> Eval<double> {
               FIN_TRY(s, span(a));
               FIN_TRY(rate, number(a, 2));
               FIN_TRY(yld, number(a, 3));
               FIN_TRY(redemption, number(a, 4));
               // A zero coupon rate and a zero yield are both valid input; only the redemption
               // must be strictly positive.
               if (!(rate >= 0) || !(yld >= 0) || !(redemption > 0)) return failNum();
               FIN_TRY(f, frequency(a, 5));
               FIN_TRY(b, basis(a, 6));
               return Bond::price(s.settlement, s.maturity, rate, yld, redemption, f, b);
           });
    define(registry, "YIELD", Arity(6, 7),
           "YIELD(settlement, maturity, rate, pr, redemption, frequency, [basis])",
           "Yield of a security that pays periodic interest.", [](const Args& a) -> Eval<double> {
               FIN_TRY(s, span(a));
               FIN_TRY(rate, number(a, 2));
               FIN_TRY(pr, number(a, 3));
               FIN_TRY(redemption, number(a, 4));
               if (!(rate >= 0) || !(pr > 0) || !(redemption > 0)) return failNum();
               FIN_TRY(f, frequency(a, 5));
               FIN_TRY(b, basis(a, 6));
               // The yield is searched for rather than computed directly, so the poll is handed on
               // to let a long evaluation be interrupted. An absent result means no yield was
               // found and becomes #NUM!.
               const auto y = Bond::yield(s.settlement, s.maturity, rate, pr, redemption, f, b, pollOf(a));
               if (!y) return failNum();
               return *y;
           });
    // Makes the body for DURATION and MDURATION, which differ only in the final call. They take no
    // redemption, so frequency and basis sit one place earlier than in PRICE. Inside the body,
    // coupon is the rate argument and hides the coupon function above.
    auto durationBody = [](bool modified) {
        return [modified](const Args& a) -> Eval<double> {
            FIN_TRY(s, span(a));
            FIN_TRY(coupon, number(a, 2));
            FIN_TRY(yld, number(a, 3));
            if (!(coupon >= 0) || !(yld >= 0)) return failNum();
            FIN_TRY(f, frequency(a, 4));
            FIN_TRY(b, basis(a, 5));
            return modified ? Bond::modifiedDuration(s.settlement, s.maturity, coupon, yld, f, b)
                            : Bond::duration(s.settlement, s.maturity, coupon, yld, f, b);
        };
    };
    define(
        registry, "DURATION", Arity(5, 6), "DURATION(settlement, maturity, coupon, yld, frequency, [basis])",
        "Macaulay duration, in years, of a security with periodic interest payments.", durationBody(false));
    define(registry, "MDURATION", Arity(5, 6),
           "MDURATION(settlement, maturity, coupon, yld, frequency, [basis])",
           "Modified Macaulay duration of a security with periodic interest payments.", durationBody(true));

    define(registry, "ACCRINT", Arity(6, 8),
           "ACCRINT(issue, first_interest, settlement, rate, par, frequency, [basis], [calc_method])",
           "Accrued interest of a security that pays periodic interest.", [](const Args& a) -> Eval<double> {
               FIN_TRY(issue, date(a, 0));
               FIN_TRY(firstInterest, date(a, 1));
               FIN_TRY(settlement, date(a, 2));
               FIN_TRY(rate, number(a, 3));
               // The last argument is the fallback par of 1000, for a par that is not supplied.
               FIN_TRY(par, number(a, 4, 1000));
               FIN_TRY(f, frequency(a, 5));
               FIN_TRY(b, basis(a, 6));
               FIN_TRY(fromIssue, flag(a, 7, true));
               // The checks come after all eight arguments are read, so an error value in any of
               // them wins over #NUM!. Unlike PRICE, a zero rate is refused, and the issue must be
               // strictly before the settlement.
               if (!(rate > 0) || !(par > 0) || !(issue < settlement)) return failNum();
               return Bond::accruedInterest(issue, firstInterest, settlement, rate, par, f, b, fromIssue);
           });
    define(registry, "ACCRINTM", Arity(3, 5), "ACCRINTM(issue, settlement, rate, [par], [basis])",
           "Accrued interest of a security that pays interest at maturity.",
           [](const Args& a) -> Eval<double> {
               FIN_TRY(issue, date(a, 0));
               FIN_TRY(settlement, date(a, 1));
               FIN_TRY(rate, number(a, 2));
               FIN_TRY(par, number(a, 3, 1000));
               // Runs before the basis is read, so a bad rate, par or date order is reported as
               // #NUM! even when the basis holds another error.
               if (!(rate > 0) || !(par > 0) || !(issue < settlement)) return failNum();
               FIN_TRY(b, basis(a, 4));
               return Bond::accruedInterestAtMaturity(issue, settlement, rate, par, b);
           });

    define(registry, "DISC", Arity(4, 5), "DISC(settlement, maturity, pr, redemption, [basis])",
           "Discount rate of a security.", discounted(Discounted::disc));
    define(registry, "INTRATE", Arity(4, 5), "INTRATE(settlement, maturity, investment, redemption, [basis])",
           "Interest rate of a fully invested security.", discounted(Discounted::intrate));
    define(registry, "RECEIVED", Arity(4, 5), "RECEIVED(settlement, maturity, investment, discount, [basis])",
           "Amount received at maturity for a fully invested security.", discounted(Discounted::received));
    define(registry, "PRICEDISC", Arity(4, 5),
           "PRICEDISC(settlement, maturity, discount, redemption, [basis])",
           "Price per 100 face value of a discounted security.", discounted(Discounted::pricedisc));
    define(registry, "YIELDDISC", Arity(4, 5), "YIELDDISC(settlement, maturity, pr, redemption, [basis])",
           "Annual yield of a discounted security.", discounted(Discounted::yielddisc));

    define(registry, "PRICEMAT", Arity(5, 6), "PRICEMAT(settlement, maturity, issue, rate, yld, [basis])",
           "Price per 100 face value of a security that pays interest at maturity.", atMaturity(false));
    define(registry, "YIELDMAT", Arity(5, 6), "YIELDMAT(settlement, maturity, issue, rate, pr, [basis])",
           "Annual yield of a security that pays interest at maturity.", atMaturity(true));

    define(registry, "TBILLPRICE", Arity(3), "TBILLPRICE(settlement, maturity, discount)",
           "Price per 100 face value of a Treasury bill.", [](const Args& a) -> Eval<double> {
               FIN_TRY(dsm, billDays(a));
               // An empty discount argument gives #NUM! explicitly.
               if (!a.given(2)) return failNum();
               FIN_TRY(discount, number(a, 2));
               if (!(discount > 0)) return failNum();
               // Simple discount on a 360-day year: 90 days at 0.08 give 100 * (1 - 0.02) = 98. A
               // large discount can push this to zero or below, for example 1 over 360 days, which
               // the next check refuses.
               const double price = 100 * (1 - dsm * discount / 360);
               if (!(price > 0)) return failNum();
               return price;
           });
    define(registry, "TBILLYIELD", Arity(3), "TBILLYIELD(settlement, maturity, pr)",
           "Yield of a Treasury bill.", [](const Args& a) -> Eval<double> {
               FIN_TRY(dsm, billDays(a));
               if (!a.given(2)) return failNum();
               FIN_TRY(pr, number(a, 2));
               if (!(pr > 0)) return failNum();
               // The gain relative to the price, scaled to 360 days: price 98 with 90 days left
               // gives 2 / 98 * 4, about 0.0816. A price above 100 is allowed and gives a negative
               // yield.
               return (100 - pr) / pr * 360 / dsm;
           });
    define(registry, "TBILLEQ", Arity(3), "TBILLEQ(settlement, maturity, discount)",
           "Bond-equivalent yield of a Treasury bill.", [](const Args& a) -> Eval<double> {
               FIN_TRY(dsm, billDays(a));
               if (!a.given(2)) return failNum();
               FIN_TRY(discount, number(a, 2));
               if (!(discount > 0)) return failNum();
               const auto y = Bond::tbillEquivalentYield(discount, dsm);
               // Both an absent result and an infinite or NaN one become #NUM!, so no non-finite
               // number reaches a cell.
               if (!y || !std::isfinite(*y)) return failNum();
               return *y;
           });
}

}  // namespace FunctionsLookup::FinancialFunctions
