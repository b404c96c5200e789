// NETWORKDAYS, NETWORKDAYS.INTL, WORKDAY and WORKDAY.INTL.

#include <cmath>
#include <memory>

#include "FunctionsText/DateEnv.hpp"
#include "FunctionsText/TextFunctions.hpp"
#include "FunctionsText/WorkCalendar.hpp"

namespace FunctionsText::TextFunctions {

namespace {

using Ops = std::span<const Operand>;
using Env = std::shared_ptr<const DateEnv>;

// Operands for which valueIf() gives null read as a blank, so the callers need no null check of
// their own.
Value valueOf(const Operand& op) {
    const Value* v = op.valueIf();
    return v ? *v : Value::blank();
}

// Collects the holiday serials as whole days. A missing argument gives an empty set, blank items
// are skipped, repeated dates collapse in the set, and the first unusable item ends the call with
// its error.
Eval<std::unordered_set<std::int64_t>> holidays(const DateEnv& env, EvalContext& ctx, Ops args,
                                                std::size_t index) {
    std::unordered_set<std::int64_t> set;
    if (index >= args.size() || args[index].isMissing()) return set;
    auto array = ctx.array(args[index]);
    if (!array) return std::unexpected(array.error());
    for (const Value& item : array->items()) {
        if (item.isBlank()) continue;
        if (item.isBool()) return std::unexpected(CellError::value);
        if (item.isError()) return std::unexpected(item.asError());
        double x = 0;
        if (item.isText()) {
            auto n = env.numberFromText(item.textView(), ctx);
            if (!n) return std::unexpected(CellError::value);
            x = *n;
        } else {
            auto n = item.num();
            if (!n) return std::unexpected(n.error());
            x = *n;
        }
        // Written as a negated comparison so that NaN is refused too. The upper bound is tested on
        // the floor, so a time of day on the last valid date still passes.
        if (!(x >= 0) || std::floor(x) > static_cast<double>(maxDaySerial))
            return std::unexpected(CellError::num);
        set.insert(static_cast<std::int64_t>(std::floor(x)));
    }
    return set;
}

// Holidays sit at index 3 in the INTL forms and at index 2 in the plain ones, because the weekend
// argument comes before them. The date system is read from the context on each call.
Eval<WorkCalendar> calendar(const DateEnv& env, EvalContext& ctx, Ops args, bool intl) {
    WorkCalendar cal;
    if (intl && args.size() > 2 && !args[2].isMissing()) {
        auto w = WorkCalendar::weekend(valueOf(args[2]));
        if (!w) return std::unexpected(w.error());
        cal.weekendDays = *w;
    }
    auto h = holidays(env, ctx, args, intl ? 3 : 2);
    if (!h) return std::unexpected(h.error());
    cal.holidaySet = std::move(*h);
    cal.date1904 = ctx.date1904();
    return cal;
}

// The calendar is built first, so a bad weekend or holiday is reported before a bad date. Reversed
// dates are counted in order and negated: 8 March 2024 back to 4 March gives -5.
Eval<Operand> networkDays(const DateEnv& env, EvalContext& ctx, Ops args, bool intl) {
    auto cal = calendar(env, ctx, args, intl);
    if (!cal) return std::unexpected(cal.error());
    auto s = env.day(valueOf(args[0]), ctx);
    if (!s) return std::unexpected(s.error());
    auto e = env.day(valueOf(args[1]), ctx);
    if (!e) return std::unexpected(e.error());
    const std::int64_t r = *e >= *s ? cal->count(*s, *e) : -cal->count(*e, *s);
    return Operand::value(Value::num(static_cast<double>(r)));
}

Eval<Operand> workday(const DateEnv& env, EvalContext& ctx, Ops args, bool intl) {
    auto cal = calendar(env, ctx, args, intl);
    if (!cal) return std::unexpected(cal.error());
    auto start = env.day(valueOf(args[0]), ctx);
    if (!start) return std::unexpected(start.error());
    auto n = valueOf(args[1]).num();
    if (!n) return std::unexpected(n.error());
    const double x = std::trunc(*n);
    // Also refuses NaN and infinity, and it must come before the cast to an integer.
    if (!(std::fabs(x) < 4'000'000)) return std::unexpected(CellError::num);
    const int perWeek = cal->workdaysPerWeek();
    // Without a workday in the week the division below would be by zero and the walk could not
    // find a day to stop on.
    if (perWeek < 1) return std::unexpected(CellError::value);
    auto steps = static_cast<std::int64_t>(std::fabs(x));
    std::int64_t day = *start;
    if (steps == 0) return Operand::value(Value::num(static_cast<double>(day)));
    const std::int64_t direction = x > 0 ? 1 : -1;
    // Whole weeks can be jumped when there are no holidays, since any 7 days then hold perWeek
    // workdays. One week is held back so that the walk still ends on a workday and checks the
    // range. With 1000 steps and 5 per week, weeks is 199, day moves by 1393 and 5 steps remain.
    if (cal->holidaySet.empty() && steps > 2 * perWeek) {
        const std::int64_t weeks = steps / perWeek - 1;
        day += direction * 7 * weeks;
        steps -= weeks * perWeek;
    }
    std::int64_t walked = 0;
    for (std::int64_t k = 0; k < steps; ++k) {
        do {
            day += direction;
            if (day < 0 || day > maxDaySerial) return std::unexpected(CellError::num);
            // Counts calendar days, not workdays, so long walks over days off can be cancelled as
            // well.
            if (++walked % 65536 == 0) ctx.checkCancellation();
        } while (!cal->isWorkday(day));
    }
    return Operand::value(Value::num(static_cast<double>(day)));
}

}  // namespace

// The four lambdas share one DateEnv and hold it by shared_ptr copy, as the local env ends with
// this function. The bodies index args[0] and args[1] unchecked and rely on the minimum arity of
// 2.
void registerWorkdays(FunctionRegistry& registry, const FormatLocale& locale) {
    const Env env = std::make_shared<const DateEnv>(locale);
    const std::vector<ParamKind> plain = {ParamKind::scalar, ParamKind::scalar, ParamKind::any};
    const std::vector<ParamKind> intl = {ParamKind::scalar, ParamKind::scalar, ParamKind::scalar,
                                         ParamKind::any};
    registry.raw("NETWORKDAYS", Arity(2, 3), FunctionCategory::dateTime, plain,
                 "NETWORKDAYS(start_date, end_date, [holidays])",
                 "Working days between two dates (Saturday and Sunday off).", false,
                 [env](EvalContext& ctx, Ops args) { return networkDays(*env, ctx, args, false); });
    registry.raw("NETWORKDAYS.INTL", Arity(2, 4), FunctionCategory::dateTime, intl,
                 "NETWORKDAYS.INTL(start_date, end_date, [weekend], [holidays])",
                 "Working days between two dates with a custom weekend.", false,
                 [env](EvalContext& ctx, Ops args) { return networkDays(*env, ctx, args, true); });
    registry.raw("WORKDAY", Arity(2, 3), FunctionCategory::dateTime, plain,
                 "WORKDAY(start_date, days, [holidays])",
                 "Date a number of working days before or after a start date.", false,
                 [env](EvalContext& ctx, Ops args) { return workday(*env, ctx, args, false); });
    registry.raw("WORKDAY.INTL", Arity(2, 4), FunctionCategory::dateTime, intl,
                 "WORKDAY.INTL(start_date, days, [weekend], [holidays])",
                 "Date a number of working days before or after a start date, with a custom weekend.", false,
                 [env](EvalContext& ctx, Ops args) { return workday(*env, ctx, args, true); });
}

}  // namespace FunctionsText::TextFunctions
