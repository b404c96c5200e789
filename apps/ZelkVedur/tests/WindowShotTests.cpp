// Screenshots of the whole window content, taken by the application and compared with committed
// pictures (ZELK_UPDATE_GOLDENS=1 writes them anew). Each picture is taken twice: under Qt's offscreen
// platform, and on an X server of its own (xdesktop.py), where that is installed (otherwise those cases are
// skipped). The application runs with a configuration folder of its own, so that sizes a user stored
// never reach the pictures.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include <cairo.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzEngine/Bootstrap.hpp"
#include "DiduzIO/FormatRegistration.hpp"
#include "DiduzIO/WorkbookWriter.hpp"
#include "DiduzUI/Grid/GoldenImage.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"

namespace {

namespace fs = std::filesystem;
using namespace DiduzCore;

fs::path scratch() {
    static const fs::path dir = [] {
        const fs::path d = fs::temp_directory_path() / ("zelk-window-" + std::to_string(::getpid()));
        fs::create_directories(d / "config");
        // Settings in which a window run without a file starts in an untitled workbook, not in the template
        // chooser.
        fs::create_directories(d / "config-workbook" / "zelk-vedur" / "defaults");
        std::ofstream(d / "config-workbook" / "zelk-vedur" / "defaults" / "ZelkVedur.json") << R"({"showWelcome": false})";
        return d;
    }();
    return dir;
}

// The folder goes with the test program.
struct ScratchCleanup : ::testing::Environment {
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(fs::temp_directory_path() / ("zelk-window-" + std::to_string(::getpid())), ignored);
    }
};
const auto* const cleanup = ::testing::AddGlobalTestEnvironment(new ScratchCleanup);

// A small budget: formulas, currency and percent formats, fills that follow the sign of the change,
// and a total row, saved in the native format with its values.
fs::path budgetWorkbook() {
    static const fs::path file = [] {
        DiduzIO::registerFileFormats();
        DiduzEngine::bootstrap();
        Platform::MainQueue main;
        DiduzUI::SessionServices services;
        services.mainQueue = &main;
        auto session = DiduzUI::WorkbookSession::create(std::make_shared<Workbook>(std::vector<std::string>{"Budget"}),
                                                        false, "en_US", services);
        const char* rows[][3] = {{"Item", "Q1", "Q2"},           {"Rent", "1200", "1250"},
                                 {"Salaries", "5400", "5600"},   {"Software", "320", "410"},
                                 {"Travel", "860", "540"},       {"Marketing", "1500", "1725"},
                                 {"Utilities", "210", "198"}};
        session->perform("Budget", DiduzUI::MutationOrigin::interface, [&](CalcEngine& e) {
            auto put = [&](std::int64_t r, std::int64_t c, const std::string& text) {
                e.setInput(0, r, c, text, session->parser());
            };
            for (std::int64_t r = 0; r < 7; ++r)
                for (std::int64_t c = 0; c < 3; ++c) put(r, c, rows[r][c]);
            put(0, 3, "Change");
            put(0, 4, "Share");
            for (std::int64_t r = 1; r < 7; ++r) {
                const std::string n = std::to_string(r + 1);
                put(r, 3, "=C" + n + "/B" + n + "-1");
                put(r, 4, "=C" + n + "/C$9");
            }
            put(8, 0, "Total");
            put(8, 1, "=SUM(B2:B7)");
            put(8, 2, "=SUM(C2:C7)");
            put(8, 3, "=C9/B9-1");
            e.setStyle(0, RangeRef(0, 0, 0, 4), [](CellStyle& s) { s.bold = true; });
            e.setStyle(0, RangeRef(8, 0, 8, 4), [](CellStyle& s) { s.bold = true; });
            e.setStyle(0, RangeRef(1, 1, 8, 2), [](CellStyle& s) { s.numberFormat = "$#,##0.00"; });
            e.setStyle(0, RangeRef(1, 3, 8, 4), [](CellStyle& s) { s.numberFormat = "0.0%"; });
            e.editMeta(0, [](SheetMeta& m) {
                DiffStyle up, down;
                up.fill = RGBA(0xD3, 0xF2, 0xDF, 0xFF);
                down.fill = RGBA(0xFB, 0xDD, 0xDD, 0xFF);
                down.textColor = RGBA(0xA6, 0x1B, 0x1B, 0xFF);
                m.conditionalFormats.push_back(ConditionalFormat({RangeRef(1, 3, 6, 3)},
                                                                 ConditionalRuleKind::cellIs("greaterThan", {"0"}), up, 1));
                m.conditionalFormats.push_back(ConditionalFormat({RangeRef(1, 3, 6, 3)},
                                                                 ConditionalRuleKind::cellIs("lessThan", {"0"}), down, 2));
            });
        });
        session->recalculateAndWait(true);
        const fs::path out = scratch() / "budget.zelksheet";
        DiduzIO::WorkbookWriter::save(session->workbook(), out, DiduzIO::FileFormat::zelksheet);
        return out;
    }();
    return file;
}

