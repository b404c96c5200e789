// The grid's conditional effects: icon sets, the conversion of rule results into paint, and the adapter's
// cache (rows evaluated once, capped requests, the column window), its behaviour inside the read section
// during a background pass, and windows that free their workbook once closed.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzEngine/Bootstrap.hpp"
#include "DiduzUI/Session/tests/SessionTestSupport.hpp"
#include "FeatureAudit/Rules/ConditionalEffectsAdapter.hpp"
#include "FeatureAudit/Rules/IconSets.hpp"
#include "FeatureAudit/Support/SessionRegistry.hpp"
#include "TestSupport/A1.hpp"
#include "TestSupport/Book.hpp"

using namespace FeatureAudit;
using DiduzCore::CellRef;
using DiduzCore::ConditionalFormat;
using DiduzCore::RangeRef;
using DiduzCore::RGBA;
using Kind = DiduzCore::ConditionalRuleKind;
using TestSupport::range;

namespace {

TEST(IconSets, TableGeneratedSetsAndCounts) {
    EXPECT_EQ(IconSets::names().size(), 19u);
    EXPECT_EQ(IconSets::names().front(), "3Arrows");
    EXPECT_EQ(IconSets::names().back(), "5Boxes");
    EXPECT_EQ(IconSets::icon("3Arrows", 7), (IconSets::Icon{"arrow.up", RGBA(0x12925AFFu)}));
    EXPECT_EQ(IconSets::icon("3Arrows", -1), (IconSets::Icon{"arrow.down", RGBA(0xD4313FFFu)}));
    EXPECT_EQ(IconSets::icons("3TrafficLights"), IconSets::icons("3TrafficLights1"));
    struct Case {
        std::string name;
        std::int64_t count;
        std::size_t icons;
    };
    // Only ASCII digits 2-9 count: a CJK numeral or a leading 0 or 1 cannot ask for a huge or empty set.
    const Case cases[] = {{"5Boxes", 5, 5}, {"6Custom", 6, 6}, {"", 3, 3}, {"Flags", 3, 3},
                          {"\xE5\x85\x86Set", 3, 3}, {"0Set", 3, 3}, {"1Set", 3, 3}, {"9Set", 9, 9}};
    for (const auto& c : cases) {
        EXPECT_EQ(IconSets::count(c.name), c.count) << c.name;
        EXPECT_EQ(IconSets::icons(c.name).size(), c.icons) << c.name;
    }
    const auto& six = IconSets::icons("6Custom");
    EXPECT_EQ(six.front().color, RGBA(0xD4313FFFu));
    EXPECT_EQ(six[3].color, RGBA(0xD99A00FFu));
    EXPECT_EQ(six.back().color, RGBA(0x12925AFFu));
    EXPECT_EQ(&IconSets::icons("6Custom"), &six);  // built once per name
}

TEST(ConditionalEffectsAdapter, ConvertsFillsTextBarsAndIcons) {
    using A = ConditionalEffectsAdapter;
    auto style = [](std::optional<RGBA> fill, std::optional<RGBA> text) {
        DiduzCore::DiffStyle s;
        s.fill = fill;
        s.textColor = text;
        return s;
    };
    struct Case {
        const char* what;
        Audit::ConditionalEffect in;
        std::optional<RGBA> fill, text;
    };
    const RGBA blue(0x0000FFFFu), yellow(0xFFFF00FFu);
    const Case cases[] = {
        {"style fill wins", {style(blue, std::nullopt), yellow, {}, {}, {}}, blue, RGBA(0xFFFFFFFFu)},
        {"scale fill", {std::nullopt, yellow, {}, {}, {}}, yellow, RGBA(0x0E1222FFu)},
        {"alpha 160 keeps no text colour", {std::nullopt, RGBA(0x000000A0u), {}, {}, {}}, RGBA(0x000000A0u), std::nullopt},
        {"alpha 161 gets white", {std::nullopt, RGBA(0x000000A1u), {}, {}, {}}, RGBA(0x000000A1u), RGBA(0xFFFFFFFFu)},
        {"style text colour stands", {style(yellow, blue), std::nullopt, {}, {}, {}}, yellow, blue},
    };
    for (const auto& c : cases) {
        const auto out = A::map(c.in);
        EXPECT_EQ(out.fill, c.fill) << c.what;
        EXPECT_EQ(out.textColor, c.text) << c.what;
    }
    Audit::ConditionalEffect bar;
    bar.dataBar = Audit::DataBarEffect{0.2, 0.9, 0, blue, false};
    EXPECT_NEAR(*A::map(bar).dataBarFraction, 0.7, 1e-12);
    bar.dataBar->end = 1.5;
    EXPECT_EQ(*A::map(bar).dataBarFraction, 1.0);
    bar.dataBar->end = 0.1;
    bar.dataBar->isNegative = true;
    EXPECT_EQ(*A::map(bar).dataBarFraction, 0.0);
    // A negative bar over -10 … 10 (the value -5) runs from its value up to the axis, in the negative colour.
    bar.dataBar = Audit::DataBarEffect{0.25, 0.5, 0.5, blue, true};
    const auto negative = A::map(bar);
    EXPECT_EQ(negative.dataBarStart, 0.25);
    EXPECT_EQ(negative.dataBarFraction, 0.25);
    EXPECT_EQ(negative.dataBarAxis, 0.5);
    EXPECT_EQ(negative.dataBarColor, RGBA(0xD4313FFFu));
    Audit::ConditionalEffect icon;
    icon.icon = Audit::IconEffect{"5Quarters", 2, 5};
    EXPECT_EQ(A::map(icon).icon, "circle.lefthalf.filled");
    EXPECT_EQ(A::map(icon).iconColor, RGBA(0x30364AFFu));
}

struct Rules {
    TestSupport::Book book;
    std::shared_ptr<int> owner = std::make_shared<int>(0);
    ConditionalEffectsAdapter adapter{[this](const auto&, const auto&) { return std::weak_ptr<const void>(owner); }};

