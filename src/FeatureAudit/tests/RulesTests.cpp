// Conditional-format rules in the window: the one-line descriptions, the editor model's round trips and
// problems, the presets and the undoable rule actions on a live session.

#include <gtest/gtest.h>

#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzEngine/Bootstrap.hpp"
#include "DiduzUI/Session/tests/SessionTestSupport.hpp"
#include "FeatureAudit/Rules/DisabledRules.hpp"
#include "FeatureAudit/Rules/RuleActions.hpp"
#include "FeatureAudit/Rules/RuleDescriber.hpp"
#include "FeatureAudit/Rules/RuleEditorModel.hpp"

using namespace FeatureAudit;
using DiduzCore::ConditionalFormat;
using DiduzCore::RangeRef;
using DiduzCore::ScalePoint;
using K = DiduzCore::ConditionalRuleKind;
using Type = RuleEditorModel::RuleType;
using PK = RuleEditorModel::ProblemKind;

namespace {

// Checks conditional-format rules from three sides: the text that describes them, the editor model
// that turns a rule into fields and back, and the actions that change the rules of a live sheet.
// Rules that are switched off are covered as well; they wait in a workbook attachment, keyed by
// sheet. Action tests change the sheet through RuleActions and then read the list again, because a
// list fetched earlier is a copy that does not follow. Indexes refer to the list, while priorities
// decide the order in which the rules rank.
RangeRef R(const char* a1) { return RangeRef::fromA1(a1).value(); }
ConditionalFormat rule(K kind, std::int64_t priority = 1) { return ConditionalFormat({R("A1:A5")}, std::move(kind), {}, priority); }

TEST(RuleDescriber, DescribesEveryKind) {
    // An operand the rule lacks shows as a question mark, so an incomplete between still gets a
    // text. Operators are matched by exact case: "GreaterThan" is not recognised and appears as it
    // was written.
    const std::pair<K, const char*> cases[] = {
        {K::cellIs("greaterThan", {"10"}), "Value > 10"},
        {K::cellIs("between", {"1", "10"}), "Value between 1 and 10"},
        {K::cellIs("notBetween", {"1"}), "Value not between 1 and ?"},
        {K::cellIs("between", {}), "Value between ? and ?"},
        {K::cellIs("GreaterThan", {"1"}), "Value GreaterThan 1"},
        {K::cellIs("notEqual", {"0"}), "Value \u2260 0"},
        {K::formula("A1>0"), "Formula: =A1>0"},
        {K::colorScale({ScalePoint("min")}), "2-colour scale"},
        {K::colorScale(RuleEditorModel::defaultPoints()), "3-colour scale"},
        {K::dataBar(ScalePoint("min"), ScalePoint("max"), DiduzCore::RGBA::black), "Data bar"},
        {K::iconSet("3Arrows", {}, true), "Icon set: 3 arrows (reversed)"},
        {K::iconSet("4ArrowsGray", {}, false), "Icon set: 4 grey arrows"},
        {K::duplicates(true), "Unique values"},
        {K::top(5, true, true), "Bottom 5 %"},
        {K::top(10, false, false), "Top 10"},
        {K::aboveAverage(false, true), "Below average (or equal)"},
        {K::containsText("ab"), "Text contains \u201Cab\u201D"},
        {K::blanks(false), "Cells that are not blank"},
        {K::errors(true), "Cells with an error"},
    };
    for (const auto& [kind, text] : cases) EXPECT_EQ(RuleDescriber::describe(rule(kind)), text) << text;
}

TEST(RuleDescriber, IconCountsComeOnlyFromAsciiDigits) {
    // A name from a file may start with anything: another script's digit, "0" or "1" must not size a set.
    const std::pair<const char*, std::int64_t> cases[] = {
        {"3TrafficLights1", 3}, {"5Quarters", 5}, {"4Rating", 4}, {"Arrows", 3}, {"", 3},
        {"0Arrows", 3}, {"1Arrows", 3}, {"\u5146Arrows", 3}, {"9Boxes", 9}};
    // Only a leading digit sets the count, so the 1 at the end of "3TrafficLights1" plays no part.
    // Names without a usable one fall back to 3.
    for (const auto& [name, n] : cases) EXPECT_EQ(RuleDescriber::iconCount(name), n) << name;
    EXPECT_EQ(RuleDescriber::iconSetTitle("Arrows"), "3 rrows");
    EXPECT_EQ(RuleDescriber::iconSetTitle("3Symbols"), "3 symbols (circled)");
    // Three icons need two boundaries between them, so the fallback count of 3 yields two
    // thresholds.
    EXPECT_TRUE(RuleEditorModel::defaultThresholds("0Arrows").size() == 2);
}

TEST(RuleEditorModel, RoundTripsEveryRuleType) {
    // The second operand "A2*2" is a formula and not a number, and the text " x " has outer spaces
    // that must survive, because they belong to what is searched for.
    const std::vector<K> kinds = {
        K::cellIs("between", {"1", "A2*2"}), K::cellIs("lessThan", {"5"}), K::formula("MOD(ROW(),2)=0"),
        K::colorScale({ScalePoint("min", std::nullopt, DiduzCore::RGBA::white), ScalePoint("max", std::nullopt, DiduzCore::RGBA::black)}),
        K::colorScale(RuleEditorModel::defaultPoints()),
        K::dataBar(ScalePoint("num", "0"), ScalePoint("percent", "90"), DiduzCore::RGBA(0x112233FFu)),
        K::iconSet("4Arrows", RuleEditorModel::defaultThresholds("4Arrows"), true), K::duplicates(false),
        K::duplicates(true), K::top(7, true, true), K::aboveAverage(false, true), K::containsText(" x "),
        K::blanks(false), K::errors(true)};
    for (const auto& kind : kinds) {
        // Two ranges, priority 4 and stopIfTrue are unlike what a new rule would have, so a field
        // dropped on the way through the editor breaks the equality below.
        ConditionalFormat stored({R("B2:C9"), R("E1")}, kind, {}, 4);
        stored.stopIfTrue = true;
        const RuleEditorModel model(stored);
        // For types with a style the model may bring one of its own where the stored rule has
        // none, so it is taken over before the comparison. For the other types the built rule has
        // to keep the empty style.
        if (RuleEditorModel::usesStyle(model.type)) stored.style = model.style;
        auto built = model.build();
        // build returns either the rule or a problem. The check has to stop the test here, since
        // std::get would throw on the wrong alternative.
        ASSERT_TRUE(std::holds_alternative<ConditionalFormat>(built)) << kind.caseName();
        EXPECT_EQ(std::get<ConditionalFormat>(built), stored) << kind.caseName();
    }
}

TEST(RuleEditorModel, ReportsTheFirstProblem) {
    // Each case spoils a fresh cell-value rule. Where two fields are bad, the range is reported
    // first: an empty range together with the value "=(" gives invalidRange. A percent rank ends
    // at 100, so 101 fails, and 1e999 is too large for a double.
    struct Case {
        std::function<void(RuleEditorModel&)> change;
        PK problem;
    };
    const Case cases[] = {
        {[](auto& m) { m.rangeText = "A1, nope"; }, PK::invalidRange},
        {[](auto& m) { m.rangeText = ""; m.value1 = "=("; }, PK::invalidRange},
        {[](auto& m) { m.value1 = "  = "; }, PK::missingValue},
        {[](auto& m) { m.value1 = "=1+"; }, PK::invalidFormula},
        {[](auto& m) { m.value1 = "1"; m.op = "between"; }, PK::missingSecondValue},
        {[](auto& m) { m.type = Type::topBottom; m.rank = 0; }, PK::invalidRank},
        {[](auto& m) { m.type = Type::topBottom; m.rank = 101; m.rankPercent = true; }, PK::invalidRank},
        {[](auto& m) { m.type = Type::containsText; }, PK::missingText},
        {[](auto& m) { m.type = Type::iconSet; m.iconThresholds.pop_back(); }, PK::invalidThreshold},
        {[](auto& m) { m.type = Type::dataBar; m.barMin = ScalePoint("num", "1e999"); }, PK::invalidThreshold},
    };
    for (const auto& c : cases) {
        // A new model for each case keeps one change from hiding behind the problem left by
        // another.
        RuleEditorModel m(Type::cellValue, {R("A1:A3")}, 1);
        c.change(m);
        ASSERT_TRUE(m.problem()) << static_cast<int>(c.problem);
        EXPECT_EQ(m.problem()->kind, c.problem);
    }
    RuleEditorModel m(Type::cellValue, {R("A1:A3")}, 1);
    m.value1 = " =1+ ";
    // The problem carries the formula without outer spaces and equals sign, as it was handed to
    // the parser.
    EXPECT_EQ(m.problem()->formula, "1+");
}

TEST(RuleEditorModel, NormalisesPointsAndKeepsTypedFieldsAcrossTypes) {
    RuleEditorModel m(Type::dataBar, {R("A1:A3")}, 2);
    // A typed number may have outer spaces and a decimal comma. It is stored in plain form, so "
    // 1,50 " becomes "1.5".
    m.barMin = ScalePoint("num", " 1,50 ");
    m.barMax = ScalePoint("formula", "=MAX(A:A)");
    const auto bar = std::get<ConditionalFormat>(m.build());
    const auto* d = bar.kind.get<K::DataBar>();
    EXPECT_EQ(d->min.value, "1.5");
    EXPECT_EQ(d->max.value, "MAX(A:A)");
    // A data bar paints the cell itself, so the built rule carries no style.
    EXPECT_TRUE(bar.style.isEmpty());

    m.setIconSet("3Arrows");
    m.iconThresholds[0].value = "10";
    // Both sets have three icons and so two thresholds, which lets the typed 10 stay.
    m.setIconSet("3Flags");
    EXPECT_EQ(m.iconThresholds[0].value, "10");
    // Four icons need three thresholds, so the old ones no longer fit and even steps replace them:
    // 100 / 4 puts the first at 25.
    m.setIconSet("4Rating");
    ASSERT_EQ(m.iconThresholds.size(), 3u);
    EXPECT_EQ(m.iconThresholds[0].value, "25");
    // Five icons give steps of 20, so the thresholds are 20, 40, 60 and 80, and index 3 is the
    // last.
    EXPECT_EQ(RuleEditorModel::defaultThresholds("5Quarters")[3].value, "80");
}

TEST(RuleActions, PresetsAddRenumberMoveAndUndoInOneStepEach) {
    DiduzEngine::bootstrap();
    DiduzUITest::SessionFixture f;
    auto& s = *f.session;
    for (int r = 1; r <= 4; ++r) f.put("B" + std::to_string(r), std::to_string(r * 10));
    // Only one cell is selected. The preset widens it to the filled block around it, which is
    // B1:B4.
    s.select(R("B2"));
    RuleActions::applyPreset(RulePresets::Preset::duplicates, s);
    EXPECT_EQ(s.statusMessage.get(), "Highlight Duplicates applied to B1:B4");
    s.select(R("B1:Z1000"));
    RuleActions::applyPreset(RulePresets::Preset::colorScale, s);

    auto list = RuleActions::rules(s);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].ranges, std::vector{R("B1:B4")});  // clipped to the used extent
    // The newest rule ranks first: the colour scale takes priority 1 and pushes the older rule to
    // 2. The list itself keeps the order in which the rules were added.
    EXPECT_EQ(list[1].priority, 1);
    EXPECT_EQ(list[0].priority, 2);

    RuleActions::move(0, 1, s);
    list = RuleActions::rules(s);
    // order gives list indexes sorted by priority. It was 1, 0 before the move, and the move
    // changed only the priorities.
    EXPECT_EQ(RuleActions::order(list), (std::vector<std::size_t>{0, 1}));
    // Neither this move nor the next one changes anything, and neither may leave an undo step: the
    // labels below hold a single reorder.
    RuleActions::move(1, 1, s);
    RuleActions::move(0, 5, s);

    RuleActions::remove(0, s);
    // An index past the end is ignored, again without an undo step.
    RuleActions::remove(9, s);
    list = RuleActions::rules(s);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_TRUE(list[0].kind.is<K::ColorScale>());
    // The remaining rule had priority 2 and moves up to 1, so removing a rule leaves no gap.
    EXPECT_EQ(list[0].priority, 1);

    // Undo runs from the newest change back to the first, one step for each of the four that took
    // effect.
    for (const char* label : {"Delete Conditional Format", "Reorder Conditional Formats", "Colour Scale", "Highlight Duplicates"}) {
        const auto undone = s.undo();
        ASSERT_FALSE(undone.empty());
        EXPECT_EQ(undone.front(), label);
    }
    EXPECT_TRUE(RuleActions::rules(s).empty());
}

