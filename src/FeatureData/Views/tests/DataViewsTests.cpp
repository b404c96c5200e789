#include <gtest/gtest.h>

#include <cstdlib>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "../../tests/DataFixture.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzUI/Design/DrawingAppearance.hpp"
#include "DiduzUI/Views/tests/QtTestApp.hpp"
#include "FeatureData/Core/DatasetBrowser.hpp"
#include "FeatureData/Pivot/PivotBuilderModel.hpp"
#include "FeatureData/Pivot/PivotController.hpp"
#include "FeatureData/Views/DataPanes.hpp"
#include "FeatureData/Views/DatasetRows.hpp"
#include "FeatureData/Views/FilterViews.hpp"
#include "FeatureData/Views/PivotViews.hpp"
#include "FeatureData/Views/StudioWidgets.hpp"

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
    // A pivot of "sales" written at A1 with the fields `build` puts in its zones; its object, or nothing.
    std::optional<DiduzCore::SheetObject> pivot(const std::function<void(P::PivotSpec&)>& build) {
        auto controller = PivotController::of(*session);
        controller->debounce = std::chrono::milliseconds(0);
        P::PivotSpec spec;
        spec.id = Platform::Uuid::random();
        spec.name = "PivotTable1";
        spec.source = P::DatasetSource{"sales"};
        build(spec);
        Awaited<DiduzCore::SheetObject> made;
        controller->create(spec.source, PivotDestination::at({0, 0}), spec, made.done());
        auto object = wait(made);
        if (!object) return std::nullopt;
        return *object;
    }
};

TEST(DatasetTableView, ShowsPagesSortsAndCopiesRows) {
    ViewFixture f;
    auto browser = DatasetBrowser::of(*f.session);
    DatasetGridPanel panel(browser->grid(), "Nothing", "Empty");
    panel.resize(800, 500);
    panel.show();
    browser->select("sales");
    auto& table = panel.table();
    f.settle([&] { return table.model()->rowCount() == 1000 && browser->grid()->cachedPageCount() > 0; });
    EXPECT_EQ(table.model()->columnCount(), 4);  // the row number and three columns
    EXPECT_EQ(table.model()->data(table.model()->index(2, 2)).toString(), "East");
    EXPECT_EQ(panel.filterBar().counts().rowsText(), "1,000");
    EXPECT_EQ(panel.filterBar().counts().columnsText(), "3");
    // Each count is one element for a screen reader: its label as the name, its figure as the value.
    for (auto [name, figure] : {std::pair{"grid-row-count", "1,000"}, std::pair{"grid-column-count", "3"}}) {
        QAccessibleInterface* chip = QAccessible::queryAccessibleInterface(panel.findChild<QWidget*>(name));
        ASSERT_TRUE(chip) << name;
        EXPECT_EQ(chip->role(), QAccessible::StaticText) << name;
        EXPECT_EQ(chip->childCount(), 0) << name;
        EXPECT_EQ(chip->text(QAccessible::Value).toStdString(), figure) << name;
    }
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
    EXPECT_EQ(notice, "2 row(s) copied.");
    EXPECT_EQ(QApplication::clipboard()->text(), "998\tEast\t1497.0\n996\tNorth\t1494.0");
    EXPECT_EQ(table.accessibleName(), "Dataset rows");
    // A filter that no row passes: the host's title over the filters' message.
    ColumnFilter none;
    none.column = "region";
    none.kind = ColumnFilter::Kind::equals;
    none.text = "West";
    browser->grid()->setFilter(none);
    ASSERT_TRUE(f.settle([&] { return !browser->grid()->isLoading() && browser->grid()->totalRows() == 0; }));
    QApplication::processEvents();
    EXPECT_TRUE(panel.overlay().isVisible());
    EXPECT_EQ(panel.overlay().accessibleName(), "Nothing. No row matches the filters.");
    // The tray over the title, drawn where the overlay shows (a picture above the text).
    const QString text = panel.overlay().text();
    const auto symbolEnd = text.indexOf("</div>");
    ASSERT_TRUE(text.startsWith("<div align=\"center\"><img src=\"data:image/png;base64,") && symbolEnd > 0)
        << text.left(120).toStdString();
    const auto inkedRows = [](const QString& html) {
        QLabel label;
        label.setTextFormat(Qt::RichText);
        label.setText(html);
        label.resize(400, 200);
        const QImage shown = label.grab().toImage();
        int rows = 0;
        for (int y = 0; y < shown.height(); ++y) {
            bool ink = false;
            for (int x = 0; x < shown.width() && !ink; ++x) ink = qGray(shown.pixel(x, y)) < 200;
            rows += ink;
        }
        return rows;
    };
    EXPECT_GE(inkedRows(text) - inkedRows(text.mid(symbolEnd + 6)), 20) << "the symbol draws";
}

// A result with columns and no rows says so under the tray, in the host's words; a grid that shows
// nothing yet says nothing, unless its host gives it a hint for that.
TEST(DatasetGridPanel, AnEmptyResultShowsTheTrayAndNoSourceShowsNothing) {
    ViewFixture f;
    Awaited<DiduzData::DatasetInfo> made;
    f.ws->createDataset("nothing", "SELECT 1 AS id, 'a' AS region WHERE false", std::nullopt, made.done());
    ASSERT_TRUE(f.wait(made).has_value());
    auto browser = DatasetBrowser::of(*f.session);
    DatasetGridPanel panel(browser->grid(), "No rows", "This dataset has no rows.");
    panel.resize(800, 500);
    panel.show();
    QApplication::processEvents();
    ASSERT_TRUE(browser->grid()->source().isNone());
    EXPECT_FALSE(panel.overlay().isVisible());
    panel.setIdleText("Choose a dataset");
    EXPECT_TRUE(panel.overlay().isVisible());
    EXPECT_EQ(panel.overlay().accessibleName(), "Choose a dataset");
    EXPECT_FALSE(panel.overlay().text().contains("<img"));
    browser->select("nothing");
    ASSERT_TRUE(f.settle([&] {
        return !browser->grid()->isLoading() && browser->grid()->totalRows() == 0 &&
               !browser->grid()->schema().empty();
    }));
    QApplication::processEvents();
    EXPECT_TRUE(panel.overlay().isVisible());
    EXPECT_EQ(panel.overlay().accessibleName(), "No rows. This dataset has no rows.");
    EXPECT_TRUE(panel.overlay().text().startsWith("<div align=\"center\"><img src=\"data:image/png;base64,"))
        << panel.overlay().text().left(120).toStdString();
}

