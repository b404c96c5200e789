/*
 * Checks the Validator, which judges a new cell value against the data validation rules stored on
 * a sheet. A test adds rules to the first sheet through the fixture, then submits a finished value
 * with check or typed text with typed, and looks at the outcome: whether it is valid, why not, and
 * how the alert is styled. The later tests scan a range for stored values that break their rules
 * and compare the scan with checks of single cells.
 */
#include <gtest/gtest.h>

#include "Audit/Rules/Validator.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "TestSupport/A1.hpp"
#include "TestSupport/Book.hpp"

using namespace Audit;
using DiduzCore::CellError;
using DiduzCore::DataValidation;
using DiduzCore::Value;
using K = DataValidation::Kind;
using TestSupport::at;
using TestSupport::range;

namespace {

// The validator is built from the book's engine, so the book has to be declared first.
struct Sheet {
    TestSupport::Book book;
    Validator validator{*book.engine};
    DiduzCore::InputParser parser{DiduzCore::InputLocale::enUS(), false};

    // Appends to the sheet's own list, where position matters because the first matching rule
    // governs. The returned reference lets a test edit the stored rule; the tests finish with it
    // before adding another.
    DataValidation& rule(std::string_view a1, K kind, std::string op = "between",
                         std::optional<std::string> f1 = {}, std::optional<std::string> f2 = {}) {
        auto& list = book.wb->sheets[0]->meta().validations;
        list.emplace_back(std::vector{range(a1)}, kind, std::move(op), std::move(f1), std::move(f2));
        return list.back();
    }
    ValidationOutcome check(const Value& v, std::string_view cell = "A1") {
        const auto c = at(cell);
        return validator.validate(v, 0, c.row, c.col);
    }
    ValidationOutcome typed(std::string_view text, std::string_view cell = "A1") {
        const auto c = at(cell);
        return validator.validate(text, 0, c.row, c.col, parser);
    }
};

// Gives no reason for a valid outcome, so a table of cases can write an expected pass as nullopt.
std::optional<std::string> reason(const ValidationOutcome& o) { return o.isValid ? std::nullopt : o.reason; }

}  // namespace

TEST(Validator, CellsWithoutRulesAndAnyRulesAcceptEverything) {
    Sheet s;
    EXPECT_EQ(s.check(Value::num(5)), ValidationOutcome::valid());
    EXPECT_TRUE(s.check(Value::num(5)).canOverride());
    s.rule("A1:A3", K::any);
    EXPECT_TRUE(s.check(Value::error(CellError::div0)).isValid);
    EXPECT_TRUE(s.validator.invalidCells(0, range("A1:A3")).empty());
    // A sheet index the book does not have is treated like a cell without a rule.
    EXPECT_TRUE(s.validator.validate(Value::num(1), 9, 0, 0).isValid);
}