// An XLSX whose reading reports what it could not keep, for the import report.
fs::path lossyWorkbook() {
    static const fs::path file = [] {
        budgetWorkbook();
        const fs::path out = scratch() / "lossy.xlsx";
        fs::copy_file(fs::path(ZELK_TEST_FIXTURES) / "lossy.xlsx", out, fs::copy_options::overwrite_existing);
        return out;
    }();
    return file;
}

// A box of a picture (in its pixels) that holds text on one background.
struct TextBox {
    int x, y, width, height;
};

struct Shot {
    const char* name;
    std::string arguments;
    // The application's own windows, menus and sheets: only on an X server, where they are real windows.
    bool x11Only = false;
    // Boxes of text whose ink must stand out from its background by at least 4.5:1.
    std::vector<TextBox> text = {};
    int width = 0;  // of the picture, where the window's width is part of what is shown
    friend void PrintTo(const Shot& shot, std::ostream* os) { *os << shot.name; }
};

// The shell's pictures: taken after the window settled, by -ZELKShot.
const std::string settled = " -ZELKWindowSize 1000x640 -ZELKShotDelay 0.8";
// Wide enough to show a new chart beside its data and the chart inspector.
const std::string chartWindow = " -ZELKWindowSize 1400x640 -ZELKShotDelay 0.8";

// Text in the document window at 1000x640, on the surfaces it is drawn on: the title, the menus and the
// command field of the toolbar, the font field, the formula bar, a column and the row headers, a cell, the
// sidebar's heading, the sheet tab and the status bar.
const std::vector<TextBox> windowText = {
    {40, 6, 60, 24},   {245, 6, 240, 24}, {540, 6, 200, 24}, {10, 44, 120, 22}, {140, 80, 80, 22}, {300, 115, 60, 22},
    {240, 250, 35, 300}, {284, 143, 90, 22}, {10, 154, 70, 20}, {80, 593, 45, 20}, {0, 618, 60, 20},
};
std::vector<TextBox> windowTextAnd(std::vector<TextBox> more) {
    more.insert(more.begin(), windowText.begin(), windowText.end());
    return more;
}
// The Format pane's headings and its preview; the selection totals.
const std::vector<TextBox> salesText = windowTextAnd({{720, 158, 140, 20}, {724, 510, 50, 18}, {545, 617, 380, 20}});
// A bold total and a cell of a red conditional format; the selection totals. The budget's longer title
// leaves a 1000 px bar too little room for its widest row: the command palette's button is an icon there.
const std::vector<TextBox> budgetText = [] {
    std::vector<TextBox> all = windowTextAnd({{284, 357, 60, 22}, {606, 251, 95, 20}, {440, 617, 480, 20}});
    all.erase(all.begin() + 2);
    return all;
}();
// The functions pane: a signature and its description, and the category field.
const std::vector<TextBox> findText = windowTextAnd({{720, 210, 120, 18}, {720, 230, 180, 18}, {722, 181, 100, 18}});
// A chart beside its data in a 1400 px window: its title, axis labels and categories; the chart
// inspector's chart name, a section heading, a button and a series card's label; the title and menus.
const std::vector<TextBox> chartText = {{406, 160, 70, 24},   {425, 196, 25, 285},  {480, 482, 270, 16},
                                        {690, 505, 70, 18},  {1160, 160, 60, 16},  {1135, 252, 120, 18},
                                        {1140, 510, 60, 20},  {1178, 414, 170, 16}, {40, 6, 60, 24},
                                        {245, 6, 240, 24}};
