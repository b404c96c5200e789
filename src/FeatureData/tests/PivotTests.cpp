#include <gtest/gtest.h>

#include "DataFixture.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "FeatureData/Pivot/PivotAnchors.hpp"
#include "FeatureData/Pivot/PivotBuilderModel.hpp"
#include "FeatureData/Pivot/PivotBuilderText.hpp"
#include "FeatureData/Pivot/PivotController.hpp"
#include "FeatureData/Pivot/PivotZones.hpp"

using namespace FeatureData;
namespace P = DiduzData::Pivot;
using FeatureDataTest::Awaited;
using FeatureDataTest::DataFixture;
using FeatureDataTest::message;

namespace {

P::PivotSpec salesSpec() {
    P::PivotSpec s;
    s.id = Platform::Uuid::random();
    s.name = "PivotTable1";
    s.source = P::DatasetSource{"sales"};
    PivotEdit::add(s, "region", DiduzData::DataType::string, PivotZone::rows);
    PivotEdit::add(s, "amount", DiduzData::DataType::double_, PivotZone::values);
    s.layout = P::PivotLayout::tabular;
    return s;
}

std::vector<std::uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

TEST(PivotPayload, RoundTripsAndTreatsCraftedSizesAsUnwritten) {
    PivotPayload p{salesSpec(), {10, 2}, 3, 4, std::nullopt};
    EXPECT_EQ(PivotPayload::decode(p.encoded()), p);
    EXPECT_EQ(*p.extent(), DiduzCore::RangeRef(10, 2, 12, 5));
    const auto encoded = p.encoded();
    const std::string spec = nlohmann::json::parse(std::string(encoded.begin(), encoded.end()))["spec"].dump();
    struct Case {
        std::string anchor, rows, columns;
        DiduzCore::CellRef expectedAnchor;
    };
    const std::vector<Case> crafted = {
        {R"({"row":0,"col":0})", "1048576", "16384", {0, 0}},  // the whole sheet fits exactly...
        {R"({"row":1,"col":0})", "1048576", "1", {1, 0}},      // ...one row lower it does not
        {R"({"row":5,"col":5})", "9223372036854775807", "9223372036854775807", {5, 5}},
        {R"({"row":-3,"col":0})", "2", "2", {0, 0}},
        {R"({"row":2000000,"col":0})", "1", "1", {0, 0}},
    };
    for (const auto& c : crafted) {
        const auto text = R"({"anchor":)" + c.anchor + R"(,"columns":)" + c.columns + R"(,"rows":)" + c.rows + R"(,"spec":)" + spec + "}";
        const auto q = PivotPayload::decode(bytes(text));
        SCOPED_TRACE(text.substr(0, 80));
        EXPECT_EQ(q.anchor, c.expectedAnchor);
        if (&c == &crafted.front()) {
            EXPECT_EQ(q.rows, 1'048'576);
        } else {
            EXPECT_FALSE(q.extent().has_value());
        }
    }
    // A bare definition reads as never written at A1; another kind is not a pivot.
    DiduzCore::SheetObject o(Platform::Uuid::random(), "pivot", "p", 0, 0, 16, 16, bytes(spec));
    EXPECT_EQ(PivotPayload::of(o)->anchor, (DiduzCore::CellRef{0, 0}));
    o.kind = "Pivot";
    EXPECT_FALSE(PivotPayload::of(o).has_value());
}

TEST(PivotZones, EditsAddMoveAndRepair) {
    P::PivotSpec s = salesSpec();
    PivotEdit::add(s, "region", DiduzData::DataType::string, PivotZone::columns);  // already on rows
    EXPECT_TRUE(s.columns.empty());
    PivotEdit::add(s, "day", DiduzData::DataType::date, PivotZone::rows);
    EXPECT_EQ(std::get<P::DatePart>(*s.rows[1].grouping), P::DatePart::year);
    PivotEdit::add(s, "region", DiduzData::DataType::string, PivotZone::values);
    EXPECT_EQ(s.values[1].aggregation, P::PivotAggregation::count);
    s.rows[0].sort = P::ValueSort{1, false};
    PivotEdit::remove(s, PivotZone::values, 1);
    EXPECT_TRUE(std::holds_alternative<P::LabelSort>(s.rows[0].sort));
    PivotEdit::transfer(s, PivotZone::rows, 0, PivotZone::columns, std::nullopt);
    EXPECT_EQ(s.columns.front().name, "region");
    PivotEdit::transfer(s, PivotZone::columns, 0, PivotZone::filters, DiduzData::DataType::string);
    EXPECT_EQ(s.filters.front().field, "region");
    EXPECT_TRUE(s.columns.empty());
    PivotEdit::addCalculatedField(s);
    PivotEdit::add(s, "Field1", std::nullopt, PivotZone::values);
    PivotEdit::removeCalculatedField(s, 0);
    EXPECT_EQ(s.values.size(), 1u);
}

// A value field of a number column, typed or not, or of a calculated field, is a sum shown with two
// decimals (whole numbers too); any other column is counted in whole numbers.
TEST(PivotZones, AValueFieldsAggregationAndFormatFollowItsColumnsType) {
    using T = DiduzData::DataType;
    const struct {
        std::optional<T> type;
        P::PivotAggregation aggregation;
        const char* format;
    } cases[] = {
        {T::integer, P::PivotAggregation::sum, "#,##0.00"},  {T::double_, P::PivotAggregation::sum, "#,##0.00"},
        {T::decimal, P::PivotAggregation::sum, "#,##0.00"},  {std::nullopt, P::PivotAggregation::sum, "#,##0.00"},
        {T::string, P::PivotAggregation::count, "#,##0"},    {T::date, P::PivotAggregation::count, "#,##0"},
        {T::boolean, P::PivotAggregation::count, "#,##0"},   {T::timestamp, P::PivotAggregation::count, "#,##0"},
    };
    for (const auto& c : cases) {
        P::PivotSpec s;
        PivotEdit::add(s, "units", c.type, PivotZone::values);
        ASSERT_EQ(s.values.size(), 1u);
        EXPECT_EQ(s.values[0].aggregation, c.aggregation) << (c.type ? DiduzData::toString(*c.type) : "no type");
        EXPECT_EQ(s.values[0].numberFormat, std::optional<std::string>(c.format)) << (c.type ? DiduzData::toString(*c.type) : "no type");
    }
    P::PivotSpec s;
    PivotEdit::addCalculatedField(s);
    PivotEdit::add(s, "Field1", T::string, PivotZone::values);  // a calculated field whatever type is given
    ASSERT_EQ(s.values.size(), 1u);
    EXPECT_EQ(s.values[0].aggregation, P::PivotAggregation::sum);
    EXPECT_EQ(s.values[0].numberFormat, std::optional<std::string>("#,##0.00"));
}

TEST(PivotZones, ShowAsAndFilterChoicesRoundTrip) {
    for (auto c : allShowAsChoices) EXPECT_EQ(showAsChoice(showAs(c, "Region")), c) << title(c);
    namespace K = P::FilterKinds;
    const P::PivotFilterKind exclude = K::Exclude{{DiduzData::DataValue::string("a"), DiduzData::DataValue::string("b")}};
    EXPECT_EQ(convert(FilterChoice::include, exclude), P::PivotFilterKind(K::Include{std::get<K::Exclude>(exclude).values}));
    const auto condition = std::get<K::Condition>(convert(FilterChoice::condition, exclude));
    EXPECT_EQ(condition.values, std::vector<DiduzData::DataValue>{DiduzData::DataValue::string("a")});
    const P::PivotFilterKind top = K::Top{5, 1, false};
    EXPECT_EQ(convert(FilterChoice::bottom, top), P::PivotFilterKind(K::Top{5, 1, true}));
    EXPECT_EQ(convert(FilterChoice::top, exclude), P::PivotFilterKind(K::Top{10, 0, false}));
}

struct PivotFixture : DataFixture {
    std::shared_ptr<DataWorkspace> ws = workspace();
    std::shared_ptr<PivotController> controller = PivotController::of(*session);
    PivotFixture() {
        PivotAnchors::install(*session);
        Awaited<DiduzData::DatasetInfo> a;
        ws->createDataset("sales",
                          "SELECT * FROM (VALUES ('North', 10.0), ('South', 20.0), ('North', 5.0)) v(region, amount)",
                          std::nullopt, a.done());
        wait(a);
    }
    DiduzCore::SheetObject create(DiduzCore::CellRef at) {
        Awaited<DiduzCore::SheetObject> made;
        controller->create(P::DatasetSource{"sales"}, PivotDestination::at(at), salesSpec(), made.done());
        auto r = wait(made);
        if (!r) throw std::runtime_error(message(r.error()));
        return *r;
    }
    void settle() {
        until([&] { return controller->isIdle() && ws->activities.empty(); });
    }
};

TEST(PivotController, RefreshAfterRowsInsertedAboveKeepsTheUsersCells) {
    PivotFixture f;
    const auto object = f.create({2, 0});  // A3
    EXPECT_EQ(f.shown("A3"), "region");
    EXPECT_EQ(f.shown("B4"), "15");
    // Two rows inserted above the pivot: its output moves to A5, and the user types into the rows where the
    // output was before.
    f.session->select(DiduzCore::RangeRef(0, 0, 1, 0));
    f.session->insertRows();
    f.put("A3", "mine");
    f.put("B4", "also mine");
    f.controller->refresh(object.id);
    f.settle();
    EXPECT_FALSE(f.controller->errors.contains(object.id)) << f.controller->errors[object.id];
    EXPECT_EQ(f.shown("A3"), "mine");
    EXPECT_EQ(f.shown("B4"), "also mine");
    EXPECT_EQ(f.shown("A5"), "region");
    EXPECT_EQ(f.shown("B6"), "15");
    // A cell of the output the user overwrote blocks the next write instead of being wiped.
    f.put("B7", "typed over");
    f.controller->edit(object.id, [](P::PivotSpec& s) { s.values[0].aggregation = P::PivotAggregation::count; });
    f.settle();
    ASSERT_TRUE(f.controller->errors.contains(object.id));
    EXPECT_NE(f.controller->errors[object.id].find("first: B7"), std::string::npos) << f.controller->errors[object.id];
    EXPECT_EQ(f.shown("B7"), "typed over");
}

TEST(PivotController, AWriteWidensTheColumnsItsValuesNeedInTheSameStep) {
    PivotFixture f;
    Awaited<DiduzData::DatasetInfo> a;
    f.ws->createDataset("large", "SELECT * FROM (VALUES ('North', 123456789012.25), ('South', 2.0)) v(region, amount)",
                        std::nullopt, a.done());
    f.wait(a);
    auto& sheet = *f.session->workbook().sheets[0];
    const double standard = sheet.colWidth(1);
    f.session->setColumnWidth(2, 2, 300);  // the user's wide column stays as wide
    Awaited<DiduzCore::SheetObject> made;
    auto spec = salesSpec();
    spec.source = P::DatasetSource{"large"};
    PivotEdit::add(spec, "amount", DiduzData::DataType::double_, PivotZone::values);  // Sum of amount, twice
    f.controller->create(P::DatasetSource{"large"}, PivotDestination::at({0, 0}), spec, made.done());
    ASSERT_TRUE(f.wait(made));
    EXPECT_GT(sheet.colWidth(1), standard) << "the sum column is widened";
    EXPECT_EQ(sheet.colWidth(2), 300);
    // The widths are part of the pivot's step: one undo takes both back.
    f.session->undo();
    EXPECT_EQ(f.shown("A1"), "");
    EXPECT_EQ(sheet.colWidth(1), standard);
    EXPECT_EQ(sheet.colWidth(2), 300);
}

// Bold marks the headers and totals: the figures of the items stay regular, with or without column fields.
TEST(PivotController, OnlyHeadersAndTotalsAreBold) {
    PivotFixture f;
    f.create({0, 0});
    const auto& wb = f.session->workbook();
    const auto bold = [&](const char* a1) {
        const auto at = DiduzCore::CellRef::fromA1(a1).value();
        const auto c = wb.sheets[0]->cell(at.row, at.col);
        return c && wb.styles[c->style].bold;
    };
    // region | Sum of amount; North 15, South 20; Grand Total 35.
    EXPECT_EQ(f.shown("B3"), "20");
    EXPECT_TRUE(bold("A1") && bold("B1"));
    EXPECT_FALSE(bold("A2") || bold("B2") || bold("B3")) << "item rows of the one value column";
    EXPECT_TRUE(bold("A4") && bold("B4"));
    // With quarters across, the grand-total column stands out beside the quarters' columns.
    Awaited<DiduzData::DatasetInfo> q;
    f.ws->createDataset("quarters", "SELECT * FROM (VALUES ('North', 'Q1', 10.0), ('North', 'Q2', 5.0), ('South', 'Q1', 20.0)) "
                                    "v(region, quarter, amount)",
                        std::nullopt, q.done());
    ASSERT_TRUE(f.wait(q));
    auto spec = salesSpec();
    spec.id = Platform::Uuid::random();
    spec.source = P::DatasetSource{"quarters"};
    PivotEdit::add(spec, "quarter", DiduzData::DataType::string, PivotZone::columns);
    Awaited<DiduzCore::SheetObject> made;
    f.controller->create(P::DatasetSource{"quarters"}, PivotDestination::at({0, 5}), spec, made.done());
    ASSERT_TRUE(f.wait(made));
    // F1 region | Q1 | Q2 | Grand Total; North 10, 5, 15; South 20, –, 20; Grand Total 30, 5, 35.
    EXPECT_EQ(f.shown("I1"), "Grand Total");
    EXPECT_EQ(f.shown("I2"), "15");
    EXPECT_FALSE(bold("G2") || bold("H2") || bold("G3"));
    EXPECT_TRUE(bold("I2") && bold("I3") && bold("G4"));
}

TEST(PivotController, ANewerEditCancelsOnlyItsOwnPivot) {
    PivotFixture f;
    const auto a = f.create({0, 0});
    const auto b = f.create({0, 5});
    f.controller->debounce = std::chrono::milliseconds(0);
    f.controller->edit(b.id, [](P::PivotSpec& s) { s.values[0].aggregation = P::PivotAggregation::max; });
    f.controller->edit(a.id, [](P::PivotSpec& s) { s.values[0].aggregation = P::PivotAggregation::count; });
    f.controller->edit(a.id, [](P::PivotSpec& s) { s.values[0].aggregation = P::PivotAggregation::min; });
    f.settle();
    EXPECT_TRUE(f.controller->errors.empty());
    EXPECT_TRUE(f.controller->drafts.empty());
    EXPECT_EQ(f.shown("B2"), "5");   // min of North (A)
    EXPECT_EQ(f.shown("G2"), "10");  // max of North (B)
}

TEST(PivotController, DetailsRespectTheCellBudgetBeforeFetchingEverything) {
    PivotFixture f;
    Awaited<DiduzData::DatasetInfo> wide;
    // 100 columns × 25,000 rows = 2.5 million cells behind one value cell: refused, nothing inserted.
    std::string cols;
    for (int i = 0; i < 99; ++i) cols += ", range AS c" + std::to_string(i);
    f.ws->createDataset("wide", "SELECT 'all' AS k" + cols + " FROM range(25000)", std::nullopt, wide.done());
    ASSERT_TRUE(f.wait(wide));
    P::PivotSpec s = salesSpec();
    s.source = P::DatasetSource{"wide"};
    s.rows.clear();
    s.values.clear();
    PivotEdit::add(s, "k", DiduzData::DataType::string, PivotZone::rows);
    PivotEdit::add(s, "c0", DiduzData::DataType::integer, PivotZone::values);
    Awaited<DiduzCore::SheetObject> made;
    f.controller->create(P::DatasetSource{"wide"}, PivotDestination::at({0, 0}), s, made.done());
    ASSERT_TRUE(f.wait(made));
    f.session->selectCell({1, 1}, false, false);
    const auto sheets = f.session->workbook().sheets.size();
    Awaited<SheetWriter::Written> details;
    f.controller->showDetails(details.done());
    ASSERT_FALSE(f.wait(details));
    EXPECT_NE(message(details.result->error()).find("100"), std::string::npos) << message(details.result->error());
    EXPECT_EQ(f.session->workbook().sheets.size(), sheets);
    // On the small pivot the rows arrive on a new sheet with their header.
    f.session->activateSheet(0);
    const auto small = f.create({0, 10});
    (void)small;
    f.session->selectCell({1, 11}, false, false);
    Awaited<SheetWriter::Written> ok;
    f.controller->showDetails(ok.done());
    ASSERT_TRUE(f.wait(ok)) << message(ok.result->error());
    EXPECT_EQ((*ok.result)->range.r1, 2);  // header and the two North rows
}

TEST(PivotController, DetailsAfterAnUndoDrillIntoTheFiguresOnTheSheet) {
    PivotFixture f;
    const auto object = f.create({0, 0});
    EXPECT_EQ(f.shown("B2"), "15");  // North: 10 + 5
    // A filter that keeps the same regions gives an output of the same size with other figures...
    f.controller->debounce = std::chrono::milliseconds(0);
    f.controller->edit(object.id, [](P::PivotSpec& s) {
        P::PivotFilter only;
        only.field = "amount";
        only.kind = P::FilterKinds::Exclude{{DiduzData::DataValue::real(5.0)}};
        s.filters.push_back(only);
    });
    f.settle();
    ASSERT_EQ(f.shown("B2"), "10");
    // ...and undoing it puts the earlier definition and figures back on the sheet.
    f.session->undo();
    ASSERT_EQ(f.shown("B2"), "15");
    f.session->selectCell({1, 1}, false, false);
    Awaited<SheetWriter::Written> details;
    f.controller->showDetails(details.done());
    ASSERT_TRUE(f.wait(details)) << message(details.result->error());
    EXPECT_EQ((*details.result)->range.r1, 2);  // the header and both North rows behind 15
}

TEST(PivotController, AfterAnUndoTheOutputOnTheSheetIsStillThePivotsOwn) {
    PivotFixture f;
    const auto object = f.create({0, 0});
    f.controller->debounce = std::chrono::milliseconds(0);
    f.controller->edit(object.id, [](P::PivotSpec& s) { s.values[0].aggregation = P::PivotAggregation::count; });
    f.settle();
    ASSERT_EQ(f.shown("B2"), "2");
    // Undo and redo put back figures of earlier writes: they are the pivot's, not cells in its way.
    f.session->undo();
    ASSERT_EQ(f.shown("B2"), "15");
    f.controller->edit(object.id, [](P::PivotSpec& s) { s.values[0].aggregation = P::PivotAggregation::max; });
    f.settle();
    EXPECT_FALSE(f.controller->errors.contains(object.id)) << f.controller->errors[object.id];
    EXPECT_EQ(f.shown("B2"), "10");
    f.session->undo();
    f.session->redo();
    f.controller->refresh(object.id);
    f.settle();
    EXPECT_FALSE(f.controller->errors.contains(object.id)) << f.controller->errors[object.id];
    // A cell the user typed over after the undo still blocks.
    f.session->undo();
    f.put("B3", "mine");
    f.controller->refresh(object.id);
    f.settle();
    ASSERT_TRUE(f.controller->errors.contains(object.id));
    EXPECT_NE(f.controller->errors[object.id].find("first: B3"), std::string::npos) << f.controller->errors[object.id];
    EXPECT_EQ(f.shown("B3"), "mine");
}

TEST(PivotBuilderModel, CreateFromASelectedRangeOnANewSheet) {
    DataFixture f;
    f.put("A1", "region");
    f.put("B1", "amount");
    f.put("A2", "North");
    f.put("B2", "3");
    f.put("A3", "South");
    f.put("B3", "4");
    f.session->selectCell({0, 0}, false, false);
    auto model = PivotBuilderModel::of(*f.session);
    model->beginCreate();
    EXPECT_EQ(model->sourceKind, PivotBuilderModel::SourceKind::range);
    EXPECT_EQ(model->range, DiduzCore::RangeRef(0, 0, 2, 1));
    bool ended = false;
    model->create([&] { ended = true; });
    model->create();  // pressed twice: one creation
    f.until([&] { return ended; });
    EXPECT_FALSE(model->createError) << *model->createError;
    ASSERT_EQ(f.session->workbook().sheets.size(), 2u);
    EXPECT_EQ(f.session->workbook().sheets[1]->name(), "Pivot");
    EXPECT_EQ(f.shown("B2", 1), "3");
    // With its source sheet deleted, a refresh names the pivot table that lost it and keeps its output.
    auto controller = PivotController::of(*f.session);
    f.session->removeSheet(0);
    controller->refreshAll();
    f.until([&] { return controller->isIdle() && !controller->errors.empty(); });
    ASSERT_EQ(controller->errors.size(), 1u);
    EXPECT_EQ(controller->errors.begin()->second, "The source worksheet of \u201CPivotTable1\u201D no longer exists.");
    EXPECT_EQ(f.shown("B2", 0), "3");
}

// A pivot of a million rows of sheet cells (more cells than a write into a sheet may fill) is read
// through the data engine whole; its sums show with two decimals, and the sheet that holds it
// shows even when it was made from behind a studio.
TEST(PivotBuilderModel, AMillionRowsOfSheetCellsPivotPastTheWriteBudget) {
    DataFixture f;
    constexpr std::int64_t rows = 1'000'000;
    const char* regions[] = {"North", "South", "East", "West"};
    f.session->perform("Fill", DiduzUI::MutationOrigin::interface, [&](DiduzCore::CalcEngine& e) {
        e.set(0, 0, 0, DiduzCore::CellInput::value(DiduzCore::Value::text("region")));
        e.set(0, 0, 1, DiduzCore::CellInput::value(DiduzCore::Value::text("units")));
        for (std::int64_t r = 1; r <= rows; ++r) {
            e.set(0, r, 0, DiduzCore::CellInput::value(DiduzCore::Value::text(regions[r % 4])));
            e.set(0, r, 1, DiduzCore::CellInput::value(DiduzCore::Value::num(double(r % 5 + 1))));
        }
    });
    f.session->selectCell({0, 0}, false, false);
    f.session->studioPane.set(std::string("data"));
    auto model = PivotBuilderModel::of(*f.session);
    model->beginCreate();
    ASSERT_EQ(model->range, DiduzCore::RangeRef(0, 0, rows, 1));
    bool ended = false;
    model->create([&] { ended = true; });
    ASSERT_TRUE(f.until([&] { return ended; }));
    ASSERT_FALSE(model->createError) << *model->createError;
    ASSERT_EQ(f.session->workbook().sheets.size(), 2u);
    EXPECT_EQ(f.session->sheetIndex(), 1);
    EXPECT_EQ(f.session->studioPane.get(), std::nullopt) << "the studio made way for the new sheet";
    // Four regions and the grand total: 200,000 rows of each of 1 … 5 units.
    const auto& pivot = *f.session->workbook().sheets[1];
    const auto total = pivot.cell(5, 1);
    ASSERT_TRUE(total);
    EXPECT_EQ(total->computed(), DiduzCore::Value::num(3'000'000));
    EXPECT_EQ(f.session->workbook().styles[total->style].numberFormat, "#,##0.00");
}

TEST(PivotController, AFieldThatIsGoneIsReportedAndTheOutputStays) {
    PivotFixture f;
    const auto object = f.create({0, 0});
    Awaited<DiduzData::DatasetInfo> again;
    f.ws->createDataset("sales", "SELECT 'North' AS area, 1.0 AS total", std::nullopt, again.done());
    ASSERT_TRUE(f.wait(again));
    f.controller->refresh(object.id);
    f.settle();
    ASSERT_TRUE(f.controller->errors.contains(object.id));
    EXPECT_NE(f.controller->errors[object.id].find("region"), std::string::npos) << f.controller->errors[object.id];
    EXPECT_EQ(f.shown("B2"), "15");  // the last good output is left as it was
}

// Refresh All says it is at work until every pivot has ended, and then what failed, if anything did.
TEST(PivotController, RefreshAllEndsWithWhatFailed) {
    PivotFixture f;
    const std::string meanwhile = "Pivot tables are being refreshed.";
    const auto good = f.create({0, 0});
    refreshAllPivots(*f.session, meanwhile);
    EXPECT_EQ(f.session->statusMessage.get(), meanwhile);
    f.settle();
    EXPECT_EQ(f.session->statusMessage.get(), std::nullopt) << "done: the text is taken away";

    // A second pivot over a dataset that lost its row field fails; the first is refreshed all the same.
    Awaited<DiduzData::DatasetInfo> other;
    f.ws->createDataset("other", "SELECT 'North' AS region, 1.0 AS amount", std::nullopt, other.done());
    ASSERT_TRUE(f.wait(other));
    auto spec = salesSpec();
    spec.id = Platform::Uuid::random();
    spec.name = "PivotTable2";
    spec.source = P::DatasetSource{"other"};
    Awaited<DiduzCore::SheetObject> made;
    f.controller->create(P::DatasetSource{"other"}, PivotDestination::at({0, 5}), spec, made.done());
    const auto bad = f.wait(made);
    ASSERT_TRUE(bad);
    Awaited<DiduzData::DatasetInfo> again;
    f.ws->createDataset("other", "SELECT 'North' AS area, 1.0 AS amount", std::nullopt, again.done());
    ASSERT_TRUE(f.wait(again));
    std::vector<std::vector<std::string>> reports;
    f.controller->refreshAll([&](std::vector<std::string> failures) { reports.push_back(std::move(failures)); });
    refreshAllPivots(*f.session, meanwhile);
    f.settle();
    ASSERT_TRUE(f.controller->errors.contains(bad->id));
    EXPECT_FALSE(f.controller->errors.contains(good.id));
    EXPECT_EQ(reports, (std::vector<std::vector<std::string>>{{f.controller->errors[bad->id]}}))
        << "the first batch ended once, when its pivots were refreshed again by the second";
    EXPECT_EQ(f.session->statusMessage.get(), f.controller->errors[bad->id]);
    EXPECT_NE(f.controller->errors[bad->id].find("region"), std::string::npos) << f.controller->errors[bad->id];

    // A pivot deleted while it waits ends its part of the batch.
    reports.clear();
    f.controller->refreshAll([&](std::vector<std::string> failures) { reports.push_back(std::move(failures)); });
    f.controller->remove(bad->id, true);
    f.settle();
    EXPECT_EQ(reports, (std::vector<std::vector<std::string>>{{}}));
}

// The builder's source line: where the table reads from, an arrow, and where it is written.
TEST(PivotBuilderText, SourceLineNamesTheSourceAndWhereTheTableIsWritten) {
    DiduzCore::Workbook wb;
    const auto sales = wb.addSheet("sales");
    wb.addSheet("Sheet2");
    const auto quarter = wb.addSheet("Q1 sales");
    const auto located = [](std::int64_t rows, std::int64_t columns, std::int64_t sheet = 1) {
        PivotPayload payload;
        payload.anchor = {0, 5};  // F1
        payload.rows = rows, payload.columns = columns;
        return std::optional(PivotController::Located{sheet, DiduzCore::SheetObject{}, payload});
    };
    const P::PivotSource dataset = P::DatasetSource{"sales"};
    const P::PivotSource range = P::RangeSource{sales->id(), DiduzCore::RangeRef(0, 0, 20, 4), true, {}};
    const P::PivotSource gone = P::RangeSource{sales->id() + 99, DiduzCore::RangeRef(0, 0, 19, 3), true, {}};
    struct Case {
        P::PivotSource source;
        std::optional<PivotController::Located> at;
        std::string line;
    };
    const std::vector<Case> cases = {
        {dataset, located(9, 3), "Dataset sales \u2192 Sheet2!F1:H9"},
        {dataset, located(0, 0), "Dataset sales \u2192 Sheet2!F1"},  // nothing written yet: the anchor
        {dataset, std::nullopt, "Dataset sales \u2192 "},            // the pivot cannot be located
        {range, located(8, 2), "sales!A1:E21 \u2192 Sheet2!F1:G8"},
        {gone, located(9, 3), "deleted sheet!A1:D20 \u2192 Sheet2!F1:H9"},
        // A sheet name that a reference quotes is quoted, so the text can be typed back as a reference.
        {P::RangeSource{quarter->id(), DiduzCore::RangeRef(0, 0, 4, 1), true, {}}, located(3, 2, 2),
         "'Q1 sales'!A1:B5 \u2192 'Q1 sales'!F1:G3"},
        {dataset, located(0, 0, 2), "Dataset sales \u2192 'Q1 sales'!F1"},
    };
    for (const auto& c : cases) EXPECT_EQ(PivotBuilderText::sourceLine(wb, c.source, c.at), c.line);
}

// The field list: source fields then calculated ones, under a search trimmed of spaces and tabs and
// matched without regard to case; and the message above the list.
TEST(PivotBuilderText, FieldSearchAndTheMessageAboveTheList) {
    const std::vector<DiduzData::ColumnInfo> source = {{"Region", DiduzData::DataType::string, "VARCHAR", true},
                                                       {"Revenue", DiduzData::DataType::double_, "DOUBLE", true},
                                                       {"NetRevenue", DiduzData::DataType::double_, "DOUBLE", true},
                                                       {"Units", DiduzData::DataType::integer, "BIGINT", true}};
    P::PivotSpec spec;
    spec.calculatedFields.push_back({"Margin", "Revenue / Units"});
    spec.calculatedFields.push_back({"RevPerUnit", "Revenue / Units"});
    const auto names = [&](std::string_view search) {
        std::vector<std::string> out;
        for (const auto& c : PivotBuilderText::listedFields(source, spec, search))
            out.push_back(c.name + (PivotBuilderText::isCalculated(c) ? "*" : ""));
        return out;
    };
    using V = std::vector<std::string>;
    const V every{"Region", "Revenue", "NetRevenue", "Units", "Margin*", "RevPerUnit*"};
    const std::vector<std::pair<std::string, V>> cases = {
        {"", every},
        {" \t ", every},  // blanks only: every field
        {"  rev\t", {"Revenue", "NetRevenue", "RevPerUnit*"}},
        {"REV", {"Revenue", "NetRevenue", "RevPerUnit*"}},
        {"Rev", {"Revenue", "NetRevenue", "RevPerUnit*"}},
        {"marg", {"Margin*"}},
        {"rev\n", {}},  // a line break is not trimmed
        {"profit", {}},
    };
    for (const auto& [search, expected] : cases) EXPECT_EQ(names(search), expected) << "search \"" << search << "\"";
    const auto margin = PivotBuilderText::listedFields(source, spec, "margin").front();
    EXPECT_EQ(margin.type, DiduzData::DataType::double_);
    EXPECT_EQ(margin.declaredType, "\u0192");

    PivotEdit::add(spec, "Revenue", DiduzData::DataType::double_, PivotZone::values);
    EXPECT_TRUE(PivotBuilderText::uses(spec, "Revenue"));  // feeding a value is a use
    EXPECT_FALSE(PivotBuilderText::uses(spec, "Units"));

    using M = PivotBuilderText::FieldsMessage;
    EXPECT_EQ(PivotBuilderText::fieldsMessage(false, false, false), M::reading);  // calculated fields listed, still reading
    EXPECT_EQ(PivotBuilderText::fieldsMessage(false, true, true), M::noMatch);    // a failed load
    EXPECT_EQ(PivotBuilderText::fieldsMessage(true, false, true), M::noMatch);
    EXPECT_EQ(PivotBuilderText::fieldsMessage(true, false, false), M::none);
}

}  // namespace
