// Pictures of the Data Studio, the Transform Studio and the data panes taken on an X server with the
// pinned fonts and compared with the committed ones (ZELK_UPDATE_GOLDENS=1 writes them anew): the table
// with its column profile, the SQL console with a coloured query and its result, the import options card,
// the Transform Studio with five steps, one of them failing with its badge, with and without its SQL, a
// dataset of ten million rows filtered and sorted, the approval sheet, and the pivot builder. The
// studios are driven through the data automation interface, as a program would drive them. The tests run
// only with ZELK_PICTURE_PLATFORM=xcb (FeatureData.StudioPicturesUnderXvfb sets it).

#include <gtest/gtest.h>

#include <QApplication>
#include <QToolButton>

#include "DiduzCore/Model/Workbook.hpp"
#include "FeatureData/Core/DatasetBrowser.hpp"
#include "FeatureData/Pivot/PivotController.hpp"
#include "FeatureData/Views/DataPanes.hpp"
#include "FeatureData/Views/PivotViews.hpp"

#include "../../tests/DataFixture.hpp"
#include "DiduzUI/Views/EmptyStateText.hpp"
#include "DiduzUI/Views/tests/PictureTestApp.hpp"
#include "FeatureData/DataAutomation.hpp"
#include "FeatureData/Studio/DataStudioModel.hpp"
#include "FeatureData/Transform/TransformStudioModel.hpp"
#include "FeatureData/Views/DataStudioView.hpp"
#include "FeatureData/Views/StudioCards.hpp"
#include "FeatureData/Views/TransformStudioView.hpp"

using namespace FeatureData;
using FeatureDataTest::Awaited;
using FeatureDataTest::DataFixture;
namespace P = DiduzData::Pivot;

