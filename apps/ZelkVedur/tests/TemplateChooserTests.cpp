// The template chooser under the offscreen platform: the blank card leads every category, the filter
// and the selection are independent, Create, a double click, Return, Open a File and Cancel do what the
// user expects, and previews arriving after the chooser is gone touch nothing.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "App/TemplateChooser.hpp"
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

TEST_F(ChooserFixture, CreateBuildsTheSelectedTemplateWhateverTheFilter) {
    auto chooser = make();
    chooser->findChild<QPushButton*>("template-create")->click();
    EXPECT_EQ(chosen.calls, 1);
    EXPECT_FALSE(chosen.workbook);
    EXPECT_FALSE(chosen.title);
    chooser->select("gradebook");
    chooser->setCategory(TemplateCategory::finance);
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
    auto fake = [&drawn](const DiduzTemplates::WorkbookTemplate&, const icu::Locale&) -> std::optional<QImage> {
        ++drawn;
        QImage image(4, 4, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::red);
        return image;
    };
    auto chooser = make(icu::Locale("en"), fake);
    chooser->show();
    QTRY_COMPARE_WITH_TIMEOUT(chooser->thumbnails().size(), all().size(), 10000);
    chooser->hide();
    chooser->show();  // a second showing draws nothing again
    QTest::qWait(50);
    EXPECT_EQ(drawn.load(), static_cast<int>(all().size()));

    // A slow preview still being drawn when the chooser goes: its result is dropped, nothing crashes.
    auto slow = [](const DiduzTemplates::WorkbookTemplate&, const icu::Locale&) -> std::optional<QImage> {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        return QImage(2, 2, QImage::Format_ARGB32_Premultiplied);
    };
    auto doomed = make(icu::Locale("en"), slow);
    doomed->show();
    QTest::qWait(40);
    doomed.reset();
    QTest::qWait(100);
}
