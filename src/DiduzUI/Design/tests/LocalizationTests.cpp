/*
 * Covers the text side of the interface: looking up translations, filling in placeholders,
 * announcing messages, observing property changes and labelling shortcuts. The language, the
 * module bundle and the announcement host are set through static calls and outlast a single test,
 * so the tests that set them must clear them again. LocalizationTest writes small JSON tables to
 * disk, opens them as a bundle, chooses a language and then calls L, in that order. The other
 * tests need no files.
 */
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "DiduzUI/Design/Localization.hpp"
#include "DiduzUI/Design/ShortcutLabel.hpp"
#include "DiduzUI/Design/Property.hpp"

using namespace DiduzUI;

namespace {

class LocalizationTest : public ::testing::Test {
  protected:
    std::filesystem::path root;
    void SetUp() override {
        // The test name gives each test of the fixture its own folder. The seed can repeat between
        // runs, so leftovers of an interrupted run are removed before anything is written.
        root = std::filesystem::temp_directory_path() /
               ("zelk-l10n-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(root);
        write("en", R"({})");
        write("fr", R"({"Cut": "Couper", "Empty": "", "%d points": "%d pixels de %@"})");
    }
    void TearDown() override {
        // Without these resets, a later test would still look up its texts in this bundle, whose
        // folder is about to be deleted.
        DiduzUILocalization::use(std::nullopt);
        DiduzUILocalization::setModuleBundle(nullptr);
        std::filesystem::remove_all(root);
    }
    void write(const std::string& loc, const std::string& json) {
        std::filesystem::create_directories(root / (loc + ".lproj"));
        // The temporary stream closes at the end of the statement, so the table is complete on
        // disk before a bundle is opened. A second write for the same language replaces the first.
        std::ofstream(root / (loc + ".lproj") / "Localizable.json") << json;
    }
};

TEST_F(LocalizationTest, LookupFallsBackToTheKey) {
    EXPECT_EQ(L(""), "");
    EXPECT_EQ(L("Cut"), "Cut");
    DiduzUILocalization::setModuleBundle(Bundle::open(root));
    // There is no fr-CA table, so the request succeeds by falling back to fr.
    ASSERT_TRUE(DiduzUILocalization::use("fr-CA"));
    EXPECT_EQ(L("Cut"), "Couper");
    EXPECT_EQ(L("Empty"), "Empty");      // an empty translation shows the key
    EXPECT_EQ(L("Missing"), "Missing");  // no translation shows the key
    // The key picks the translation and the arguments then fill that translation, which may use
    // more of them than the key shows: here the second argument appears only in the French text.
    EXPECT_EQ(L("%d points", {7LL, std::string("x")}), "7 pixels de x");
    EXPECT_TRUE(DiduzUILocalization::use(std::nullopt));
    EXPECT_EQ(L("Cut"), "Cut");
}

TEST_F(LocalizationTest, UnknownLanguageChangesNothing) {
    // With fr gone, only the empty en table remains, so de matches nothing and use reports
    // failure.
    std::filesystem::remove_all(root / "fr.lproj");
    DiduzUILocalization::setModuleBundle(Bundle::open(root));
    EXPECT_FALSE(DiduzUILocalization::use("de"));
    EXPECT_EQ(L("Cut"), "Cut");
}

TEST_F(LocalizationTest, DamagedTableShowsKeys) {
    write("fr", "{not json");
    DiduzUILocalization::setModuleBundle(Bundle::open(root));
    // The language still counts as available although its table cannot be parsed; the damage shows
    // only in the lookup, which returns the key.
    ASSERT_TRUE(DiduzUILocalization::use("fr"));
    EXPECT_EQ(L("Cut"), "Cut");
}

TEST(FormatString, Placeholders) {
    struct Case {
        const char* format;
        std::vector<FormatArgument> args;
        const char* expected;
    };
    // Numbered placeholders count from 1, so %2$@ takes the second argument. The width in %05d
    // includes the sign: -42 is padded to the five characters -0042. A doubled percent sign gives
    // one and uses no argument.
    const Case cases[] = {
        {"%d points", {241LL}, "241 points"},
        {"%lld of %lld", {3LL, 10LL}, "3 of 10"},
        {"%@ and %@", {std::string("a"), std::string("b")}, "a and b"},
        {"%2$@ %1$@", {std::string("a"), std::string("b")}, "b a"},
        {"%.2f%%", {12.345}, "12.35%"},  // C locale: a period, whatever the process locale
        {"%05d", {-42LL}, "-0042"},
        {"%d", {}, "%d"},                 // no argument: shown as it stands
        {"%d", {std::string("x")}, "%d"}, // wrong kind: shown as it stands
        {"trailing %", {}, "trailing %"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatString(c.format, c.args), c.expected) << c.format;
}

// Stands in for the window system: a test sets which windows exist, and posted keeps the window
// and text of each announcement. The priority is ignored.
struct FakeHost : AnnouncementHost {
    std::optional<int> main, key;
    std::vector<Window> list;
    std::vector<std::pair<int, std::string>> posted;
    std::optional<int> mainWindow() const override { return main; }
    std::optional<int> keyWindow() const override { return key; }
    std::vector<Window> windows() const override { return list; }
    void postAnnouncement(int w, const std::string& text, int) override { posted.emplace_back(w, text); }
};

TEST(Announcements, TargetWindow) {
    // Shared ownership keeps the host readable after it has been unregistered below.
    auto host = std::make_shared<FakeHost>();
    ZELKAccessibility::setHost(host);
    // With both set, the main window wins over the key window, so the text goes to 1. The empty
    // text that follows is dropped.
    host->main = 1;
    host->key = 2;
    ZELKAccessibility::announce("Found nothing", AnnouncementPriority::medium);
    ZELKAccessibility::announce("", AnnouncementPriority::high);
    host->main.reset();
    host->key.reset();
    // With neither a main nor a key window, the first listed window whose flag is true is used, so
    // 3 is skipped and 4 gets the text. When no window qualifies, the announcement is dropped.
    host->list = {{3, false}, {4, true}};
    ZELKAccessibility::announce("Visible", AnnouncementPriority::high);
    host->list = {{3, false}};
    ZELKAccessibility::announce("Nowhere", AnnouncementPriority::high);
    ZELKAccessibility::setHost(nullptr);
    ZELKAccessibility::announce("No host", AnnouncementPriority::high);
    EXPECT_EQ(host->posted, (std::vector<std::pair<int, std::string>>{{1, "Found nothing"}, {4, "Visible"}}));
}

TEST(PropertyTest, NotifiesOnlyOnChangeAndStopsWhenCancelled) {
    Property<int> p(1);
    std::vector<int> seen;
    Subscription a = p.observe([&](const int& v) { seen.push_back(v); });
    // Declared before it is assigned, so that the callback can capture it by reference and cancel
    // it.
    Subscription b;
    b = p.observe([&](const int& v) {
        seen.push_back(-v);
        b.cancel();  // cancelling itself from inside a notification
    });
    EXPECT_FALSE(p.set(1));
    EXPECT_TRUE(p.set(2));
    EXPECT_TRUE(p.set(3));
    a.cancel();
    p.set(4);
    // Observing does not report the initial 1, and setting an equal value reports nothing. The 2
    // reaches both observers in the order they subscribed, 3 only the first, and 4 neither, though
    // it is still stored.
    EXPECT_EQ(seen, (std::vector<int>{2, -2, 3}));
    EXPECT_EQ(p.get(), 4);
}

TEST(PropertyTest, HandleMayOutliveTheProperty) {
    Subscription s;
    {
        // The property ends with this block while s lives on, so cancel must not reach into the
        // destroyed property.
        Property<std::string> p;
        s = p.observe([](const std::string&) {});
    }
    s.cancel();  // no crash, nothing to do
    SUCCEED();
}

// Shortcuts are written in the symbols of their definitions and shown with this system's key names.
TEST(ShortcutLabelTest, SymbolsBecomeKeyNames) {
    // Command becomes Ctrl, so Control has to become Meta to stay distinct. Modifiers are put in a
    // fixed order whatever the order of the symbols: Shift then Command gives Ctrl+Shift. A plus
    // sign can itself be the key, hence Ctrl++.
    const std::pair<const char*, const char*> cases[] = {
        {"\u2318Z", "Ctrl+Z"},          {"\u21E7\u2318Z", "Ctrl+Shift+Z"}, {"\u2325\u2318I", "Ctrl+Alt+I"},
        {"\u2303\u2318S", "Ctrl+Meta+S"}, {"\u2318+", "Ctrl++"},          {"\u2318\u2212", "Ctrl+\u2212"},
        {"F2", "F2"},                   {"", ""},
    };
    for (const auto& [symbols, label] : cases) EXPECT_EQ(shortcutLabel(symbols), label) << symbols;
    // Help texts carry their shortcut in parentheses; other parentheses stay as written.
    EXPECT_EQ(withShortcutLabels("Bold (\u2318B)"), "Bold (Ctrl+B)");
    EXPECT_EQ(withShortcutLabels("Strikethrough (\u21E7\u2318X)"), "Strikethrough (Ctrl+Shift+X)");
    EXPECT_EQ(withShortcutLabels("Sum (of the column) here"), "Sum (of the column) here");
    // Without the closing parenthesis nothing is converted, not even the symbol.
    EXPECT_EQ(withShortcutLabels("Unclosed (\u2318"), "Unclosed (\u2318");
}

}  // namespace
