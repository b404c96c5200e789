// The template chooser under the offscreen platform: the blank card leads every category, the filter
// and the selection are independent, Create, a double click, Return, Open a File and Cancel do what the
// user expects, previews arriving after the chooser is gone touch nothing, and the Research filter looks
// as committed.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <chrono>
#include <thread>

#include <QAccessible>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <cairo.h>

#include "App/TemplateChooser.hpp"
#include "DiduzTemplates/TemplateThumbnail.hpp"
#include "DiduzUI/Grid/GoldenImage.hpp"
#include "DiduzUI/Views/tests/QtTestApp.hpp"

using namespace ZelkVedur;
using DiduzTemplates::TemplateCategory;
using DiduzTemplates::TemplateLibrary::all;

namespace {

struct Chosen {
    int calls = 0;
    DiduzCore::WorkbookPtr workbook;
    std::optional<std::string> title;
};

struct ChooserFixture : ::testing::Test {
    ChooserFixture() { DiduzUITest::app(); }
    Chosen chosen;
    int opened = 0;
    std::unique_ptr<TemplateChooser> make(icu::Locale locale = icu::Locale("en", "US"), TemplateChooser::Thumbnailer t = {}) {
        return std::make_unique<TemplateChooser>(
            [this](DiduzCore::WorkbookPtr w, std::optional<std::string> title) {
                ++chosen.calls;
                chosen.workbook = std::move(w);
                chosen.title = std::move(title);
            },
            [this] { ++opened; }, locale, std::move(t));
    }
};

}  // namespace

TEST_F(ChooserFixture, BlankCardLeadsEveryCategory) {
    auto chooser = make();
    auto ids = chooser->cardIDs();
    ASSERT_EQ(ids.size(), all().size() + 1);
    EXPECT_EQ(ids.front(), "blank");
    for (auto c : DiduzTemplates::Category::allCases()) {
        chooser->setCategory(c);
        ids = chooser->cardIDs();
        ASSERT_FALSE(ids.empty());
        EXPECT_EQ(ids.front(), "blank");
        EXPECT_EQ(ids.size(), DiduzTemplates::TemplateLibrary::templates(c).size() + 1);
    }
    // The category buttons filter too.
    chooser->findChild<QPushButton*>("category-finance")->click();
    EXPECT_EQ(chooser->category(), TemplateCategory::finance);
    chooser->findChild<QPushButton*>("category-all")->click();
    EXPECT_EQ(chooser->category(), std::nullopt);
}

// A screen reader's user chooses a category with the row's own Toggle action, which checks the row without
// clicking it: the row becomes the only current one and the cards follow, as for a click.
TEST_F(ChooserFixture, TheRowsActionsChooseTheCategoryAsAClickDoes) {
    auto chooser = make();
    chooser->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(chooser.get()));
    const auto checkedRows = [&] {
        std::vector<std::string> rows;
        for (auto* b : chooser->findChildren<QPushButton*>())
            if (b->objectName().startsWith("category-") && b->isChecked()) rows.push_back(b->objectName().toStdString());
        return rows;
    };
    struct Case {
        const char* row;
        QString action;
        std::optional<TemplateCategory> category;
    };
    for (const Case& c :
         {Case{"category-finance", QAccessibleActionInterface::toggleAction(), TemplateCategory::finance},
          Case{"category-research", QAccessibleActionInterface::toggleAction(), TemplateCategory::research},
          Case{"category-all", QAccessibleActionInterface::toggleAction(), std::nullopt}}) {
        auto* row = chooser->findChild<QPushButton*>(c.row);
        ASSERT_TRUE(row) << c.row;
        QAccessibleInterface* element = QAccessible::queryAccessibleInterface(row);
        ASSERT_TRUE(element && element->actionInterface()) << c.row;
        ASSERT_TRUE(element->actionInterface()->actionNames().contains(c.action)) << c.row;
        element->actionInterface()->doAction(c.action);
        // Waited for as the state it brings, with a bound that only guards against a hang.
        ASSERT_TRUE(QTest::qWaitFor([&] { return chooser->category() == c.category; }, 10000)) << c.row;
        EXPECT_EQ(checkedRows(), std::vector<std::string>{c.row}) << c.row;
        const auto shown =
            c.category ? DiduzTemplates::TemplateLibrary::templates(*c.category).size() : all().size();
        EXPECT_EQ(chooser->cardIDs().size(), shown + 1) << c.row;
    }
    // The Toggle of the current row leaves it current.
    auto* current = chooser->findChild<QPushButton*>("category-all");
    QAccessible::queryAccessibleInterface(current)->actionInterface()->doAction(
        QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(chooser->category(), std::nullopt);
    EXPECT_EQ(checkedRows(), std::vector<std::string>{"category-all"});
}

