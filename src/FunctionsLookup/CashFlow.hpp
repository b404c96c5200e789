#pragma once

// CashFlow: the time-value-of-money kernels of the financial functions. Pure functions on doubles: annuity
// equations (payments, present and future values, periods, rates, interest and principal parts) and the
// cash-flow series (net present values and internal rates of return, periodic and dated). Sums over flows
// are compensated (Neumaier).
//
// Money follows the cash-flow sign convention (paid out negative, received positive); `type` is 0 for
// payments at the end of each period and 1 for payments at the beginning.

#include <optional>
#include <span>
#include <utility>

#include "FunctionsLookup/RootFinders.hpp"

namespace FunctionsLookup::CashFlow {

// The growth factor (1 + r)^n.
double growth(double rate, double nper);
// The annuity factor ((1 + r)^n - 1) / r (n when r is 0), accurate for small rates.
double annuity(double rate, double nper);

double fv(double rate, double nper, double pmt, double pv, int type);
double pv(double rate, double nper, double pmt, double fv, int type);
double pmt(double rate, double nper, double pv, double fv, int type);
// None for a zero payment at rate 0, a rate of -1 or less, or no finite positive logarithm argument.
std::optional<double> nper(double rate, double pmt, double pv, double fv, int type);
// The interest part of payment `per`.
double ipmt(double rate, double per, double nper, double pv, double fv, int type);
// As ipmt, with the periodic payment already known.
double ipmtWithPayment(double rate, double per, double pv, int type, double payment);
// The principal part of payment `per`.
double ppmt(double rate, double per, double nper, double pv, double fv, int type);
// The periodic rate of an annuity; none when the solvers find none.
std::optional<double> rate(double nper, double pmt, double pv, double fv, int type, double guess,
                           const Poll& poll = {});

// Net present value of flows at the end of periods 1, 2, ...; 0 for no flows.
double npv(double rate, std::span<const double> values);
// Value and slope of the periodic net present value at `rate` (first flow not discounted).
std::pair<double, double> irrFunction(std::span<const double> values, double rate);
std::optional<double> irr(std::span<const double> values, double guess, const Poll& poll = {});
std::optional<double> mirr(std::span<const double> values, double financeRate, double reinvestRate);
// Net present value of dated flows over actual/365 years from the first date.
double xnpv(double rate, std::span<const double> values, std::span<const double> dates);
std::pair<double, double> xirrFunction(std::span<const double> values, std::span<const double> dates,
                                       double rate);
std::optional<double> xirr(std::span<const double> values, std::span<const double> dates, double guess,
                           const Poll& poll = {});
// The principal compounded through each rate in order.
double fvSchedule(double principal, std::span<const double> rates);

}  // namespace FunctionsLookup::CashFlow