// A screen reader moving through the table hears a NULL as "empty", and a value as it shows.
TEST(DatasetTableView, ReadsANullAsEmpty) {
    ViewFixture f;
    Awaited<DiduzData::DatasetInfo> made;
    f.ws->createDataset("gaps",
                        "SELECT 'Mar' AS month, CAST(NULL AS INTEGER) AS south UNION ALL SELECT 'Apr', 10 "
                        "ORDER BY month DESC",
                        std::nullopt, made.done());
    ASSERT_TRUE(f.wait(made));
    auto browser = DatasetBrowser::of(*f.session);
    DatasetGridPanel panel(browser->grid(), "Nothing", "Empty");
    panel.resize(800, 500);
    panel.show();
    browser->select("gaps");
    auto& table = panel.table();
    f.settle([&] { return table.model()->rowCount() == 2 && browser->grid()->cachedPageCount() > 0; });
    QAccessibleInterface* grid = QAccessible::queryAccessibleInterface(&table);
    ASSERT_TRUE(grid && grid->tableInterface());
    const auto spoken = [&](int row, int column) {
        return grid->tableInterface()->cellAt(row, column)->text(QAccessible::Name).toStdString();
    };
    EXPECT_EQ(spoken(0, 1), "Mar");
    EXPECT_EQ(spoken(0, 2), "empty");
    EXPECT_EQ(spoken(1, 2), "10");
}

// A right click on a row that is not selected selects it alone and opens the row menu; on a selected row
// the whole selection stays; below the last row the selection stays too, and with nothing selected there
// is no menu.
TEST(DatasetTableView, TheRowMenuOpensForTheSelectedRowsOnly) {
    ViewFixture f;
    Awaited<DiduzData::DatasetInfo> made;
    f.ws->createDataset("three", "SELECT range AS id FROM range(3)", std::nullopt, made.done());
    ASSERT_TRUE(f.wait(made));
    auto browser = DatasetBrowser::of(*f.session);
    DatasetGridPanel panel(browser->grid(), "Nothing", "Empty");
    panel.resize(600, 500);
    panel.show();
    browser->select("three");
    auto& table = panel.table();
    ASSERT_TRUE(
        f.settle([&] { return table.model()->rowCount() == 3 && browser->grid()->cachedPageCount() > 0; }));
    const QPoint belowTheRows(40, table.visualRect(table.model()->index(2, 1)).bottom() + 60);
    ASSERT_LT(belowTheRows.y(), table.viewport()->height());
    const struct Case {
        const char* what;
        std::vector<int> selected;
        QPoint at;
        std::optional<QStringList> menu;
        std::vector<int> after;
    } cases[] = {
        {"an unselected row",
         {0},
         table.visualRect(table.model()->index(2, 1)).center(),
         QStringList{"Copy\tCtrl+C", "Copy with Headers"},
         {2}},
        {"a row of the selection",
         {0, 1},
         table.visualRect(table.model()->index(1, 1)).center(),
         QStringList{"Copy\tCtrl+C", "Copy with Headers"},
         {0, 1}},
        {"below the rows with a selection",
         {1},
         belowTheRows,
         QStringList{"Copy\tCtrl+C", "Copy with Headers"},
         {1}},
        {"below the rows with nothing selected", {}, belowTheRows, std::nullopt, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        table.clearSelection();
        for (int row : c.selected)
            table.selectionModel()->select(table.model()->index(row, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
        std::optional<QStringList> shown;
        // A menu runs until it closes: this reads and closes it while it shows.
        QTimer::singleShot(0, &table, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu) return;
            shown = QStringList();
            for (QAction* a : menu->actions())
                if (!a->isSeparator())
                    shown->push_back(a->text() +
                                     (a->shortcut().isEmpty() ? "" : "\t" + a->shortcut().toString()));
            menu->hide();
        });
        QTest::mouseClick(panel.windowHandle(), Qt::RightButton, {}, table.viewport()->mapTo(&panel, c.at));
        QApplication::processEvents();
        EXPECT_EQ(shown, c.menu);
        std::vector<int> after;
        for (const QModelIndex& r : table.selectionModel()->selectedRows()) after.push_back(r.row());
        std::ranges::sort(after);
        EXPECT_EQ(after, c.after);
    }
}

TEST(FilterEditor, RefusesValuesTheColumnCannotReadAndAppliesOthers) {
    ViewFixture f;
    auto browser = DatasetBrowser::of(*f.session);
    browser->select("sales");
    f.settle([&] { return !browser->grid()->schema().empty(); });
    FilterBar bar(browser->grid());
    FilterEditor editor(browser->grid(), std::nullopt, "amount");
    EXPECT_EQ(editor.kindBox().currentText(), "Range");  // the default kind of a number column
    EXPECT_FALSE(editor.removeButton().isVisibleTo(&editor)) << "a new filter has nothing to remove";
    EXPECT_FALSE(editor.apply());
    EXPECT_EQ(editor.errorLabel().text(), "Enter a value.");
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
    EXPECT_EQ(bar.counts().rowsText(), "33");
    // The filter in force is the one the column's editor opens, with its Remove Filter.
    FilterEditor again(browser->grid(), browser->grid()->query().filters.front(), "amount", true);
    EXPECT_EQ(again.windowTitle(), "Filter \u201Camount\u201D");
    EXPECT_EQ(again.textField().text(), "100");
    ASSERT_TRUE(again.removeButton().isVisibleTo(&again));
    again.removeButton().click();
    EXPECT_TRUE(browser->grid()->query().filters.empty());
}

// Every change of query (a header click, a filter, another source) puts the view back on the first row.
TEST(DatasetTableView, ANewQueryReturnsToTheFirstRow) {
    ViewFixture f;
    auto browser = DatasetBrowser::of(*f.session);
    DatasetGridPanel panel(browser->grid(), "Nothing", "Empty");
    panel.resize(800, 500);
    panel.show();
    browser->select("sales");
    auto& table = panel.table();
    auto* bar = table.verticalScrollBar();
    f.settle([&] { return table.model()->rowCount() == 1000 && !browser->grid()->isLoading(); });
    const auto scrolledDown = [&] {
        table.scrollToBottom();
        QApplication::processEvents();
        return bar->value() > 0;
    };
    ColumnFilter some;
    some.column = "region";
    some.kind = ColumnFilter::Kind::contains;
    some.text = "th";
    const std::function<void()> changes[] = {
        [&] {
            const int x = table.horizontalHeader()->sectionViewportPosition(1) + 10;
            QTest::mouseClick(table.horizontalHeader()->viewport(), Qt::LeftButton, {}, QPoint(x, 10));
        },
        [&] { browser->grid()->setFilter(some); },
        [&] { browser->grid()->setSort({}); },
    };
    for (std::size_t i = 0; i < std::size(changes); ++i) {
        ASSERT_TRUE(scrolledDown()) << i;
        changes[i]();
        f.settle([&] { return !browser->grid()->isLoading() && browser->grid()->totalRows().has_value(); });
        QApplication::processEvents();
        EXPECT_EQ(bar->value(), 0) << i;
    }
    // The count arriving for the same query keeps where the user scrolled to.
    ASSERT_TRUE(scrolledDown());
    const int at = bar->value();
    table.model()->rowCount();
    QApplication::processEvents();
    EXPECT_EQ(bar->value(), at);
}

// A fractional number shows six decimals at most in its cell, while a copy keeps the exact number.
TEST(DatasetTableView, FractionsShowSixDecimalsAndCopyExactly) {
    ViewFixture f;
    Awaited<DiduzData::DatasetInfo> a;
    f.ws->createDataset("fractions", "SELECT 0.1::DOUBLE + 0.2::DOUBLE AS x, 1::DOUBLE / 3 AS third",
                        std::nullopt, a.done());
    f.wait(a);
    auto browser = DatasetBrowser::of(*f.session);
    DatasetGridPanel panel(browser->grid(), "Nothing", "Empty");
    panel.resize(800, 500);
    panel.show();
    browser->select("fractions");
    auto& table = panel.table();
    f.settle([&] { return table.model()->rowCount() == 1 && browser->grid()->cachedPageCount() > 0; });
    EXPECT_EQ(table.model()->data(table.model()->index(0, 1)).toString(), "0.3");
    EXPECT_EQ(table.model()->data(table.model()->index(0, 2)).toString(), "0.333333");
    table.selectRow(0);
    std::string notice;
    table.onNotice = [&](const std::string& t) { notice = t; };
    table.copySelection(false);
    f.settle([&] { return !notice.empty(); });
    EXPECT_EQ(QApplication::clipboard()->text(), "0.30000000000000004\t0.3333333333333333");
}

// A value wider than its column ends in "…" after its last whole character: a number stays at the right
// edge, a text at the left. In the dark appearance the grid draws its own dark ground, header and a
// translucent cyan selection.
TEST(DatasetTableView, LongValuesEndInAnEllipsisAndTheDarkGridHasItsOwnColours) {
    ViewFixture f;
    Awaited<DiduzData::DatasetInfo> a;
    f.ws->createDataset(
        "wide",
        "SELECT 1234567890123456::BIGINT AS n, 'a text far too long for the width of its column' AS t "
        "UNION ALL SELECT 7, 'b'",
        std::nullopt, a.done());
    f.wait(a);
    auto browser = DatasetBrowser::of(*f.session);
    DatasetGridPanel panel(browser->grid(), "Nothing", "Empty");
    panel.resize(800, 500);
    panel.show();
    browser->select("wide");
    auto& table = panel.table();
    ASSERT_TRUE(
        f.settle([&] { return table.model()->rowCount() == 2 && browser->grid()->cachedPageCount() > 0; }));
    const QRect number = table.visualRect(table.model()->index(0, 1)),
                text = table.visualRect(table.model()->index(0, 2));
    ASSERT_EQ(number.width(), 92);
    const struct {
        QRect rect;
        bool numeric;
        std::string value;
    } cases[] = {{number, true, "1234567890123456"},
                 {text, false, "a text far too long for the width of its column"}};
    const QImage light = table.viewport()->grab().toImage();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        GridCellPainter::Cell cell;
        cell.text = c.value;
        cell.rightAligned = c.numeric;
        const std::string shown = table.painter().shownText(cell, c.rect.width());
        ASSERT_TRUE(shown.ends_with("\u2026")) << shown;
        EXPECT_TRUE(c.value.starts_with(shown.substr(0, shown.size() - 3))) << shown;
        EXPECT_GE(shown.size(), 3u + (c.numeric ? 8 : 20)) << shown;
        // Where the ink lies: a number ends at the right padding, a text starts at the left one.
        int first = -1, last = -1;
        const QColor ground = light.pixelColor(c.rect.left() + 2, c.rect.top() + 2);
        for (int x = c.rect.left() + 1; x < c.rect.right() - 1; ++x)
            for (int y = c.rect.top() + 2; y < c.rect.bottom() - 2; ++y)
                if (light.pixelColor(x, y) != ground) {
                    if (first < 0) first = x;
                    last = x;
                    break;
                }
        ASSERT_GE(first, 0);
        if (c.numeric)
            EXPECT_GE(last, c.rect.right() - 9) << first << ".." << last;
        else
            EXPECT_LE(first, c.rect.left() + 8) << first << ".." << last;
        EXPECT_LE(last, c.rect.right() - 4) << "the last character is drawn whole, inside the padding";
    }

    DiduzUI::setDrawingAppearance(DiduzUI::Appearance::darkAqua);
    table.selectRow(1);
    QApplication::processEvents();
    const QImage dark = table.viewport()->grab().toImage();
    const QImage header = table.horizontalHeader()->viewport()->grab().toImage();
    DiduzUI::setDrawingAppearance(DiduzUI::Appearance::aqua);
    const auto near = [](QColor got, QColor want) {
        return std::abs(got.red() - want.red()) + std::abs(got.green() - want.green()) +
                   std::abs(got.blue() - want.blue()) <=
               6;
    };
    // 0x22D3EE at 14 % over 0x10131F.
    const QColor ground(0x10, 0x13, 0x1F), selected(0x12, 0x2E, 0x3C), head(0x17, 0x1B, 0x2B);
    const QRect row0 = table.visualRect(table.model()->index(0, 2)),
                row1 = table.visualRect(table.model()->index(1, 2));
    EXPECT_TRUE(near(dark.pixelColor(row0.right() - 3, row0.top() + 3), ground))
        << dark.pixelColor(row0.right() - 3, row0.top() + 3).name().toStdString();
    EXPECT_TRUE(near(dark.pixelColor(row1.right() - 3, row1.top() + 3), selected))
        << dark.pixelColor(row1.right() - 3, row1.top() + 3).name().toStdString();
    EXPECT_TRUE(near(dark.pixelColor(row1.left() + 3, row1.bottom() + 40), ground)) << "below the rows";
    EXPECT_TRUE(near(header.pixelColor(number.center().x(), 4), head))
        << header.pixelColor(number.center().x(), 4).name().toStdString();
}

