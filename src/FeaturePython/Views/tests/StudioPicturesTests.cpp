// Pictures of Python Studio taken on an X server with the pinned fonts, compared with the committed ones
// (ZELK_UPDATE_GOLDENS=1 writes them anew): the studio with a coloured script, its console, a table card
// and a plot; the guidance for a computer without Python; the restricted-mode explanation; and the
// interpreter panel. A fake runner plays the run, so the pictures do not depend on the machine's Python.
// The tests run only with ZELK_PICTURE_PLATFORM=xcb (FeaturePython.StudioPicturesUnderXvfb sets it).

#include <cairo.h>
#include <QApplication>
#include <QBuffer>
#include <QFrame>
#include <QPainter>
#include <gtest/gtest.h>

#include "DiduzUI/Grid/GoldenImage.hpp"
#include "FeaturePython/Views/StudioResults.hpp"
#include "FeaturePython/Views/StudioView.hpp"
#include "FeaturePython/tests/StudioFixture.hpp"

using namespace FeaturePython;
using namespace FeaturePython::Testing;
using namespace FeaturePython::Views;

namespace {

// Plays a prepared run through the studio's model, draws the views over it and compares the images
// with PNG files in the fixtures folder. In the Pictures fixture, ranModel returns a model whose
// run has been played, settle gives the view its size and time to draw, and check grabs a widget
// and compares it. They are used in that order, because check handles just the events already
// waiting. An unset or empty platform variable gives null here, and SetUp then skips the test
// before a QApplication is made.
const char* platform() {
    const char* p = std::getenv("ZELK_PICTURE_PLATFORM");
    return p && *p ? p : nullptr;
}

// Makes the application on the first call and returns the same one afterwards. Call it only when
// platform() is not null, since its value is handed to Qt.
QApplication& app() {
    // QApplication refers to argc and argv for as long as it lives, so they are static.
    static int argc = 1;
    static char name[] = "zelk-python-studio-pictures";
    static char* argv[] = {name, nullptr};
    static QApplication* instance = [] {
        // Qt reads this variable while the application is constructed, so it has to be set before.
        qputenv("QT_QPA_PLATFORM", platform());
        auto* a = new QApplication(argc, argv);
        QApplication::setFont(QFont("Liberation Sans", 10));
        return a;
    }();
    return *instance;
}

// Returns nothing when the picture is accepted, otherwise a text saying what is wrong.
std::optional<std::string> check(QWidget& widget, const std::string& name) {
    QApplication::processEvents();
    // Cairo's ARGB32 holds premultiplied colour, so the pixels are brought into the matching Qt
    // format first.
    QImage image = widget.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // The surface borrows the image's memory without copying it, so the image must stay alive and
    // unchanged until the surface is destroyed.
    cairo_surface_t* surface = cairo_image_surface_create_for_data(image.bits(), CAIRO_FORMAT_ARGB32, image.width(), image.height(),
                                                                   static_cast<int>(image.bytesPerLine()));
    const char* update = std::getenv("ZELK_UPDATE_GOLDENS");
    // Unset, empty and "0" mean compare; another value means write. The pointer is tested before
    // it is read.
    const bool updating = update && *update && std::string(update) != "0";
    auto problem = DiduzUI::checkGolden(surface, std::filesystem::path(ZELK_TEST_FIXTURES) / (name + ".png"), updating, 0.004);
    cairo_surface_destroy(surface);
    return problem;
}

// A bar chart drawn here, so that the plot is the same on every machine.
std::string barChart() {
    QImage image(560, 320, QImage::Format_RGB32);
    // A new QImage has undefined pixels, so without this the background could differ from run to
    // run.
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(QFont("Liberation Sans", 11));
    p.drawText(QRect(0, 8, 560, 24), Qt::AlignCenter, "Revenue by region");
    p.drawLine(60, 280, 530, 280);
    p.drawLine(60, 40, 60, 280);
    // The revenues from ranModel's table as whole numbers, 1287.5 becoming 1287; a change there
    // needs one here.
    const int values[] = {1375, 1195, 1287, 1030};
    const char* names[] = {"East", "North", "South", "West"};
    for (int i = 0; i < 4; ++i) {
        // A value of 1400 would be 220 pixels high. East gives 1375 * 220 / 1400 = 216, so its bar
        // starts at y = 64 and x = 90. Multiplying first matters: in whole numbers 1375 / 1400 is
        // 0.
        const int h = values[i] * 220 / 1400, x = 90 + i * 110;
        p.fillRect(x, 280 - h, 70, h, QColor("#0891B2"));
        // Ten pixels wider than the 70-pixel bar on each side, which keeps the name centred below
        // it.
        p.drawText(QRect(x - 10, 286, 90, 20), Qt::AlignCenter, names[i]);
    }
    // Painting has to be finished before the image is saved.
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    // Copies by length, so the zero bytes inside a PNG survive.
    return bytes.toStdString();
}

// Text for the editor to show. The fake runner never reads it, so the results in ranModel have to
// be kept in step with it by hand.
const char* script =
    "import zelk\n"
    "import matplotlib.pyplot as plt\n"
    "\n"
    "# Totals of the selection by region, and a bar chart of them.\n"
    "df = zelk.selection().to_dataframe()\n"
    "summary = df.groupby(\"Region\", as_index=False)[[\"Units\", \"Revenue\"]].sum()\n"
    "zelk.show(summary, name=\"Totals by region\")\n"
    "fig, ax = plt.subplots(figsize=(5, 3))\n"
    "ax.bar(summary[\"Region\"], summary[\"Revenue\"])\n"
    "ax.set_title(f\"Revenue by region ({len(df)} rows)\")\n"
    "print(\"rows:\", len(df))\n";

struct Pictures : ::testing::Test, StudioFixture {
    void SetUp() override {
        // The skip returns from SetUp at once, so app() is not reached without a platform, and the
        // test body does not run.
        if (!platform()) GTEST_SKIP() << "pictures are taken under Xvfb (ZELK_PICTURE_PLATFORM=xcb)";
        app();
    }
    std::shared_ptr<PythonStudioModel> ranModel() {
        auto m = PythonStudioModel::create(session, environment());
        auto i = fakeInterpreter("/usr/bin/python3");
        i.source = DiduzPython::PythonInterpreter::Source::system;
        for (const char* p : {"numpy", "pandas", "matplotlib", "scipy"}) i.packages[p] = "1.0";
        m->setInterpreters({i});
        m->newScript(std::string(script), std::string("Regional totals"));
        m->newScript(std::nullopt, std::string("Scratch"));
        // A newly added script becomes the selected one, so the first is selected again to be the
        // one run and shown.
        m->select(m->scripts()[0].id);
        // Stands in for Python: it sends one line to each stream and returns a fixed result. It
        // captures nothing, so it can outlive this call.
        runner->body = [](auto, auto&, auto, auto*, const OutputHandler& out) {
            out(DiduzPython::PythonStream::stdout_, "rows: 19\n");
            out(DiduzPython::PythonStream::stderr_, "UserWarning: 1 value in Units was empty and counts as 0\n");
            DiduzPython::PythonRunResult r;
            // A fixed number instead of a measured time, so that it is drawn the same on each run.
            r.duration = 1.07;
            DiduzPython::PythonTablePreview t;
            t.name = "Totals by region";
            t.kind = "DataFrame";
            t.columns = {{"Region", "object"}, {"Units", "int64"}, {"Revenue", "float64"}};
            t.rows = {{"East", "129", "1375.0"}, {"North", "117", "1195.0"}, {"South", "138", "1287.5"}, {"West", "120", "1030.0"}};
            // Equal to the number of rows given, so the card has no footnote about a partial
            // preview.
            t.rowCount = 4;
            t.columnCount = 3;
            r.tables = {t};
            r.figureBytes = {barChart()};
            r.figureTitles = {"Revenue by region"};
            DiduzPython::PythonWrite totals;
            // Two rows of two cells from here cover E1:F2.
            totals.anchorA1 = "E1";
            totals.rows = {{DiduzPython::PythonCell{std::string("Region")}, DiduzPython::PythonCell{std::string("Revenue")}},
                           {DiduzPython::PythonCell{std::string("East")}, DiduzPython::PythonCell{1375.0}}};
            r.writes = {totals};
            return r;
        };
        m->run();
        // Returns when the run has ended, or after five seconds at most, so that callers find the
        // results in the model.
        main.runUntil([&] { return !m->isRunning(); }, std::chrono::seconds(5));
        return m;
    }
    void settle(PythonStudioView& view) {
        view.resize(1180, 780);
        view.show();
        // Waits the full 600 milliseconds instead of for a condition, handling the fixture's queue
        // and Qt's events in turn, so that work one of them hands to the other is also done before
        // the picture.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
        while (std::chrono::steady_clock::now() < end) {
            main.processPending();
            QApplication::processEvents();
        }
    }
};

TEST_F(Pictures, StudioWithAScriptItsPlotTableAndConsole) {
    auto m = ranModel();
    PythonStudioView view(m);
    settle(view);
    for (auto [tab, name] : {std::pair{StudioTab::plots, "studio-plot"}, std::pair{StudioTab::tables, "studio-table"},
                             std::pair{StudioTab::console, "studio-console"}, std::pair{StudioTab::changes, "studio-changes"}}) {
        m->setTab(tab);
        settle(view);
        auto problem = check(view, name);
        // The message is evaluated only on failure, so an empty optional is not read. EXPECT lets
        // the remaining tabs be checked after a mismatch.
        EXPECT_FALSE(problem) << *problem;
    }
}

TEST_F(Pictures, GuidanceForAComputerWithoutPython) {
    auto m = PythonStudioModel::create(session, environment());
    // An empty list means no interpreter was found, which makes the view show its guidance instead
    // of the studio.
    m->setInterpreters({});
    PythonStudioView view(m);
    settle(view);
    auto problem = check(view, "studio-no-python");
    EXPECT_FALSE(problem) << *problem;
}

TEST_F(Pictures, RestrictedModeExplanationAndInterpreterPanel) {
    auto m = ranModel();
    PythonStudioView view(m);
    settle(view);
    // Taken before the explanation is opened, and of the panel alone, not the whole view.
    auto problem = check(*view.interpreterPanel(), "studio-interpreter-panel");
    EXPECT_FALSE(problem) << *problem;
    view.showRestrictedInfo();
    settle(view);
    auto* popup = view.findChild<QFrame*>("python-restricted-info-popup");
    // Stops here if the popup is missing, because the next check dereferences it.
    ASSERT_TRUE(popup);
    problem = check(*popup, "studio-restricted-info");
    EXPECT_FALSE(problem) << *problem;
}

}  // namespace