namespace {

const char* platform() { return DiduzUITest::picturePlatform(); }

QApplication& app() { return DiduzUITest::pictureApp("zelk-data-studio-pictures"); }

std::optional<std::string> check(QWidget& widget, const std::string& name) {
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    return DiduzUITest::comparePicture(widget, std::filesystem::path(ZELK_TEST_FIXTURES) / (name + ".png"));
}

struct Pictures : DataFixture {
    explicit Pictures(bool withOrders = true) {
        app();
        if (!withOrders) return;
        workspace()->engine()->execute(
            "CREATE TABLE orders AS SELECT range AS order_id, ['North','South','East','West'][1 + range % 4] AS region, "
            "['Tea','Coffee','Cocoa'][1 + range % 3] AS product, (range * 7919) % 1000 / 4.0 AS amount, "
            "DATE '2024-01-01' + CAST(range % 366 AS INTEGER) AS day FROM range(5000)");
        workspace()->refreshDatasets();
        until([&] { return workspace()->info("orders") != nullptr; });
    }
    // Runs Qt and the main queue until the data work has settled, as the window's loop would.
    bool settle() {
        return until([&] {
            QApplication::processEvents();
            return DataAutomation::isSettled(*session);
        });
    }
};

TEST(StudioPictures, DataStudioTableProfileConsoleAndImportCard) {
    if (!platform()) GTEST_SKIP() << "pictures are taken under Xvfb (ZELK_PICTURE_PLATFORM=xcb)";
    Pictures f;
    DataStudioView view(*f.session);
    view.resize(1200, 720);
    view.show();
    DataAutomation::showDataset("orders", *f.session, {{"amount", false, std::nullopt}}, {}, true);
    ASSERT_TRUE(f.settle());
    EXPECT_EQ(check(view, "studio-table-profile"), std::nullopt);

    DataAutomation::openSQL("SELECT region,\n       count(*) AS orders,\n       round(sum(amount), 2) AS total -- per region\n"
                            "  FROM orders\n WHERE day >= DATE '2024-03-01'\n GROUP BY region\n ORDER BY total DESC",
                            *f.session, true);
    ASSERT_TRUE(f.settle());
    // The run's duration varies: show a fixed summary line.
    DataStudioModel::of(*f.session)->sqlSummary = "4 rows \u00D7 3 columns in 12 ms";
    DataStudioModel::of(*f.session)->notify();
    EXPECT_EQ(check(view, "studio-sql-console"), std::nullopt);

    const std::filesystem::path folder = "/tmp/zelk-data-pictures";
    std::filesystem::create_directories(folder);
    TestSupport::writeText(folder / "shipments.csv", "id;city;weight\n1;Lyon;12.5\n2;Graz;7\n3;Porto;3.25\n");
    DataAutomation::prepareImport(folder / "shipments.csv", *f.session);
    ASSERT_TRUE(f.settle());
    ASSERT_TRUE(DataStudioModel::of(*f.session)->importDraft);
    EXPECT_EQ(check(view, "studio-import-card"), std::nullopt);
    // In a narrow pane the card takes the pane's width: captions go above the controls they do not fit
    // beside.
    {
        QWidget pane;
        pane.resize(340, 640);
        pane.show();
        ImportOptionsCard card(DataStudioModel::of(*f.session), &pane);
        ASSERT_TRUE(f.settle());
        EXPECT_EQ(check(pane, "studio-import-card-narrow"), std::nullopt);
    }
    std::filesystem::remove_all(folder);
}

TEST(StudioPictures, TransformStudioWithAFailingStepAndItsSQL) {
    if (!platform()) GTEST_SKIP() << "pictures are taken under Xvfb (ZELK_PICTURE_PLATFORM=xcb)";
    Pictures f;
    TransformStudioView view(*f.session);
    view.resize(1300, 780);
    view.show();
    namespace T = DiduzData::Transform;
    T::TransformPipeline pipeline;
    pipeline.id = Platform::Uuid::random();
    pipeline.name = "Large orders by region";
    pipeline.source = T::DatasetSource{"orders"};
    T::Steps::Filter filter;
    filter.group.conditions.push_back({"amount", DiduzData::CompareOp::greaterOrEqual, {DiduzData::DataValue::real(100)}, false});
    pipeline.steps.push_back(filter);
    pipeline.steps.push_back(T::Steps::CalculatedColumn{"doubled", "amount * 2"});
    T::Aggregation total;
    total.function = T::AggregateFunction::sum;
    total.column = "doubled";
    total.name = "total";
    pipeline.steps.push_back(T::Steps::GroupBy{{"region"}, {total}});
    // The sort names a column the grouping removed: its step fails with a badge, the next one waits.
    pipeline.steps.push_back(T::Steps::Sort{{{"amount", false, std::nullopt}}});
    pipeline.steps.push_back(T::Steps::Limit{3});
    DataAutomation::showPipeline(pipeline, *f.session, 3, false);
    ASSERT_TRUE(f.settle());
    EXPECT_EQ(check(view, "transform-five-steps"), std::nullopt);
    // The calculated column's step: its rows keep the order of the table (a grouping's would not).
    DataAutomation::showPipeline(pipeline, *f.session, 1, true);
    ASSERT_TRUE(f.settle());
    EXPECT_EQ(check(view, "transform-sql-open"), std::nullopt);
}

// Before anything is open, each studio explains itself; its texts are as tall as their lines at a
// narrow and at a wide window, never cut to the height Qt guessed.
TEST(StudioPictures, EmptyStatesAtTwoWindowWidths) {
    if (!platform()) GTEST_SKIP() << "pictures are taken under Xvfb (ZELK_PICTURE_PLATFORM=xcb)";
    Pictures f(false);
    for (const int width : {1400, 2200}) {
        DataStudioView data(*f.session);
        TransformStudioView transform(*f.session);
        const std::pair<QWidget*, std::string> views[] = {{&data, "studio-empty-"}, {&transform, "transform-empty-"}};
        for (const auto& [view, name] : views) {
            view->resize(width, 720);
            view->show();
            ASSERT_TRUE(f.settle());
            auto texts = view->findChildren<DiduzUI::EmptyStateText*>();
            // The SQL console's introduction is not on show while the studio is empty.
            texts.removeIf([](const DiduzUI::EmptyStateText* t) { return t->objectName().startsWith("sql-hints"); });
            ASSERT_EQ(texts.size(), 2) << name << width;
            for (const auto* text : texts) {
                ASSERT_TRUE(text->isVisible()) << name << width;
                EXPECT_GE(text->height(), text->heightForWidth(text->width())) << name << width << " " << text->text().toStdString();
            }
            EXPECT_EQ(check(*view, name + std::to_string(width)), std::nullopt);
            view->hide();
        }
    }
}

const std::string tenMillionOrders =
    "SELECT range AS order_id, ['North','South','East','West'][1 + range % 4] AS region, "
    "['Tea','Coffee','Cocoa'][1 + range % 3] AS product, (range * 7919) % 1000 / 4.0 AS amount, "
    "DATE '2024-01-01' + CAST(range % 366 AS INTEGER) AS day FROM range(10000000)";

struct PanePictures : Pictures {
    PanePictures() : Pictures(false) {}
    std::shared_ptr<DataWorkspace> ws = workspace();
    void dataset(const std::string& name, const std::string& sql) {
        Awaited<DiduzData::DatasetInfo> a;
        ws->createDataset(name, sql, std::nullopt, a.done());
        ASSERT_TRUE(wait(a));
    }
    void pump(const std::function<bool()>& done) {
        until([&] {
            QApplication::processEvents();
            return done();
        });
    }
};

// The dataset grid pages through ten million rows with two filters and a sort, as a person browsing a
// large table sees it.
TEST(StudioPictures, DatasetGridOfTenMillionRowsWithFilters) {
    if (!platform()) GTEST_SKIP() << "pictures are taken under Xvfb (ZELK_PICTURE_PLATFORM=xcb)";
    PanePictures f;
    f.dataset("orders", tenMillionOrders);
    auto browser = DatasetBrowser::of(*f.session);
    DataPane pane(*f.session);
    pane.resize(1100, 620);
    pane.show();
    browser->select("orders");
    f.pump([&] { return !browser->grid()->isLoading(); });
    browser->grid()->setFilter(ColumnFilter("region", ColumnFilter::Kind::equals, "West"));
    browser->grid()->setFilter(ColumnFilter("amount", ColumnFilter::Kind::range, "100", "200"));
    browser->grid()->setSort({{"amount", false, std::nullopt}});
    f.pump([&] { return !browser->grid()->isLoading() && browser->grid()->cachedPageCount() > 0; });
    EXPECT_EQ(check(pane, "dataset-grid-10m"), std::nullopt);
}

// The approval sheet of a workbook that asks for a file here, a file elsewhere, a query and a name with a
// right-to-left override, two of them chosen.
TEST(StudioPictures, ApprovalSheetWithSeveralRequests) {
    if (!platform()) GTEST_SKIP() << "pictures are taken under Xvfb (ZELK_PICTURE_PLATFORM=xcb)";
    app();
    const std::filesystem::path folder = "/tmp/zelk-data-pictures-approval";
    std::filesystem::create_directories(folder);
    TestSupport::writeText(folder / "sales.csv", "a\n1\n");
    auto wb = std::make_shared<DiduzCore::Workbook>(std::vector<std::string>{"Sheet1"});
    DatasetCatalog c;
    c.datasets.push_back(DatasetDescriptor::file("sales", folder / "sales.csv", DiduzData::DataFileFormat::csv, {}, true));
    c.datasets.push_back(DatasetDescriptor::file("customers", "/media/shared/crm/customers.parquet",
                                                 DiduzData::DataFileFormat::parquet, {}, false));
    DatasetDescriptor q;
    q.name = "top_regions";
    q.origin = DatasetDescriptor::Query{"SELECT region, sum(amount) AS total\n  FROM sales\n GROUP BY region\n ORDER BY total DESC\n LIMIT 10"};
    c.datasets.push_back(q);
    DatasetDescriptor tricky;
    tricky.name = "notes\xE2\x80\xAE" "txt.sql";
    tricky.origin = DatasetDescriptor::Query{"SELECT * FROM read_csv('/etc/passwd') -- \xE2\x80\xAE harmless"};
    c.datasets.push_back(tricky);
    c.save(*wb);
    DataFixture f(wb);
    ApprovalSheet sheet(f.workspace());
    sheet.show();
    const auto lines = sheet.findChildren<QToolButton*>("approval-request");
    ASSERT_EQ(lines.size(), 4);
    lines[2]->setChecked(true);
    lines[3]->setChecked(true);
    EXPECT_EQ(check(sheet, "approval-sheet"), std::nullopt);
    std::filesystem::remove_all(folder);
}

// The pivot builder with a field in every zone, beside the pivot it made in its sheet.
TEST(StudioPictures, PivotBuilderWithEveryZone) {
    if (!platform()) GTEST_SKIP() << "pictures are taken under Xvfb (ZELK_PICTURE_PLATFORM=xcb)";
    PanePictures f;
    f.dataset("orders", "SELECT * FROM (" + tenMillionOrders + ") WHERE order_id < 2000");
    auto controller = PivotController::of(*f.session);
    P::PivotSpec spec;
    spec.id = Platform::Uuid::random();
    spec.name = "Sales by region";
    spec.source = P::DatasetSource{"orders"};
    spec.layout = P::PivotLayout::tabular;
    PivotEdit::add(spec, "region", DiduzData::DataType::string, PivotZone::rows);
    PivotEdit::add(spec, "product", DiduzData::DataType::string, PivotZone::columns);
    PivotEdit::add(spec, "amount", DiduzData::DataType::double_, PivotZone::values);
    PivotEdit::add(spec, "day", DiduzData::DataType::date, PivotZone::filters);
    Awaited<DiduzCore::SheetObject> made;
    controller->create(spec.source, PivotDestination::at({1, 1}), spec, made.done());
    ASSERT_TRUE(f.wait(made));
    PivotInspector inspector(*f.session);
    inspector.resize(320, 720);
    inspector.show();
    f.pump([&] { return controller->isIdle() && f.ws->activities.empty(); });
    EXPECT_EQ(check(inspector, "pivot-builder"), std::nullopt);
}

}  // namespace