// Number columns offer Contains; the editors hang below what opened them (the Filter button, a column's
// header, the chips); a chip has its own remove button after its text, and the bar's button comes first.
TEST(FilterBar, EditorsHangBelowTheirOpenerAndChipsRemoveThemselves) {
    ViewFixture f;
    auto browser = DatasetBrowser::of(*f.session);
    DatasetGridPanel panel(browser->grid(), "Nothing", "Empty");
    panel.resize(760, 460);
    panel.move(10, 10);
    panel.show();
    browser->select("sales");
    f.settle([&] { return !browser->grid()->schema().empty() && !browser->grid()->isLoading(); });
    {
        FilterEditor amount(browser->grid(), std::nullopt, "amount");
        QStringList kinds;
        for (int i = 0; i < amount.kindBox().count(); ++i) kinds << amount.kindBox().itemText(i);
        EXPECT_EQ(kinds, (QStringList{"Range", "Equals", "Contains", "Is empty (NULL)", "Is not empty"}));
        amount.kindBox().setCurrentIndex(2);
        amount.textField().setText("7.5");
        ASSERT_TRUE(amount.apply());
        f.settle([&] { return !browser->grid()->isLoading() && browser->grid()->totalRows().has_value(); });
        EXPECT_GT(*browser->grid()->totalRows(), 0);
        EXPECT_LT(*browser->grid()->totalRows(), 1000);
        browser->grid()->clearFilters();
        f.settle([&] { return !browser->grid()->isLoading(); });
    }
    // Where the editor that opens stands, and then it is closed.
    const auto opened = [&](const std::function<void()>& open) {
        QRect at;
        QTimer::singleShot(0, [&] {
            f.settle([&] { return QApplication::activeModalWidget() != nullptr; });
            if (auto* editor = QApplication::activeModalWidget()) {
                at = editor->frameGeometry();
                editor->close();
            }
        });
        open();
        return at;
    };
    auto* add = panel.findChild<QPushButton*>("grid-add-filter");
    ASSERT_TRUE(add);
    const QRect addAt(add->mapToGlobal(QPoint()), add->size());
    QRect shown = opened([&] { add->click(); });
    EXPECT_GT(shown.top(), addAt.bottom() - 1);
    EXPECT_EQ(shown.left(), addAt.left());
    const QRect header = panel.table().headerRect("region");
    ASSERT_FALSE(header.isNull());
    shown = opened([&] { panel.table().onFilterColumn("region"); });
    EXPECT_GT(shown.top(), header.bottom() - 1);
    EXPECT_EQ(shown.left(), header.left());

    // Chips coming and going leave the bar's height, and so the table's place, as they were.
    const int barHeight = panel.filterBar().height();
    ColumnFilter st;
    st.column = "region";
    st.kind = ColumnFilter::Kind::contains;
    st.text = "st";
    browser->grid()->setFilter(st);
    browser->grid()->setSort({{"amount", false, std::nullopt}});
    // The bar builds its chips again at each change: the ones on show are those of the last.
    const auto shownChip = [&](const char* name) -> Studio::Chip* {
        for (auto* c : panel.findChildren<Studio::Chip*>(name))
            if (c->isVisible()) return c;
        return nullptr;
    };
    f.settle(
        [&] { return !browser->grid()->isLoading() && shownChip("filter-chip") && shownChip("sort-chip"); });
    auto* chip = shownChip("filter-chip");
    auto* sortChip = shownChip("sort-chip");
    ASSERT_TRUE(chip && sortChip);
    QApplication::processEvents();
    EXPECT_EQ(panel.filterBar().height(), barHeight);
    EXPECT_EQ(chip->tapButton().text(), "region contains \u201Cst\u201D");
    EXPECT_FALSE(chip->tapButton().text().contains("\u2715"));
    ASSERT_TRUE(chip->removeButton() && sortChip->removeButton());
    EXPECT_EQ(chip->removeButton()->accessibleName(), "Remove region contains \u201Cst\u201D");
    EXPECT_EQ(sortChip->removeButton()->accessibleName(), "Remove amount");
    EXPECT_LT(add->mapTo(&panel, QPoint()).x(), chip->mapTo(&panel, QPoint()).x());
    EXPECT_LT(chip->tapButton().mapTo(&panel, QPoint()).x(),
              chip->removeButton()->mapTo(&panel, QPoint()).x());
    // On the bus too: the Filter button, the chips (each its text, then its remove button), Clear.
    QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(&panel.filterBar());
    ASSERT_TRUE(bar);
    QStringList parts;
    // The named parts in reading order; an unnamed container is read through.
    const std::function<void(QAccessibleInterface*)> read = [&](QAccessibleInterface* at) {
        for (int i = 0; i < at->childCount(); ++i) {
            QAccessibleInterface* c = at->child(i);
            if (!c || c->state().invisible) continue;
            if (c->text(QAccessible::Name).isEmpty())
                read(c);
            else
                parts << c->text(QAccessible::Name);
        }
    };
    read(bar);
    ASSERT_GE(parts.size(), 4);
    EXPECT_EQ(parts.mid(0, 4), (QStringList{"Filter", "region contains \u201Cst\u201D", "amount", "Clear"}));
    const QRect strip = panel.filterBar().chipStrip();
    shown = opened([&] { chip->tapButton().click(); });
    EXPECT_GT(shown.top(), strip.bottom() - 1);
    // A tap on the sort chip turns it; its remove button drops the key, the filter's the filter.
    sortChip->tapButton().click();
    f.settle([&] { return !browser->grid()->isLoading(); });
    EXPECT_EQ(browser->grid()->query().sort.size(), 0u) << "descending turns to none";
    f.settle([&] { return shownChip("filter-chip") != nullptr; });
    shownChip("filter-chip")->removeButton()->click();
    f.settle([&] { return !browser->grid()->isLoading(); });
    EXPECT_TRUE(browser->grid()->query().filters.empty());
}