TEST_F(ChooserFixture, CreateBuildsTheSelectedTemplateWhateverTheFilter) {
    auto chooser = make();
    chooser->findChild<QPushButton*>("template-create")->click();
    EXPECT_EQ(chosen.calls, 1);
    EXPECT_FALSE(chosen.workbook);
    EXPECT_FALSE(chosen.title);
    // Shown, as a user sees it: the grid takes the keyboard after a category is chosen, and the card it
    // then stands on is not a choice the user made.
    chooser->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(chooser.get()));
    chooser->select("gradebook");
    auto* finance = chooser->findChild<QPushButton*>("category-finance");
    QTest::mouseClick(finance, Qt::LeftButton, {}, finance->rect().center());
    ASSERT_EQ(chooser->category(), TemplateCategory::finance);
    EXPECT_EQ(chooser->selected(), "gradebook");
    chooser->findChild<QPushButton*>("template-create")->click();
    ASSERT_EQ(chosen.calls, 2);
    ASSERT_TRUE(chosen.workbook);
    EXPECT_EQ(chosen.title, "Academic Gradebook");
    EXPECT_EQ(chosen.workbook->sheets[0]->name(), "Grades");
    EXPECT_FALSE(chooser->create("no-such-template"));
    EXPECT_EQ(chosen.calls, 2);
}

TEST_F(ChooserFixture, KeysAndDoubleClickChooseCards) {
    auto chooser = make(icu::Locale("fr", "FR"));
    chooser->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(chooser.get()));
    auto* grid = chooser->findChild<QListWidget*>("template-grid");
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_Right);
    EXPECT_EQ(chooser->selected(), all()[0].id);
    QTest::keyClick(grid, Qt::Key_Return);
    ASSERT_EQ(chosen.calls, 1);
    EXPECT_EQ(chosen.title, all()[0].titleFR);
    // A double click on a card creates it without Create.
    const QRect second = grid->visualItemRect(grid->item(2));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, second.center());
    EXPECT_EQ(chooser->selected(), all()[1].id);
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, second.center());
    EXPECT_EQ(chosen.calls, 2);
    chooser->findChild<QPushButton*>("template-open")->click();
    EXPECT_EQ(opened, 1);
    QTest::keyClick(grid, Qt::Key_Escape);
    EXPECT_FALSE(chooser->isVisible());
    EXPECT_EQ(chosen.calls, 2);
}

