// The model manager end to end, as a user drives it, under Qt's offscreen platform: a workbook window
// with the AI root built as the application builds it (test mode, the real helper), the model hub a
// fake on the loopback HTTPS server that serves a tiny GGUF model. AI › Open Model Manager shows the
// pane; on Hugging Face the user searches, inspects and adds the repository as Experimental, shows it in
// the Catalogue and downloads it; Downloads follows the download to "Installed"; Installed loads it in
// the helper; Benchmarks measures it; Installed uninstalls it after the confirmation. The sidebar's
// "Manage models…" opens the same pane. The same run is repeated in a sandbox whose system certificate
// store trusts the hub, with the hub's address given as a launch option.

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sys/wait.h>
#include <unistd.h>

#include <openssl/pem.h>
#include <openssl/x509.h>

#include "AIModelsUI/Feature.hpp"
#include "AIModelsUI/Views/ModelManagerTabs.hpp"
#include "AIModelsUI/Views/ModelManagerView.hpp"
#include "LocalModelRuntime/tests/support/FakeHTTPSServer.hpp"
#include "DiduzAIHost/AIServices.hpp"
#include "DiduzEngine/Bootstrap.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "DiduzUI/Session/Workspace.hpp"
#include "DiduzUI/Views/PanelViews.hpp"
#include "DiduzUI/Views/tests/QtTestApp.hpp"
#include "FeatureAI/AIFeature.hpp"
#include "FeatureAI/Views/ModelSelector.hpp"
#include "FeatureAI/Views/SidebarView.hpp"
#include "Platform/Crypto.hpp"
#include "TinyModel.hpp"

namespace {

namespace fs = std::filesystem;
namespace AI = FeatureAI;
using namespace AIModelsUI;
using LocalModelRuntimeTest::FakeAnswer;
using LocalModelRuntimeTest::FakeHTTPSServer;
using LocalModelRuntimeTest::FakeRequest;

const std::string sha = "0123456789abcdef0123456789abcdef01234567";

// The hub's answers for one repository holding the tiny model `gguf` (its SHA-256 `digest`).
FakeAnswer tinyHub(const FakeRequest& r, const std::string& gguf, const std::string& digest) {
    if (r.path.starts_with("/api/models?"))
        return {200, {}, R"([{"id":"tester/Tiny-Chat-GGUF","tags":["gguf"],"gguf":{"architecture":"llama"},"sha":")" + sha + "\"}]", {}};
    if (r.path == "/api/models/tester/Tiny-Chat-GGUF") return {200, {}, R"({"sha":")" + sha + R"(","tags":["gguf","license:mit"]})", {}};
    if (r.path.starts_with("/api/models/tester/Tiny-Chat-GGUF/tree/" + sha))
        return {200, {},
                R"([{"type":"file","path":"tiny-Q4_K_M.gguf","size":)" + std::to_string(gguf.size()) + R"(,"oid":"x","lfs":{"oid":")" +
                    digest + R"(","size":)" + std::to_string(gguf.size()) + "}}]",
                {}};
    if (r.path == "/tester/Tiny-Chat-GGUF/resolve/" + sha + "/tiny-Q4_K_M.gguf") {
        if (r.headers.contains("range")) {
            const std::string head = gguf.substr(0, std::min<std::size_t>(gguf.size(), 1 << 20));
            return {206, {{"Content-Range", "bytes 0-" + std::to_string(head.size() - 1) + "/" + std::to_string(gguf.size())}}, head, {}};
        }
        return {200, {}, gguf, {}};
    }
    return {404, {}, "", {}};
}

struct Window {
    Platform::MainQueue queue;
    DiduzUI::Workspace workspace;
    std::shared_ptr<DiduzUI::WorkbookSession> session;

    Window() {
        DiduzEngine::bootstrap();
        DiduzUI::SessionServices services;
        services.mainQueue = &queue;
        services.workspace = &workspace;
        session = DiduzUI::WorkbookSession::create(std::make_shared<DiduzCore::Workbook>(std::vector<std::string>{"Data"}), true, "en_US",
                                                   services);
    }
};

}  // namespace

