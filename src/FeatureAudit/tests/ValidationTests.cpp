// Data validation in the window: the editor model's round trips, bounds and problems, carving rules out of
// ranges, and drop-down picks that store the item's value whatever the desktop's locale.

#include <gtest/gtest.h>

#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzEngine/Bootstrap.hpp"
#include "DiduzUI/Session/tests/SessionTestSupport.hpp"
#include "FeatureAudit/Support/AuditLocalization.hpp"
#include "FeatureAudit/Support/RangeMath.hpp"
#include "FeatureAudit/Support/SessionRegistry.hpp"
#include "FeatureAudit/Validation/ValidationActions.hpp"
#include "FeatureAudit/Validation/ValidationAdapter.hpp"
#include "FeatureAudit/Validation/ValidationEditorModel.hpp"

using namespace FeatureAudit;
using DiduzCore::DataValidation;
using DiduzCore::RangeRef;
using DiduzCore::Value;
using Kind = DataValidation::Kind;
using PK = ValidationEditorModel::ProblemKind;

namespace {

// Turns an A1 text into a range for the tests below. value() throws when the text is no range, so
// a mistyped address ends that test instead of passing on as some other range.
RangeRef R(const char* a1) { return RangeRef::fromA1(a1).value(); }

// Each stored rule is loaded into the editor model and built again, and the result is compared
// with the rule as a whole, so anything the editor drops or rewrites on the way shows as a
// difference.
TEST(ValidationEditorModel, RoundTripsEveryKind) {
    // The bounds are in stored form: dates and times as numbers, formulas without a leading "=".
    // The first list is a quoted literal whose doubled quotes stand for one, so its items are a
    // and b "c"; the second list takes its items from cells.
    std::vector<DataValidation> rules = {
        DataValidation({R("A1:A9")}, Kind::whole, "between", "1", "10"),
        DataValidation({R("A1:A9")}, Kind::decimal, "greaterThan", "1.5"),
        DataValidation({R("A1:A9")}, Kind::date, "lessThan", "45352"),
        DataValidation({R("A1:A9")}, Kind::time, "notBetween", "0.5", "0.75"),
        DataValidation({R("A1:A9")}, Kind::textLength, "lessThanOrEqual", "LEN(B1)"),
        DataValidation({R("A1:A9")}, Kind::list, "between", "\"a,b \"\"c\"\"\""),
        DataValidation({R("A1:A9")}, Kind::list, "between", "$D$1:$D$4"),
        DataValidation({R("A1:A9")}, Kind::custom, "between", "ISNUMBER(A1)"),
    };
    // Texts, alert style and the blank flag are set on two of the rules, so that the comparison
    // covers more than kind, operator and bounds.
    rules[0].errorTitle = "No";
    rules[0].promptMessage = "1 to 10";
    rules[1].errorStyle = "warning";
    rules[1].allowBlank = false;
    for (const auto& rule : rules) {
        const ValidationEditorModel model(rule, false);
        const auto built = model.build(rule.ranges, false);
        ASSERT_TRUE(std::holds_alternative<DataValidation>(built)) << DataValidation::toString(rule.kind);
        EXPECT_EQ(std::get<DataValidation>(built), rule) << DataValidation::toString(rule.kind);
    }
    // The model holds bounds as a user would type them, and build turns them back into numbers.
    // Serial 45352 is 2024-03-01 in the 1900 date system, and 0.75 of a day is 18 hours.
    EXPECT_EQ(ValidationEditorModel(rules[2], false).value1, "2024-03-01");
    EXPECT_EQ(ValidationEditorModel(rules[3], false).value2, "18:00");
}

// A list from cells or a name reloads with its source as stored, with no "=" put in front, and a
// typed "=" is not stored.
TEST(ValidationEditorModel, AListFromARangeOrNameReloadsAsStored) {
    // A name, a range on another sheet and an absolute range: none is a quoted literal, which is
    // why each must reopen as a range source and not as typed items.
    for (const char* stored : {"Choices", "Sheet2!A1:A9", "$D$1:$D$4"}) {
        const ValidationEditorModel model(DataValidation({R("A1")}, Kind::list, "between", stored), false);
        EXPECT_EQ(model.listSource, ValidationEditorModel::ListSource::range) << stored;
        EXPECT_EQ(model.listRange, stored);
    }
    ValidationEditorModel typed;
    typed.kind = Kind::list;
    typed.listSource = ValidationEditorModel::ListSource::range;
    typed.listRange = "=Choices";
    const auto built = typed.build({R("A1")}, false);
    ASSERT_TRUE(std::holds_alternative<DataValidation>(built));
    EXPECT_EQ(std::get<DataValidation>(built).formula1, std::optional<std::string>("Choices"));
    // Loading the built rule again shows the stored form, so the "=" the user typed does not come
    // back.
    EXPECT_EQ(ValidationEditorModel(std::get<DataValidation>(built), false).listRange, "Choices");
}

TEST(ValidationEditorModel, BoundsReadAsTheKindExpects) {
    // The kind decides how a text is read. A decimal comma becomes a point, spaces and a leading
    // "=" go, 2024-02-29 becomes serial 45351, and 13:30 becomes 13.5 / 24 = 0.5625. The same date
    // text under a decimal rule is left as typed.
    const std::tuple<const char*, Kind, const char*> stored[] = {
        {"1,5", Kind::decimal, "1.5"}, {" =A1*2 ", Kind::whole, "A1*2"}, {"2024-02-29", Kind::date, "45351"},
        {"13:30", Kind::time, "0.5625"}, {"2024-02-29", Kind::decimal, "2024-02-29"}};
    for (const auto& [typed, kind, out] : stored) {
        // boundFormula reports a bound it cannot read by throwing. Catching the problem here names
        // the input that failed and lets the remaining cases run.
        try {
            EXPECT_EQ(ValidationEditorModel::boundFormula(typed, kind, false), out) << typed;
        } catch (const ValidationEditorModel::Problem& p) {
            ADD_FAILURE() << typed << " " << p.messageKey();
        }
    }
    // 1900 was no leap year, so this day is refused although the 1900 date system of spreadsheets
    // has a serial for it. 24:00 is refused as well: it would be a fraction of 1, a whole day and
    // no time within one.
    EXPECT_FALSE(ValidationEditorModel::dateSerial("1900-02-29", false));
    EXPECT_FALSE(ValidationEditorModel::timeFraction("24:00"));
    // Serials past the year 9999 would not read back as a date: they stay numbers.
    EXPECT_EQ(ValidationEditorModel::displayBound("2958465", Kind::date, false), "9999-12-31");
    EXPECT_EQ(ValidationEditorModel::displayBound("2958466", Kind::date, false), "2958466");
    // The lower end has the same rule: serial 1 is the first day of 1900, so 0 has no date to show
    // and stays a number.
    EXPECT_EQ(ValidationEditorModel::displayBound("0", Kind::date, false), "0");
}

TEST(ValidationEditorModel, ReportsTheFirstProblem) {
    struct Case {
        std::function<void(ValidationEditorModel&)> change;
        PK problem;
    };
    // Each change breaks one thing in a fresh model. The second case shows that the default
    // operator needs two bounds; the date case picks "equal" so that one bound is enough and its
    // text is what fails. Separators and spaces alone make no list item, and a lone "=" counts as
    // a missing formula, while "=1+" is one that does not parse.
    const Case cases[] = {
        {[](auto& m) { m.kind = Kind::whole; }, PK::missingValue},
        {[](auto& m) { m.kind = Kind::whole; m.value1 = "1"; }, PK::missingSecondValue},
        {[](auto& m) { m.kind = Kind::date; m.op = "equal"; m.value1 = "next tuesday"; }, PK::invalidValue},
        {[](auto& m) { m.kind = Kind::list; m.listItems = " , ;\n"; }, PK::emptyList},
        {[](auto& m) { m.kind = Kind::list; m.listSource = ValidationEditorModel::ListSource::range; m.listRange = "=("; }, PK::invalidListRange},
        {[](auto& m) { m.kind = Kind::custom; m.customFormula = "="; }, PK::missingFormula},
        {[](auto& m) { m.kind = Kind::custom; m.customFormula = "=1+"; }, PK::invalidFormula},
    };
    for (const auto& c : cases) {
        ValidationEditorModel m;
        c.change(m);
        ASSERT_TRUE(m.problem({R("A1")})) << static_cast<int>(c.problem);
        EXPECT_EQ(m.problem({R("A1")})->kind, c.problem);
    }
    // The target ranges are judged along with the fields: with none given, a model left at its
    // defaults reports noRange.
    EXPECT_EQ(ValidationEditorModel().problem({})->kind, PK::noRange);
}

TEST(ValidationActions, ApplyCarvesOlderRulesAndUndoesInOneStep) {
    DiduzEngine::bootstrap();
    DiduzUITest::SessionFixture f;
    auto& s = *f.session;
    // The second rule lands inside the first one's range. A cell keeps one rule, so the older rule
    // must give up B2 while it goes on covering the cells around it.
    ValidationActions::apply(DataValidation({R("A1:C3")}, Kind::whole, "greaterThan", "0"), s);
    ValidationActions::apply(DataValidation({R("B2")}, Kind::list, "between", "\"x,y\""), s);
    // The lambda returns the rules by value, so this list is a copy and does not change with the
    // later calls.
    auto list = s.read([&] { return s.sheet().meta().validations; });
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].kind, Kind::list);
    // A1:C3 without B2 is the full row above, the full row below, then the cells left and right of
    // the hole: 3 + 3 + 1 + 1 = 8 cells. The newer rule stands first in the list.
    EXPECT_EQ(RangeMath::text(list[1].ranges), "A1:C1, A3:C3, A2, C2");
    ValidationActions::apply(DataValidation({R("A1:C3")}, Kind::any), s);  // any, no message: clears
    EXPECT_TRUE(s.read([&] { return s.sheet().meta().validations; }).empty());
    EXPECT_EQ(s.undo().front(), "Data Validation");
    // One undo brings back both rules, the carved one included, since clearing them was a single
    // step.
    EXPECT_EQ(s.read([&] { return s.sheet().meta().validations; }).size(), 2u);
}