TEST(DatasetsSidebar, ListsDatasetsAndAsksForApprovalOfOutsideReads) {
    auto wb = std::make_shared<DiduzCore::Workbook>(std::vector<std::string>{"Sheet1"});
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
    ASSERT_EQ(sidebar.entries().size(), 2u);
    // Waiting for approval: no count yet.
    EXPECT_EQ(sidebar.entries()[0]->name(), "people");
    EXPECT_EQ(sidebar.entries()[0]->countText(), "!");
    // Every entry carries a mark, also where the icon theme has none (waiting for approval, a query).
    const auto drawn = [](const QPixmap& pixmap) {
        const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) > 0) return true;
        return false;
    };
    for (auto* entry : sidebar.entries()) {
        const auto* mark = entry->findChild<QLabel*>();
        ASSERT_TRUE(mark) << entry->name();
        EXPECT_TRUE(drawn(mark->pixmap())) << entry->name();
    }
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

// A field row is named by the field alone, says "in use" while the field stands in a zone, and shows its
// type by its mark.
TEST(PivotBuilderView, FieldRowsAreNamedByTheFieldAndSayWhenInUse) {
    ViewFixture f;
    const auto object = f.pivot([](P::PivotSpec& s) {
        PivotEdit::add(s, "amount", DiduzData::DataType::double_, PivotZone::values);
    });
    ASSERT_TRUE(object);
    PivotInspector inspector(*f.session);
    inspector.resize(320, 700);
    inspector.show();
    ASSERT_NE(inspector.builder(), nullptr);
    auto& builder = *inspector.builder();
    f.settle([&] { return builder.fields().count() == 3; });
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&builder.fields());
    ASSERT_TRUE(list);
    struct Row {
        std::string name, value;
    };
    std::vector<Row> rows;
    for (int i = 0; i < list->childCount(); ++i)
        rows.push_back({list->child(i)->text(QAccessible::Name).toStdString(),
                        list->child(i)->text(QAccessible::Value).toStdString()});
    ASSERT_EQ(rows.size(), 3u);
    for (const Row& r : rows) {
        EXPECT_TRUE(r.name == "id" || r.name == "region" || r.name == "amount") << r.name;
        EXPECT_EQ(r.value, r.name == "amount" ? "in use" : "") << r.name;
    }
    for (int i = 0; i < builder.fields().count(); ++i) {
        EXPECT_FALSE(builder.fields().item(i)->text().contains("\u00B7")) << i;
        EXPECT_FALSE(builder.fields().item(i)->icon().isNull()) << i;
    }
}

