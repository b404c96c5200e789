// Pictures of the model manager's pages, each compared with its committed picture (ZELK_UPDATE_GOLDENS=1
// writes them anew): Installed with the tiny model installed and loaded, the Catalogue, Hugging Face
// results with an inspection, Downloads with a paused and a running download, Benchmarks with a result,
// and Usage over 14 days. Taken on an X server with pinned fonts: the tests run only with
// ZELK_PICTURE_PLATFORM=xcb (the AIModelsUI.PicturesUnderXvfb test sets it under xvfb-run).

#include <cstdlib>
#include <filesystem>

#include <unicode/locid.h>
#include <QApplication>
#include <gtest/gtest.h>

#include "AIModelsUI/Views/ModelManagerTabs.hpp"
#include "AIModelsUI/Views/UsageTab.hpp"
#include "DiduzUI/Views/EmptyStateText.hpp"
#include "DiduzUI/Views/tests/PictureTestApp.hpp"
#include "ManagerFixture.hpp"

using namespace AIModelsUI;
using namespace AIModelsUITest;
using namespace LocalModelRuntime;
using Class = CompatibilityReport::Class;
using Kind = DownloadStatus::State::Kind;

namespace {

using DiduzUITest::picturePlatform;

// Dates and numbers in the pictures depend on the time zone and on two separate default locales,
// ICU's and Qt's. All three are pinned, else the same page would be drawn differently on another
// machine.
void pictureApp() {
    DiduzUITest::pictureApp("zelk-models-pictures", [] {
        qputenv("TZ", "UTC");
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale("en_US"), status);
    });
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

// Fixed hardware for the benchmark card, so that its picture does not name the computer the test
// runs on.
LocalHardware machine() {
    LocalHardware h;
    h.chip = "Test CPU";
    h.modelIdentifier = "Test Machine";
    // 16 GiB in bytes. The ll suffix is needed, since 16 << 30 does not fit in an int.
    h.physicalMemoryBytes = 16ll << 30;
    h.osVersion = "Debian 12";
    return h;
}

struct Pictures : ManagerFixture {
    void SetUp() override {
        // GTEST_SKIP returns from SetUp, so neither the application nor the model is built on
        // another platform; the fixture's TearDown copes with that.
        if (!picturePlatform()) GTEST_SKIP() << "pictures are taken under Xvfb (ZELK_PICTURE_PLATFORM=xcb)";
        pictureApp();
        ManagerFixture::SetUp();
    }
    // Brings the page to rest at a fixed size and compares it with the file models-<name>.png. The
    // height comes before the width, since most pages keep the default width and change only the
    // height.
    void check(TabPage& page, const std::string& name, int height = 760, int width = 980) {
        page.resize(width, height);
        page.show();
        // A rebuild can change sizes on which the next layout depends, so the page is rebuilt and
        // settled several times before it is compared.
        for (int i = 0; i < 6; ++i) {
            page.rebuildNow();
            settle();
        }
        const auto problem = DiduzUITest::comparePicture(page, std::filesystem::path(ZELK_TEST_FIXTURES) / ("models-" + name + ".png"));
        // comparePicture returns a description of the difference or nothing; the description is
        // read only when the expectation fails.
        EXPECT_FALSE(problem) << *problem;
    }
    // The installed model shared by several pictures. The vision capability is added to the
    // entry's card after entry() has made the installed copy, so the copy's card still lists text
    // and tools only.
    ModelRegistryEntry tiny() {
        auto e = entry("tiny-chat", "Tiny Chat 1.5B", true, Class::excellentFit);
        e.compatibility.basis = CompatibilityReport::Basis::measuredOnThisMac;
        e.card.capabilities = {LocalCapability::text, LocalCapability::tools, LocalCapability::vision};
        return e;
    }
};

TEST_F(Pictures, InstalledWithTheTinyModelLoaded) {
    model->entries.set({tiny()});
    LocalAIService::Snapshot snap;
    snap.runner.kind = RunnerState::Kind::ready;
    snap.loadedModel = MLXRunnerProtocol::WireLoadedModel{};
    // The id ties the loaded model in the snapshot to the entry's card; it must equal the entry's
    // id.
    snap.loadedModel->modelID = "tiny-chat";
    LoadDecision decision;
    decision.state = LoadDecision::State::comfortable;
    decision.contextTokens = 8192;
    snap.loadDecision = decision;
    model->snapshot.set(snap);
    model->situation.set(MemorySituation{16ll << 30, 9ll << 30, MemoryPressure::normal, 420ll << 20, 1200ll << 20});
    model->defaultModel.set(ModelManagerModel::localRef("tiny-chat"));
    model->notices.set({{"tiny-chat", ModelNotice{ModelNotice::Tone::good, "Loaded.", {}}}});
    // Built once the fields are set, and destroyed at the end of the test body, before TearDown
    // closes the model.
    InstalledTab page(model);
    check(page, "installed");
}

TEST_F(Pictures, TheCatalogue) {
    auto big = entry("big-coder", "Big Coder 32B", false, Class::memoryIntensive, {ModelCategory::recommended, ModelCategory::coding});
    big.compatibility.reasons = {"It needs 19.5 GB next to your workbooks.", "Close other programs first."};
    big.card.verified = VerifiedRecord{"2025-05-02", "Test Machine", "Linux", "6.1", 21.4, 0.82, 18ll << 30, std::nullopt};
    auto small = entry("small-math", "Small Math 3B", false, Class::compatible, {ModelCategory::recommended, ModelCategory::mathematics});
    model->entries.set({tiny(), big, small});
    // The id matches the third entry, so one card of the three shows a running download, at 410 of
    // 980 million bytes, about 42 %.
    model->downloads.set({download("small-math", Kind::downloading, 410'000'000, 980'000'000)});
    model->freeDiskBytes.set(212'000'000'000);
    model->installedBytes.set(980'000'000);
    CatalogueTab page(model);
    check(page, "catalogue", 900);
}

// At the inspector's narrowest width the chips take two lines, the disk figures go under the search
// field, and each card's rows wrap within it.
TEST_F(Pictures, TheCatalogueInTheNarrowestPane) {
    auto big = entry("big-coder", "Big Coder 32B", false, Class::memoryIntensive,
                     {ModelCategory::recommended, ModelCategory::coding});
    big.card.verified =
        VerifiedRecord{"2025-05-02", "Test Machine", "Linux", "6.1", 21.4, 0.82, 18ll << 30, std::nullopt};
    model->entries.set({tiny(), big});
    model->downloads.set({download("big-coder", Kind::downloading, 410'000'000, 980'000'000)});
    model->freeDiskBytes.set(212'000'000'000);
    model->installedBytes.set(980'000'000);
    CatalogueTab page(model);
    // 1360 is the height and 240 the width. The pane is made tall because wrapped rows stack up.
    check(page, "catalogue-narrow", 1360, 240);
}

TEST_F(Pictures, HubResultsWithAnInspection) {
    HubSearchResult a;
    a.repo = "tester/Tiny-Chat-GGUF";
    a.author = "tester";
    a.name = "Tiny-Chat-GGUF";
    a.modelType = "llama";
    a.parameters = 1'540'000'000;
    a.quantizationBits = 4;
    a.estimatedBytes = 980'000'000;
    a.downloads = 48'210;
    a.likes = 311;
    a.lastModified = "2025-04-28T09:12:00.000Z";
    a.preliminary = HubCompatibility::usable({});
    // Copies the first result, so that the two cards differ just in repository, name, gating and
    // verdict.
    HubSearchResult b = a;
    b.repo = "tester/Vision-GGUF";
    b.name = "Vision-GGUF";
    b.isGated = true;
    b.preliminary = HubCompatibility::refused("Vision-only models cannot run in the local runtime.");
    model->hubResults.set({a, b});
    model->hubSearched.set(true);
    model->hubText.set("tiny");
    HubRepositoryInspection i;
    i.repo = a.repo;
    i.revision = "0123456789abcdef";
    i.license = "mit";
    i.contextLength = 32768;
    i.hasChatTemplate = true;
    i.plannedFiles = {{"tiny-Q4_K_M.gguf", 980'000'000, std::nullopt, std::nullopt}};
    i.ignoredFiles = {"README.md"};
    // Both maps are keyed by the result's repo. The second result has no entry in them, so the
    // picture holds an inspected and an uninspected card.
    model->hubInspections.set({{a.repo, i}});
    model->hubCompatibility.set({{a.repo, HubCompatibility::usable({"The chat template does not mention tools."})}});
    HubTab page(model);
    check(page, "hub", 900);
}

TEST_F(Pictures, DownloadsPausedAndRunning) {
    model->entries.set({entry("alpha", "Alpha 7B", false), entry("beta", "Beta 1B", false)});
    auto running = download("beta", Kind::downloading, 412'000'000, 1'030'000'000);
    running.currentFile = "beta-Q4_K_M.gguf";
    running.source = "huggingface.co";
    running.retries = 1;
    // The paused download stands at about 48 % and the running one at exactly 40 % (412 of 1,030
    // million bytes).
    model->downloads.set({download("alpha", Kind::paused, 2'100'000'000, 4'400'000'000), running});
    model->freeDiskBytes.set(212'000'000'000);
    DownloadsTab page(model);
    check(page, "downloads");
}

TEST_F(Pictures, BenchmarksWithAResult) {
    model->entries.set({tiny()});
    LocalBenchmarkResult r;
    r.modelID = "tiny-chat";
    r.modelRevision = "0123456789abcdef";
    r.hardware = machine();
    r.runtime = "llama.cpp b5000";
    r.promptSet = "spreadsheet-standard-v1";
    // A fixed start time; the current time would change the picture with each run.
    r.startedAt = std::chrono::sys_seconds(std::chrono::seconds(1'746'000'000));
    r.loadWallSeconds = 1.24;
    r.peakHelperFootprintBytes = 1'300'000'000;
    r.contextLengthUsed = 8192;
    r.totalSeconds = 14.8;
    // One cold run and two warm ones. The time to the first token falls from 0.30 to 0.25 and 0.20
    // s, while the speed rises from 38.5 to 40.5 tokens a second.
    for (int i = 0; i < 3; ++i) {
        LocalBenchmarkResult::Sample s;
        s.promptID = i == 0 ? "sum-column" : "explain-formula";
        s.cold = i == 0;
        s.timeToFirstToken = 0.3 - 0.05 * i;
        s.promptTokens = 420;
        s.outputTokens = 96;
        s.generationTokensPerSecond = 38.5 + i;
        s.promptTokensPerSecond = 900 + i;
        s.totalSeconds = 3.1;
        r.samples.push_back(s);
    }
    model->benchmarkResults.set({r});
    BenchmarksTab page(model);
    check(page, "benchmarks");
}

TEST_F(Pictures, FourteenDaysOfUsage) {
    UsageReport report;
    // Newest day first. The figures come from remainders of the day number, so they vary from bar
    // to bar and yet are the same in each run.
    for (int d = 14; d >= 1; --d) {
        // Ten characters of the date and the closing zero.
        char key[11];
        std::snprintf(key, sizeof key, "2025-05-%02d", d);
        UsageRow day{key, key, std::nullopt};
        // Between 3 and 13 requests: day 11 gives 3 + 77 % 11 = 3, and day 14 gives 3 + 98 % 11 =
        // 13. At least 3 requests leaves room for the day's on-device share, which is 2 at most.
        day.requests = 3 + (d * 7) % 11;
        day.inputTokens = day.requests * 1800;
        day.outputTokens = day.requests * 240;
        // Both costs drop to zero on some days: the reported one on days 5 and 10, the estimated
        // one on days 2, 6, 10 and 14, so day 10 costs nothing at all.
        day.reportedUSD = 0.02 * (d % 5);
        day.estimatedUSD = 0.015 * ((d + 2) % 4);
        day.onDeviceRequests = d % 3;
        report.byDay.push_back(day);
        // The totals are summed from the days, so the page's total figures agree with its chart.
        report.total.requests += day.requests;
        report.total.inputTokens += day.inputTokens;
        report.total.outputTokens += day.outputTokens;
        report.total.reportedUSD += day.reportedUSD;
        report.total.estimatedUSD += day.estimatedUSD;
        report.total.onDeviceRequests += day.onDeviceRequests;
    }
    report.total.failed = 2;
    // The cloud provider carries every token and cost; the on-device requests are the local model's.
    UsageRow local{"mlx", "Local model", HalyxCore::ProviderKind::mlx};
    local.requests = local.onDeviceRequests = report.total.onDeviceRequests;
    UsageRow openAI{"openAI", "OpenAI", HalyxCore::ProviderKind::openAI};
    // The provider rows must add up to the total: 117 requests in 14 days, 15 of them on the
    // device, leave 102 for the cloud.
    openAI.requests = report.total.requests - local.requests;
    openAI.failed = report.total.failed;
    openAI.inputTokens = report.total.inputTokens;
    openAI.outputTokens = report.total.outputTokens;
    openAI.reportedUSD = report.total.reportedUSD;
    openAI.estimatedUSD = report.total.estimatedUSD;
    report.byProvider = {openAI, local};
    UsageRow gpt = openAI;
    gpt.id = "openAI||gpt-test";
    gpt.label = "gpt-test";
    // This local row hides the fixture's tiny() for the rest of the test.
    UsageRow tiny = local;
    tiny.id = "mlx||tiny-chat";
    tiny.label = "Tiny Chat 1.5B";
    report.byModel = {gpt, tiny};
    model->usage.set(report);
    model->period.set(UsagePeriod::month);
    UsageTab page(model);
    check(page, "usage", 1300);
}

// With nothing installed, downloaded or measured, each page explains itself; its texts are as tall as
// their lines at a narrow and at a wide window, never cut to the height Qt guessed.
TEST_F(Pictures, EmptyPagesAtTwoWindowWidths) {
    model->freeDiskBytes.set(212'000'000'000);
    // Each width gets new pages, so no layout from the other width is carried over.
    for (const int width : {1400, 2200}) {
        InstalledTab installed(model);
        DownloadsTab downloads(model);
        BenchmarksTab benchmarks(model);
        const std::pair<TabPage*, std::string> pages[] = {
            {&installed, "installed"}, {&downloads, "downloads"}, {&benchmarks, "benchmarks"}};
        for (const auto& [page, name] : pages) {
            // Gives names such as models-empty-installed-1400.png. The check also leaves the page
            // shown and laid out, which the height comparison below needs.
            check(*page, "empty-" + name + "-" + std::to_string(width), 760, width);
            const auto texts = page->findChildren<DiduzUI::EmptyStateText*>();
            // Without this an empty list would let the loop below pass without having checked
            // anything.
            EXPECT_FALSE(texts.isEmpty()) << name << width;
            for (const auto* text : texts)
                EXPECT_GE(text->height(), text->heightForWidth(text->width())) << name << width << " " << text->text().toStdString();
            // The three pages of a width are alive together; each is hidden before the next one is
            // shown.
            page->hide();
        }
    }
}

}  // namespace