TEST(ValidationActions, DropdownPicksStoreTheItemsValueUnderEveryLocale) {
    DiduzEngine::bootstrap();
    // German and French write the decimal sign as a comma, so an item such as 1.5 would go wrong
    // if it were read the way the user's typing is.
    for (const char* locale : {"en_US", "de_DE", "fr_FR"}) {
        auto wb = std::make_shared<DiduzCore::Workbook>(std::vector<std::string>{"S"});
        DiduzUITest::SessionFixture f;
        // The fixture only lends its surroundings here; the session under test is a second one,
        // created with the locale of this round.
        auto session = DiduzUI::WorkbookSession::create(wb, false, locale, {f.pasteboard, {}, &f.main, &f.workspace});
        auto& s = *session;
        ValidationActions::apply(DataValidation({R("A1")}, Kind::list, "between", "\"1.5,1/2,TRUE,2024-03-01,0.01,=A9,Reject\""), s);
        const auto items = ValidationActions::dropdownItems(s, {0, 0});
        ASSERT_TRUE(items) << locale;
        // Items become typed values where their text is a plain number, a boolean or an ISO date
        // (2024-03-01 gives 45352). "1/2" stays text and is not taken for a date or a fraction,
        // and "=A9" stays text and is not entered as a formula.
        const std::vector<Value> expected = {Value::num(1.5), Value::text("1/2"), Value::boolean(true), Value::num(45352),
                                             Value::num(0.01), Value::text("=A9"), Value::text("Reject")};
        std::vector<Value> values;
        for (const auto& item : *items) values.push_back(item.value);
        EXPECT_EQ(values, expected) << locale;
        EXPECT_EQ((*items)[3].text, "2024-03-01");  // shown as typed
        // The grid asks the workspace's validator, and gets the same items.
        ValidationAdapter adapter;
        EXPECT_EQ(adapter.dropdownItems(*wb, s.engine(), 0, {0, 0}), items) << locale;
        ValidationActions::choose((*items)[0].value, {0, 0}, s);
        EXPECT_EQ(s.read([&] { return s.sheet().value(0, 0); }), Value::num(1.5)) << locale;
        EXPECT_EQ(s.undo().front(), "Choose Value");

        // A computed list gives its cells' values, blank and repeated texts left out.
        s.perform("Typing", DiduzUI::MutationOrigin::interface, [](DiduzCore::CalcEngine& e) {
            // Fills B1, B3 and B4 and leaves B2 empty, so the list over B1:B4 meets one blank and
            // one repeat of 0.01.
            e.set(0, 0, 1, DiduzCore::CellInput::value(Value::num(0.01)));
            e.set(0, 2, 1, DiduzCore::CellInput::value(Value::text("x")));
            e.set(0, 3, 1, DiduzCore::CellInput::value(Value::num(0.01)));
        });
        ValidationActions::apply(DataValidation({R("A2")}, Kind::list, "between", "$B$1:$B$4"), s);
        const auto computed = adapter.dropdownItems(*wb, s.engine(), 0, {1, 0});
        ASSERT_TRUE(computed) << locale;
        // The blank B2 and the second 0.01 are gone and the order is that of the cells. The text
        // keeps its decimal point in the comma locales too.
        EXPECT_EQ(*computed, (std::vector<DiduzUI::DropdownItem>{{"0.01", Value::num(0.01)}, {"x", Value::text("x")}})) << locale;
        EXPECT_FALSE(adapter.dropdownItems(*wb, s.engine(), 0, {5, 5})) << locale;  // no list rule
    }
}