TEST(ModelManagerEndToEnd, FromTheHubToABenchmarkAndBackToNothingInstalled) {
    DiduzUITest::app();
    Window w;
    const fs::path served = fs::temp_directory_path() / ("zelk-models-e2e-" + std::to_string(::getpid()));
    MLXRunner::TinyModel::write(served);
    std::ifstream in(served / "model.gguf", std::ios::binary);
    const std::string gguf((std::istreambuf_iterator<char>(in)), {});
    const std::string digest = Platform::sha256Hex(std::string_view(gguf));
    // Run inside the system-store test below, the hub is that test's, and the application is given its
    // address as a user gives it, trusting it through the system's certificate store.
    const char* outerHub = std::getenv("ZELK_TEST_SYSTEM_STORE_HUB");
    std::optional<FakeHTTPSServer> hub;
    if (!outerHub) hub.emplace([&](const FakeRequest& r) { return tinyHub(r, gguf, digest); });
    auto env = outerHub ? DiduzAIHost::AIEnvironment::app({"ZelkVedur", "-ZELKTesting", "YES", "-ZELKModelHub", outerHub})
                        : DiduzAIHost::AIEnvironment::app({"ZelkVedur", "-ZELKTesting", "YES"});
    const fs::path folder = env.supportDirectory.parent_path();
    env.mainQueue = &w.queue;
    env.runner.executable = ZELK_MLX_RUNNER_EXE;
    if (hub) {
        env.modelHub = hub->url("");
        env.downloadTransport = std::make_shared<LocalModelRuntime::CurlHTTPTransport>(LocalModelRuntime::CurlTransportConfiguration{hub->caFile()});
    }
    auto ai = DiduzAIHost::AIServices::make(std::move(env));

    // The application's start-up: the sidebar and the model manager register their panes and views.
    AI::Views::installViews();
    AI::AIFeature::registerFeature(w.workspace, AI::servicesBackend([&ai]() -> DiduzAIHost::AIServices& { return *ai; }));
    AI::AIFeature::frontmost() = [&w] { return w.session.get(); };
    AIModelsUI::installViews();
    AIModelsFeature::registerFeature(w.workspace, [&ai] { return ai; });

    // AI › Open Model Manager shows the pane in the window's studio.
    ASSERT_TRUE(AI::AIFeature::validate("ai.modelManager", w.session.get()).enabled);
    AI::AIFeature::perform("ai.modelManager", w.session.get());
    ASSERT_EQ(w.session->studioPane.get(), std::optional<std::string>(AIModelsFeature::studioPaneID));
    QWidget host;
    host.resize(1100, 900);
    auto pane = AIModelsFeature::makePane(*w.session);
    ASSERT_TRUE(pane);
    auto* view = dynamic_cast<ModelManagerView*>(static_cast<DiduzUI::WidgetPaneView*>(pane.get())->adopt(&host));
    ASSERT_NE(view, nullptr);
    view->resize(1100, 900);
    host.show();
    const auto model = view->model();
    auto pump = [&](const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            w.queue.runFor(std::chrono::milliseconds(2));
            QApplication::processEvents();
            if (done()) {
                view->refreshNow();
                QApplication::processEvents();
                return true;
            }
        }
        return false;
    };
    // The button of the page on screen (pages and cards of earlier redraws wait hidden for deletion).
    auto find = [&](const char* name) -> QPushButton* {
        for (auto* b : view->findChildren<QPushButton*>(QString::fromUtf8(name)))
            if (b->isVisible()) return b;
        return nullptr;
    };
    ASSERT_TRUE(pump([&] { return model->isIdle(); }));

    // Hugging Face: search (Return), inspect, add as Experimental.
    QTest::mouseClick(view->tabButton(ModelManagerTab::huggingFace), Qt::LeftButton);
    ASSERT_TRUE(pump([&] { return view->findChild<QLineEdit*>("models-hub-search") != nullptr; }));
    auto* search = view->findChild<QLineEdit*>("models-hub-search");
    QTest::keyClicks(search, "tiny");
    QTest::keyClick(search, Qt::Key_Return);
    ASSERT_TRUE(pump([&] { return find("models-hub-inspect") != nullptr; })) << model->hubError.get().value_or("no results");
    QTest::mouseClick(find("models-hub-inspect"), Qt::LeftButton);
    ASSERT_TRUE(pump([&] { return find("models-hub-add") != nullptr; })) << [&] {
        std::string errors;
        for (const auto& [repo, e] : model->hubInspectErrors.get()) errors += repo + ": " + e + "\n";
        return errors;
    }();
    QTest::mouseClick(find("models-hub-add"), Qt::LeftButton);
    ASSERT_TRUE(pump([&] { return find("models-hub-show") != nullptr; }));
    const std::string id = model->hubAdded.get().begin()->second;

    // Show in Catalogue, then Download.
    QTest::mouseClick(find("models-hub-show"), Qt::LeftButton);
    const QString downloadName = QString::fromStdString("models-download-" + id);
    ASSERT_TRUE(pump([&] { return find(downloadName.toUtf8().constData()) != nullptr; }));
    EXPECT_EQ(model->category.get(), LocalModelRuntime::ModelCategory::experimental);
    QTest::mouseClick(find(downloadName.toUtf8().constData()), Qt::LeftButton);

    // Downloads follows it to the end.
    QTest::mouseClick(view->tabButton(ModelManagerTab::downloads), Qt::LeftButton);
    ASSERT_TRUE(pump([&] {
        const auto s = model->downloadStatus(id);
        return s && s->state.kind == LocalModelRuntime::DownloadStatus::State::Kind::completed && model->entry(id) && model->entry(id)->isInstalled();
    })) << model->downloadErrors.get().size();
    auto* card = view->findChild<QWidget*>(QString::fromStdString("models-download-card-" + id));
    ASSERT_NE(card, nullptr);
    bool installedBadge = false;
    for (auto* b : card->findChildren<AIBadge*>()) installedBadge |= b->text() == "Installed";
    EXPECT_TRUE(installedBadge);

    // Installed: load it in the helper.
    QTest::mouseClick(view->tabButton(ModelManagerTab::installed), Qt::LeftButton);
    const std::string load = "models-load-" + id;
    ASSERT_TRUE(pump([&] { return find(load.c_str()) != nullptr; }));
    QTest::mouseClick(find(load.c_str()), Qt::LeftButton);
    ASSERT_TRUE(pump([&] { return model->loadedModelID() == id && model->isIdle(); })) << [&] {
        const auto it = model->notices.get().find(id);
        return it == model->notices.get().end() ? std::string("no notice") : it->second.text;
    }();
    ASSERT_TRUE(pump([&] { return find(("models-unload-" + id).c_str()) != nullptr; }));

    // Benchmarks: run one, which ends with a recorded result.
    QTest::mouseClick(view->tabButton(ModelManagerTab::benchmarks), Qt::LeftButton);
    ASSERT_TRUE(pump([&] { return find("models-run-benchmark") && find("models-run-benchmark")->isEnabled(); }));
    QTest::mouseClick(find("models-run-benchmark"), Qt::LeftButton);
    EXPECT_TRUE(model->benchmarkRunning.get());
    ASSERT_TRUE(pump([&] { return !model->benchmarkRunning.get() && model->isIdle(); }, std::chrono::seconds(120)));
    EXPECT_TRUE(pump([&] { return view->findChild<QWidget*>("models-benchmark-card") != nullptr; }))
        << model->benchmarkNote.get().value_or("no note");

    // Installed: the benchmark unloaded the measured model (its card offers Load again); uninstall it
    // after the confirmation.
    QTest::mouseClick(view->tabButton(ModelManagerTab::installed), Qt::LeftButton);
    EXPECT_TRUE(pump([&] { return find(load.c_str()) != nullptr; })) << "the benchmark left its model loaded";
    EXPECT_FALSE(model->loadedModelID());
    const std::string uninstall = "models-uninstall-" + id;
    ASSERT_TRUE(pump([&] { return find(uninstall.c_str()) && find(uninstall.c_str())->isEnabled(); }));
    QTest::mouseClick(find(uninstall.c_str()), Qt::LeftButton);
    auto* installedPage = qobject_cast<InstalledTab*>(view->page());
    ASSERT_TRUE(installedPage && installedPage->confirmation());
    QTest::mouseClick(installedPage->confirmation()->findChild<QPushButton*>("models-uninstall-confirm"), Qt::LeftButton);
    ASSERT_TRUE(pump([&] { return model->installed().empty() && model->isIdle(); }));
    EXPECT_TRUE(pump([&] { return view->findChild<QWidget*>("models-empty-state") != nullptr; }));

    // The sidebar's model list offers the same pane.
    w.session->studioPane.set(std::nullopt);
    const auto sidebar = AI::AIFeature::model(*w.session);
    AI::Views::ModelListView list(sidebar, [] {});
    QTest::mouseClick(list.findChild<QPushButton*>("ai-manage-models"), Qt::LeftButton);
    EXPECT_EQ(w.session->studioPane.get(), std::optional<std::string>(AIModelsFeature::studioPaneID));
    // The list's refresh of the model choices ends before the services go.
    EXPECT_TRUE(pump([&] { return !sidebar->isLoadingModels.get(); }));

    AI::AIFeature::close(*w.session);
    pane.reset();
    host.close();
    ai.reset();
    std::error_code ec;
    fs::remove_all(folder, ec);
    fs::remove_all(served, ec);
}

