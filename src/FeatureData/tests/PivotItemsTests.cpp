/*
 * Exercises the logic behind the menus, number boxes and filter texts of a pivot table, without
 * any user interface. A small pivot is built, the functions under test turn it into menu entries
 * or edits, and an edit is run on a copy so that the result can be set against the original. Edits
 * address fields by zone and position, so they must cope with a position that no longer exists.
 * Functions that may refuse their input return an optional edit, and an empty one means that there
 * is nothing to write.
 */
#include <gtest/gtest.h>

#include "FeatureData/Pivot/PivotItems.hpp"
#include "FeatureData/Support/ValueText.hpp"

using namespace FeatureData;
namespace P = DiduzData::Pivot;
namespace I = FeatureData::PivotItems;
using T = DiduzData::DataType;

namespace {

// Puts region and day on the rows and adds the first values entries of fields, so values must not
// exceed 3, the length of that array. The date field starts out grouped by year, which is why
// menus show Year as checked and its title is day (Year).
P::PivotSpec spec(std::size_t values = 1) {
    P::PivotSpec s;
    s.name = "PivotTable1";
    s.source = P::DatasetSource{"sales"};
    PivotEdit::add(s, "region", T::string, PivotZone::rows);
    PivotEdit::add(s, "day", T::date, PivotZone::rows);
    const char* fields[] = {"amount", "units", "cost"};
    for (std::size_t i = 0; i < values; ++i) PivotEdit::add(s, fields[i], T::double_, PivotZone::values);
    return s;
}

// Returns a pointer into the given menu, or null when no title matches. The menu must outlive the
// pointer, so a test that keeps the result also keeps the menu in a variable. Only one level is
// searched; a submenu needs a second call on its children.
const I::MenuEntry* find(const std::vector<I::MenuEntry>& menu, const std::string& title) {
    for (const auto& e : menu)
        if (e.title == title) return &e;
    return nullptr;
}
// Flattens one menu level to text, so that a single comparison covers order, dividers and check
// marks. Whether an entry is enabled does not show here and is tested separately.
std::vector<std::string> titles(const std::vector<I::MenuEntry>& menu) {
    std::vector<std::string> out;
    for (const auto& e : menu) out.push_back(e.kind == I::MenuEntry::Kind::divider ? "-" : e.title + (e.checked ? " *" : ""));
    return out;
}
// Takes the spec by value and edits that copy, so several edits can be tried from the same start.
// To chain edits, the caller assigns the result back.
P::PivotSpec applied(P::PivotSpec s, const I::Edit& edit) {
    edit(s);
    return s;
}

TEST(PivotItems, NumberFieldTextsFormatAndParse) {
    EXPECT_EQ(I::formatNumber(3), "3");
    EXPECT_EQ(I::formatNumber(-3), "-3");
    EXPECT_EQ(I::formatNumber(0.5), "0.5");
    // The digits needed to read back the same double are kept, so this sum does not pass for 0.3.
    EXPECT_EQ(I::formatNumber(0.1 + 0.2), "0.30000000000000004");
    EXPECT_EQ(I::formatNumber(1e15), "1e+15");
    // A comma counts as the decimal sign, so 1,5 is 1.5, but a comma together with a point is
    // refused, not taken for a thousands mark. The whole text must be a finite number: surrounding
    // spaces, a double sign, hex digits and 1e999, which overflows a double, give no value.
    const std::pair<const char*, std::optional<double>> cases[] = {
        {"1,5", 1.5}, {"1,234.5", std::nullopt}, {"-2", -2}, {"+4", 4}, {"2.50", 2.5}, {"1e3", 1000},
        {"", std::nullopt}, {" 3", std::nullopt}, {"3 ", std::nullopt}, {"inf", std::nullopt}, {"nan", std::nullopt},
        {"1e999", std::nullopt}, {"+-1", std::nullopt}, {"0x10", std::nullopt}, {"abc", std::nullopt}};
    for (const auto& [text, want] : cases) EXPECT_EQ(I::parseNumber(text), want) << text;
    // A valid text equal to the value stays as typed; anything else becomes the value.
    EXPECT_EQ(I::shownNumber("2.50", 2.5), "2.50");
    // An empty text is no number, and 2.50 is not equal to 3, so both give way to the stored
    // value.
    EXPECT_EQ(I::shownNumber("", 2.5), "2.5");
    EXPECT_EQ(I::shownNumber("2.50", 3), "3");
}

TEST(PivotItems, FieldMenusFollowTheColumnType) {
    auto s = spec(2);
    // The column type is an argument and not read from the spec: day was added as a date, and a
    // timestamp gets the same date groupings.
    const auto dates = I::fieldMenu(s, PivotZone::rows, 1, T::timestamp);
    ASSERT_NE(find(dates, "Group Dates By"), nullptr);
    EXPECT_EQ(titles(find(dates, "Group Dates By")->children),
              (std::vector<std::string>{"No grouping", "Year *", "Quarter", "Month", "Day"}));
    EXPECT_EQ(find(dates, "Group Numbers"), nullptr);
    EXPECT_NE(find(I::fieldMenu(s, PivotZone::rows, 0, T::decimal), "Group Numbers"), nullptr);
    // The last case has no type at all; such a field gets no grouping menu, just like text and
    // booleans.
    for (auto type : {std::optional<T>(T::string), std::optional<T>(T::boolean), std::optional<T>()}) {
        const auto menu = I::fieldMenu(s, PivotZone::rows, 0, type);
        EXPECT_EQ(find(menu, "Group Dates By"), nullptr);
        EXPECT_EQ(find(menu, "Group Numbers"), nullptr);
    }
    // Sort: two label items, then a divider and two items per value field.
    EXPECT_EQ(titles(find(dates, "Sort")->children),
              (std::vector<std::string>{"Labels, A to Z *", "Labels, Z to A", "-", "Sum of amount, largest first",
                                        "Sum of amount, smallest first", "Sum of units, largest first", "Sum of units, smallest first"}));
    // Without value fields only the two label items remain, and no divider.
    EXPECT_EQ(find(I::fieldMenu(spec(0), PivotZone::rows, 0, T::string), "Sort")->children.size(), 2u);
    // Moves: the first field cannot go up, the last cannot go down; rows offer Columns.
    const auto first = I::fieldMenu(s, PivotZone::rows, 0, T::string);
    EXPECT_FALSE(find(first, "Move Up")->enabled);
    EXPECT_TRUE(find(first, "Move Down")->enabled);
    EXPECT_FALSE(find(I::fieldMenu(s, PivotZone::rows, 1, T::date), "Move Down")->enabled);
    EXPECT_NE(find(first, "Move to Columns"), nullptr);
    // The rows hold positions 0 and 1 only. A position past them gives an empty menu, not an
    // error.
    EXPECT_TRUE(I::fieldMenu(s, PivotZone::rows, 5, T::string).empty());
}

TEST(PivotItems, GroupingAndSortChoicesKeepTheRestOfTheField) {
    auto s = spec(2);
    s.rows[1].caption = "When";
    // Sorts by the value field at index 1, units, in descending order. This and the caption are
    // what the grouping edit must leave alone.
    s.rows[1].sort = P::ValueSort{1, false};
    const auto dateMenu = I::fieldMenu(s, PivotZone::rows, 1, T::date);
    // month points into dateMenu, which therefore has to live until the edit has been applied.
    const auto month = find(find(dateMenu, "Group Dates By")->children, "Month");
    const auto after = applied(s, month->edit);
    EXPECT_EQ(after.rows[1].grouping, P::PivotGrouping(P::DatePart::month));
    EXPECT_EQ(after.rows[1].caption, "When");
    EXPECT_EQ(after.rows[1].sort, P::PivotSort(P::ValueSort{1, false}));
    // "Bins" always starts over at 0 by 10.
    s.rows[0].grouping = P::PivotGrouping(P::Bin{5, 2});
    const auto numberMenu = I::fieldMenu(s, PivotZone::rows, 0, T::integer);
    const auto bins = find(find(numberMenu, "Group Numbers")->children, "Bins");
    // The check mark goes by the kind of grouping and not by its numbers: 5 by 2 still counts as
    // Bins.
    EXPECT_TRUE(bins->checked);
    EXPECT_EQ(applied(s, bins->edit).rows[0].grouping, P::PivotGrouping(P::Bin{0, 10}));
    // Each setter changes one half of the bin and keeps the other: start -4 keeps the size 2, and
    // size 1.5 keeps the start 5.
    EXPECT_EQ(applied(s, I::setBinStart(PivotZone::rows, 0, -4)).rows[0].grouping, P::PivotGrouping(P::Bin{-4, 2}));
    EXPECT_EQ(applied(s, *I::setBinSize(PivotZone::rows, 0, 1.5)).rows[0].grouping, P::PivotGrouping(P::Bin{5, 1.5}));
    // A bin size must be above zero, so 0 and -2 give no edit and the stored size stays.
    EXPECT_FALSE(I::setBinSize(PivotZone::rows, 0, 0));
    EXPECT_FALSE(I::setBinSize(PivotZone::rows, 0, -2));
    // An edit whose position has gone changes nothing.
    EXPECT_EQ(applied(s, I::setBinStart(PivotZone::rows, 7, 1)), s);
}

TEST(PivotItems, SortNotes) {
    const auto s = spec(2);
    // Labels from A to Z are the default order and get no note. The number in ValueSort is an
    // index into the value fields, so 3 points at nothing in a spec with two values and gives no
    // note either.
    const std::pair<P::PivotSort, std::optional<std::string>> cases[] = {
        {P::LabelSort{true}, std::nullopt},
        {P::LabelSort{false}, "Sorted Z to A"},
        {P::ValueSort{1, false}, "Sorted by Sum of units \u2193"},
        {P::ValueSort{0, true}, "Sorted by Sum of amount \u2191"},
        {P::ValueSort{3, false}, std::nullopt},
    };
    for (const auto& [sort, note] : cases) {
        P::PivotField f;
        f.name = "region";
        f.sort = sort;
        EXPECT_EQ(I::sortNote(s, f), note);
    }
}

TEST(PivotItems, ShowAsAlongAndNumberFormats) {
    auto s = spec(1);
    // Without axis fields only the choices that run along no field are offered.
    P::PivotSpec bare = s;
    bare.rows.clear();
    EXPECT_EQ(I::showAsChoices(bare).size(), 4u);
    // The three additional choices are the ones that need a field to run along.
    EXPECT_EQ(I::showAsChoices(s).size(), 7u);
    // The choice names no field, so the total runs along the first axis field, region.
    s = applied(s, I::chooseShowAs(0, ShowAsChoice::running));
    EXPECT_EQ(s.values[0].showAs, P::PivotShowAs(P::ShowAs::RunningTotal{"region"}));
    EXPECT_TRUE(I::showsAlong(s, s.values[0]));
    // A difference also needs an item to compare with, and starts with the previous one.
    s = applied(s, I::chooseShowAs(0, ShowAsChoice::difference));
    EXPECT_EQ(s.values[0].showAs, P::PivotShowAs(P::ShowAs::DifferenceFrom{"region", P::PreviousItem{}}));
    // Moves the difference to the second axis field, which goes by its title with the grouping in
    // it, and keeps the base item.
    s = applied(s, I::chooseAlong(0, PivotEdit::axisFieldTitles(s)[1]));
    EXPECT_EQ(s.values[0].showAs, P::PivotShowAs(P::ShowAs::DifferenceFrom{"day (Year)", P::PreviousItem{}}));
    // bare was copied before these edits, so its value still shows the plain figure.
    EXPECT_FALSE(I::showsAlong(bare, bare.values[0]));
    // A share shown under the whole-number code would read 0 or 1: the code gives way to the percent
    // format, and a percent code gives way again when the plain figure comes back.
    P::PivotSpec shares = spec(1);
    shares.values[0].numberFormat = "#,##0";
    shares = applied(shares, I::chooseShowAs(0, ShowAsChoice::grandTotal));
    EXPECT_EQ(shares.values[0].numberFormat, std::nullopt);
    shares = applied(shares, I::setNumberFormat(0, "0.0%"));
    // Going from one share to another, the percent code still fits and stays.
    EXPECT_EQ(applied(shares, I::chooseShowAs(0, ShowAsChoice::rowTotal)).values[0].numberFormat, "0.0%");
    EXPECT_EQ(applied(shares, I::chooseShowAs(0, ShowAsChoice::none)).values[0].numberFormat, std::nullopt);
    shares.values[0].numberFormat = "#,##0";
    // A running total is an amount and not a share, so the whole-number code is kept.
    EXPECT_EQ(applied(shares, I::chooseShowAs(0, ShowAsChoice::running)).values[0].numberFormat, "#,##0");
    // Number formats: the five fixed entries, and an unknown stored code as a sixth.
    s.values[0].numberFormat = "0.000";
    const auto formats = I::numberFormats(s.values[0]);
    ASSERT_EQ(formats.size(), 6u);
    // A code outside the fixed list serves as its own title.
    EXPECT_EQ(formats.back(), (std::pair<std::string, std::string>{"0.000", "0.000"}));
    EXPECT_EQ(I::numberFormats(spec(1).values[0]).size(), 5u);
    // An empty code means no format of its own and is stored as nullopt.
    EXPECT_EQ(applied(s, I::setNumberFormat(0, "")).values[0].numberFormat, std::nullopt);
    EXPECT_EQ(applied(s, I::setNumberFormat(0, "0.0%")).values[0].numberFormat, "0.0%");
    // A custom name replaces the title; a blank one brings the default back.
    EXPECT_EQ(applied(s, I::setValueName(0, "Revenue")).valueTitle(0), "Revenue");
    EXPECT_EQ(applied(applied(s, I::setValueName(0, "Revenue")), I::setValueName(0, "  ")).valueTitle(0), "Sum of amount");
    // A value of a calculated field has no aggregation to choose.
    PivotEdit::addCalculatedField(s);
    // The value refers to the calculated field by its name, so that field has to be added first.
    // It has no column behind it, hence no type.
    PivotEdit::add(s, "Field1", std::nullopt, PivotZone::values);
    EXPECT_TRUE(I::isCalculated(s, s.values[1]));
    EXPECT_FALSE(I::isCalculated(s, s.values[0]));
    // There are two values now, so index 0 is the top one and index 1 the last.
    EXPECT_FALSE(find(I::valueMenu(s, 0), "Move Up")->enabled);
    EXPECT_FALSE(find(I::valueMenu(s, 1), "Move Down")->enabled);
}

TEST(PivotItems, FilterTextsCommitOnlyNewLists) {
    P::PivotFilter f;
    f.field = "region";
    f.kind = P::FilterKinds::Include{};
    using V = std::vector<DiduzData::DataValue>;
    // Spaces around an item are dropped, quotes keep a comma inside one item, and a trailing comma
    // adds an empty item that is read as null, so the second text gives two items.
    const std::pair<const char*, V> cases[] = {
        {"East, West", V{DiduzData::DataValue::string("East"), DiduzData::DataValue::string("West")}},
        {"East,", V{DiduzData::DataValue::string("East"), DiduzData::DataValue::null()}},
        {"\"North, East\"", V{DiduzData::DataValue::string("North, East")}},
        {"  ", V{}},
    };
    P::PivotSpec s = spec(1);
    s.filters.push_back(f);
    for (const auto& [text, want] : cases) {
        // The text is compared with the list in f, which stays empty through the loop, so each
        // case is judged on its own and not against the edit before it.
        const auto edit = I::commitText(f, 0, text);
        if (want.empty()) {
            EXPECT_FALSE(edit) << text;  // the stored list is already empty
            continue;
        }
        ASSERT_TRUE(edit) << text;
        EXPECT_EQ(std::get<P::FilterKinds::Include>(applied(s, *edit).filters[0].kind).values, want) << text;
    }
    // A text that parses to the stored list writes nothing and stays as typed.
    f.kind = P::FilterKinds::Exclude{{DiduzData::DataValue::string("East"), DiduzData::DataValue::string("West")}};
    EXPECT_FALSE(I::commitText(f, 0, "East,  West"));
    EXPECT_EQ(I::shownList("East,  West", f), "East,  West");
    // North would be another list, so the stored one is shown, joined with a comma and one space.
    EXPECT_EQ(I::shownList("North", f), "East, West");
    EXPECT_EQ(I::valuesPlaceholder(f), "Items, separated by commas");
    // The operator sets the hint: between takes two values, less takes one.
    f.kind = P::FilterKinds::Condition{DiduzData::CompareOp::between, {}};
    EXPECT_EQ(I::valuesPlaceholder(f), "low, high");
    f.kind = P::FilterKinds::Condition{DiduzData::CompareOp::less, {}};
    EXPECT_EQ(I::valuesPlaceholder(f), "Value");
    f.kind = P::FilterKinds::Top{};
    EXPECT_EQ(I::valuesPlaceholder(f), std::nullopt);
    // A Top filter holds no value list, so there is no text to commit.
    EXPECT_FALSE(I::commitText(f, 0, "1, 2"));
}

TEST(PivotItems, FilterKindsTopCountsAndTheAxisWarning) {
    auto s = spec(2);
    PivotEdit::add(s, "product", T::string, PivotZone::filters);
    s.filters[0].kind = P::FilterKinds::Include{{DiduzData::DataValue::string("Tea")}};
    EXPECT_EQ(titles(I::filterMenu(s, 0)),
              (std::vector<std::string>{"Keep only *", "Exclude", "Condition", "Top items", "Bottom items"}));
    s = applied(s, I::chooseFilterKind(0, FilterChoice::exclude));
    // Include and Exclude both hold a list of values, so Tea is carried over when the kind
    // changes.
    EXPECT_EQ(s.filters[0].kind, P::PivotFilterKind(P::FilterKinds::Exclude{{DiduzData::DataValue::string("Tea")}}));
    s = applied(s, I::chooseFilterKind(0, FilterChoice::bottom));
    // Bottom items are stored in the same Top kind as top items, as the std::get calls below rely
    // on; filterChoice tells the two apart again.
    EXPECT_EQ(I::filterChoice(s.filters[0].kind), FilterChoice::bottom);
    // The fraction is cut off and not rounded, so 2.9 gives 2, while 0.5 would give 0 and is
    // refused like the other counts below 1. 1e19 is past the largest 64-bit integer, about
    // 9.22e18, and has to be refused before the conversion, which would be undefined for it.
    // 9.2e18 still fits.
    const std::pair<double, std::optional<std::int64_t>> counts[] = {
        {0, std::nullopt}, {0.5, std::nullopt}, {2.9, 2}, {1, 1}, {-3, std::nullopt}, {1e19, std::nullopt},
        {9.2e18, 9200000000000000000}};
    for (const auto& [x, want] : counts) {
        const auto edit = I::setTopCount(0, x);
        ASSERT_EQ(edit.has_value(), want.has_value()) << x;
        if (edit) {
            EXPECT_EQ(std::get<P::FilterKinds::Top>(applied(s, *edit).filters[0].kind).count, *want) << x;
        }
    }
    EXPECT_EQ(std::get<P::FilterKinds::Top>(applied(s, I::setTopValue(0, 1)).filters[0].kind).valueIndex, 1);
    // Ranking needs the field on an axis: the warning goes once product is on the rows.
    EXPECT_TRUE(I::needsAxisWarning(s, s.filters[0]));
    // Putting product on the rows leaves its filter in place, so filters[0] is still the one
    // checked before.
    PivotEdit::add(s, "product", T::string, PivotZone::rows);
    EXPECT_FALSE(I::needsAxisWarning(s, s.filters[0]));
    s = applied(s, I::chooseFilterKind(0, FilterChoice::condition));
    // The operator is part of a Condition, so the filter is turned into that kind first.
    s = applied(s, I::setOperator(0, DiduzData::CompareOp::between));
    EXPECT_EQ(std::get<P::FilterKinds::Condition>(s.filters[0].kind).op, DiduzData::CompareOp::between);
}

}  // namespace