// The source line is worked out whenever the builder is drawn: once the source sheet is deleted it reads
// "deleted sheet", without a Refresh, and so does its tooltip.
TEST(PivotBuilderView, TheSourceLineNamesADeletedSheetAsSoonAsItIsGone) {
    ViewFixture f;
    f.session->addSheet();
    ASSERT_TRUE(f.session->renameSheet(1, "Three"));
    f.session->activateSheet(0);
    const auto threeID = f.session->workbook().sheets[1]->id();
    f.put("A1", "region", 1);
    f.put("B1", "amount", 1);
    for (int r = 2; r <= 4; ++r) {
        f.put("A" + std::to_string(r), r % 2 ? "North" : "South", 1);
        f.put("B" + std::to_string(r), std::to_string(r), 1);
    }
    auto controller = PivotController::of(*f.session);
    controller->debounce = std::chrono::milliseconds(0);
    P::PivotSpec spec;
    spec.id = Platform::Uuid::random();
    spec.name = "PivotTable1";
    spec.source = P::RangeSource{threeID, DiduzCore::RangeRef(0, 0, 3, 1), true, {}};
    PivotEdit::add(spec, "region", DiduzData::DataType::string, PivotZone::rows);
    PivotEdit::add(spec, "amount", DiduzData::DataType::double_, PivotZone::values);
    Awaited<DiduzCore::SheetObject> made;
    controller->create(spec.source, PivotDestination::at({0, 3}), spec, made.done());
    ASSERT_TRUE(f.wait(made));
    PivotInspector inspector(*f.session);
    inspector.resize(320, 700);
    inspector.show();
    ASSERT_NE(inspector.builder(), nullptr);
    auto& builder = *inspector.builder();
    ASSERT_TRUE(f.settle([&] { return builder.sourceLineText().startsWith("Three!A1:B4 \u2192 "); }))
        << builder.sourceLineText().toStdString();
    f.session->removeSheet(1);
    QApplication::processEvents();
    EXPECT_TRUE(builder.sourceLineText().startsWith("deleted sheet!A1:B4 \u2192 Sheet1!D1"))
        << builder.sourceLineText().toStdString();
    EXPECT_EQ(builder.sourceLine().toolTip(), builder.sourceLineText());
}

TEST(PivotBuilderView, FieldsDropOnEveryZoneAndTheInspectorFollowsTheSelection) {
    ViewFixture f;
    auto controller = PivotController::of(*f.session);
    const auto object = f.pivot([](P::PivotSpec& s) { PivotEdit::add(s, "amount", DiduzData::DataType::double_, PivotZone::values); });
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
    // Undo and Redo put another definition on the sheet while the builder is shown: it shows that one.
    f.session->undo();
    EXPECT_EQ(builder.zone(PivotZone::rows).count(), 1);
    EXPECT_EQ(builder.zone(PivotZone::columns).count(), 1);
    f.session->redo();
    EXPECT_EQ(builder.zone(PivotZone::rows).count(), 0);
    EXPECT_EQ(builder.zone(PivotZone::columns).count(), 2);
    // The + menus: a field's menu offers every zone, a zone's menu every source field.
    auto* regionAdd = builder.findChild<QToolButton*>("pivot-field-add-region");
    ASSERT_TRUE(regionAdd);
    EXPECT_EQ(regionAdd->accessibleName().toStdString(), "Add region to the pivot table");
    QStringList zoneItems;
    for (auto* a : regionAdd->menu()->actions()) zoneItems << a->text();
    EXPECT_EQ(zoneItems.join("|").toStdString(), "Add to Rows|Add to Columns|Add to Values|Add to Filters");
    // Chosen from the open menu, as a user does: the edit rebuilds the rows, the menu's among them.
    auto* fieldMenu = regionAdd->menu();
    fieldMenu->popup(regionAdd->mapToGlobal(QPoint(0, regionAdd->height())));
    fieldMenu->setActiveAction(fieldMenu->actions()[2]);
    QTest::keyClick(fieldMenu, Qt::Key_Return);
    f.settle([&] { return controller->isIdle() && f.ws->activities.empty(); });
    EXPECT_EQ(builder.zone(PivotZone::values).count(), 3);
    auto* filtersAdd = builder.findChild<QToolButton*>("pivot-zone-add-filters");
    ASSERT_TRUE(filtersAdd);
    EXPECT_EQ(filtersAdd->accessibleName().toStdString(), "Add a field to Filters");
    QStringList fieldItems;
    for (auto* a : filtersAdd->menu()->actions()) fieldItems << a->text();
    EXPECT_EQ(fieldItems.size(), 3) << fieldItems.join("|").toStdString();
    filtersAdd->menu()->actions()[static_cast<int>(fieldItems.indexOf("region"))]->trigger();
    f.settle([&] { return controller->isIdle() && f.ws->activities.empty(); });
    EXPECT_EQ(builder.zone(PivotZone::filters).count(), 2);
    // Without a selected object the pivot whose cells hold the active cell stays in focus; away from its
    // cells the overview lists it.
    f.session->selectCell({1, 1}, false, false);
    f.session->selectedObjectID.set(std::nullopt);
    EXPECT_TRUE(inspector.builder()->isVisible());
    f.session->selectCell({200, 20}, false, false);
    EXPECT_FALSE(inspector.builder()->isVisible());
    auto* entry = inspector.findChild<QToolButton*>("pivot-entry-0");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->accessibleName().toStdString(), object->name);
    EXPECT_TRUE(entry->text().endsWith("!A1"));
    EXPECT_TRUE(inspector.findChild<QPushButton*>("pivot-refresh-all")->isVisibleTo(&inspector));
    // The create form: the range's size, the active cell in the destination, and no Create without datasets.
    inspector.findChild<QPushButton*>("pivot-insert")->click();
    auto& form = *inspector.createForm();
    EXPECT_TRUE(form.isVisible());
    QStringList texts;
    for (auto* label : form.findChildren<QLabel*>()) texts << label->text();
    for (auto* radio : form.findChildren<QRadioButton*>()) texts << radio->text();
    EXPECT_TRUE(texts.contains("At the active cell (U201)")) << texts.join(" | ").toStdString();
    QTest::keyClick(&form, Qt::Key_Escape);
    EXPECT_FALSE(form.isVisible());
}

