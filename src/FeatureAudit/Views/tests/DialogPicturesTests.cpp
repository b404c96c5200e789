// Pictures of the validation pane and the sort sheet taken on an X server with the pinned fonts and
// compared with the committed ones (ZELK_UPDATE_GOLDENS=1 writes them anew): the pane at the inspector's
// width with three rules of the three alert styles and the messages group of the active cell's rule open,
// and the sort sheet with three levels, added while it is open, over a block with a header row. The tests run only with
// ZELK_PICTURE_PLATFORM=xcb (FeatureAudit.DialogPicturesUnderXvfb sets it).

#include <QApplication>
#include <QComboBox>
#include <gtest/gtest.h>

#include "DiduzUI/Views/tests/PictureTestApp.hpp"

#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzEngine/Bootstrap.hpp"
#include "DiduzUI/Session/tests/SessionTestSupport.hpp"
#include "FeatureAudit/Validation/ValidationActions.hpp"
#include "FeatureAudit/Views/TableDialogs.hpp"
#include "FeatureAudit/Views/ValidationPane.hpp"

using namespace FeatureAudit;
using DiduzCore::DataValidation;

namespace {

const char* platform() { return DiduzUITest::picturePlatform(); }

struct Fixture : DiduzUITest::SessionFixture {
    bool ready = (DiduzUITest::pictureApp("zelk-audit-dialog-pictures"), DiduzEngine::bootstrap(), true);
    void settle() {
        for (int i = 0; i < 8; ++i) {
            main.processPending();
            QApplication::processEvents();
        }
    }
    std::optional<std::string> check(QWidget& widget, const std::string& name) {
        settle();
        return DiduzUITest::comparePicture(widget, std::filesystem::path(ZELK_TEST_FIXTURES) / (name + ".png"));
    }
    void rule(DataValidation::Kind kind, const char* ranges, std::optional<std::string> formula1, std::optional<std::string> formula2,
              std::string style, std::optional<std::string> promptTitle = {}, std::optional<std::string> prompt = {},
              std::optional<std::string> errorTitle = {}, std::optional<std::string> error = {}) {
        DataValidation v({range(ranges)}, kind, formula2 ? "between" : "greaterThan", std::move(formula1), std::move(formula2));
        v.errorStyle = std::move(style);
        v.promptTitle = std::move(promptTitle);
        v.promptMessage = std::move(prompt);
        v.errorTitle = std::move(errorTitle);
        v.errorMessage = std::move(error);
        ValidationActions::apply(v, *session);
    }
};

}  // namespace

TEST(DialogPictures, ValidationPaneWithRulesAndMessages) {
    if (!platform()) GTEST_SKIP() << "pictures are taken under Xvfb (ZELK_PICTURE_PLATFORM=xcb)";
    Fixture f;
    const char* regions[] = {"Region", "north", "south", "west", "east"};
    for (int r = 0; r < 5; ++r) f.put("A" + std::to_string(r + 1), regions[r]);
    f.put("B1", "Units");
    f.put("B2", "12");
    f.put("B3", "-4");
    f.rule(DataValidation::Kind::whole, "B2:B20", "0", "1000", "stop", std::nullopt, std::nullopt, "Units",
           "Enter a whole number of units from 0 to 1,000.");
    f.rule(DataValidation::Kind::date, "C2:C20", "45658", std::nullopt, "information");
    f.rule(DataValidation::Kind::list, "A2:A20", DataValidation::literalList({"north", "south", "east"}), std::nullopt, "warning",
           "Region", "North, south or east.", "Unknown region", "Use one of the three regions.");
    f.session->select(f.range("A2:A20"), DiduzCore::CellRef{1, 0});
    ValidationPane pane(*f.session);
    pane.resize(320, 860);
    pane.show();
    f.settle();
    ASSERT_TRUE(pane.messagesOpen());
    EXPECT_EQ(f.check(pane, "validation-pane"), std::nullopt);
}

TEST(DialogPictures, SortSheetWithThreeLevels) {
    if (!platform()) GTEST_SKIP() << "pictures are taken under Xvfb (ZELK_PICTURE_PLATFORM=xcb)";
    Fixture f;
    const char* rows[][4] = {{"Region", "Product", "Units", "Price"}, {"north", "tea", "12", "3.5"}, {"south", "cocoa", "7", "4.25"},
                             {"east", "coffee", "9", "5"},          {"north", "cocoa", "3", "4.25"}};
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 4; ++c) f.put(std::string(1, static_cast<char>('A' + c)) + std::to_string(r + 1), rows[r][c]);
    f.session->select(f.range("B2"));
    SortDialog sort(*f.session, [] {});
    sort.resize(460, 380);
    sort.show();
    f.settle();
    // The levels are added to the open sheet, as a user adds them: the list grows to hold them.
    sort.addLevel();
    sort.addLevel();
    sort.levels()[1].order->setCurrentIndex(1);
    ASSERT_EQ(sort.levels().size(), 3u);
    EXPECT_EQ(f.check(sort, "sort-three-levels"), std::nullopt);
}