TEST(ValidationAdapter, AlertsFollowTheOutcomesStyleAndTexts) {
    using Style = Audit::ValidationAlertStyle;
    struct Case {
        std::optional<Style> style;
        std::optional<std::string> title, message, reason;
        DiduzUI::ValidationOutcome expected;
    };
    // The style decides the last flag: warning and information give false, stop and a missing
    // style give true. A missing title gets the general one, but an empty title stays empty. A
    // missing message falls back to the reason, and without a reason to the general sentence.
    const Case cases[] = {
        {Style::warning, "Check", "Too high", std::nullopt, DiduzUI::ValidationOutcome::invalid("Check", "Too high", false)},
        {Style::information, "", "Noted", std::nullopt, DiduzUI::ValidationOutcome::invalid("", "Noted", false)},
        {Style::stop, std::nullopt, std::nullopt, "Enter a whole number.",
         DiduzUI::ValidationOutcome::invalid("Invalid entry", "Enter a whole number.", true)},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt,
         DiduzUI::ValidationOutcome::invalid("Invalid entry", "The value is not allowed here.", true)},
    };
    for (const auto& c : cases) {
        Audit::ValidationOutcome o;
        o.isValid = false;
        o.style = c.style;
        o.title = c.title;
        o.message = c.message;
        o.reason = c.reason;
        EXPECT_EQ(ValidationAdapter::map(o), c.expected) << c.expected.message;
    }
    EXPECT_EQ(ValidationAdapter::map(Audit::ValidationOutcome{true, {}, {}, {}, {}}), DiduzUI::ValidationOutcome::valid());
}