TEST(NumberField, CommitsValidChangesAndKeepsWhatWasTyped) {
    app();
    std::vector<double> commits;
    NumberField* self = nullptr;
    // Like the builder: each commit comes back as the field's new value.
    NumberField field("Bin size", [&](double x) {
        commits.push_back(x);
        self->setValue(x);
    });
    self = &field;
    field.setValue(2.5);
    EXPECT_EQ(field.edit().text(), "2.5");
    // One edit of the whole text (a paste).
    const auto paste = [&](const QString& text) {
        field.edit().setText(text);
        Q_EMIT field.edit().textEdited(text);
    };
    paste("2.50");  // the same number: nothing, and the text stays as typed
    EXPECT_EQ(field.edit().text(), "2.50");
    paste("1,5");
    paste("1,234.5");  // not a number: stays as typed
    EXPECT_EQ(commits, (std::vector<double>{1.5}));
    EXPECT_EQ(field.edit().text(), "1,234.5");
    paste("");
    field.setValue(1.5);  // the value again from elsewhere replaces the invalid and the empty text
    EXPECT_EQ(field.edit().text(), "1.5");
    // Typing commits at every keystroke that makes a new number.
    field.edit().selectAll();
    QTest::keyClicks(&field.edit(), "12");
    EXPECT_EQ(commits, (std::vector<double>{1.5, 1, 12}));
    EXPECT_EQ(field.edit().text(), "12");
}

// The create form writes the source range as a reference is written: one cell alone, a block by its corners.
TEST(PivotCreateForm, TheSourceRangeIsWrittenAsAReference) {
    ViewFixture f;
    PivotInspector inspector(*f.session);
    inspector.resize(320, 700);
    inspector.show();
    auto builder = PivotBuilderModel::of(*f.session);
    builder->beginCreate();
    // A sheet name that needs quotes is written as a reference would be, so it can be typed back.
    struct Case {
        const char* sheet;
        DiduzCore::RangeRef range;
        const char* shown;
    };
    for (const Case& c : {Case{"Data", {19, 4, 19, 4}, "Data!E20"}, Case{"Data", {0, 0, 9, 2}, "Data!A1:C10"},
                          Case{"my data", {0, 0, 2, 1}, "'my data'!A1:B3"}}) {
        f.session->sheet().name() = c.sheet;
        builder->update([&](PivotBuilderModel& m) {
            m.sourceKind = PivotBuilderModel::SourceKind::range;
            m.range = c.range;
        });
        QApplication::processEvents();
        auto* range = inspector.findChild<QLabel*>("pivot-source-range");
        ASSERT_TRUE(range);
        EXPECT_EQ(range->text().toStdString(), c.shown);
    }
}

TEST(PivotItemCards, EditValuesFiltersNamesAndCalculatedFields) {
    ViewFixture f;
    auto controller = PivotController::of(*f.session);
    const auto object = f.pivot([](P::PivotSpec& s) {
        PivotEdit::add(s, "region", DiduzData::DataType::string, PivotZone::rows);
        PivotEdit::add(s, "amount", DiduzData::DataType::double_, PivotZone::values);
        PivotEdit::add(s, "region", DiduzData::DataType::string, PivotZone::filters);
    });
    ASSERT_TRUE(object);
    PivotInspector inspector(*f.session);
    inspector.resize(340, 900);
    inspector.show();
    ASSERT_NE(inspector.builder(), nullptr);
    auto& builder = *inspector.builder();
    const auto current = [&] { return *controller->spec(controller->locate(object->id)->object); };
    const auto idle = [&] { f.settle([&] { return controller->isIdle() && f.ws->activities.empty(); }); };
    f.settle([&] { return builder.fields().count() == 3; });

    // The value card: aggregation and number format pickers.
    auto* value = builder.zone(PivotZone::values).card(0);
    ASSERT_NE(value, nullptr);
    auto* aggregation = value->findChild<QComboBox*>("pivot-value-aggregation-0");
    ASSERT_NE(aggregation, nullptr);
    EXPECT_EQ(aggregation->itemText(7), "Standard deviation (population)");
    aggregation->activated(aggregation->findText("Average"));
    idle();
    EXPECT_EQ(current().values[0].aggregation, P::PivotAggregation::average);
    auto* format = builder.zone(PivotZone::values).card(0)->findChild<QComboBox*>("pivot-value-format-0");
    format->activated(format->findText("General"));
    idle();
    EXPECT_EQ(current().values[0].numberFormat, std::nullopt);

    // The filter card: typed items are kept while typing; a kind chosen from the menu empties them.
    auto* filter = builder.zone(PivotZone::filters).card(0);
    auto* values = filter->findChild<QLineEdit*>("pivot-filter-values-0");
    ASSERT_NE(values, nullptr);
    values->setFocus();
    QTest::keyClicks(values, "North, East");
    idle();
    EXPECT_EQ(current().filters[0].kind,
              P::PivotFilterKind(P::FilterKinds::Exclude{{DiduzData::DataValue::string("North"), DiduzData::DataValue::string("East")}}));
    EXPECT_EQ(builder.zone(PivotZone::filters).card(0)->findChild<QLineEdit*>("pivot-filter-values-0")->text(), "North, East");
    QMenu menu;
    fillMenu(menu, builder.zone(PivotZone::filters).card(0)->menuEntries(), [&](const PivotItems::Edit& e) { controller->edit(object->id, e); });
    ASSERT_EQ(menu.actions().size(), 5);
    EXPECT_TRUE(menu.actions()[1]->isChecked());  // Exclude
    menu.actions()[0]->trigger();  // Keep only
    idle();
    EXPECT_TRUE(std::holds_alternative<P::FilterKinds::Include>(current().filters[0].kind));

    // The pivot's name, typed in the header.
    builder.nameField().setFocus();
    builder.nameField().selectAll();
    QTest::keyClicks(&builder.nameField(), "Totals");
    idle();
    EXPECT_EQ(current().name, "Totals");

    // A calculated field: added, its formula's problem shown, added to the values.
    builder.calculatedSection().findChild<QPushButton*>("pivot-add-calculated")->click();
    idle();
    ASSERT_EQ(current().calculatedFields.size(), 1u);
    auto* formula = builder.calculatedSection().findChild<QLineEdit*>("pivot-calculated-0");
    ASSERT_NE(formula, nullptr);
    formula->setFocus();
    formula->selectAll();
    QTest::keyClick(formula, Qt::Key_Backspace);
    idle();
    auto* problem = builder.calculatedSection().findChild<QLabel*>("pivot-calculated-problem");
    EXPECT_FALSE(problem->isHidden());
    EXPECT_FALSE(problem->text().isEmpty());
    QTest::keyClicks(formula, "amount / 2");
    idle();
    EXPECT_TRUE(problem->isHidden());
    builder.calculatedSection().findChild<QToolButton*>("pivot-calculated-add")->click();
    idle();
    ASSERT_EQ(current().values.size(), 2u);
    EXPECT_EQ(current().values[1].field, "Field1");
    // The value of a calculated field has no aggregation to choose.
    EXPECT_TRUE(builder.zone(PivotZone::values).card(1)->findChild<QComboBox*>("pivot-value-aggregation-1")->isHidden());

    // Typing the name "amount2" passes through "amount", the source column the first value sums: that name
    // is refused with a message and the column's value keeps summing the column.
    auto* calcName = builder.calculatedSection().findChild<QLineEdit*>("pivot-calculated-name-0");
    ASSERT_NE(calcName, nullptr);
    calcName->setFocus();
    calcName->selectAll();
    QTest::keyClicks(calcName, "amount");
    idle();
    EXPECT_EQ(current().calculatedFields[0].name, "amoun");
    EXPECT_EQ(problem->text(), "A field named \u201Camount\u201D already exists.");
    EXPECT_FALSE(problem->isHidden());
    QTest::keyClicks(calcName, "2");
    idle();
    EXPECT_EQ(current().calculatedFields[0].name, "amount2");
    EXPECT_EQ(current().values[0].field, "amount");
    EXPECT_EQ(current().values[1].field, "amount2");
    EXPECT_TRUE(problem->isHidden());

    // A click on a card makes its item current: Ctrl+Right then moves the row field to the columns, and back.
    auto& rows = builder.zone(PivotZone::rows);
    QTest::mouseClick(rows.card(0)->findChild<QLabel*>("pivot-item-title"), Qt::LeftButton);
    EXPECT_EQ(rows.currentRow(), 0);
    QTest::keyClick(&rows, Qt::Key_Right, Qt::ControlModifier);
    idle();
    ASSERT_EQ(current().columns.size(), 1u);
    auto& columns = builder.zone(PivotZone::columns);
    QTest::mouseClick(columns.card(0)->findChild<QLabel*>("pivot-item-title"), Qt::LeftButton);
    QTest::keyClick(&columns, Qt::Key_Left, Qt::ControlModifier);
    idle();
    ASSERT_EQ(current().rows.size(), 1u);

    // The row card's remove button takes the field off the rows.
    builder.zone(PivotZone::rows).card(0)->removeButton().click();
    idle();
    EXPECT_TRUE(current().rows.empty());
    EXPECT_EQ(builder.zone(PivotZone::rows).count(), 0);
}

}  // namespace