TEST(Validator, NumericKindsAndTheirReasons) {
    // Bounds may come in either order: 10 and 1 are reported as between 1 and 10. A number's
    // length is that of its text, so 1234 has length 4 and breaks the limit of 3. An unknown
    // operator, a formula that does not parse, a missing second bound or a text operand rejects
    // the value, because the criteria cannot be evaluated; TRUE as an operand counts as 1.
    const struct {
        K kind;
        const char* op;
        const char* f1;
        const char* f2;
        Value value;
        std::optional<std::string> reason;
    } cases[] = {
        {K::whole, "between", "1", "10", Value::num(5), std::nullopt},
        {K::whole, "between", "1", "10", Value::num(5.5), "Enter a whole number."},
        {K::whole, "between", "10", "1", Value::num(11), "Enter a whole number between 1 and 10."},
        {K::whole, "between", "1", "10", Value::text("5"), "Enter a whole number."},
        {K::decimal, "greaterThan", "0", nullptr, Value::num(-1), "Enter a number greater than 0."},
        {K::decimal, "notBetween", "0", "1", Value::num(0.5), "Enter a number not between 0 and 1."},
        {K::date, "equal", "45292", nullptr, Value::boolean(true), "Enter a date."},
        {K::time, "lessThan", "0.5", nullptr, Value::num(0.75), "Enter a time (serial) less than 0.5."},
        {K::textLength, "lessThanOrEqual", "3", nullptr, Value::text("abc"), std::nullopt},
        {K::textLength, "lessThanOrEqual", "3", nullptr, Value::text("abcd"),
         "Enter text whose length is less than or equal to 3."},
        {K::textLength, "lessThanOrEqual", "3", nullptr, Value::num(1234),
         "Enter text whose length is less than or equal to 3."},
        {K::whole, "equals", "1", nullptr, Value::num(1), "The validation criteria of this cell could not be evaluated."},
        {K::whole, "equal", "1+", nullptr, Value::num(1), "The validation criteria of this cell could not be evaluated."},
        {K::whole, "between", "1", nullptr, Value::num(1), "The validation criteria of this cell could not be evaluated."},
        {K::whole, "equal", "\"x\"", nullptr, Value::num(1), "The validation criteria of this cell could not be evaluated."},
        {K::whole, "equal", "TRUE", nullptr, Value::num(1), std::nullopt},
        {K::whole, "between", "1", "10", Value::error(CellError::div0), "The value is an error (#DIV/0!)."},
    };
    for (const auto& c : cases) {
        // A fresh sheet for each case, since a rule left from an earlier one would come first and
        // govern.
        Sheet s;
        s.rule("A1:A5", c.kind, c.op, c.f1 ? std::optional<std::string>(c.f1) : std::nullopt,
               c.f2 ? std::optional<std::string>(c.f2) : std::nullopt);
        EXPECT_EQ(reason(s.check(c.value, "A2")), c.reason) << c.op << " " << c.value.description();
    }
}

TEST(Validator, BlanksAndEmptyOperands) {
    Sheet s;
    s.rule("A1", K::whole, "greaterThan", "B1").allowBlank = true;
    EXPECT_TRUE(s.check(Value::blank()).isValid);
    EXPECT_TRUE(s.check(Value::num(-5)).isValid);  // the operand cell is empty and blanks are allowed
    Sheet t;
    // Without allowBlank the empty B1 is read as 0, so -5 fails the comparison that was skipped
    // above.
    t.rule("A1", K::whole, "greaterThan", "B1").allowBlank = false;
    EXPECT_EQ(reason(t.check(Value::blank())), "Enter a whole number.");
    EXPECT_EQ(reason(t.check(Value::num(-5))), "Enter a whole number greater than 0.");
    Sheet u;
    // A blank has length 0, and 0 is not greater than 0.
    u.rule("A1", K::textLength, "greaterThan", "0").allowBlank = false;
    EXPECT_EQ(reason(u.check(Value::blank())), "Enter text whose length is greater than 0.");
}

TEST(Validator, RelativeOperandsMoveWithTheCell) {
    Sheet s;
    s.book.number("B1", 10);
    s.book.number("B2", 20);
    // B1 is written for the first cell of the range. For A2 it moves to B2, so 15 is tested
    // against 20 instead of 10.
    s.rule("A1:A2", K::decimal, "lessThan", "B1");
    EXPECT_FALSE(s.check(Value::num(15), "A1").isValid);
    EXPECT_TRUE(s.check(Value::num(15), "A2").isValid);
}