TEST(ValidationAdapter, WarningIsAcceptedWithAStatusMessage) {
    DiduzEngine::bootstrap();
    DiduzUITest::SessionFixture f;
    auto& s = *f.session;
    // The adapter is handed a workbook and an engine but no session, so the session is noted in
    // the shared registry for the status message checked below to reach it.
    SessionRegistry::shared().note(s);
    DataValidation rule({R("A1")}, Kind::whole, "between", "1", "10");
    rule.errorStyle = "warning";
    rule.errorTitle = "Range";
    rule.errorMessage = "Out of range";
    ValidationActions::apply(rule, s);
    ValidationAdapter adapter;
    const auto out = adapter.validate(s.workbook(), s.engine(), 0, {0, 0}, "42");
    // 42 lies outside 1 to 10, so the outcome still carries the alert's title and message, but its
    // last flag is false: a warning does not block the entry.
    EXPECT_EQ(out, DiduzUI::ValidationOutcome::invalid("Range", "Out of range", false));
    EXPECT_EQ(s.statusMessage.get(), std::optional<std::string>("Range: Out of range"));
    EXPECT_TRUE(adapter.validate(s.workbook(), s.engine(), 0, {0, 0}, "5").ok);
    // A sheet with validations refuses text that does not parse, also in a cell without a rule.
    EXPECT_EQ(adapter.validate(s.workbook(), s.engine(), 0, {9, 9}, "=1+").title, "Invalid formula");
    EXPECT_TRUE(adapter.validate(s.workbook(), s.engine(), 3, {0, 0}, "=1+").ok);  // no such sheet
}

