// Pictures of the data panes for a person to look at: written only when ZELK_DATA_SHOTS names a folder
// (run under Xvfb with QT_QPA_PLATFORM=xcb for the real fonts and style); skipped otherwise.

#include <gtest/gtest.h>

#include <QApplication>
#include <QPixmap>
#include <QPushButton>
#include <QToolButton>

#include "../../tests/DataFixture.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzIO/Native/NativeFormat.hpp"
#include "FeatureData/Core/DatasetBrowser.hpp"
#include "FeatureData/Pivot/PivotController.hpp"
#include "FeatureData/Views/DataPanes.hpp"
#include "FeatureData/Views/PivotViews.hpp"

using namespace FeatureData;
using FeatureDataTest::Awaited;
using FeatureDataTest::DataFixture;
namespace P = DiduzData::Pivot;

namespace {

std::optional<std::filesystem::path> folder() {
    const char* dir = std::getenv("ZELK_DATA_SHOTS");
    if (!dir || !*dir) return std::nullopt;
    return std::filesystem::path(dir);
}

QApplication& app() {
    static int argc = 1;
    static char name[] = "feature-data-shots";
    static char* argv[] = {name, nullptr};
    static QApplication* instance = [] {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *instance;
}

struct ShotFixture : DataFixture {
    std::shared_ptr<DataWorkspace> ws = workspace();
    void dataset(const std::string& name, const std::string& sql) {
        Awaited<DiduzData::DatasetInfo> a;
        ws->createDataset(name, sql, std::nullopt, a.done());
        if (!wait(a)) throw std::runtime_error("no dataset");
    }
    void pump(const std::function<bool()>& done) {
        until([&] {
            QApplication::processEvents();
            return done();
        });
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
    }
    void save(QWidget& w, const std::string& file) {
        w.grab().save(QString::fromStdString((*folder() / file).string()));
    }
};

const std::string orders =
    "SELECT range AS order_id, ['North','South','East','West'][1 + range % 4] AS region, "
    "['Tea','Coffee','Cocoa'][1 + range % 3] AS product, (range * 7919) % 1000 / 4.0 AS amount, "
    "DATE '2024-01-01' + CAST(range % 366 AS INTEGER) AS day FROM range(10000000)";

TEST(DataShots, DatasetGridOfTenMillionRowsWithFilters) {
    if (!folder()) GTEST_SKIP() << "ZELK_DATA_SHOTS is not set";
    app();
    ShotFixture f;
    f.dataset("orders", orders);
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
    f.save(pane, "dataset-grid-10m.png");
}

TEST(DataShots, ApprovalSheetWithSeveralRequests) {
    if (!folder()) GTEST_SKIP() << "ZELK_DATA_SHOTS is not set";
    app();
    auto wb = std::make_shared<DiduzCore::Workbook>(std::vector<std::string>{"Sheet1"});
    DatasetCatalog c;
    DataFixture probe;
    const auto here = probe.file("sales.csv", "a\n1\n");
    c.datasets.push_back(DatasetDescriptor::file("sales", here, DiduzData::DataFileFormat::csv, {}, true));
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
    lines[2]->setChecked(true);
    lines[3]->setChecked(true);
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    sheet.grab().save(QString::fromStdString((*folder() / "approval-sheet.png").string()));
}

TEST(DataShots, PivotBuilderWithEveryZoneAndThePivotInItsSheet) {
    if (!folder()) GTEST_SKIP() << "ZELK_DATA_SHOTS is not set";
    app();
    ShotFixture f;
    f.dataset("orders", "SELECT * FROM (" + orders + ") WHERE order_id < 2000");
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
    f.save(inspector, "pivot-builder.png");
    DiduzIO::NativeFormat::write(f.session->workbook(), *folder() / "pivot.zelksheet");
}

}  // namespace
