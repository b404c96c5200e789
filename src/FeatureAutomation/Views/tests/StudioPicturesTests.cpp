// Pictures of the automation studio taken on an X server with the pinned fonts, compared with the
// committed ones (ZELK_UPDATE_GOLDENS=1 writes them anew): the pane at 1,400 and 2,200 pixels of width with
// every section tab whole, on the documentation's overview, its errors page and an endpoint's page with its chips. The
// API service is built but not started, so the pictures show the configured port and "API off" on every
// machine. The tests run only with ZELK_PICTURE_PLATFORM=xcb (FeatureAutomation.StudioPicturesUnderXvfb
// sets it).

#include <cairo.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QToolButton>

#include "DiduzAPIHost/AutomationAPIService.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzUI/Grid/GoldenImage.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "DiduzUI/Session/Workspace.hpp"
#include "FeatureAutomation/Studio/AutomationStudio.hpp"
#include "FeatureAutomation/Studio/StudioSectionViews.hpp"
#include "FeatureAutomation/Views/AutomationDesktop.hpp"
#include "FeatureAutomation/Views/StudioView.hpp"
#include "FeatureAutomation/tests/support/StudioPreviews.hpp"
#include "Platform/Dispatch/MainQueue.hpp"
#include "TestSupport/TempDir.hpp"

namespace {

using namespace FeatureAutomation;

// An unset variable and an empty one both give null, so SetUp needs one test to decide whether to
// skip.
const char* platform() {
    const char* p = std::getenv("ZELK_PICTURE_PLATFORM");
    return p && *p ? p : nullptr;
}

struct QtMainQueue final : Platform::MainQueueDriver {
    // The call is queued, so processPending runs from a later turn of Qt's event loop and not
    // inside the caller of wake. Work on the main queue therefore advances only while events are
    // processed, as settle does.
    void wake() override {
        QMetaObject::invokeMethod(qApp, [] { Platform::MainQueue::main().processPending(); }, Qt::QueuedConnection);
    }
};

void app() {
    // QApplication keeps references to argc and argv for its whole life, so they are static like
    // the instance.
    static int argc = 1;
    static char name[] = "zelk-automation-studio-pictures";
    static char* argv[] = {name, nullptr};
    static QtMainQueue driver;
    // The initialiser runs on the first call only, and later tests reuse the same application.
    // Inside it the order matters: the constructor reads QT_QPA_PLATFORM, so that is set before,
    // and wake posts to qApp, so the driver is set after.
    static QApplication* instance = [] {
        qputenv("QT_QPA_PLATFORM", platform());
        auto* a = new QApplication(argc, argv);
        QApplication::setFont(QFont("Liberation Sans", 10));
        Platform::MainQueue::main().setDriver(&driver);
        return a;
    }();
    (void)instance;
}

// Waits the full time, with no condition to end it early; 20 only bounds one round of event
// processing. The three pictures of the test thus spend at least 3 x 500 ms here.
void settle(int ms = 500) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

std::optional<std::string> check(QWidget& widget, const std::string& name) {
    // This format has the pixel layout of CAIRO_FORMAT_ARGB32 (premultiplied, 32 bits in native
    // byte order), so cairo can read the pixels as they are.
    QImage image = widget.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // The surface borrows the image's memory and does not copy it, so the image has to stay alive
    // and unchanged until the surface is destroyed below.
    cairo_surface_t* surface = cairo_image_surface_create_for_data(image.bits(), CAIRO_FORMAT_ARGB32, image.width(), image.height(),
                                                                   static_cast<int>(image.bytesPerLine()));
    const char* update = std::getenv("ZELK_UPDATE_GOLDENS");
    // Unset, empty and "0" mean compare; any other text, even "false", turns updating on.
    const bool updating = update && *update && std::string(update) != "0";
    auto problem = DiduzUI::checkGolden(surface, std::filesystem::path(ZELK_TEST_FIXTURES) / (name + ".png"), updating, 0.004);
    cairo_surface_destroy(surface);
    return problem;
}

struct Pictures : ::testing::Test {
    void SetUp() override {
        // The skip leaves SetUp before anything is built and the test body does not run, but
        // TearDown still does.
        if (!platform()) GTEST_SKIP() << "pictures are taken under Xvfb (ZELK_PICTURE_PLATFORM=xcb)";
        app();
        session = DiduzUI::WorkbookSession::create(std::make_shared<DiduzCore::Workbook>(std::vector<std::string>{"Sheet1"}), true,
                                                   "en_US", services());
        center = DiduzHost::CommandCenter::make(DiduzCommands::DiduzCommandRegistry::standard(), {}, 10, 10, Platform::MainQueue::main());
        service = DiduzAPIHost::AutomationAPIService::make(
            center, {home.path / "Automation", DiduzAPIHost::AutomationPreferences::inMemory({{"enabled", false}}), {}, 47821, {}},
            Platform::MainQueue::main());
        AutomationStudio::install(service);
        registerSections();
    }
    void TearDown() override {
        // The service is null when SetUp skipped the test.
        if (service) service->shutdown();
        AutomationStudio::reset();
        StudioSectionViews::shared().clear();
    }
    DiduzUI::SessionServices services() {
        DiduzUI::SessionServices s;
        s.mainQueue = &Platform::MainQueue::main();
        // The session gets a plain pointer to the fixture's workspace, which is declared before
        // the session and so destroyed after it.
        s.workspace = &workspace;
        return s;
    }
    // Every section tab lies whole inside the bar, left of the next one, with its title.
    static void expectEveryTabWhole(StudioView& view) {
        // Starting at -1 lets the first tab begin at x = 0. QRect::right() is left + width - 1: a
        // tab at 0 of width 90 ends at 89, and a neighbour starting at 90 passes.
        int right = -1;
        for (const char* id : {"workflows", "explorer", "console", "scripts", "clients", "logs", "docs"}) {
            auto* tab = view.findChild<QToolButton*>(QString("studio-tab-") + id);
            // A missing tab ends only this helper; the calling test goes on to its picture.
            ASSERT_TRUE(tab) << id;
            EXPECT_TRUE(tab->isVisible()) << id;
            EXPECT_FALSE(tab->text().isEmpty()) << id;
            // A tab's own position is relative to its parent, so it is mapped into the view before
            // tabs are compared with each other and with the view's width.
            const QRect box(tab->mapTo(&view, QPoint(0, 0)), tab->size());
            EXPECT_GE(box.left(), right) << id << " overlaps the tab before it";
            EXPECT_LE(box.right(), view.width()) << id;
            EXPECT_GE(tab->width(), tab->sizeHint().width()) << id << " is cut";
            right = box.right();
        }
    }