namespace {

// The titles of a menu's actions in order, "-" for a separator.
QStringList menuTitles(const QMenu& menu) {
    QStringList out;
    for (const QAction* a : menu.actions()) out << (a->isSeparator() ? QString("-") : a->text());
    return out;
}

}  // namespace

TEST(PivotBuilderView, ActionsMenuGoesToTheTableAndDeletesWithOrWithoutItsCells) {
    ViewFixture f;
    auto controller = PivotController::of(*f.session);
    const auto build = [](P::PivotSpec& s) {
        PivotEdit::add(s, "region", DiduzData::DataType::string, PivotZone::rows);
        PivotEdit::add(s, "amount", DiduzData::DataType::double_, PivotZone::values);
    };
    const auto object = f.pivot(build);
    ASSERT_TRUE(object);
    const auto extent = controller->locate(object->id)->payload.extent();
    ASSERT_TRUE(extent);
    auto& sheet = *f.session->workbook().sheets[0];
    const auto written = [&] {
        QStringList cells;
        for (std::int64_t r = extent->r0; r <= extent->r1; ++r)
            for (std::int64_t c = extent->c0; c <= extent->c1; ++c) cells << QString::fromStdString(sheet.value(r, c).description());
        return cells;
    };
    const QStringList before = written();
    ASSERT_FALSE(before.join("").isEmpty());

    auto view = std::make_unique<PivotBuilderView>(*f.session, object->id);
    auto* more = view->findChild<QToolButton*>("pivot-more");
    ASSERT_NE(more, nullptr);
    EXPECT_EQ(more->accessibleName(), "More pivot table actions");
    EXPECT_EQ(menuTitles(*more->menu()), (QStringList{"Go to the Pivot Table", "-", "Delete Pivot Table and Its Cells",
                                                      "Delete Pivot Table, Keep the Values"}));

    // From another sheet, Go to the Pivot Table switches back, selects the table and the object.
    f.session->addSheet();
    f.session->activateSheet(1);
    f.session->selectedObjectID.set(std::nullopt);
    view->findChild<QAction*>("pivot-go-to")->trigger();
    EXPECT_EQ(f.session->sheetIndex(), 0);
    EXPECT_EQ(f.session->selection().primary(), *extent);
    EXPECT_EQ(f.session->selection().active, (DiduzCore::CellRef{extent->r0, extent->c0}));
    EXPECT_EQ(f.session->scrollTarget, (DiduzCore::CellRef{0, 0}));
    EXPECT_EQ(f.session->selectedObjectID.get(), object->id);

    // Keep the Values: the pivot goes, its cells stay as plain values.
    view->findChild<QAction*>("pivot-delete-keep")->trigger();
    f.settle([&] { return controller->isIdle(); });
    view.reset();
    EXPECT_FALSE(controller->locate(object->id));
    EXPECT_TRUE(sheet.meta().objects.empty());
    EXPECT_EQ(written(), before);
    for (std::int64_t r = extent->r0; r <= extent->r1; ++r)
        for (std::int64_t c = extent->c0; c <= extent->c1; ++c) EXPECT_FALSE(sheet.cells().find(r, c) && sheet.cells().find(r, c)->formula);

    // And Its Cells: a second pivot, on the other sheet, goes with everything it wrote.
    f.session->activateSheet(1);
    auto& other = *f.session->workbook().sheets[1];
    const auto second = f.pivot(build);
    ASSERT_TRUE(second);
    ASSERT_FALSE(other.value(extent->r0, extent->c0).isBlank());
    view = std::make_unique<PivotBuilderView>(*f.session, second->id);
    view->findChild<QAction*>("pivot-delete")->trigger();
    f.settle([&] { return controller->isIdle(); });
    view.reset();
    EXPECT_FALSE(controller->locate(second->id));
    EXPECT_TRUE(other.meta().objects.empty());
    for (std::int64_t r = extent->r0; r <= extent->r1; ++r)
        for (std::int64_t c = extent->c0; c <= extent->c1; ++c) EXPECT_TRUE(other.value(r, c).isBlank()) << r << "," << c;
    EXPECT_EQ(written(), before);  // the kept values of the first
}

