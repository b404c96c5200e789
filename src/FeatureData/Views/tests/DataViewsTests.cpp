#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "DiduzUI/Views/tests/QtTestApp.hpp"
#include "../../tests/DataFixture.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "FeatureData/Core/DatasetBrowser.hpp"
#include "FeatureData/Pivot/PivotController.hpp"
#include "FeatureData/Views/DataPanes.hpp"
#include "FeatureData/Views/PivotViews.hpp"

using namespace FeatureData;
using FeatureDataTest::Awaited;
using FeatureDataTest::DataFixture;
namespace P = DiduzData::Pivot;

namespace {

QApplication& app() { return DiduzUITest::app(); }

struct ViewFixture : DataFixture {
    std::shared_ptr<DataWorkspace> ws = workspace();
    ViewFixture() {
        app();
        Awaited<DiduzData::DatasetInfo> a;
        ws->createDataset("sales",
                          "SELECT range AS id, CASE range % 3 WHEN 0 THEN 'North' WHEN 1 THEN 'South' ELSE 'East' END AS region, "
                          "range * 1.5 AS amount FROM range(1000)",
                          std::nullopt, a.done());
        wait(a);
    }
    // Runs the main queue and Qt's events until `done`.
    bool settle(const std::function<bool()>& done) {
        return until([&] {
            QApplication::processEvents();
            return done();
        });
    }
};

TEST(DatasetTableView, ShowsPagesSortsAndCopiesRows) {
    ViewFixture f;
    auto browser = DatasetBrowser::of(*f.session);
    DatasetGridPanel panel(browser->grid(), "Nothing");
    panel.resize(800, 500);
    panel.show();
    browser->select("sales");
    auto& table = panel.table();
    f.settle([&] { return table.model()->rowCount() == 1000 && browser->grid()->cachedPageCount() > 0; });
    EXPECT_EQ(table.model()->columnCount(), 4);  // the row number and three columns
    EXPECT_EQ(table.model()->data(table.model()->index(2, 2)).toString(), "East");
    EXPECT_EQ(panel.filterBar().countLabel().text(), "1,000 rows");
    // A click on the amount header sorts descending after ascending.
    const int x = table.horizontalHeader()->sectionViewportPosition(3) + 10;
    QTest::mouseClick(table.horizontalHeader()->viewport(), Qt::LeftButton, {}, QPoint(x, 10));
    QTest::mouseClick(table.horizontalHeader()->viewport(), Qt::LeftButton, {}, QPoint(x, 10));
    f.settle([&] { return !browser->grid()->isLoading() && browser->grid()->cachedPageCount() > 0; });
    ASSERT_EQ(browser->grid()->query().sort.size(), 1u);
    EXPECT_FALSE(browser->grid()->query().sort[0].ascending);
    EXPECT_EQ(table.model()->data(table.model()->index(0, 1)).toString(), "999");
    // Rows 1 and 3 selected: their text goes to the clipboard.
    table.selectRow(1);
    table.selectionModel()->select(table.model()->index(3, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    std::string notice;
    table.onNotice = [&](const std::string& t) { notice = t; };
    table.copySelection(false);
    f.settle([&] { return !notice.empty(); });
    EXPECT_EQ(notice, "2 rows copied.");
    EXPECT_EQ(QApplication::clipboard()->text(), "998\tEast\t1497.0\n996\tNorth\t1494.0");
}

TEST(FilterEditor, RefusesValuesTheColumnCannotReadAndAppliesOthers) {
    ViewFixture f;
    auto browser = DatasetBrowser::of(*f.session);
    browser->select("sales");
    f.settle([&] { return !browser->grid()->schema().empty(); });
    FilterBar bar(browser->grid());
    FilterEditor editor(browser->grid(), std::nullopt, "amount");
    EXPECT_EQ(editor.kindBox().currentText(), "Range");  // the default kind of a number column
    editor.textField().setText("lots");
    EXPECT_FALSE(editor.apply());
    EXPECT_EQ(editor.errorLabel().text(), "\u201Clots\u201D is not a number.");
    EXPECT_TRUE(browser->grid()->query().filters.empty());
    editor.textField().setText("100");
    editor.upperField().setText("149,5");
    ASSERT_TRUE(editor.apply());
    f.settle([&] { return !browser->grid()->isLoading(); });
    EXPECT_EQ(browser->grid()->totalRows(), 33);  // amounts 100.5 ... 148.5
    EXPECT_EQ(bar.chipCount(), 1);
    EXPECT_EQ(bar.countLabel().text(), "33 rows");
}

TEST(DatasetsSidebar, ListsDatasetsAndAsksForApprovalOfOutsideReads) {
    auto wb = std::make_shared<DiduzCore::Workbook>(std::vector<std::string>{"Vedur1"});
    DatasetCatalog catalog;
    DatasetDescriptor q;
    q.name = "totals";
    q.origin = DatasetDescriptor::Query{"SELECT 1 AS x\n-- \xE2\x80\xAE hidden"};
    catalog.datasets.push_back(q);
    catalog.datasets.push_back(DatasetDescriptor::file("people", "/nowhere/people.csv", DiduzData::DataFileFormat::csv, {}, false));
    catalog.save(*wb);
    DataFixture f(wb);
    app();
    DatasetsSidebar sidebar(*f.session);
    EXPECT_TRUE(sidebar.reviewButton().isVisibleTo(&sidebar));
    ASSERT_EQ(sidebar.list().count(), 2);
    EXPECT_EQ(sidebar.list().item(0)->text(), "people\nWaiting for approval");
    ApprovalSheet sheet(f.workspace());
    EXPECT_EQ(sheet.requestCount(), 2);
    const auto requests = sheet.findChildren<QWidget*>("approval-request");
    ASSERT_EQ(requests.size(), 2);
    const auto details = sheet.findChildren<QWidget*>("approval-detail");
    EXPECT_NE(static_cast<QPlainTextEdit*>(details[0])->toPlainText().indexOf("\\u{202E}"), -1);
    sheet.findChild<QPushButton*>("approval-approve")->click();
    f.until([&] { return f.workspace()->statuses.at("totals").kind == DatasetStatus::Kind::ready; });
    EXPECT_FALSE(sidebar.reviewButton().isVisibleTo(&sidebar));
}

TEST(PivotBuilderView, FieldsDropOnEveryZoneAndTheInspectorFollowsTheSelection) {
    ViewFixture f;
    auto controller = PivotController::of(*f.session);
    controller->debounce = std::chrono::milliseconds(0);
    P::PivotSpec spec;
    spec.id = Platform::Uuid::random();
    spec.name = "PivotTable1";
    spec.source = P::DatasetSource{"sales"};
    PivotEdit::add(spec, "amount", DiduzData::DataType::double_, PivotZone::values);
    Awaited<DiduzCore::DiduzObject> made;
    controller->create(spec.source, PivotDestination::at({0, 0}), spec, made.done());
    auto object = f.wait(made);
    ASSERT_TRUE(object);
    PivotInspector inspector(*f.session);
    inspector.resize(320, 700);
    inspector.show();
    ASSERT_NE(inspector.builder(), nullptr);  // the new pivot is selected
    auto& builder = *inspector.builder();
    f.settle([&] { return builder.fields().count() == 3; });
    builder.zone(PivotZone::rows).dropText(PivotDrag::field("region"));
    builder.zone(PivotZone::columns).dropText(PivotDrag::field("id"));
    builder.zone(PivotZone::filters).dropText(PivotDrag::field("amount"));
    builder.zone(PivotZone::values).dropText(PivotDrag::field("id"));
    f.settle([&] { return controller->isIdle() && f.ws->activities.empty(); });
    EXPECT_EQ(builder.zone(PivotZone::rows).count(), 1);
    EXPECT_EQ(builder.zone(PivotZone::columns).count(), 1);
    EXPECT_EQ(builder.zone(PivotZone::values).count(), 2);
    EXPECT_EQ(builder.zone(PivotZone::filters).count(), 1);
    // Dragging the row field onto the columns moves it there.
    builder.zone(PivotZone::columns).dropText(PivotDrag::item(PivotZone::rows, 0));
    f.settle([&] { return controller->isIdle() && f.ws->activities.empty(); });
    EXPECT_EQ(builder.zone(PivotZone::rows).count(), 0);
    EXPECT_EQ(builder.zone(PivotZone::columns).count(), 2);
    f.session->selectedObjectID.set(std::nullopt);
    EXPECT_FALSE(inspector.builder()->isVisible());
}

}  // namespace
