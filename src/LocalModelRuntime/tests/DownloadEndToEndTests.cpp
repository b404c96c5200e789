// From the hub to an answer, as the model manager drives it: search a fake hub, inspect the repository,
// add it as an experimental card, download and install the tiny GGUF it serves through the service's
// downloads, then load it in the real helper and generate.

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "LocalModelRuntime/LocalAIService.hpp"
#include "Platform/Crypto.hpp"
#include "TinyModel.hpp"
#include "support/FakeHTTPSServer.hpp"

namespace {

namespace fs = std::filesystem;
namespace P = MLXRunnerProtocol;
using namespace LocalModelRuntime;
using LocalModelRuntimeTest::FakeAnswer;
using LocalModelRuntimeTest::FakeHTTPSServer;
using LocalModelRuntimeTest::FakeRequest;

// The fake hub reports this revision in its answers and expects it in the tree and download paths,
// so a client that asks for another revision gets a 404.
const std::string sha = "0123456789abcdef0123456789abcdef01234567";

TEST(DownloadEndToEnd, SearchInspectAddDownloadLoadAndAnswer) {
    // The process id keeps concurrent runs apart, and the removal that follows clears what an
    // earlier process with the same id may have left.
    const fs::path root = fs::temp_directory_path() / ("zelk-e2e-" + std::to_string(::getpid()));
    fs::remove_all(root);
    MLXRunner::TinyModel::write(root / "served");
    std::ifstream in(root / "served" / "model.gguf", std::ios::binary);
    // The size and digest the hub publishes are computed from these bytes, so the listing matches
    // the file whatever TinyModel writes.
    const std::string gguf((std::istreambuf_iterator<char>(in)), {});
    const std::string digest = Platform::sha256Hex(std::string_view(gguf));

    FakeHTTPSServer server([&](const FakeRequest& r) -> FakeAnswer {
        if (r.path.starts_with("/api/models?"))
            return {200, {}, R"([{"id":"tester/Tiny-Chat-GGUF","tags":["gguf"],"gguf":{"architecture":"llama"},"sha":")" + sha + "\"}]", {}};
        if (r.path == "/api/models/tester/Tiny-Chat-GGUF")
            return {200, {}, R"({"sha":")" + sha + R"(","tags":["gguf","license:mit"]})", {}};
        // A prefix match leaves room for a query string after the revision. The digest that the
        // installed file is checked against at the end is the one under "lfs"; the outer "oid" is
        // only "x".
        if (r.path.starts_with("/api/models/tester/Tiny-Chat-GGUF/tree/" + sha))
            return {200, {},
                    R"([{"type":"file","path":"tiny-Q4_K_M.gguf","size":)" + std::to_string(gguf.size()) +
                        R"(,"oid":"x","lfs":{"oid":")" + digest + R"(","size":)" + std::to_string(gguf.size()) + "}}]",
                    {}};
        if (r.path == "/tester/Tiny-Chat-GGUF/resolve/" + sha + "/tiny-Q4_K_M.gguf") {
            if (r.headers.contains("range")) {  // the inspection's look at the header
                // Every ranged request gets the start of the file, at most 1 MiB, whatever offset
                // it names. The test therefore relies on the download itself asking without a
                // range.
                const std::string head = gguf.substr(0, std::min<std::size_t>(gguf.size(), 1 << 20));
                // The last position in Content-Range is inclusive: a 5000-byte file gives "bytes
                // 0-4999/5000".
                return {206, {{"Content-Range", "bytes 0-" + std::to_string(head.size() - 1) + "/" + std::to_string(gguf.size())}}, head, {}};
            }
            return {200, {}, gguf, {}};
        }
        return {404, {}, "", {}};
    });

    RunnerConfiguration runner;
    runner.executable = ZELK_MLX_RUNNER_EXE;
    LocalAIService::Options o;
    o.catalog = ModelCatalog{};
    o.appFootprint = [] { return std::int64_t{0}; };
    // Fixed memory figures of 16 GiB and 12 GiB with normal pressure replace the machine's own, so
    // loading does not depend on where the test runs.
    o.readSituation = [](std::int64_t app, std::int64_t helper) {
        return MemorySituation{16ll << 30, 12ll << 30, MemoryPressure::normal, app, helper};
    };
    o.hubEndpoint = server.url("");
    o.transport = std::make_shared<CurlHTTPTransport>(CurlTransportConfiguration{server.caFile()});
    // A free space of 1 TiB keeps the disk check from deciding the outcome.
    o.downloads.freeDiskBytes = [] { return std::optional<std::int64_t>(1ll << 40); };
    // The service is declared after the server and so is destroyed before it.
    LocalAIService service(root / "Models", std::make_shared<MLXRunnerClient>(runner), o);

    const HubDiscovery hub = service.hub();
    const auto results = hub.search({"tiny", std::nullopt, std::nullopt, std::nullopt, HubSearchQuery::Sort::downloads, 20});
    ASSERT_EQ(results.size(), 1u);
    ASSERT_TRUE(results[0].preliminary.supported) << results[0].preliminary.reason;
    const auto inspection = hub.inspect(results[0].repo);
    // The verdict at the search rests on the search entry alone; this one rests on the inspection,
    // which has also read the file list and the header.
    ASSERT_TRUE(hub.compatibility(inspection).supported) << hub.compatibility(inspection).reason;
    const LocalModelCard card = hub.card(inspection);
    service.addExperimental(card);
    // The registry id is the repository name without its owner: "tester/Tiny-Chat-GGUF" becomes
    // "Tiny-Chat-GGUF".
    ASSERT_TRUE(service.registry().entry("Tiny-Chat-GGUF"));

    // The stream is taken before the install, so that the statuses of the run are in it when it is
    // emptied below.
    const auto updates = service.downloads().updates();
    const InstalledModel installed = service.downloads().install(card);
    EXPECT_EQ(installed.fileHashes.at("tiny-Q4_K_M.gguf"), digest);
    EXPECT_TRUE(service.registry().entry("Tiny-Chat-GGUF")->isInstalled());
    EXPECT_EQ(updates->takeAll().back().state.kind, DownloadStatus::State::Kind::completed);

    service.load("Tiny-Chat-GGUF");
    LocalGenerationRequest ask;
    ask.modelID = "Tiny-Chat-GGUF";
    ask.messages.push_back({P::WireMessage::Role::user, "hello", {}, std::nullopt, std::nullopt});
    ask.options.maxTokens = 4;
    ask.options.temperature = 0;
    int deltas = 0;
    // The comparison adds 1 for a text delta and 0 for another event. The count is read right
    // after stream returns, so the callbacks must have run by then.
    service.stream(ask, [&](const LocalStreamEvent& e) { deltas += e.kind == LocalStreamEvent::Kind::textDelta; });
    EXPECT_GT(deltas, 0);
    service.unload();
    fs::remove_all(root);
}

}  // namespace