// The same download from a hub with a locally issued certificate, trusted as a user trusts one: its
// authority installed in the system's certificate store. The test cannot write /etc/ssl, so it runs the
// test above in a bubblewrap sandbox that shows a store holding only that authority at /etc/ssl/certs
// (the bundle file and its hashed name), and gives the application the hub's address with
// -ZELKModelHub. Skipped where bubblewrap cannot make its namespaces.
TEST(ModelManagerEndToEnd, AHubTrustedThroughTheSystemStore) {
    if (std::getenv("ZELK_TEST_SYSTEM_STORE_HUB")) GTEST_SKIP() << "inside the sandbox the test above runs alone";
    if (std::system("bwrap --dev-bind / / true >/dev/null 2>&1") != 0) GTEST_SKIP() << "bubblewrap cannot make namespaces here";
    const fs::path scratch = fs::temp_directory_path() / ("zelk-system-store-" + std::to_string(::getpid()));
    const fs::path certs = scratch / "certs";
    fs::create_directories(certs);
    MLXRunner::TinyModel::write(scratch / "served");
    std::ifstream in(scratch / "served" / "model.gguf", std::ios::binary);
    const std::string gguf((std::istreambuf_iterator<char>(in)), {});
    const std::string digest = Platform::sha256Hex(std::string_view(gguf));
    FakeHTTPSServer hub([&](const FakeRequest& r) { return tinyHub(r, gguf, digest); });

    // The store as Debian's ca-certificates leaves it: the bundle, and each authority under its hash.
    fs::copy_file(hub.caFile(), certs / "ca-certificates.crt");
    {
        FILE* f = std::fopen(hub.caFile().c_str(), "r");
        ASSERT_NE(f, nullptr);
        X509* ca = PEM_read_X509(f, nullptr, nullptr, nullptr);
        std::fclose(f);
        ASSERT_NE(ca, nullptr);
        char name[16];
        std::snprintf(name, sizeof name, "%08lx.0", X509_subject_name_hash(ca));
        X509_free(ca);
        fs::copy_file(hub.caFile(), certs / name);
    }
    const fs::path output = scratch / "inner.txt";
    const std::string command = "bwrap --dev-bind / / --ro-bind " + certs.string() + " /etc/ssl/certs --die-with-parent --setenv " +
                                "ZELK_TEST_SYSTEM_STORE_HUB " + hub.url("") + " /proc/" + std::to_string(::getpid()) +
                                "/exe --gtest_filter=ModelManagerEndToEnd.FromTheHubToABenchmarkAndBackToNothingInstalled >" +
                                output.string() + " 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream result(output);
    const std::string text((std::istreambuf_iterator<char>(result)), {});
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
    EXPECT_NE(text.find("[  PASSED  ] 1 test."), std::string::npos) << text;
    EXPECT_FALSE(hub.requests().empty()) << "the hub was asked";
}