TEST(Validator, Lists) {
    Sheet s;
    // Items typed into the rule are matched with case, unlike those read from a range below.
    s.rule("A1", K::list, "between", "Yes,No");
    EXPECT_TRUE(s.check(Value::text("Yes")).isValid);
    EXPECT_EQ(reason(s.check(Value::text("yes"))), "Choose a value from the list.");

    Sheet r;
    r.book.put("C1", Value::text("Yes"));
    r.book.put("C3", Value::text("No"));
    r.book.formula("C4", "1/0");
    // The range supplies its non-blank values: the empty C2 and the error in C4 are left out of
    // the dropdown.
    r.rule("A1", K::list, "between", "=$C$1:$C$4");
    EXPECT_TRUE(r.check(Value::text("yes")).isValid);
    auto items = r.validator.dropdownItems(0, 0, 0);
    ASSERT_TRUE(items);
    EXPECT_EQ(*items, (std::vector<Value>{Value::text("Yes"), Value::text("No")}));

    Sheet n;
    n.rule("A1", K::list, "between", "1,2,3");
    EXPECT_TRUE(n.check(Value::num(2)).isValid);
    // A text that reads as a number matches an item of equal value, so 2.0 finds 2.
    EXPECT_TRUE(n.check(Value::text("2.0")).isValid);

    Sheet q;
    // The rule's text is one quoted string. Its outer quotes go and doubled quotes become single
    // ones before the split at the comma.
    q.rule("A1", K::list, "between", "\"a,\"\"b\"\"\"");
    EXPECT_EQ(*q.validator.dropdownItems(0, 0, 0), (std::vector<Value>{Value::text("a"), Value::text("\"b\"")}));

    Sheet e;
    // A formula that evaluates to an error still counts as a list, one that x does not match. A
    // rule without a formula has no list, which gives a different reason and no dropdown.
    e.rule("A1", K::list, "between", "=1/0");
    EXPECT_EQ(reason(e.check(Value::text("x"))), "Choose a value from the list.");
    Sheet none;
    none.rule("A1", K::list);
    EXPECT_EQ(reason(none.check(Value::text("x"))), "The list of allowed values could not be evaluated.");
    EXPECT_FALSE(none.validator.dropdownItems(0, 0, 0));
}

TEST(Validator, CustomFormulasTestTheNewValue) {
    Sheet s;
    s.book.number("A3", -7);
    // For A3 the formula becomes A3>0 and reads the submitted 5, not the stored -7.
    s.rule("A1:A10", K::custom, "between", "A1>0");
    EXPECT_TRUE(s.typed("5", "A3").isValid);
    EXPECT_EQ(reason(s.typed("-1", "A3")), "The value does not satisfy the validation formula.");
    Sheet t;
    t.book.number("A3", 100);
    // For A3 the range moves to A3:A5, whose stored 100 exceeds 50; the typed 1 would not.
    t.rule("A1:A10", K::custom, "between", "SUM(A1:A3)>50");
    EXPECT_TRUE(t.typed("1", "A3").isValid);  // the range still reads the stored A3
    Sheet u;
    u.rule("A1", K::custom, "between", "A1>");
    EXPECT_EQ(reason(u.check(Value::num(1))), "The validation formula of this cell could not be parsed.");
}

TEST(Validator, AlertStylesTitlesAndMessages) {
    Sheet s;
    auto& r = s.rule("A1", K::whole, "equal", "1");
    // A rule's style is read without regard to case. An empty title falls back to the default one,
    // and a custom message replaces the shown text but not the computed reason.
    r.errorStyle = "Warning";
    r.errorTitle = "";
    r.errorMessage = "Only one";
    const ValidationOutcome o = s.check(Value::num(2));
    EXPECT_EQ(o.style, ValidationAlertStyle::warning);
    EXPECT_EQ(o.title, "Invalid entry");
    EXPECT_EQ(o.message, "Only one");
    EXPECT_EQ(o.reason, "Enter a whole number equal to 1.");
    EXPECT_TRUE(o.canOverride());
    Sheet t;
    // An unknown style falls back to stop, which cannot be overridden.
    t.rule("A1", K::whole, "equal", "1").errorStyle = "odd";
    EXPECT_EQ(t.check(Value::num(2)).style, ValidationAlertStyle::stop);
    EXPECT_FALSE(t.check(Value::num(2)).canOverride());
    EXPECT_EQ(validationAlertStyleFromString("information"), ValidationAlertStyle::information);
    // Unlike the rule's own style above, the conversion function is strict about case.
    EXPECT_EQ(validationAlertStyleFromString("Stop"), std::nullopt);
}