TEST(RuleActions, ReplaceFindsTheEditedRuleByEqualityOnItsSheet) {
    DiduzEngine::bootstrap();
    DiduzUITest::SessionFixture f({"One", "Two"});
    auto& s = *f.session;
    const auto a = rule(K::top(3, false, false)), b = rule(K::blanks(true));
    RuleActions::add(a, s);
    RuleActions::add(b, s);
    const auto stored = RuleActions::rules(s);
    // The origin holds the sheet's id and a copy of the rule instead of an index, so the rule can
    // be found after a reorder and while another sheet is active. The copy still has the old
    // priority, so the search has to leave priority out of the comparison.
    const RuleActions::RuleOrigin origin{s.sheet().id(), stored[0]};
    // Meanwhile the rules are reordered and another sheet becomes active.
    RuleActions::move(0, 1, s);
    s.activateSheet(1);
    const auto edited = rule(K::top(9, false, false));
    ASSERT_TRUE(RuleActions::replace(origin, edited, s));
    s.activateSheet(0);
    const auto after = RuleActions::rules(s);
    EXPECT_EQ(after[0].kind, edited.kind);
    EXPECT_EQ(after[1].kind, b.kind);
    // With two rules the move swapped their priorities, so 2 became 1 or 1 became 2. The
    // replacement takes the place the rule has now, not the priority in the origin or in the
    // edited rule.
    EXPECT_EQ(after[0].priority, stored[0].priority == 2 ? 1 : 2);
    // The original is gone now: nothing is overwritten.
    EXPECT_FALSE(RuleActions::replace(origin, rule(K::errors(true)), s));
    EXPECT_EQ(RuleActions::rules(s), after);
}

}  // namespace