// The File menu: the menu bar, an item, its shortcut.
const std::vector<TextBox> menuText = {{50, 0, 150, 17}, {34, 22, 60, 16}, {212, 22, 80, 16}, {34, 88, 80, 16}};
// Settings ▸ General: a tab, a group's title, a label, a pop-up's value, two notes.
const std::vector<TextBox> settingsText = {{30, 16, 50, 18},   {22, 46, 80, 18},   {34, 78, 100, 20},
                                           {370, 78, 160, 18}, {34, 100, 300, 18}, {34, 330, 300, 30}};
// Settings ▸ AI Providers: the notice's title and text, a heading, a provider and its key badge.
const std::vector<TextBox> aiSettingsText = {
    {74, 66, 200, 16}, {74, 84, 500, 28}, {29, 172, 110, 16}, {81, 202, 60, 16}, {83, 221, 44, 12}};

const Shot shots[] = {
    {"window-empty", "--inspector none"},
    {"window-sales", std::string(ZELK_SAMPLES) + "/sales.csv --select B2:D4 --freeze 1,1", false, salesText},
    {"window-palette", std::string(ZELK_SAMPLES) + "/sales.csv --palette zoom --inspector none"},
    {"window-budget", "@budget --select B2:C7 --freeze 1,1 --inspector none", false, budgetText},
    {"window-editing", std::string(ZELK_SAMPLES) + "/sales.csv --select F2 --edit '=SUM(C2:C4)+D2*su' --inspector none"},
    {"window-find", std::string(ZELK_SAMPLES) + "/sales.csv --find gizmo --inspector functions", false, findText},
    {"shell-menu-file", std::string(ZELK_SAMPLES) + "/sales.csv -ZELKShotMenu File" + settled, true, menuText},
    {"shell-menu-data", std::string(ZELK_SAMPLES) + "/sales.csv -ZELKShotMenu Data" + settled, true},
    {"shell-settings", "-ZELKShotWindow settings" + settled, true, settingsText, 640},
    {"shell-pagesetup", std::string(ZELK_SAMPLES) + "/sales.csv -ZELKShotWindow pagesetup" + settled, true},
    {"shell-report", "@lossy -ZELKShotWindow report" + settled, true},
    {"shell-welcome", "-ZELKShotWindow welcome" + settled, true},
    {"shell-help", "-ZELKShotWindow help" + settled, true},
    // The dark appearance: the window, its grid and chrome, an inspector pane, the find bar, a chart, a
    // menu, and the Settings window (wider on AI Providers).
    {"window-sales-dark", std::string(ZELK_SAMPLES) + "/sales.csv --select B2:D4 --freeze 1,1 -ZELKAppearance dark", false, salesText},
    {"window-budget-dark", "@budget --select B2:C7 --freeze 1,1 --inspector none -ZELKAppearance dark", false, budgetText},
    {"window-find-dark", std::string(ZELK_SAMPLES) + "/sales.csv --find gizmo --inspector functions -ZELKAppearance dark", false,
     findText},
    {"window-chart", std::string(ZELK_SAMPLES) + "/sales.csv --select A1:C6 -ZELKAction charts.insert.column" + chartWindow, true,
     chartText},
    {"window-chart-dark",
     std::string(ZELK_SAMPLES) + "/sales.csv --select A1:C6 -ZELKAction charts.insert.column -ZELKAppearance dark" + chartWindow,
     true, chartText},
    {"shell-settings-dark", "-ZELKShotWindow settings -ZELKAppearance dark" + settled, true, settingsText, 640},
    {"shell-menu-file-dark", std::string(ZELK_SAMPLES) + "/sales.csv -ZELKShotMenu File -ZELKAppearance dark" + settled, true,
     menuText},
    {"shell-settings-ai-dark", "-ZELKShotWindow settings -ZELKSettingsTab ai -ZELKAppearance dark" + settled, true,
     aiSettingsText, 760},
};

