// Benchmark figures over results the test builds, the standard prompts, and the store of results on a
// folder of the test's own.

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "LocalModelRuntime/LocalBenchmark.hpp"
#include "LocalModelRuntime/ModelStore.hpp"

namespace {

namespace fs = std::filesystem;
using namespace LocalModelRuntime;
using Sample = LocalBenchmarkResult::Sample;

// Output tokens are fixed at 10 and the prompt speed at ten times the generation speed, so
// expected figures can be worked out by hand: a speed of 20 gives 200 prompt tokens per second.
// Passing an error also turns the stop reason from maxTokens to error, which keeps the two fields
// consistent.
Sample sample(const std::string& id, bool cold, double ttft, double speed, std::int64_t promptTokens,
              std::optional<std::string> error = std::nullopt) {
    Sample s;
    s.promptID = id;
    s.cold = cold;
    s.timeToFirstToken = ttft;
    s.generationTokensPerSecond = speed;
    s.promptTokensPerSecond = speed * 10;
    s.promptTokens = promptTokens;
    s.outputTokens = 10;
    s.error = std::move(error);
    s.stopReason = s.error ? LocalStopReason::error : LocalStopReason::maxTokens;
    return s;
}

// Everything but the samples is constant, the start time included. Two results built here
// therefore share one start second, and a test that needs separate files in the store has to move
// startedAt itself.
LocalBenchmarkResult result(std::vector<Sample> samples) {
    LocalBenchmarkResult r;
    r.modelID = "tiny";
    r.hardware.modelIdentifier = "Box 1";
    r.hardware.chip = "Chip";
    // The ll suffix makes the shift 64 bits wide, since 16 << 30 does not fit an int. The labels
    // below show this amount as "16 GB".
    r.hardware.physicalMemoryBytes = 16ll << 30;
    r.hardware.osVersion = "Debian GNU/Linux 12";
    r.startedAt = std::chrono::sys_seconds(std::chrono::seconds(1'772'357'400));  // 2026-03-01T09:30:00Z
    r.promptSet = "spreadsheet-standard-v1";
    r.samples = std::move(samples);
    r.totalSeconds = 3;
    return r;
}

TEST(LocalBenchmark, MedianAndDerivedFigures) {
    EXPECT_EQ(LocalBenchmarkResult::median({}), std::nullopt);
    EXPECT_EQ(LocalBenchmarkResult::median({5}), 5);
    EXPECT_EQ(LocalBenchmarkResult::median({3, 1, 2}), 2);
    // An even count takes the mean of the two middle values after sorting: 1, 2, 3, 4 gives (2 +
    // 3) / 2 = 2.5. The inputs are deliberately out of order, so a median that forgot to sort
    // would fail here.
    EXPECT_EQ(LocalBenchmarkResult::median({4, 1, 3, 2}), 2.5);

    // One cold sample and three warm ones. The warm first-token times 0.4, 0.2 and 0.3 have the
    // median 0.3, and the warm speeds 20, 30 and 25 have the median 25. Two prompts tie at 900
    // tokens, with prompt speeds of 200 and 250, so the choice between them shows in the figure.
    auto r = result({sample("formula", true, 2.0, 5, 40), sample("table-summary", false, 0.4, 20, 900),
                     sample("cleanup-steps", false, 0.2, 30, 40), sample("write-formula", false, 0.3, 25, 900)});
    EXPECT_EQ(r.cold()->promptID, "formula");
    EXPECT_EQ(r.warm().size(), 3u);
    EXPECT_EQ(r.warmTimeToFirstToken(), 0.3);
    EXPECT_EQ(r.warmGenerationTokensPerSecond(), 25);
    EXPECT_EQ(r.longPromptTokensPerSecond(), 200);  // the earlier of the two 900-token prompts
    // Four samples of 10 tokens each, so the cold one counts here although the warm medians leave
    // it out.
    EXPECT_EQ(r.tokensGenerated(), 40);

    // Failed samples count in tokens only; with every warm sample failed nothing is verified.
    r.samples[1].error = r.samples[2].error = r.samples[3].error = "gone";
    EXPECT_TRUE(r.warm().empty());
    EXPECT_EQ(r.warmGenerationTokensPerSecond(), std::nullopt);
    // With the warm samples failed, the cold one is the only candidate left, so its 40-token
    // prompt becomes the longest: 5 * 10 = 50.
    EXPECT_EQ(r.longPromptTokensPerSecond(), 50);
    EXPECT_EQ(r.tokensGenerated(), 40);
    EXPECT_EQ(r.verifiedRecord(), std::nullopt);
}

TEST(LocalBenchmark, ProvenanceAndVerifiedRecord) {
    auto r = result({sample("a", true, 1, 1, 1), sample("b", false, 0.4126, 23.46, 1)});
    const std::string label = r.provenanceLabel();
    // The expected text stops inside the month. The start is 09:30 UTC on 1 March, which is still
    // 28 February in zones ten or more hours behind, and both dates begin with "2026-0".
    EXPECT_TRUE(label.starts_with("Measured on Box 1 (Chip, 16 GB), Linux (Debian GNU/Linux 12), 2026-0")) << label;
    r.modelRevision = "0123456789abcdef0123456789abcdef01234567";
    // A long revision is cut to its first eight characters, and one shorter than that, as below,
    // is shown whole.
    EXPECT_TRUE(r.provenanceLabel().ends_with(", revision 01234567"));
    r.modelRevision = "abc";
    EXPECT_TRUE(r.provenanceLabel().ends_with(", revision abc"));
    const auto record = r.verifiedRecord();
    ASSERT_TRUE(record);
    // The record holds rounded figures: 23.46 becomes 23.5 with one decimal, and 0.4126 becomes
    // 0.413 with three.
    EXPECT_EQ(record->tokensPerSecond, 23.5);
    EXPECT_EQ(record->timeToFirstToken, 0.413);
    EXPECT_EQ(record->platform, "Linux");
    EXPECT_EQ(record->machine, "Box 1 (Chip, 16 GB)");
    // One entry in failures is enough to withhold the record, even though no sample carries an
    // error and the medians can still be computed.
    r.failures = {"b: gone"};
    EXPECT_EQ(r.verifiedRecord(), std::nullopt);
}

TEST(LocalBenchmark, StandardPrompts) {
    const auto& table = LocalBenchmark::longTable();
    // The exact sizes here and below fail as soon as the table or the prompt changes length.
    // Results carry the name of their prompt set, so figures under one name are comparable only
    // while its texts stay the same.
    EXPECT_EQ(table.size(), 1719u);
    EXPECT_TRUE(table.starts_with("Region,Month,Units,Revenue,Returns\nNorth,2026-01,120,1800.00,0\nSouth,2026-02,157,2711.10,1\n"
                                  "East,2026-03,194,3622.20,2\n"));
    EXPECT_TRUE(table.ends_with("\nCentral,2026-12,303,10549.90,3"));
    const auto b = LocalBenchmark::standard();
    ASSERT_EQ(b.prompts.size(), 4u);
    EXPECT_EQ(b.prompts[1].text.size(), 1854u);
    EXPECT_EQ(b.maxTokens, 160);
    EXPECT_EQ(b.promptSet, "spreadsheet-standard-v1");
}

// The process id in the folder's name keeps test programs that run at the same time apart. The
// folder is removed before each test as well as after it, so leftovers of a run that was killed
// cannot be read back as results.
struct BenchmarkStoreTest : ::testing::Test {
    fs::path root = fs::temp_directory_path() / ("zelk-bench-store-" + std::to_string(::getpid()));
    // Built from root, so it must stay declared after it: members are initialised in the order of
    // their declaration.
    BenchmarkStore store{root / ".benchmarks"};
    void SetUp() override { fs::remove_all(root); }
    void TearDown() override { fs::remove_all(root); }
};

TEST_F(BenchmarkStoreTest, SaveReadBackAndPickTheLatestOnThisComputer) {
    EXPECT_TRUE(store.latestOnThisMac({}).empty());  // no folder yet
    auto first = result({sample("a", true, 1, 1, 1)});
    const fs::path file = store.save(first);
    // The name is the start time in UTC without its colons, which makes names sort in the order of
    // time.
    EXPECT_EQ(file.filename(), "2026-03-01T093000Z.json");
    const std::string text = [&] {
        std::ifstream in(file);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }();
    EXPECT_EQ(text.find("modelRevision"), std::string::npos);  // absent fields are left out
    EXPECT_EQ(store.results("tiny"), std::vector{first});

    // Each copy starts an hour after the one it is made from, which gives four files from 09:30 to
    // 12:30. The two latest are each ruled out for one reason: failed has a failure, and elsewhere
    // ran on Box 2. That leaves newer, from 10:30, as the latest for Box 1.
    auto newer = first;
    newer.startedAt += std::chrono::hours(1);
    newer.runtime = "llama.cpp 0.5.0";
    auto failed = newer;
    failed.startedAt += std::chrono::hours(1);
    failed.failures = {"a: gone"};
    auto elsewhere = failed;
    elsewhere.startedAt += std::chrono::hours(1);
    elsewhere.failures.clear();
    elsewhere.hardware.modelIdentifier = "Box 2";
    for (const auto& r : {newer, failed, elsewhere}) store.save(r);
    // A damaged result and a file of another type lie beside the real ones. Reading must pass over
    // both without failing and still return the four results from oldest to newest.
    std::ofstream(root / ".benchmarks" / "tiny" / "2026-03-02T000000Z.json") << "{ damaged";
    std::ofstream(root / ".benchmarks" / "tiny" / "notes.txt") << "not a result";
    EXPECT_EQ(store.results("tiny"), (std::vector{first, newer, failed, elsewhere}));
    // Only the model identifier is set and the other fields keep their defaults, so the lookup has
    // to find the Box 1 results by that identifier.
    LocalHardware here;
    here.modelIdentifier = "Box 1";
    EXPECT_EQ(store.latestOnThisMac(here).at("tiny"), newer);

    // The same second writes the same file; the later result replaces the earlier.
    newer.totalSeconds = 9;
    store.save(newer);
    // Index 1 is still newer, because its start time, and with it its place in the order, did not
    // change.
    EXPECT_EQ(store.results("tiny")[1].totalSeconds, 9);
}

TEST_F(BenchmarkStoreTest, UnsafeIdentifiersTouchNothing) {
    // One identifier for each rule: a path separator, a leading dot, an empty name, and a name of
    // 129 characters. Reading gives an empty list for them, while saving throws, so a result is
    // not lost silently.
    for (const std::string& id : std::vector<std::string>{"a/b", ".hidden", "", std::string(129, 'a')}) {
        EXPECT_TRUE(store.results(id).empty()) << id;
        auto r = result({});
        r.modelID = id;
        try {
            store.save(r);
            ADD_FAILURE() << "saved " << id;
        } catch (const ModelStoreError& e) {
            EXPECT_EQ(e.kind(), ModelStoreError::Kind::unsafeID);
            EXPECT_EQ(std::string(e.what()), "\u201c" + id + "\u201d cannot be used as a model identifier.");
        }
    }
    // SetUp removed the folder, so its absence shows that the refusals came before any directory
    // was created.
    EXPECT_FALSE(fs::exists(root));
}

}  // namespace