TEST(Validator, TypedInput) {
    Sheet s;
    // No rule exists yet: a formula that does not parse is refused on its own account.
    const ValidationOutcome bad = s.typed("=SUM(");
    EXPECT_FALSE(bad.isValid);
    EXPECT_EQ(bad.title, "Invalid formula");
    EXPECT_EQ(bad.message, "The formula could not be parsed.");
    s.rule("A1", K::whole, "greaterThan", "10");
    // The formula is judged by its result, 5, which is not above 10.
    EXPECT_FALSE(s.typed("=2+3").isValid);
    EXPECT_TRUE(s.typed("=20").isValid);
    EXPECT_FALSE(s.typed("7").isValid);
    EXPECT_TRUE(s.typed("").isValid);
}

TEST(Validator, FirstRuleGovernsAndInvalidCellsSkipEmptyOnes) {
    Sheet s;
    s.rule("A1:A5", K::whole, "lessThan", "5");
    s.rule("A1:A10", K::whole, "lessThan", "100");
    // Both rules cover A1, and the one added first is returned, even though the second would allow
    // more.
    EXPECT_EQ(s.validator.rule(0, 0, 0)->formula1, "5");
    s.book.number("A2", 7);      // broken by the first rule
    s.book.number("A7", 50);     // fine under the second
    s.book.number("A8", 500);    // broken by the second
    s.book.formula("A3", "2*4"); // a formula judged by its result
    const auto bad = s.validator.invalidCells(0, range("A1:A10"));
    EXPECT_EQ(bad.size(), 3u);
    EXPECT_TRUE(bad.contains(at("A2")));
    EXPECT_TRUE(bad.contains(at("A3")));
    EXPECT_TRUE(bad.contains(at("A8")));
}

// The ordered scan tells cells outside number bounds from their value alone and builds their outcomes only
// for the cells it lists: those outcomes are the ones a check of each cell gives, in row, then column order,
// and a cell in two ranges of one rule counts once.
TEST(Validator, OrderedInvalidCellsCarryTheOutcomesOfTheFullCheck) {
    Sheet s;
    auto& whole = s.rule("A1:B6", K::whole, "between", "1", "10");
    whole.ranges.push_back(range("B1:B3"));
    whole.errorMessage = "Whole numbers only";
    s.rule("C1:C6", K::decimal, "greaterThan", "=D1");
    // The cells are put out of order, so the expected order cannot come from insertion. C2 fails
    // because its bound moves to D2, and 1 is not greater than 4, while C3 passes with 9 against
    // 3. D2 and D3 have no rule and just serve as bounds.
    const std::pair<const char*, Value> cells[] = {
        {"B2", Value::num(2.5)},   {"A1", Value::num(50)},  {"A2", Value::num(5)},       {"B1", Value::text("x")},
        {"A4", Value::num(-1e300)}, {"B3", Value::num(-0.0)}, {"A5", Value::error(CellError::na)}, {"C2", Value::num(1)},
        {"C3", Value::num(9)},     {"D2", Value::num(4)},   {"D3", Value::num(3)},
    };
    for (const auto& [a1, v] : cells) s.book.put(a1, v);
    s.book.recalc();
    const auto all = s.validator.invalidCells(0, range("A1:D6"), 100);
    // The limit shortens the list of outcomes but not the total, which still counts all seven.
    const auto few = s.validator.invalidCells(0, range("A1:D6"), 3);
    EXPECT_EQ(all.total, 7);
    EXPECT_EQ(few.total, 7);
    ASSERT_EQ(all.first.size(), 7u);
    ASSERT_EQ(few.first.size(), 3u);
    const char* order[] = {"A1", "B1", "B2", "C2", "B3", "A4", "A5"};
    for (std::size_t i = 0; i < all.first.size(); ++i) {
        const auto& [cell, outcome] = all.first[i];
        EXPECT_EQ(cell, at(order[i])) << i;
        EXPECT_EQ(outcome, s.check(s.book.value(order[i]), order[i])) << order[i];
        if (i < few.first.size()) {
            EXPECT_EQ(few.first[i], all.first[i]);
        }
    }
    EXPECT_EQ(s.validator.invalidCells(0, range("A1:D6")).size(), 7u);
}