    Rules() {
        for (int r = 1; r <= 300; ++r) book.number("A" + std::to_string(r), r);
        DiduzCore::DiffStyle s;
        s.bold = true;
        book.wb->sheets[0]->meta().conditionalFormats.push_back(
            ConditionalFormat({range("A1:A300")}, Kind::cellIs("greaterThan", {"5"}), s, 0));
    }
    std::map<CellRef, DiduzUI::CellEffect> ask(const RangeRef& r, std::int64_t revision = 1) {
        return book.engine->read([&] { return adapter.effects(*book.wb, *book.engine, 0, r, revision); });
    }
};

TEST(ConditionalEffectsAdapter, EvaluatesEachRowOnceInItsColumnWindow) {
    Rules f;
    const auto first = f.ask(RangeRef(0, 0, 100, 5));
    EXPECT_EQ(first.size(), 96u);  // values 6…101
    const std::int64_t width = 22;  // columns 0…5 widened to 0…21
    EXPECT_EQ(f.adapter.resolvedCells(), 101 * width);
    f.ask(RangeRef(0, 0, 100, 5));
    EXPECT_EQ(f.adapter.resolvedCells(), 101 * width);  // a repeat evaluates nothing
    f.ask(RangeRef(50, 0, 150, 5));
    EXPECT_EQ(f.adapter.resolvedCells(), 151 * width);  // only rows 101…150
    f.ask(RangeRef(50, 0, 150, 22));                     // one column past the window: rebuilt
    EXPECT_EQ(f.adapter.resolvedCells(), 151 * width + 101 * (22 + 16 + 1));
    f.ask(RangeRef(50, 0, 150, 22), 2);  // a new revision empties the cache
    EXPECT_EQ(f.adapter.resolvedCells(), 151 * width + 2 * 101 * 39);
}

TEST(ConditionalEffectsAdapter, RequestsAreNormalisedAndCapped) {
    Rules f;
    RangeRef swapped;
    swapped.r0 = 1'048'575, swapped.c0 = 16'383, swapped.r1 = 0, swapped.c1 = 0;  // corners swapped, as stored
    const auto out = f.ask(swapped);
    EXPECT_EQ(out.size(), 295u);
    EXPECT_LE(f.adapter.resolvedCells(), 20'001 * (2'001 + 16));
    Rules g;
    g.ask(RangeRef(0, 16'380, 50'000, 16'383));
    EXPECT_EQ(g.adapter.resolvedCells(), 20'001 * 20);  // window 16364…16383, rows 0…20000
    TestSupport::Book plain;
    ConditionalEffectsAdapter adapter;
    EXPECT_TRUE(adapter.effects(*plain.wb, *plain.engine, 0, RangeRef(0, 0, 9, 9), 1).empty());
    EXPECT_TRUE(adapter.effects(*plain.wb, *plain.engine, 4, RangeRef(0, 0, 9, 9), 1).empty());
    EXPECT_EQ(adapter.stateCount(), 0u);
}

// The grid asks inside the read section; a pass then waits for the value lock that section holds. The
// adapter must serve without recalculating, and keep nothing it judged on values still pending.
TEST(ConditionalEffectsAdapter, NeverWaitsForABackgroundPassInsideTheReadSection) {
    Rules f;
    f.book.formula("B1", "A1*10");
    f.book.engine->recalculate();
    f.book.wb->sheets[0]->meta().conditionalFormats.push_back(
        ConditionalFormat({range("B1")}, Kind::cellIs("equal", {"10"}), DiduzCore::DiffStyle(true, {}, {}, {}), 0));
    f.book.number("A1", 2);  // B1 pending: it still shows 10
    DiduzCore::CalcEngine& engine = *f.book.engine;
    const auto revision = engine.changeCount();
    std::thread pass;
    auto served = std::async(std::launch::async, [&] {
        return engine.read([&] {
            pass = std::thread([&] { engine.recalculate(); });
            while (engine.exclusive().tryLock()) {  // until the pass holds the writer lock
                engine.exclusive().unlock();
                std::this_thread::yield();
            }
            return f.adapter.effects(*f.book.wb, engine, 0, RangeRef(0, 0, 9, 1), revision);
        });
    });
    if (served.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << "the adapter waited for the background pass inside the read section";
        std::abort();  // the threads are stuck for good: end the program rather than hang
    }
    const auto during = served.get();
    pass.join();
    EXPECT_TRUE(during.contains(CellRef{0, 1}));  // judged on the value as it stood
    const auto before = f.adapter.resolvedCells();
    const auto after = f.ask(RangeRef(0, 0, 9, 1), revision);
    EXPECT_GT(f.adapter.resolvedCells(), before);  // the unsettled rows were not kept
    EXPECT_FALSE(after.contains(CellRef{0, 1}));
}

TEST(ConditionalEffectsAdapter, AClosedWindowFreesItsWorkbook) {
    DiduzEngine::bootstrap();
    ConditionalEffectsAdapter adapter;
    std::weak_ptr<DiduzCore::Workbook> book;
    {
        DiduzUITest::SessionFixture f;
        SessionRegistry::shared().note(*f.session);
        f.put("A1", "7");
        f.session->perform("Rule", DiduzUI::MutationOrigin::interface, [](DiduzCore::CalcEngine& e) {
            e.editMeta(0, [](DiduzCore::SheetMeta& m) {
                m.conditionalFormats.push_back(ConditionalFormat({range("A1:A9")}, Kind::cellIs("greaterThan", {"5"}),
                                                                 DiduzCore::DiffStyle(true, {}, {}, {}), 0));
            });
        });
        auto& s = *f.session;
        const auto out = s.read([&] { return adapter.effects(s.workbook(), s.engine(), 0, range("A1:C9"), 1); });
        EXPECT_TRUE(out.contains(CellRef{0, 0}));
        EXPECT_EQ(adapter.stateCount(), 1u);
        book = f.session->workbookPtr();
    }
    EXPECT_TRUE(book.expired());  // nothing of the adapter holds the workbook
    Rules other;                  // the next request, from another window, drops the closed window's state
    other.book.engine->read([&] { return adapter.effects(*other.book.wb, *other.book.engine, 0, RangeRef(0, 0, 9, 0), 1); });
    EXPECT_EQ(adapter.stateCount(), 0u);  // and a window unknown to the registry is served uncached
}

}  // namespace