    DiduzUI::Workspace workspace;
    TestSupport::TempDir home{"zelk-studio-pictures"};
    std::shared_ptr<DiduzUI::WorkbookSession> session;
    std::shared_ptr<DiduzHost::CommandCenter> center;
    std::shared_ptr<DiduzAPIHost::AutomationAPIService> service;
};

TEST_F(Pictures, StudioAtTwoWindowWidthsShowsEverySectionTab) {
    struct Case {
        int width, height;
        std::string page, name;
    } cases[] = {
        {1400, 860, "overview", "studio-docs-1400"},
        {1400, 860, "errors", "studio-docs-errors-1400"},
        {2200, 1000, "PUT /v1/workbooks/{id}/ranges/{address}", "studio-docs-endpoint-2200"},
    };
    for (const auto& c : cases) {
        // The page and the section are chosen in the session's model before the view is built, so
        // the view opens on them.
        StudioPreviews::previewDocs(session, c.page);
        StudioStore::shared().model(session)->section.set(StudioSection::docs);
        StudioView view(StudioStore::shared().model(session), *session);
        view.resize(c.width, c.height);
        view.show();
        // Layout and queued main-queue work have to finish before the tabs are measured and the
        // picture is taken.
        settle();
        expectEveryTabWhole(view);
        const auto problem = check(view, c.name);
        // The message is evaluated only when the expectation fails, which is when problem holds a
        // value.
        EXPECT_FALSE(problem) << *problem;
    }
}

}  // namespace