// The warning's status line puts French's narrow no-break space before the colon, and only in French.
TEST(ValidationAdapter, WarningStatusFollowsTheLanguagesColon) {
    DiduzEngine::bootstrap();
    DiduzUITest::SessionFixture f;
    auto& s = *f.session;
    SessionRegistry::shared().note(s);
    DataValidation rule({R("A1")}, Kind::whole, "between", "1", "10");
    rule.errorStyle = "warning";
    rule.errorTitle = "Entr\u00E9e non valide";
    rule.errorMessage = "Choisissez 1 \u00E0 10";
    ValidationActions::apply(rule, s);
    // The tables carry a language and no texts, so the colon's spacing can come only from the
    // language and not from a translated string.
    auto table = [](std::string language) {
        return std::make_shared<const AuditLocalization::Table>(
            AuditLocalization::Table{std::move(language), {}});
    };
    const auto french = table("fr"), german = table("de");
    // The lookup knows just "fr" and "de". It captures the two local tables by reference, so it
    // must be replaced before this test returns.
    AuditLocalization::install(
        [&](std::string_view l) { return l == "fr"   ? french
                                         : l == "de" ? german
                                                     : nullptr; }, {});
    struct Case {
        std::optional<std::string_view> language;
        std::string status;
    };
    // "fr-CA" has no table of its own and must fall back to "fr" to get the French spacing. With
    // no language chosen, the plain colon is used.
    const Case cases[] = {
        {"fr-CA", "Entr\u00E9e non valide\u202F: Choisissez 1 \u00E0 10"},
        {"de", "Entr\u00E9e non valide: Choisissez 1 \u00E0 10"},
        {std::nullopt, "Entr\u00E9e non valide: Choisissez 1 \u00E0 10"},
    };
    ValidationAdapter adapter;
    for (const auto& c : cases) {
        ASSERT_TRUE(AuditLocalization::use(c.language));
        // Cleared before each case, because the last two expect the same text: a message left over
        // from German would otherwise pass for the case without a language.
        s.statusMessage.set(std::nullopt);
        EXPECT_FALSE(adapter.validate(s.workbook(), s.engine(), 0, {0, 0}, "42").ok);
        EXPECT_EQ(s.statusMessage.get(), std::optional<std::string>(c.status)) << c.language.value_or("none");
    }
    AuditLocalization::use("fr");
    // Without a title there is nothing to separate, so the message stands alone, with no colon
    // even in French.
    EXPECT_EQ(ValidationAdapter::statusText(DiduzUI::ValidationOutcome::invalid("", "Seul", false)), "Seul");
    // The installed lookup is shared by the whole process; this takes it out again so that later
    // tests do not run with these tables.
    AuditLocalization::install({}, {});
}