// The contrast of a box: its background is its most frequent colour, its ink the pixel that stands out
// from that background the most (the core of a glyph, where antialiasing leaves its full colour).
double luminance(std::uint32_t argb) {
    auto f = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * f(((argb >> 16) & 0xFF) / 255.0) + 0.7152 * f(((argb >> 8) & 0xFF) / 255.0) +
           0.0722 * f((argb & 0xFF) / 255.0);
}
double contrastRatio(std::uint32_t a, std::uint32_t b) {
    const double x = luminance(a), y = luminance(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}
double boxContrast(cairo_surface_t* image, const TextBox& box) {
    cairo_surface_flush(image);
    const int w = cairo_image_surface_get_width(image), h = cairo_image_surface_get_height(image);
    const int stride = cairo_image_surface_get_stride(image);
    const unsigned char* data = cairo_image_surface_get_data(image);
    std::map<std::uint32_t, int> counts;
    std::vector<std::uint32_t> pixels;
    for (int y = std::max(0, box.y); y < std::min(h, box.y + box.height); ++y)
        for (int x = std::max(0, box.x); x < std::min(w, box.x + box.width); ++x) {
            const std::uint32_t p = reinterpret_cast<const std::uint32_t*>(data + y * stride)[x] & 0xFFFFFFu;
            ++counts[p];
            pixels.push_back(p);
        }
    if (counts.empty()) return 0;
    const auto background = std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
    double best = 1;
    for (const auto p : pixels) best = std::max(best, contrastRatio(p, background));
    return best;
}

enum class Display { offscreen, xvfb };

bool haveXvfb() {
    return std::system("command -v Xvfb >/dev/null 2>&1") == 0;
}

std::string launch(Display display, const std::string& arguments) {
    std::string args = arguments;
    if (const auto at = args.find("@budget"); at != std::string::npos) args.replace(at, 7, budgetWorkbook().string());
    if (const auto at = args.find("@lossy"); at != std::string::npos) args.replace(at, 6, lossyWorkbook().string());
    // The pictures of the application's own windows show the settings as a new user has them; the others
    // show a workbook window.
    const bool ownWindow = args.find("-ZELKShotWindow") != std::string::npos;
    const std::string env = "XDG_CONFIG_HOME=" + (scratch() / (ownWindow ? "config" : "config-workbook")).string() + " ";
    if (display == Display::offscreen)
        return env + "QT_QPA_PLATFORM=offscreen " + ZELK_VEDUR_EXE + " " + args;
    // A screen of its own for every run, at the depth the pictures are kept in, on a display the server
    // picks itself, so that runs started together (other tests, other checkouts) never race for one; the
    // application is started again once when it could not reach a server that answered.
    return env + "QT_QPA_PLATFORM=xcb /usr/bin/python3 " + ZELK_XDESKTOP + " --screen 1280x1024x24 -- " +
           ZELK_VEDUR_EXE + " " + args;
}

struct Output {
    int status = -1;  // the exit status, or -1 when the program did not exit
    std::string text;
};

// Runs the shell command and gathers what it writes to standard output.
Output output(const std::string& command) {
    Output out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) out.text += buffer;
    const int status = ::pclose(pipe);
    if (WIFEXITED(status)) out.status = WEXITSTATUS(status);
    return out;
}