// The builder's header says where the table reads from and is written; the fields section says while
// it reads and when a search matches nothing; an error beside a draft offers to discard the draft; the
// drill-down's notice can be dismissed; the footer says what a refresh does to the cells.
TEST(PivotBuilderView, SourceLineFieldMessagesErrorWithDraftAndNotice) {
    ViewFixture f;
    auto controller = PivotController::of(*f.session);
    auto builder = PivotBuilderModel::of(*f.session);
    const auto object = f.pivot([](P::PivotSpec& s) {
        PivotEdit::add(s, "region", DiduzData::DataType::string, PivotZone::rows);
        PivotEdit::add(s, "amount", DiduzData::DataType::double_, PivotZone::values);
    });
    ASSERT_TRUE(object);
    const auto idle = [&] { f.settle([&] { return controller->isIdle() && f.ws->activities.empty(); }); };
    controller->fields.erase(object->id);  // as before the first load
    PivotBuilderView view(*f.session, object->id);
    view.resize(340, 900);
    view.show();
    // Before the load ends: the spinner row, no list.
    EXPECT_TRUE(view.readingRow().isVisibleTo(&view));
    EXPECT_FALSE(view.noMatchLabel().isVisibleTo(&view));
    f.settle([&] { return view.fields().count() == 3; });
    EXPECT_FALSE(view.readingRow().isVisibleTo(&view));
    EXPECT_EQ(view.sourceLineText().toStdString(), "Dataset sales \u2192 Sheet1!A1:B5");
    EXPECT_EQ(view.sourceLine().toolTip(), view.sourceLineText());
    EXPECT_EQ(view.findChild<QPushButton*>("pivot-refresh")->toolTip(), "Recompute from the source");
    EXPECT_EQ(view.findChild<QPushButton*>("pivot-show-details")->toolTip(), "Insert the records behind the active value cell as a new sheet");
    EXPECT_EQ(view.findChild<QLabel*>("pivot-footer")->text(),
              "The pivot table is written as ordinary cells. Refresh recomputes it from the source; editing its cells by hand is "
              "overwritten by the next refresh.");

    // A search: blanks around it and its case do not matter; nothing matching says so.
    QTest::keyClicks(&view.searchField(), " AMO ");
    ASSERT_EQ(view.fields().count(), 1);
    EXPECT_EQ(view.fields().item(0)->data(Qt::UserRole).toString(), "amount");
    EXPECT_TRUE(view.fields().item(0)->font().bold());  // it feeds a value
    QTest::keyClicks(&view.searchField(), "zz");
    EXPECT_EQ(view.fields().count(), 0);
    EXPECT_TRUE(view.noMatchLabel().isVisibleTo(&view));
    EXPECT_EQ(view.noMatchLabel().text(), "No field matches.");
    view.searchField().clear();
    EXPECT_EQ(view.fields().count(), 3);

    // An edit the source cannot compute: the error, and while its draft waits, the note and Discard Changes.
    EXPECT_FALSE(view.errorBanner().isVisibleTo(&view));
    controller->edit(object->id, [](P::PivotSpec& s) { PivotEdit::add(s, "missing", DiduzData::DataType::string, PivotZone::columns); });
    idle();
    ASSERT_TRUE(controller->errors.contains(object->id));
    EXPECT_TRUE(view.errorBanner().isVisibleTo(&view));
    EXPECT_EQ(view.errorBanner().label().text().toStdString(), controller->errors[object->id]);
    {
        // The banner keeps its frame under its own name: the left edge, halfway down, is the danger tint.
        QWidget& banner = view.errorBanner();
        const QImage shot = banner.grab().toImage();
        const QColor edge = shot.pixelColor(0, shot.height() / 2);
        const QColor danger(Studio::color(DiduzUI::ZELK::Tokens::danger));
        EXPECT_LT(std::abs(edge.red() - danger.red()) + std::abs(edge.green() - danger.green()) + std::abs(edge.blue() - danger.blue()), 60)
            << edge.name().toStdString() << " vs " << danger.name().toStdString();
    }
    EXPECT_TRUE(view.draftRow().isVisibleTo(&view));
    EXPECT_EQ(view.draftRow().findChild<QLabel*>("pivot-draft-note")->text(), "The sheet still shows the previous result.");
    view.findChild<QPushButton*>("pivot-discard")->click();
    EXPECT_FALSE(controller->drafts.contains(object->id));
    EXPECT_FALSE(view.errorBanner().isVisibleTo(&view));
    EXPECT_FALSE(view.draftRow().isVisibleTo(&view));
    EXPECT_EQ(view.zone(PivotZone::columns).count(), 0);  // the saved spec again

    // An error with no draft (a source that cannot be read) shows no Discard Changes; with no fields
    // read, the list says nothing matches rather than that it is still reading.
    controller->fields.erase(object->id);
    controller->errors[object->id] = "The source of this pivot table cannot be read.";
    controller->changed.emit();
    EXPECT_TRUE(view.errorBanner().isVisibleTo(&view));
    EXPECT_FALSE(view.draftRow().isVisibleTo(&view));
    EXPECT_FALSE(view.readingRow().isVisibleTo(&view));
    EXPECT_TRUE(view.noMatchLabel().isVisibleTo(&view));

    // The notice of a drill-down, dismissed with its button.
    builder->update([](PivotBuilderModel& m) { m.notice = "Select a value cell of the pivot table first."; });
    EXPECT_TRUE(view.noticeBanner().isVisibleTo(&view));
    auto* dismiss = view.noticeBanner().findChild<QToolButton*>();
    ASSERT_NE(dismiss, nullptr);
    dismiss->click();
    EXPECT_FALSE(builder->notice);
    EXPECT_FALSE(view.noticeBanner().isVisibleTo(&view));
}

// The row-number column is as wide as its widest number: "9,999,999" of ten million rows reads whole, and a
// small dataset keeps the usual width.
TEST(DatasetTableView, RowNumbersFitTheirWidestNumber) {
    ViewFixture f;
    Awaited<DiduzData::DatasetInfo> made;
    f.ws->createDataset("many", "SELECT range AS id FROM range(10000000)", std::nullopt, made.done());
    ASSERT_TRUE(f.wait(made));
    auto browser = DatasetBrowser::of(*f.session);
    DatasetGridPanel panel(browser->grid(), "Nothing", "Empty");
    panel.resize(800, 500);
    panel.show();
    auto& table = panel.table();
    browser->select("sales");
    ASSERT_TRUE(f.settle([&] { return table.model()->rowCount() == 1000 && table.model()->columnCount() == 4; })) << table.model()->rowCount();
    EXPECT_EQ(table.columnWidth(0), 64);
    browser->select("many");
    ASSERT_TRUE(f.settle([&] { return table.model()->rowCount() == 10000000 && table.model()->columnCount() == 2; })) << table.model()->rowCount();
    const QString last = table.model()->data(table.model()->index(9999998, 0)).toString();
    EXPECT_EQ(last, "9,999,999");
    GridCellPainter painter;
    EXPECT_GE(table.columnWidth(0), static_cast<int>(painter.rowNumberWidth("10,000,000")));
    EXPECT_GT(table.columnWidth(0), 64);
    // Ten million rows selected are not copied: the clipboard keeps what it held.
    QApplication::clipboard()->setText("kept");
    std::string notice;
    table.onNotice = [&](const std::string& t) { notice = t; };
    table.selectAll();
    table.copySelection(false);
    EXPECT_EQ(notice, "Copy is limited to 200,000 rows at a time. Export the data, or insert it into a sheet instead.");
    EXPECT_EQ(QApplication::clipboard()->text(), "kept");
}