namespace {

// Two rules made here for the same range differ in priority alone, which is what lets a
// switched-off rule be recognised under another number.
ConditionalFormat blanksRule(const char* a1, std::int64_t priority) {
    DiduzCore::DiffStyle bold;
    bold.bold = true;
    return ConditionalFormat({RangeRef::fromA1(a1).value()}, K::blanks(true), bold, priority);
}

TEST(DisabledRules, CraftedRangesAreNeverOfferedButKeptAndBadTextDoesNotLoseTheStore) {
    DiduzCore::Workbook wb(std::vector<std::string>{"S"});
    // The stored text has two rules for one sheet. The first ends at a row far beyond the grid;
    // the second covers A1:B5.
    const std::string crafted =
        R"({"byDiduz":{"1":[{"kind":{"blanks":{"_0":true}},"priority":2,"ranges":[{"c0":0,"c1":1,"r0":0,"r1":4611686018427387904}],"stopIfTrue":false,"style":{"bold":true}},)"
        R"({"kind":{"blanks":{"_0":true}},"priority":3,"ranges":[{"c0":0,"c1":1,"r0":0,"r1":4}],"stopIfTrue":false,"style":{"bold":true}}]}})";
    const std::string key = std::to_string(wb.sheets[0]->id());
    std::string stored = crafted;
    // Sheets are keyed by their id written as text. The literal uses "1", which appears in quotes
    // only as that key, so replacing it ties the rules to the id this workbook really has.
    stored.replace(stored.find("\"1\""), 3, "\"" + key + "\"");
    wb.attachments[DisabledRules::attachmentKey] = std::vector<std::uint8_t>(stored.begin(), stored.end());
    DisabledRules store = DisabledRules::load(wb);
    ASSERT_EQ(store.bySheet[key].size(), 1u);  // the rule reaching past the grid is not offered
    EXPECT_EQ(store.rules(*wb.sheets[0]).size(), 1u);
    ConditionalFormat text = blanksRule("C1:C3", 1);
    // The byte E9 alone is not valid UTF-8. On saving it turns into the replacement character,
    // bytes EF BF BD, and the rest of the store is still written.
    text.kind = K::containsText("caf\xE9");
    const std::int64_t id = wb.sheets[0]->id();
    store.add(text, id);
    store.add(blanksRule("A1:B5", 9), id);  // the same rule as a stored one, priority aside: not added again
    store.save(wb);
    const std::string saved(wb.attachments[DisabledRules::attachmentKey].begin(), wb.attachments[DisabledRules::attachmentKey].end());
    // The rule that was not offered is still written back, so loading and saving does not drop
    // what the store cannot use.
    EXPECT_NE(saved.find("4611686018427387904"), std::string::npos);
    EXPECT_NE(saved.find("caf\xEF\xBF\xBD"), std::string::npos);
    // The two are the A1:B5 rule and the text rule; the one past the grid is again held back.
    EXPECT_EQ(DisabledRules::load(wb).bySheet[key].size(), 2u);
    // Saving a store with nothing in it removes the attachment instead of leaving an empty one
    // behind.
    DisabledRules{}.save(wb);
    EXPECT_FALSE(wb.attachments.contains(DisabledRules::attachmentKey));
}

TEST(RuleActions, DisableEnableAndForget) {
    DiduzEngine::bootstrap();
    DiduzUITest::SessionFixture f;
    auto& s = *f.session;
    RuleActions::add(blanksRule("A1:B5", 1), s);
    RuleActions::add(blanksRule("C1:C5", 1), s);
    RuleActions::disable(0, s);
    ASSERT_EQ(RuleActions::rules(s).size(), 1u);
    ASSERT_EQ(RuleActions::disabled(s).size(), 1u);
    // Switching off takes the rule from the sheet and stores it in a single step, so one undo
    // brings it back.
    EXPECT_EQ(s.undo(), std::vector<std::string>{"Disable Conditional Format"});
    EXPECT_TRUE(RuleActions::disabled(s).empty());  // active again, so not listed
    s.redo();
    const auto off = RuleActions::disabled(s).front();
    EXPECT_TRUE(RuleActions::enable(off, s));
    EXPECT_EQ(RuleActions::rules(s).size(), 2u);
    EXPECT_FALSE(RuleActions::enable(blanksRule("Z1", 1), s));  // never disabled: nothing added
    RuleActions::disable(0, s);
    // Forgetting drops the stored rule for good and does not return it to the sheet.
    RuleActions::forget(RuleActions::disabled(s).front(), s);
    EXPECT_TRUE(RuleActions::disabled(s).empty());
}

// A rule switched on again is the sheet's last: one past the largest priority, the others untouched.
TEST(RuleActions, EnabledRuleComesBackAfterTheLargestPriority) {
    DiduzEngine::bootstrap();
    // Each case pairs the priorities already on the sheet with the one expected for the returning
    // rule. With 7 and 3 it is 8, so the largest counts, not the last one or the number of rules.
    const std::pair<std::vector<std::int64_t>, std::int64_t> cases[] = {
        {{}, 1}, {{1}, 2}, {{1, 2, 5}, 6}, {{7, 3}, 8}};
    for (const auto& [priorities, expected] : cases) {
        DiduzUITest::SessionFixture f;
        auto& s = *f.session;
        // The rule is switched off while the sheet has no others, so the priorities seeded
        // afterwards stay exactly as given.
        RuleActions::add(blanksRule("Z1:Z5", 1), s);
        RuleActions::disable(0, s);
        s.perform("seed", DiduzUI::MutationOrigin::interface, [&](DiduzCore::CalcEngine& engine) {
            // The rules are written straight into the sheet's metadata, because adding them
            // through RuleActions would give them new priorities and lose gaps such as 1, 2, 5.
            engine.editMeta(s.sheetIndex(), [&](DiduzCore::SheetMeta& meta) {
                // Each seeded rule gets a cell of its own, A1, B1 and so on, so none can be
                // mistaken for the one on Z1:Z5.
                int column = 0;
                for (std::int64_t p : priorities)
                    meta.conditionalFormats.push_back(
                        blanksRule(std::string(1, char('A' + column++)).append("1").c_str(), p));
            });
        });
        ASSERT_TRUE(RuleActions::enable(RuleActions::disabled(s).front(), s));
        const auto list = RuleActions::rules(s);
        ASSERT_EQ(list.size(), priorities.size() + 1);
        EXPECT_EQ(list.back().ranges, std::vector{R("Z1:Z5")});
        EXPECT_EQ(list.back().priority, expected);
        for (std::size_t i = 0; i < priorities.size(); ++i) EXPECT_EQ(list[i].priority, priorities[i]);
        EXPECT_EQ(RuleActions::order(list).back(), priorities.size());
    }
}

}  // namespace