class WindowShot : public ::testing::TestWithParam<std::tuple<Shot, Display>> {};

TEST_P(WindowShot, MatchesTheCommittedPicture) {
    const auto& [shot, display] = GetParam();
    if (display == Display::xvfb && !haveXvfb()) GTEST_SKIP() << "Xvfb is not installed";
    const std::string suffix = display == Display::xvfb ? "-x11" : "";
    const fs::path out = scratch() / (std::string(shot.name) + suffix + ".png");
    const std::string flag = shot.arguments.find("-ZELKShot") != std::string::npos ? " -ZELKShot " : " --screenshot ";
    const std::string command = launch(display, shot.arguments) + flag + out.string() + " 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    cairo_surface_t* image = cairo_image_surface_create_from_png(out.c_str());
    ASSERT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS);
    const char* update = std::getenv("ZELK_UPDATE_GOLDENS");
    // Both pictures of a case come from one machine's fonts and renderer, so a change of a dozen
    // pixels (a glyph, an icon, a line) already counts.
    const auto problem = DiduzUI::checkGolden(image, fs::path(ZELK_TEST_FIXTURES) / (std::string(shot.name) + suffix + ".png"),
                                              update && *update && std::string(update) != "0", 0.00002);
    for (const TextBox& box : shot.text) {
        EXPECT_GE(boxContrast(image, box), 4.5) << "text at " << box.x << "," << box.y << " " << box.width << "x" << box.height;
    }
    if (shot.width) {
        EXPECT_EQ(cairo_image_surface_get_width(image), shot.width);
    }
    cairo_surface_destroy(image);
    fs::remove(out);
    EXPECT_FALSE(problem) << *problem;
}

// Each picture on both displays, except a picture of real windows, which only an X server draws.
std::vector<std::tuple<Shot, Display>> shotsOnDisplays() {
    std::vector<std::tuple<Shot, Display>> all;
    for (const Shot& shot : shots) {
        if (!shot.x11Only) all.emplace_back(shot, Display::offscreen);
        all.emplace_back(shot, Display::xvfb);
    }
    return all;
}

INSTANTIATE_TEST_SUITE_P(Window, WindowShot, ::testing::ValuesIn(shotsOnDisplays()),
                         [](const auto& info) {
                             std::string n = std::get<0>(info.param).name;
                             for (auto& c : n)
                                 if (c == '-') c = '_';
                             return n + (std::get<1>(info.param) == Display::xvfb ? "_x11" : "");
                         });

TEST(WindowArguments, BadArgumentsAreRefusedWithAMessage) {
    for (const char* args : {"--size 10x10", "--select nowhere", "--freeze a,b", "--bogus", "/no/such/file.csv", "--edit",
                             "-ZELKShotDelay nan"}) {
        const std::string command = launch(Display::offscreen, args) + " --screenshot /dev/null 2>/dev/null";
        const int status = std::system(command.c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << args;
    }
}

// A picture that cannot be written ends the run with status 2 and a line naming the path.
TEST(WindowArguments, AScreenshotThatCannotBeWrittenFails) {
    const std::string out = (scratch() / "no-such-folder" / "shot.png").string();
    const std::string command = launch(Display::offscreen, "") + " --screenshot " + out + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_TRUE(pipe);
    std::string text;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) text += buffer;
    const int status = ::pclose(pipe);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << text;
    EXPECT_NE(text.find(out), std::string::npos) << text;
}

