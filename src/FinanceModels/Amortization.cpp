/*
 * Turns a loan's terms into a period-by-period repayment schedule, then into a table or JSON. The
 * terms are checked first, because the payment formula and the loop rely on a positive principal,
 * at least one period and a finite rate that is not negative. The level payment is worked out in
 * double and rounded once; from there the balance runs in Decimal, and the last period clears
 * whatever rounding has left. The JSON functions carry amounts as doubles and do not check terms,
 * so terms that were read in are only checked when a payment or schedule is asked for.
 */
#include "FinanceModels/Amortization.hpp"

#include <cmath>

#include <nlohmann/json.hpp>

#include "Platform/Json.hpp"
#include "Platform/Text/NumberText.hpp"
#include "Statistics/Core/Report.hpp"

namespace FinanceModels {

using Platform::Decimal;
using Statistics::StatError;

// Converts the annual rate to the rate of one payment period. When compounding and payment
// frequencies differ, the result is (1 + r/m)^(m/p) - 1: 6% compounded twice a year and paid
// monthly gives 1.03^(1/6) - 1, about 0.0049386, not 0.005. expm1 and log1p keep the digits that
// subtracting 1 would lose at small rates.
double LoanTerms::periodicRate() const {
    const double r = annualRate, p = paymentsPerYear;
    if (!compounding) return r / p;
    if (compounding->kind == Compounding::Kind::continuous) return std::expm1(r / p);
    const double m = compounding->perYear;
    if (m == p) return r / p;
    return std::expm1(std::log1p(r / m) * (m / p));
}

namespace Amortization {

namespace {

// The comparisons are written negated, as in !(x > 0), so that a NaN fails them too. The payments
// per year must be checked before periodicRate(), which divides by them. paymentOverride is not
// looked at here; schedule() checks it.
void validate(const LoanTerms& t) {
    if (!(t.principal > 0) || t.principal.isNaN()) throw StatError::invalidInput("principal must be positive");
    if (t.periods < 1) throw StatError::invalidInput("the loan needs at least one payment");
    if (t.periods > maxPeriods) throw StatError::invalidInput("a loan has at most 12000 payments");
    if (!(t.paymentsPerYear > 0)) throw StatError::invalidInput("payments per year must be positive");
    const double c = t.periodicRate();
    if (!(c >= 0) || !std::isfinite(c)) throw StatError::invalidInput("the interest rate must be zero or positive");
    if (t.type.kind == LoanType::Kind::balloon &&
        (t.type.balloon.isNaN() || t.type.balloon < 0 || t.type.balloon > t.principal))
        throw StatError::invalidInput("the balloon must be between 0 and the principal");
    bool negative = t.recurringExtraPayment.isNaN() || t.recurringExtraPayment < 0;
    for (const auto& [k, v] : t.extraPayments) negative = negative || v.isNaN() || v < 0;
    if (negative) throw StatError::invalidInput("extra payments cannot be negative");
}

// Solves for the payment that brings the principal, grown over n periods, down to the balloon, or
// to zero for the other kinds. Expects terms that validate() has accepted.
Decimal levelPaymentUnchecked(const LoanTerms& t) {
    const double c = t.periodicRate(), n = static_cast<double>(t.periods);
    const double p = t.principal.toDouble();
    const double b = t.type.kind == LoanType::Kind::balloon ? t.type.balloon.toDouble() : 0.0;
    const double u = std::exp(std::log1p(c) * n);
    // This is the value after n periods of paying 1 each period. At a zero rate the quotient would
    // be 0/0, so its limit n is used: 1200 over 12 periods with a balloon of 300 gives (1200 -
    // 300) / 12 = 75.
    const double factor = c == 0 ? n : std::expm1(std::log1p(c) * n) / c;
    return t.rounding.round(Money::decimal((p * u - b) / factor));
}

// Gives the scheduled principal of period k, never more than the balance. In the last period each
// kind returns the whole balance, which is what ends the schedule at zero. balloonPayment is
// written only when a balloon loan reaches its last period with more owed than the regular payment
// covers.
Decimal principalPart(const LoanTerms& t, const Decimal& s, const Decimal& interest, const Decimal& balance,
                      const Decimal& fixedPart, bool last, std::int64_t k, Decimal& balloonPayment) {
    const Decimal x = s - interest;
    switch (t.type.kind) {
    case LoanType::Kind::fixedPayment:
        if (!(x > 0)) {
            if (last) return balance;
            throw StatError::invalidInput("the payment does not cover the interest of period " + std::to_string(k) +
                                          ": the loan would never be repaid");
        }
        return last || !(x < balance) ? balance : x;
    case LoanType::Kind::balloon:
        // Unlike a fixed payment, one that exactly equals the interest is accepted: with a balloon
        // as large as the principal nothing is repaid before the end.
        if (x < 0 && !last) throw StatError::invalidInput("the payment does not cover the interest of period " + std::to_string(k));
        if (!(x < balance)) return balance;
        if (!last) return x;
        // Splits the final amount without changing what is returned. With 375 owed, no interest
        // and a payment of 75, the balloon is 300 and the principal part is still 375.
        balloonPayment = balance - (x > 0 ? x : Decimal(0));
        return balance;
    case LoanType::Kind::fixedPrincipal: return last || !(fixedPart < balance) ? balance : fixedPart;
    case LoanType::Kind::interestOnly: return last ? balance : Decimal(0);
    }
    return balance;
}

}  // namespace

// Ignores paymentOverride and gives the level payment even for kinds that do not repay in level
// amounts.
Decimal levelPayment(const LoanTerms& t) {
    validate(t);
    return levelPaymentUnchecked(t);
}

// Extra payments shorten the loan; the level payment is not recomputed after them.
AmortizationSchedule schedule(const LoanTerms& t) {
    validate(t);
    const Decimal rate = Money::decimal(t.periodicRate());
    Decimal balance = t.rounding.round(t.principal);
    const std::int64_t n = t.periods;
    const bool level = t.type.kind == LoanType::Kind::fixedPayment || t.type.kind == LoanType::Kind::balloon;
    Decimal s, fixedPart;
    if (level) {
        s = t.paymentOverride ? *t.paymentOverride : levelPaymentUnchecked(t);
        // Catches an override that is zero or negative, and a computed payment that rounds down to
        // zero.
        if (!(s > 0)) throw StatError::invalidInput("the payment must be positive");
    } else if (t.type.kind == LoanType::Kind::fixedPrincipal) {
        fixedPart = t.rounding.round(t.principal / Decimal(n));
    }
    AmortizationSchedule out;
    out.rows.reserve(static_cast<std::size_t>(n));
    for (std::int64_t k = 1;; ++k) {
        const Decimal interest = t.rounding.round(balance * rate);
        const bool last = k == n;
        const Decimal pk = principalPart(t, s, interest, balance, fixedPart, last, k, out.balloonPayment);
        balance -= pk;
        Decimal extra;
        // An extra is taken only from what the scheduled principal leaves and is capped at that,
        // so the balance cannot go negative. Entries for periods after the payoff have no effect.
        if (balance > 0) {
            const auto it = t.extraPayments.find(k);
            extra = t.rounding.round((it == t.extraPayments.end() ? Decimal(0) : it->second) + t.recurringExtraPayment);
            if (!(extra < balance)) extra = balance;
            balance -= extra;
        }
        out.rows.push_back({k, interest + pk, interest, pk, extra, balance});
        // Kinds without a level payment report their first period's payment as the scheduled one.
        // principalPart() does not use s for them, so setting it here leaves later rows unchanged.
        if (k == 1 && s.isZero()) s = interest + pk;
        if (!(balance > 0) || last) break;
    }
    Decimal principalSum;
    for (const auto& r : out.rows) {
        out.totalInterest += r.interest;
        out.totalExtra += r.extra;
        principalSum += r.principal;
    }
    out.totalPrincipal = principalSum + out.totalExtra;
    out.totalPaid = out.totalInterest + out.totalPrincipal;
    // The loop adds a row before it can leave, so there is always a last one.
    const AmortizationRow& lastRow = out.rows.back();
    // How far the last payment differs from the regular one, with the balloon left out. For 100
    // over 3 periods at no interest, rounded to cents, payments of 33.33 leave 33.34 for the end,
    // an adjustment of 0.01. An early payoff can make it negative.
    if (level)
        out.finalPaymentAdjustment = (lastRow.payment - out.balloonPayment) - s;
    else if (t.type.kind == LoanType::Kind::fixedPrincipal)
        out.finalPaymentAdjustment = lastRow.principal - fixedPart;
    out.scheduledPayment = s;
    out.periodicRate = t.periodicRate();
    return out;
}

}  // namespace Amortization

Statistics::Table AmortizationSchedule::table() const {
    using Statistics::Report::integer;
    using Statistics::Report::text;
    Statistics::Table t;
    t.push_back({text("Period"), text("Payment"), text("Interest"), text("Principal"), text("Extra"), text("Balance")});
    for (const auto& r : rows)
        t.push_back({integer(r.period), Money::value(r.payment), Money::value(r.interest), Money::value(r.principal),
                     Money::value(r.extra), Money::value(r.balance)});
    // Extras have their own column, so they are taken out of the payment and principal totals;
    // each total then equals the sum of the column above it.
    t.push_back({text("Total"), Money::value(totalPaid - totalExtra), Money::value(totalInterest),
                 Money::value(totalPrincipal - totalExtra), Money::value(totalExtra), DiduzCore::Value::blank()});
    return t;
}

namespace {

using J = nlohmann::ordered_json;

J amount(const Decimal& d) { return d.toDouble(); }
Decimal amountFrom(const J& j) { return Decimal::fromDouble(Platform::Json::getDouble(j)); }

}  // namespace

// Writes an object whose single key names the kind. The names are indexed by the enum's value, so
// their order must match it here and in from_json.
void to_json(J& j, const LoanType& t) {
    static constexpr const char* names[] = {"fixedPayment", "fixedPrincipal", "interestOnly", "balloon"};
    J payload = J::object();
    if (t.kind == LoanType::Kind::balloon) payload["_0"] = amount(t.balloon);
    j = J::object();
    j[names[static_cast<int>(t.kind)]] = std::move(payload);
}

void from_json(const J& j, LoanType& t) {
    using namespace Platform::Json;
    requireObject(j);
    static constexpr const char* names[] = {"fixedPayment", "fixedPrincipal", "interestOnly", "balloon"};
    int found = -1, count = 0;
    for (int k = 0; k < 4; ++k)
        if (j.contains(names[k])) found = k, ++count;
    // Refuses both no known kind and more than one; other keys are not counted.
    if (count != 1) fail("Invalid number of keys found, expected one.");
    const J& p = j.at(names[found]);
    requireObject(p);
    t.kind = static_cast<LoanType::Kind>(found);
    // Resets the balloon for the other kinds, so a reused object keeps no old amount.
    t.balloon = t.kind == LoanType::Kind::balloon ? amountFrom(member(p, "_0")) : Decimal();
}

// An unset compounding or paymentOverride is left out rather than written as null, and reading
// takes a missing key as unset.
void to_json(J& j, const LoanTerms& t) {
    j = J::object();
    j["principal"] = amount(t.principal);
    j["annualRate"] = t.annualRate;
    j["periods"] = t.periods;
    j["paymentsPerYear"] = t.paymentsPerYear;
    if (t.compounding) j["compounding"] = *t.compounding;
    j["type"] = t.type;
    J extras = J::object();
    // JSON object keys are strings, so the period number is written as text and parsed back in
    // from_json.
    for (const auto& [k, v] : t.extraPayments) extras[std::to_string(k)] = amount(v);
    j["extraPayments"] = std::move(extras);
    j["recurringExtraPayment"] = amount(t.recurringExtraPayment);
    if (t.paymentOverride) j["paymentOverride"] = amount(*t.paymentOverride);
    j["rounding"] = t.rounding;
}

void from_json(const J& j, LoanTerms& t) {
    using namespace Platform::Json;
    t.principal = amountFrom(member(j, "principal"));
    t.annualRate = getDouble(member(j, "annualRate"));
    t.periods = getInteger(member(j, "periods"));
    t.paymentsPerYear = getDouble(member(j, "paymentsPerYear"));
    const auto* c = optionalMember(j, "compounding");
    t.compounding = c ? std::optional(c->get<Compounding>()) : std::nullopt;
    t.type = member(j, "type").get<LoanType>();
    const auto& extras = member(j, "extraPayments");
    requireObject(extras);
    // The target may already hold entries, which would otherwise mix with those read.
    t.extraPayments.clear();
    for (auto it = extras.begin(); it != extras.end(); ++it) {
        const auto k = Platform::parseInt64(it.key());
        if (!k) fail("An extra payment is keyed by its period number, not \"" + it.key() + "\".");
        t.extraPayments[*k] = amountFrom(it.value());
    }
    t.recurringExtraPayment = amountFrom(member(j, "recurringExtraPayment"));
    const auto* o = optionalMember(j, "paymentOverride");
    t.paymentOverride = o ? std::optional(amountFrom(*o)) : std::nullopt;
    t.rounding = member(j, "rounding").get<MoneyRounding>();
}

void to_json(J& j, const AmortizationSchedule& s) {
    J rows = J::array();
    for (const auto& r : s.rows)
        rows.push_back({{"period", r.period},
                        {"payment", amount(r.payment)},
                        {"interest", amount(r.interest)},
                        {"principal", amount(r.principal)},
                        {"extra", amount(r.extra)},
                        {"balance", amount(r.balance)}});
    j = J::object();
    j["rows"] = std::move(rows);
    j["scheduledPayment"] = amount(s.scheduledPayment);
    j["periodicRate"] = s.periodicRate;
    j["totalPaid"] = amount(s.totalPaid);
    j["totalInterest"] = amount(s.totalInterest);
    j["totalPrincipal"] = amount(s.totalPrincipal);
    j["totalExtra"] = amount(s.totalExtra);
    j["balloonPayment"] = amount(s.balloonPayment);
    j["finalPaymentAdjustment"] = amount(s.finalPaymentAdjustment);
}

}  // namespace FinanceModels
