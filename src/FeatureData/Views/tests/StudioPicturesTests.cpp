// Pictures of the Data Studio and the Transform Studio taken on an X server with the pinned fonts and
// compared with the committed ones (ZELK_UPDATE_GOLDENS=1 writes them anew): the table with its column
// profile, the SQL console with a coloured query and its result, the import options card, and the
// Transform Studio with five steps, one of them failing with its badge, with and without its SQL. The
// studios are driven through the data automation interface, as a program would drive them. The tests run
// only with ZELK_PICTURE_PLATFORM=xcb (FeatureData.StudioPicturesUnderXvfb sets it).

#include <gtest/gtest.h>

#include <QApplication>
#include <QToolButton>

#include "../../tests/DataFixture.hpp"
#include "DiduzUI/Views/EmptyStateText.hpp"
#include "DiduzUI/Views/tests/PictureTestApp.hpp"
#include "FeatureData/DataAutomation.hpp"
#include "FeatureData/Studio/DataStudioModel.hpp"
#include "FeatureData/Transform/TransformStudioModel.hpp"
#include "FeatureData/Views/DataStudioView.hpp"
#include "FeatureData/Views/TransformStudioView.hpp"

using namespace FeatureData;
using FeatureDataTest::DataFixture;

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
            const auto texts = view->findChildren<DiduzUI::EmptyStateText*>();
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

}  // namespace
