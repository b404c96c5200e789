// Screenshots of the whole window content, taken by the application and compared with committed
// pictures (ZELK_UPDATE_GOLDENS=1 writes them anew). Each picture is taken twice: under Qt's offscreen
// platform, and on an X server under xvfb-run, where that is installed (otherwise those cases are
// skipped). The application runs with a configuration folder of its own, so that sizes a user stored
// never reach the pictures.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include <cairo.h>
#include <gtest/gtest.h>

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

struct Shot {
    const char* name;
    std::string arguments;
    // The application's own windows, menus and sheets: only on an X server, where they are real windows.
    bool x11Only = false;
    friend void PrintTo(const Shot& shot, std::ostream* os) { *os << shot.name; }
};

// The shell's pictures: taken after the window settled, by -ZELKShot.
const std::string settled = " -ZELKWindowSize 1000x640 -ZELKShotDelay 0.8";

const Shot shots[] = {
    {"window-empty", "--inspector none"},
    {"window-sales", std::string(ZELK_SAMPLES) + "/sales.csv --select B2:D4 --freeze 1,1"},
    {"window-palette", std::string(ZELK_SAMPLES) + "/sales.csv --palette zoom --inspector none"},
    {"window-budget", "@budget --select B2:C7 --freeze 1,1 --inspector none"},
    {"window-editing", std::string(ZELK_SAMPLES) + "/sales.csv --select F2 --edit '=SUM(C2:C4)+D2*su' --inspector none"},
    {"window-find", std::string(ZELK_SAMPLES) + "/sales.csv --find gizmo --inspector functions"},
    {"shell-menu-file", std::string(ZELK_SAMPLES) + "/sales.csv -ZELKShotMenu File" + settled, true},
    {"shell-menu-data", std::string(ZELK_SAMPLES) + "/sales.csv -ZELKShotMenu Data" + settled, true},
    {"shell-settings", "-ZELKShotWindow settings" + settled, true},
    {"shell-pagesetup", std::string(ZELK_SAMPLES) + "/sales.csv -ZELKShotWindow pagesetup" + settled, true},
    {"shell-report", "@lossy -ZELKShotWindow report" + settled, true},
    {"shell-welcome", "-ZELKShotWindow welcome" + settled, true},
    {"shell-help", "-ZELKShotWindow help" + settled, true},
};

enum class Display { offscreen, xvfb };

bool haveXvfb() { return std::system("command -v xvfb-run >/dev/null 2>&1") == 0; }

std::string launch(Display display, const std::string& arguments) {
    std::string args = arguments;
    if (const auto at = args.find("@budget"); at != std::string::npos) args.replace(at, 7, budgetWorkbook().string());
    if (const auto at = args.find("@lossy"); at != std::string::npos) args.replace(at, 6, lossyWorkbook().string());
    const std::string env = "XDG_CONFIG_HOME=" + (scratch() / "config").string() + " ";
    if (display == Display::offscreen) return env + "QT_QPA_PLATFORM=offscreen " + ZELK_VEDUR_EXE + " " + args;
    // A screen of its own for every run, at the depth the pictures are kept in. The search for a free
    // display starts at a number of this process's own, so that runs started together (other tests,
    // other checkouts) do not race for the same one.
    const std::string from = std::to_string(100 + ::getpid() % 20000);
    return env + "QT_QPA_PLATFORM=xcb xvfb-run -a -n " + from + " -s '-screen 0 1280x1024x24' " + ZELK_VEDUR_EXE + " " + args;
}

class WindowShot : public ::testing::TestWithParam<std::tuple<Shot, Display>> {};

TEST_P(WindowShot, MatchesTheCommittedPicture) {
    const auto& [shot, display] = GetParam();
    if (display == Display::xvfb && !haveXvfb()) GTEST_SKIP() << "xvfb-run is not installed";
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
                             "-ZELKShotDelay nan", "-ZELKTesting maybe"}) {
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

// The menu inventory lists the bar as built, and a path that cannot be written fails.
TEST(WindowArguments, MenuInventory) {
    const fs::path out = scratch() / "menus.json";
    ASSERT_EQ(std::system((launch(Display::offscreen, "-ZELKTesting YES -ZELKDumpMenus " + out.string()) + " 2>/dev/null").c_str()), 0);
    std::ifstream in(out);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find("\"title\": \"Open Recent\""), std::string::npos);
    EXPECT_NE(text.find("\"id\": \"#,##0.00\""), std::string::npos);
    const int status = std::system((launch(Display::offscreen, "-ZELKTesting YES -ZELKDumpMenus /no/such/dir/m.json") + " 2>/dev/null").c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2);
}

}  // namespace