TEST_F(ChooserFixture, PreviewsArriveOnceAndNeverOutliveTheChooser) {
    std::atomic<int> drawn = 0;
    auto fake = [&drawn](const DiduzTemplates::WorkbookTemplate&, const DiduzCore::Workbook&,
                         const icu::Locale&) -> std::optional<QImage> {
        ++drawn;
        QImage image(4, 4, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::red);
        return image;
    };
    auto chooser = make(icu::Locale("en"), fake);
    chooser->show();
    QTRY_COMPARE_WITH_TIMEOUT(chooser->thumbnails().size(), all().size(), 10000);
    // Create hands over a clone of the build the preview was drawn from, with its values.
    const auto* mortgage = DiduzTemplates::TemplateLibrary::find("mortgage");
    ASSERT_TRUE(chooser->builds().holds(*mortgage, icu::Locale("en")));
    ASSERT_TRUE(chooser->create("mortgage"));
    ASSERT_TRUE(chosen.workbook);
    const auto fresh = mortgage->build(icu::Locale("en"));
    ASSERT_EQ(chosen.workbook->sheets.size(), fresh->sheets.size());
    for (std::size_t s = 0; s < fresh->sheets.size(); ++s) {
        int differing = 0, cells = 0;
        fresh->sheets[s]->cells().forEachAll([&](std::int64_t r, std::int64_t c, const DiduzCore::CellView&) {
            ++cells;
            if (!(chosen.workbook->sheets[s]->value(r, c) == fresh->sheets[s]->value(r, c))) ++differing;
        });
        EXPECT_GT(cells, 0);
        EXPECT_EQ(differing, 0) << "sheet " << s;
    }
    chooser->hide();
    EXPECT_FALSE(chooser->builds().holds(*mortgage, icu::Locale("en"))) << "the builds go with the window";
    chooser->show();  // a second showing draws nothing again
    QTest::qWait(50);
    EXPECT_EQ(drawn.load(), static_cast<int>(all().size()));

    // A slow preview still being drawn when the chooser goes: its result is dropped, nothing crashes.
    auto slow = [](const DiduzTemplates::WorkbookTemplate&, const DiduzCore::Workbook&,
                   const icu::Locale&) -> std::optional<QImage> {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        return QImage(2, 2, QImage::Format_ARGB32_Premultiplied);
    };
    auto doomed = make(icu::Locale("en"), slow);
    doomed->show();
    QTest::qWait(40);
    doomed.reset();
    QTest::qWait(100);
}

// The chooser filtered to Research with its real previews, compared with the committed picture
// (ZELK_UPDATE_GOLDENS=1 writes it anew).
TEST_F(ChooserFixture, TheResearchFilterLooksAsCommitted) {
    // Real previews for the cards shown; the hidden ones are not drawn, which keeps the test short.
    auto research = [](const DiduzTemplates::WorkbookTemplate& t, const DiduzCore::Workbook& built,
                       const icu::Locale& locale) -> std::optional<QImage> {
        if (t.category != TemplateCategory::research) return std::nullopt;
        auto image = DiduzTemplates::TemplateThumbnail::image(built, locale, 240, 132, 2);
        if (!image) return std::nullopt;
        QImage owned = QImage(image->pixels.data(), image->width, image->height, image->stride,
                              QImage::Format_ARGB32_Premultiplied).copy();
        owned.setDevicePixelRatio(2);
        return owned;
    };
    auto chooser = make(icu::Locale("en", "US"), research);
    chooser->resize(940, 640);
    chooser->setCategory(TemplateCategory::research);
    chooser->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(chooser.get()));
    const auto shown = DiduzTemplates::TemplateLibrary::templates(TemplateCategory::research);
    const auto drawn = [&] {
        for (const auto* t : shown)
            if (!chooser->thumbnails().contains(t->id)) return false;
        return true;
    };
    for (int i = 0; i < 600 && !drawn(); ++i) QTest::qWait(50);
    ASSERT_TRUE(drawn());
    QTest::qWait(50);
    QImage image = chooser->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    cairo_surface_t* surface = cairo_image_surface_create_for_data(image.bits(), CAIRO_FORMAT_ARGB32, image.width(),
                                                                   image.height(), static_cast<int>(image.bytesPerLine()));
    const char* update = std::getenv("ZELK_UPDATE_GOLDENS");
    const auto problem = DiduzUI::checkGolden(surface, std::filesystem::path(ZELK_TEST_FIXTURES) / "chooser-research.png",
                                              update && *update && std::string(update) != "0", 0.01);
    cairo_surface_destroy(surface);
    EXPECT_FALSE(problem) << *problem;
}
