#include "FunctionsLookup/Depreciation.hpp"

#include <algorithm>
#include <cmath>

namespace FunctionsLookup::Depreciation {

namespace {

// Period loops run at most this many steps; a longer schedule is refused as out of range, so that a huge life
// cannot keep an evaluation busy for hours (or forever, once a double counter stops advancing).
constexpr double maxPeriods = 1e7;

// Calls the poll once every 4,096 steps of a period loop.
class Ticker {
  public:
    explicit Ticker(const Poll& poll) : poll_(poll) {}
    void tick() {
        if (poll_ && (++n_ & 4095) == 0) poll_();
    }

  private:
    const Poll& poll_;
    unsigned n_ = 0;
};

}  // namespace

std::optional<double> sln(double cost, double salvage, double life) {
    if (life == 0) return std::nullopt;
    return (cost - salvage) / life;
}

std::optional<double> syd(double cost, double salvage, double life, double period) {
    if (!(salvage >= 0 && life > 0 && period > 0 && period <= life)) return std::nullopt;
    return (life - period + 1) * (cost - salvage) * 2 / ((life + 1) * life);
}

std::optional<double> db(double cost, double salvage, double life, double period, double month,
                         const Poll& poll) {
    if (!(cost > 0 && salvage >= 0 && cost >= salvage && life > 0 && period > 0)) return std::nullopt;
    month = std::floor(month);
    if (!(month >= 1 && month <= 12 && period <= life + 1)) return std::nullopt;
    if (month == 12 && !(period <= life)) return std::nullopt;
    double rate = 1 - std::pow(salvage / cost, 1 / life);
    rate = std::floor(rate * 1000 + 0.5) / 1000;
    const double p = std::floor(period);
    const double first = cost * rate * month / 12;
    if (p <= 1) return first;
    Ticker ticker(poll);
    double total = first;
    double last = first;
    const double through = std::floor(std::min(p, life));
    if (through > maxPeriods) return std::nullopt;
    for (double year = 2; year <= through; ++year) {
        ticker.tick();
        last = (cost - total) * rate;
        total += last;
    }
    if (p > life) return (12 - month) * rate * (cost - total) / 12;
    return last;
}

std::optional<double> ddb(double cost, double salvage, double life, double period, double factor) {
    if (!(cost >= 0 && salvage >= 0 && life > 0 && factor > 0 && period > 0 && period <= life)) {
        return std::nullopt;
    }
    const double rate = factor / life;
    // Before the end of the first period the first period's amount, as for a whole first period.
    if (period < 1) return std::max(0.0, std::min(cost - salvage, cost * std::min(rate, 1.0)));
    // From there on one rule for whole and fractional periods alike: the fall of the book value over the
    // period ending at `period`, the value declining geometrically (so at 1.5 the value at 0.5 less the value
    // at 1.5), and never below the salvage value. For whole periods this is each period's amount; a rate of
    // 1 or more writes the whole value off in the first period.
    if (rate >= 1) return period == 1 ? std::max(0.0, cost - salvage) : 0.0;
    // The value after t periods is cost × (1 − rate)^t, taken through log1p so that a small rate over a long
    // life keeps its digits; the fall over the period, before × rate, needs no subtraction of near equals.
    const double before = cost * std::exp((period - 1) * std::log1p(-rate));
    return std::max(0.0, std::min(before * rate, before - salvage));
}

namespace {

struct Declining {
    double salvage;
    double rate;

    // The declining-balance term of period i (from 1) on a value v.
    double term(double v, double i) const {
        if (rate >= 1) return i == 1 ? v - salvage : 0;
        const double t = v * std::pow(1 - rate, i - 1) - std::max(salvage, v * std::pow(1 - rate, i));
        return t < 0 ? 0 : t;
    }

    // The sum of n whole periods of the switching schedule of v with remaining life `remainingLife`.
    double schedule(double v, double n, double remainingLife, Ticker& ticker) const {
        if (n < 1) return 0;
        double rest = v - salvage;
        bool switched = false;
        double straight = 0;
        double sum = 0;
        for (double i = 1; i <= n; ++i) {
            ticker.tick();
            if (switched) {
                sum += straight;
                continue;
            }
            const double d = term(v, i);
            const double s = rest / (remainingLife - (i - 1));
            if (s > d) {
                straight = s;
                switched = true;
                sum += s;
            } else {
                sum += d;
                rest -= d;
            }
        }
        return sum;
    }
};

}  // namespace

std::optional<double> vdb(double cost, double salvage, double life, double start, double end, double factor,
                          bool noSwitch, const Poll& poll) {
    if (!(start >= 0 && start <= end && end <= life && cost >= 0 && salvage >= 0 && cost >= salvage &&
          factor > 0 && life > 0)) {
        return std::nullopt;
    }
    const Declining balance{salvage, factor / life};
    Ticker ticker(poll);
    const double fs = std::floor(start);
    const double ce = std::ceil(end);
    if (ce > maxPeriods) return std::nullopt;
    if (noSwitch) {
        if (fs >= ce) return 0.0;
        double sum = 0;
        for (double i = fs + 1; i <= ce; ++i) {
            ticker.tick();
            double t = balance.term(cost, i);
            if (i == fs + 1)
                t *= std::min(fs + 1, end) - start;
            else if (i == ce)
                t *= end + 1 - ce;
            sum += t;
        }
        return sum;
    }
    auto correction = [&](double periods, double share) {
        const double before = balance.schedule(cost, periods, life, ticker);
        const double value = cost - before;
        return share * std::max(balance.term(value, 1), (value - salvage) / (life - periods));
    };
    const double startCorrection = start != fs ? correction(fs, start - fs) : 0;
    const double endCorrection = end != ce ? correction(ce - 1, ce - end) : 0;
    const double before = balance.schedule(cost, fs, life, ticker);
    return balance.schedule(cost - before, ce - fs, life - fs, ticker) - startCorrection - endCorrection;
}

}  // namespace FunctionsLookup::Depreciation