// A picture run tells how long the grid's last paint took, on a line of its own.
TEST(WindowArguments, AScreenshotRunReportsTheGridsDrawTime) {
    const std::string out = (scratch() / "timed.png").string();
    FILE* pipe = ::popen((launch(Display::offscreen, "") + " --screenshot " + out + " 2>/dev/null").c_str(), "r");
    ASSERT_TRUE(pipe);
    std::string text;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) text += buffer;
    EXPECT_EQ(::pclose(pipe), 0);
    EXPECT_TRUE(std::regex_search(text, std::regex("(^|\n)grid draw [0-9]+\\.[0-9]{2} ms\n"))) << text;
    fs::remove(out);
}

// The menu inventory lists the bar as built, and a path that cannot be written fails.
TEST(WindowArguments, MenuInventory) {
    const fs::path out = scratch() / "menus.json";
    ASSERT_EQ(std::system((launch(Display::offscreen, "-ZELKTesting YES -ZELKDumpMenus " + out.string()) + " 2>/dev/null").c_str()), 0);
    std::ifstream in(out);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find("\"title\": \"Open Recent\""), std::string::npos);
    EXPECT_NE(text.find("\"id\": \"#,##0.00\""), std::string::npos);
    // The Analyze menu holds the registered analysis items and nothing between them.
    const auto menus = nlohmann::json::parse(text)["menus"];
    const auto analyze = std::find_if(menus.begin(), menus.end(), [](const auto& m) { return m.value("title", "") == "Analyze"; });
    ASSERT_NE(analyze, menus.end());
    EXPECT_GT((*analyze)["items"].size(), 1u);
    for (const auto& item : (*analyze)["items"]) EXPECT_FALSE(item.contains("separator")) << (*analyze)["items"].dump();
    const auto failed = output(launch(Display::offscreen, "-ZELKTesting YES -ZELKDumpMenus /no/such/dir/m.json") + " 2>&1");
    EXPECT_EQ(failed.status, 2);
    EXPECT_NE(failed.text.find("ZelkVedur: ZELKDumpMenus failed: "), std::string::npos) << failed.text;
}

// A picture run starts as any launch does: with the template chooser on, it photographs the chooser, not a
// workbook of its own; a template that does not exist makes nothing, so there is no window to photograph;
// a file that cannot be opened says so.
TEST(WindowArguments, APictureRunOpensWhatALaunchOpens) {
    const fs::path config = scratch() / "chooser-config";  // no stored settings: the chooser is on
    fs::create_directories(config);
    const std::string env = "XDG_CONFIG_HOME=" + config.string() + " QT_QPA_PLATFORM=offscreen " + ZELK_VEDUR_EXE;
    const fs::path chooser = scratch() / "chooser.png";
    const auto plain = output(env + " -ZELKShot " + chooser.string() + " -ZELKShotDelay 0 2>&1");
    EXPECT_EQ(plain.status, 0) << plain.text;
    EXPECT_TRUE(fs::exists(chooser));
    EXPECT_EQ(plain.text.find("grid draw"), std::string::npos) << "a workbook window was photographed: " << plain.text;
    const fs::path none = scratch() / "no-template.png";
    const auto unknown = output(env + " -ZELKTemplate no-such-template -ZELKShot " + none.string() + " -ZELKShotDelay 0 2>&1");
    EXPECT_EQ(unknown.status, 2) << unknown.text;
    EXPECT_NE(unknown.text.find("no template has the id \"no-such-template\""), std::string::npos) << unknown.text;
    EXPECT_NE(unknown.text.find("there is no window to capture"), std::string::npos) << unknown.text;
    EXPECT_FALSE(fs::exists(none));
    const auto missing = output(env + " -ZELKOpen " + (scratch() / "missing.xlsx").string() + " -ZELKShot " + none.string() +
                                " -ZELKShotDelay 0 2>&1");
    EXPECT_NE(missing.text.find("ZelkVedur: ZELKOpen failed: "), std::string::npos) << missing.text;
    EXPECT_NE(missing.text.find("missing.xlsx"), std::string::npos) << missing.text;
}

}  // namespace