// A rule whose file said to show no alert takes any entry, as the program that made the file does.
TEST(ValidationAdapter, ARuleWithoutAnAlertTakesAnyEntry) {
    DiduzEngine::bootstrap();
    DiduzUITest::SessionFixture f;
    auto& s = *f.session;
    SessionRegistry::shared().note(s);
    DataValidation rule({R("A1")}, Kind::whole, "between", "1", "10");
    rule.showErrorMessage = false;
    ValidationActions::apply(rule, s);
    ValidationAdapter adapter;
    // 42 breaks the rule, yet the outcome is ok and the status line stays empty: without an alert
    // the entry is not even reported.
    EXPECT_TRUE(adapter.validate(s.workbook(), s.engine(), 0, {0, 0}, "42").ok);
    EXPECT_EQ(s.statusMessage.get(), std::nullopt);
    // Edited in the window, the rule keeps the flag it has no control for.
    const auto edited = ValidationEditorModel(rule, false).build({R("A1")}, false);
    ASSERT_TRUE(std::holds_alternative<DataValidation>(edited));
    EXPECT_FALSE(std::get<DataValidation>(edited).showErrorMessage);
}

}  // namespace

namespace {

TEST(ValidationDescriber, DescribesEachKindOfRule) {
    // The descriptions undo the stored form: a literal list loses its quotes and gets a space
    // after each comma, and a custom formula, stored without "=", is shown with it.
    const std::pair<DataValidation, const char*> cases[] = {
        {DataValidation({R("A1")}, Kind::whole, "between", "1", "10"), "Whole number: between 1 and 10"},
        {DataValidation({R("A1")}, Kind::list, "between", "\"a,b\""), "List: a, b"},
        {DataValidation({R("A1")}, Kind::list, "between", "$C$1:$C$9"), "List from $C$1:$C$9"},
        {DataValidation({R("A1")}, Kind::custom, "between", "A1>0"), "Formula: =A1>0"},
        {DataValidation({R("A1")}, Kind::any), "Any value"},
    };
    for (const auto& [rule, text] : cases) EXPECT_EQ(ValidationDescriber::describe(rule, false), text);
}

TEST(ValidationActions, ViolationsInRowOrderWithTheirCount) {
    DiduzEngine::bootstrap();
    DiduzUITest::SessionFixture f;
    auto& s = *f.session;
    // A sheet without rules gives a result that is present and empty, not a missing one.
    EXPECT_EQ(ValidationActions::violations(s, 10), ValidationActions::Violations{});  // no rules
    // The cells are filled out of order, so the order checked below cannot come from the order of
    // entry. Four cells hold 50 and break the rule; A2 holds 5 and passes, and B2 stays empty and
    // is not counted.
    for (const char* a1 : {"B3", "A3", "A1", "B1"}) f.put(a1, "50");
    f.put("A2", "5");
    ValidationActions::apply(DataValidation({R("A1:B3")}, Kind::whole, "between", "1", "10"), s);
    const auto found = ValidationActions::violations(s, 3);
    ASSERT_TRUE(found);
    // The limit of 3 cuts the items but not the total. By rows the violations are A1, B1, A3 and
    // B3, so B3 is counted and not listed.
    EXPECT_EQ(found->total, 4);
    ASSERT_EQ(found->items.size(), 3u);
    EXPECT_EQ(found->items[0].cell, (DiduzCore::CellRef{0, 0}));
    EXPECT_EQ(found->items[1].cell, (DiduzCore::CellRef{0, 1}));
    EXPECT_EQ(found->items[2].cell, (DiduzCore::CellRef{2, 0}));
    EXPECT_EQ(found->items[0].value, "50");
    EXPECT_FALSE(found->items[0].reason.empty());
    // A limit of 0 lists nothing and still counts all four.
    EXPECT_EQ(ValidationActions::violations(s, 0)->total, 4);
}

}  // namespace
