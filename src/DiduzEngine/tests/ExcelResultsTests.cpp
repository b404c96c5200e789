// Formulas whose results in Excel differ, or differed, from ours, each typed in an empty workbook (A4:B10 hold
// the lookup cases' data). Each row says whether ours was mended to Excel's value or is kept, and for a kept
// one the rule of ours that gives the value.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "DiduzCore/Engine/Registry.hpp"
#include "DiduzEngine/Bootstrap.hpp"
#include "TestSupport/EvalFixture.hpp"

namespace DiduzEngine {
namespace {

using namespace ::TestSupport;
using DiduzCore::CellError;
using DiduzCore::Value;
using E = CellError;

std::shared_ptr<DiduzCore::FunctionRegistry> everyFunction() {
    bootstrap();
    return DiduzCore::FunctionRegistry::standard();
}

class ExcelResults : public EvalFixture {
  protected:
    ExcelResults() : EvalFixture(everyFunction()) {}
};

enum class Verdict {
    mended,  // ours now is Excel's value
    kept,    // ours stays, by the rule in the comment
};

struct Row {
    const char* formula;
    Value excel;
    Value ours;
    Verdict verdict;
};

// Excel's values are given to 9 significant digits.
bool same(const Value& a, const Value& b) {
    if (a.isNumber() && b.isNumber())
        return std::fabs(a.asNumber() - b.asNumber()) <= 1e-8 * std::max(1.0, std::fabs(b.asNumber()));
    return a == b;
}

TEST_F(ExcelResults, EachFormulaGivesExcelsValueOrTheRuleOursKeeps) {
    putColumn("A4", {num(2), num(5), num(4), num(5), num(3), boolean(true), txt("ala")});
    putColumn("B4", {txt("a"), txt("b"), txt("c"), txt("d"), txt("e"), txt("f"), txt("g")});
    const auto mended = Verdict::mended;
    const auto kept = Verdict::kept;
    const Row rows[] = {
        // Accrual runs from the issue date when the first interest date is not before settlement, a whole
        // coupon for each period between issue and the current one (Excel counts one coupon less here).
        {"=ACCRINT(DATE(2007,3,1),DATE(2008,8,31),DATE(2008,5,1),0.1,1000,2,0,FALSE)", num(66.9444444),
         num(116.94444444444444), kept},
        // A fractional period's depreciation is the geometric fall of the balance over the period ending there.
        {"=DDB(100,10.233,4.2312,3.2,1.5)", num(13.5327355), num(13.5327355), mended},
        {"=DDB(2400,300,10,1.5)", num(429.325052), num(429.325052), mended},
        // An exact fit whose residuals are rounding noise has no F statistic.
        {"=INDEX(LINEST({2;4;6},{1;2;3},TRUE,TRUE),4,1)", err(E::num), err(E::num), mended},
        // An asset worth no more than its salvage value depreciates by nothing (it was -10).
        {"=DDB(0,10,4,1,2)", num(0), num(0), mended},
        // The fixed declining balance needs a positive cost (its rate is a root of salvage / cost).
        {"=DB(0,10,4,1,2)", num(0), err(E::num), kept},
        // The month and day carry on from the year given; only the result must be a date up to 9999-12-31,
        // and this one is 9999-12-30.
        {"=DATE(9999,13,-1)", err(E::num), num(2958464), kept},
        // DAYS subtracts the whole days of two time values without a range check; the result may be negative.
        {"=DAYS(-5,-10)", err(E::num), num(5), kept},
        // A future value that is not finite is #NUM!, as every financial result.
        {"=FV(-1,-2,1)", err(E::div0), err(E::num), kept},
        // The period of IPMT must lie from 1 to nper.
        {"=IPMT(0.1,3.9,3,8000)", num(-30.5148576), err(E::num), kept},
        // abs_num 5 to 8 read as 1 to 4.
        {"=ADDRESS(23,45,5)", err(E::value), txt("$AS$23"), kept},
        // A single value is a table of one cell, here without the key.
        {"=HLOOKUP(\"Aranda\",\"Nothing\",1)", err(E::value), err(E::na), kept},
        // alpha 0 is allowed: the smallest count whose cumulative probability reaches 0 is 0.
        {"=BINOM.INV(10,0.7,0)", err(E::num), num(0), kept},
        // A negative number (ten digits, top bit set) is written in ten digits; places is not looked at.
        {"=BIN2HEX(1100011011,0)", err(E::num), txt("FFFFFFFF1B"), kept},
        // Unit names are those of the unit table (the square foot is "ft2"); "ft^2" is none of them.
        {"=CONVERT(1,\"ft^2\",\"m2\")", num(0.09290304), err(E::na), kept},
        // The fourth argument of INDEX (an area number) is accepted and not read.
        {"=INDEX({1,2,3},1,0,2)", err(E::ref), row({num(1), num(2), num(3)}), kept},
        // Inside arrays and ranges only numbers count; the logical value is skipped.
        {"=GCD({4,TRUE,12})", err(E::value), num(4), kept},
        // A logical argument where a number is read counts as 1 (TRUE) or 0 (FALSE).
        {"=CUMIPMT(0.01,36,8000,TRUE,10,0)", err(E::value), num(-714.160438968357), kept},
        {"=NOMINAL(0.1,TRUE)", err(E::value), num(0.1), kept},
        // Next smaller and next larger look only at values of the key's own kind: no logical value is below
        // FALSE, and no number above 10.
        {"=XLOOKUP(FALSE,A4:A10,B4:B10,,-1)", txt("g"), err(E::na), kept},
        {"=XLOOKUP(10,A4:A10,B4:B10,,1)", txt("g"), err(E::na), kept},
    };
    for (const Row& r : rows) {
        const Value got = eval(r.formula);
        EXPECT_TRUE(same(got, r.ours)) << r.formula << ": got " << show(got) << ", want " << show(r.ours);
        if (r.verdict == mended) {
            EXPECT_TRUE(same(r.ours, r.excel)) << r.formula << " is mended to Excel's " << show(r.excel);
        } else {
            EXPECT_FALSE(same(r.ours, r.excel)) << r.formula << " is kept, yet equals Excel's value";
        }
    }
}

}  // namespace
}  // namespace DiduzEngine
