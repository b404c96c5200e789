// The memory governor's decisions over a table of situations and models, and the probe on kernel
// texts written by the test.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "LocalModelRuntime/MemoryGovernor.hpp"
#include "LocalModelRuntime/SystemMemoryProbe.hpp"

namespace {

using namespace LocalModelRuntime;
using State = LoadDecision::State;
// 1ll makes the shift 64 bits wide, so products such as 64 * GB stay exact. The value is 2^30 =
// 1,073,741,824 bytes, the same unit the governor prints.
constexpr std::int64_t GB = 1ll << 30;

// Every other field keeps its default. With no KV size per token set, need() estimates one from
// the weights, and with no measured peak it uses its fixed overhead.
ModelMemoryProfile weights(std::int64_t bytes) {
    ModelMemoryProfile m;
    m.weightsBytes = bytes;
    return m;
}

TEST(MemoryGovernor, NeedBudgetAndFormat) {
    const MemoryGovernor g;
    // The estimate grows by 140 bytes per token for each 1,000,000 bytes of weights and is held
    // between 24,000 and 400,000. Here the clamped 400,000 times 4096 tokens gives 1,638,400,000.
    EXPECT_EQ(g.need(weights(4'000'000'000), 4096).kv, 1'638'400'000);  // 560,000 per token clamped to 400,000
    EXPECT_EQ(g.need(weights(100'000'000), 1).kv, 24'000);              // 14,000 raised to 24,000
    ModelMemoryProfile peak = weights(GB);
    peak.measuredPeakBytes = GB;  // below weights and overhead: ignored
    EXPECT_EQ(g.need(peak, 0).overhead, g.overheadBytes);
    // At context 0 there is no KV share, so a peak that counts leaves peak minus weights as the
    // overhead: 3 GB - 1 GB = 2 GB.
    peak.measuredPeakBytes = 3 * GB;
    EXPECT_EQ(g.need(peak, 0).overhead, 2 * GB);

    // The 1 GB in the fourth field is taken off a share of physical memory. Budget: 70 % of 16 GB
    // is 12,025,908,428.8, less 1,073,741,824 is 10,952,166,604.8. The ceiling does the same with
    // 80 %. Fractions are cut off, not rounded, or the budget would end in 605.
    const MemorySituation mac16{16 * GB, std::nullopt, MemoryPressure::normal, GB, 0};
    EXPECT_EQ(g.budget(mac16), 10'952'166'604);
    EXPECT_EQ(g.ceiling(mac16), 12'670'153'523);
    EXPECT_EQ(MemoryGovernor::defaultContext(mac16), 8192);
    EXPECT_EQ(MemoryGovernor::format(GB), "1.0 GB");
    // Below 1 GB the text switches to whole megabytes and rounds them: one byte short is 1023.999
    // MB, which prints as 1024 MB.
    EXPECT_EQ(MemoryGovernor::format(GB - 1), "1024 MB");
    EXPECT_EQ(MemoryGovernor::format(0), "0 MB");
}

TEST(MemoryGovernor, LoadDecisions) {
    const MemoryGovernor g;
    // kvBytesPerToken 1 MB keeps the arithmetic readable: need = weights + 400 MB + context MB.
    auto model = [](std::int64_t weightsMB, std::optional<std::int64_t> maxContext = std::nullopt) {
        ModelMemoryProfile m = weights(weightsMB << 20);
        // A given KV size is used as it stands, even above the 400,000 that limits the estimate.
        // model(1000) at 8192 tokens therefore needs 1000 + 400 + 8192 = 9592 MB, or 9.4 GB.
        m.kvBytesPerToken = 1 << 20;
        m.modelContextLength = maxContext;
        return m;
    };
    auto mac = [](std::int64_t gb, MemoryPressure p = MemoryPressure::normal) {
        // With both footprints at 0, budget and ceiling are plain shares of physical memory: 11.2
        // GB and 12.8 GB on a 16 GB machine.
        return MemorySituation{gb * GB, std::nullopt, p, 0, 0};
    };
    // Comfortable means at most 60 % of the budget. The two size refusals differ by the ceiling:
    // at 1024 tokens model(11000) needs 12,424 MB = 12.1 GB, over the 11.2 GB budget but under
    // 12.8 GB, so it may fit later; model(20000) needs 20.9 GB, over both.
    const struct {
        const char* what;
        ModelMemoryProfile model;
        std::optional<std::int64_t> requested;
        MemorySituation situation;
        State state;
        // Checked for refusals too: 1024 when the size is the cause, 4096 under warning pressure,
        // and the unchanged request under critical pressure.
        std::int64_t context;
        // Set only where memory or pressure shortened the context of a model that may load.
        // Raising 100 to 256 or stopping at the model's own maximum of 2048 gives no note.
        std::optional<std::string> note;
    } cases[] = {
        // 64 GB: budget 44.8 GB, 60 % is 26.9 GB.
        {"comfortable at the request", model(1000), 8192, mac(64), State::comfortable, 8192, std::nullopt},
        {"a request below 256 becomes 256", model(1000), 100, mac(64), State::comfortable, 256, std::nullopt},
        {"the model's own maximum bounds the request", model(1000, 2048), 8192, mac(64), State::comfortable, 2048, std::nullopt},
        // 16 GB: budget 11.2 GB, 60 % is 6.7 GB. 8192 needs 9.4 GB (tight), 4096 needs 5.4 GB.
        {"comfortable lower beats tight higher", model(1000), 8192, mac(16), State::comfortable, 4096,
         "Context reduced from 8,192 to 4,096 tokens to stay within this computer's memory."},
        // 5000 MB weights: 8192 needs 13.1 GB > 11.2 budget; 4096 needs 9.2 (tight); 2048: 7.2 > 6.7.
        {"tight when nothing down to 2048 is comfortable", model(5000), 8192, mac(16), State::tight, 4096,
         "Context reduced from 8,192 to 4,096 tokens to stay within this computer's memory."},
        {"refused now: fits the ceiling only", model(11000), 8192, mac(16), State::refusedNow, 1024, std::nullopt},
        {"too large for the ceiling", model(20000), 8192, mac(16), State::tooLarge, 1024, std::nullopt},
        {"warning loads short and tight", model(1000), 8192, mac(64, MemoryPressure::warning), State::tight, 4096,
         "Context reduced from 8,192 to 4,096 tokens because the system is under memory pressure."},
        {"warning refuses what exceeds half the budget", model(5000), 8192, mac(16, MemoryPressure::warning),
         State::refusedNow, 4096, std::nullopt},
        {"critical refuses everything", model(10), 8192, mac(64, MemoryPressure::critical), State::refusedNow, 8192, std::nullopt},
        // Sizes from a card that overflow 64 bits are too large, never a negative need.
        {"overflowing weights", model(INT64_MAX >> 20), 8192, mac(64), State::tooLarge, 1024, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto d = g.decideLoad(c.model, c.requested, c.situation);
        EXPECT_EQ(d.state, c.state);
        EXPECT_EQ(d.contextTokens, c.context);
        EXPECT_EQ(d.contextNote, c.note);
        // The note is repeated as the last reason. back() needs a non-empty list, so it is read
        // only where a note is expected.
        if (c.note) {
            EXPECT_EQ(d.reasons.back(), *c.note);
        }
        // The overflow row has weights of 2^63 - 2^20 bytes, which still fit; adding 400 MB is
        // what would pass INT64_MAX and turn the need negative.
        EXPECT_GE(d.estimatedNeedBytes, 0);
    }
    const auto refused = g.decideLoad(model(11000), 8192, mac(16));
    EXPECT_TRUE(refused.reasons.front().starts_with("About "));
    // Here the product overflows instead of the sum: at INT64_MAX / 2 per token, three tokens
    // already pass 64 bits, so no shorter context helps.
    ModelMemoryProfile overflowKV = weights(GB);
    overflowKV.kvBytesPerToken = INT64_MAX / 2;
    EXPECT_EQ(g.decideLoad(overflowKV, 8192, mac(64)).state, State::tooLarge);
    EXPECT_EQ(g.decideLoad(model(1000), 8192, mac(64)).explanation(),
              "Should run comfortably: about 9.4 GB needed at 8192 tokens of context, 44.8 GB usable next to the "
              "workbook. This is an estimate, not a guarantee.");
}

TEST(MemoryGovernor, GenerationUnderPressure) {
    const MemoryGovernor g;
    const MemorySituation warning{16 * GB, std::nullopt, MemoryPressure::warning, 0, 0};
    // Under warning pressure 4096 is halved to 2048 and the answer limit from 1000 to 500.
    EXPECT_EQ(g.decideGeneration(warning, 8192, 4096, 1000).contextTokens, 2048);
    EXPECT_EQ(g.decideGeneration(warning, 8192, 4096, 1000).maxTokens, 500);
    // Half of 100 would be 50; the result is raised to 64.
    EXPECT_EQ(g.decideGeneration(warning, 8192, 4096, 100).maxTokens, 64);
    // With nothing requested, the context is 4096, half of the 8192 that defaultContext gives a 16
    // GB machine. An absent answer limit stays absent, so no number is made up for it.
    EXPECT_EQ(g.decideGeneration(warning, std::nullopt, std::nullopt, std::nullopt),
              (GenerationDecision{true, 4096, std::nullopt,
                                  "This computer is under memory pressure: the context and the answer length are reduced until it eases."}));
    // The underscore is there because short is a keyword. Pressure stays at warning, yet low
    // available memory now refuses outright, with its own reason: 512,000,000 / 2^20 = 488.28,
    // shown as 488 MB.
    MemorySituation short_ = warning;
    short_.availableBytes = 512'000'000;
    EXPECT_EQ(*g.decideGeneration(short_, {}, {}, {}).reason,
              "This computer is short of memory (488 MB available). Close a workbook or another app and try again.");
    MemorySituation critical = warning;
    critical.pressure = MemoryPressure::critical;
    EXPECT_FALSE(g.decideGeneration(critical, {}, {}, {}).allowed);
    EXPECT_TRUE(g.decideGeneration(MemorySituation{16 * GB, std::nullopt, MemoryPressure::normal, 0, 0}, 8192, 4096, 10).allowed);
}

TEST(SystemMemoryProbe, KernelTexts) {
    // The kB of meminfo are units of 1024 bytes, so these totals are 16 GB in all and 8 GB
    // available.
    const std::string meminfo = "MemTotal:       16777216 kB\nMemFree:  100 kB\nMemAvailable:    8388608 kB\n";
    const std::string calm = "some avg10=0.00 avg60=0.00 avg300=0.00 total=0\nfull avg10=0.00 avg60=0.00 avg300=0.00 total=0\n";
    const struct {
        const char* what;
        // In order: meminfo, the cgroup limit, the cgroup usage and the pressure text. Empty
        // strings stand for files that gave nothing.
        MemoryTexts texts;
        std::int64_t physical;
        // Under a cgroup limit this is the smaller of meminfo's figure and limit minus usage: 4 GB
        // - 1 GB = 3 GB, below 8 GB. When the limit does not parse, the usage is ignored with it.
        std::optional<std::int64_t> available;
        // A "some" avg10 of 12.50 warns and a "full" avg10 of 6.00 is critical. Without pressure
        // text the available share decides: 90 of 1000 kB warns, 40 of 1000 kB is critical.
        MemoryPressure pressure;
    } cases[] = {
        {"no cgroup limit", {meminfo, "max\n", "123\n", calm}, 16 * GB, 8 * GB, MemoryPressure::normal},
        {"a cgroup limit caps both", {meminfo, "4294967296\n", "1073741824\n", calm}, 4 * GB, 3 * GB, MemoryPressure::normal},
        {"a cgroup file that does not parse is ignored", {meminfo, "lots\n", "1\n", calm}, 16 * GB, 8 * GB, MemoryPressure::normal},
        {"stalls warn", {meminfo, "", "", "some avg10=12.50 avg60=1 avg300=1 total=9\nfull avg10=1.00 avg60=0 avg300=0 total=1\n"},
         16 * GB, 8 * GB, MemoryPressure::warning},
        {"full stalls are critical", {meminfo, "", "", "some avg10=50 avg60=1 avg300=1 total=9\nfull avg10=6.00 avg60=0 avg300=0 total=1\n"},
         16 * GB, 8 * GB, MemoryPressure::critical},
        {"little available warns without PSI", {"MemTotal: 1000 kB\nMemAvailable: 90 kB\n", "", "", ""}, 1024000, 92160,
         MemoryPressure::warning},
        {"very little available is critical", {"MemTotal: 1000 kB\nMemAvailable: 40 kB\n", "", "", ""}, 1024000, 40960,
         MemoryPressure::critical},
        {"garbage meminfo: unknown", {"nonsense", "", "", ""}, 0, std::nullopt, MemoryPressure::normal},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The two footprints come from the caller, not from the texts. A negative one is raised to
        // 0, so -5 can't enlarge the budget, while 7 passes through.
        const auto s = SystemMemoryProbe::situation(c.texts, -5, 7);
        EXPECT_EQ(s.physicalBytes, c.physical);
        EXPECT_EQ(s.availableBytes, c.available);
        EXPECT_EQ(s.pressure, c.pressure);
        EXPECT_EQ(s.appFootprintBytes, 0);
        EXPECT_EQ(s.helperFootprintBytes, 7);
    }
    const auto own = SystemMemoryProbe::footprint(::getpid());
    // ASSERT leaves the test here, since the next lines would dereference an empty optional.
    ASSERT_TRUE(own);
    EXPECT_GT(own->current, 0);
    EXPECT_GE(own->peak, own->current);
    EXPECT_GT(SystemMemoryProbe::read(0, 0).physicalBytes, 0);
}

// A fake /proc and cgroup tree: the limit of this process's group is found in the unified hierarchy
// and in the v1 memory controller, taken as the smallest along the group's ancestors, and read at the
// mount when the group's own folder is not visible (a container). The governor then decides on it.
TEST(SystemMemoryProbe, TheGroupLimitFromAFakeTree) {
    namespace fs = std::filesystem;
    // The process id keeps test runs going on at the same time out of each other's tree.
    const fs::path root = fs::temp_directory_path() / ("zelk-cgroup-" + std::to_string(::getpid()));
    const auto write = [&](const fs::path& file, const std::string& text) {
        fs::create_directories((root / file).parent_path());
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // readTexts opens the file.
        std::ofstream(root / file) << text;
    };
    constexpr std::int64_t MiB = 1ll << 20;
    const std::string meminfo = "MemTotal:       24641536 kB\nMemAvailable:   20971520 kB\n";  // 23.5 GiB, 20 GiB free
    const struct {
        const char* what;
        std::string table;
        // Pairs of path and text, relative to root. The container row leaves out /docker/0123abcd,
        // so the files at the mount have to answer.
        std::vector<std::pair<std::string, std::string>> files;
        // The limit may come from an ancestor while the usage is the group's own: with 300 MiB on
        // /a and 50 MiB used in /a/b, 250 MiB are available. Without any limit both figures are
        // meminfo's.
        std::int64_t physical, available;
    } cases[] = {
        {"v1: the memory controller's limit", "12:memory:/user.slice/app\n3:cpu,cpuacct:/user.slice\n",
         {{"sys/memory/user.slice/memory.limit_in_bytes", "9223372036854771712\n"},
          {"sys/memory/user.slice/app/memory.limit_in_bytes", std::to_string(350 * MiB) + "\n"},
          {"sys/memory/user.slice/app/memory.usage_in_bytes", std::to_string(100 * MiB) + "\n"}},
         350 * MiB, 250 * MiB},
        {"v1 under a smaller parent", "5:memory,hugetlb:/a/b\n",
         {{"sys/memory/a/memory.limit_in_bytes", std::to_string(300 * MiB)},
          {"sys/memory/a/b/memory.limit_in_bytes", std::to_string(800 * MiB)},
          {"sys/memory/a/b/memory.usage_in_bytes", std::to_string(50 * MiB)}},
         300 * MiB, 250 * MiB},
        {"v1 in a container: the mount is the group", "9:memory:/docker/0123abcd\n",
         {{"sys/memory/memory.limit_in_bytes", std::to_string(350 * MiB)}, {"sys/memory/memory.usage_in_bytes", "0"}},
         350 * MiB, 350 * MiB},
        {"v2", "0::/user.slice/app.scope\n",
         {{"sys/user.slice/memory.max", "max\n"},
          {"sys/user.slice/app.scope/memory.max", std::to_string(350 * MiB) + "\n"},
          {"sys/user.slice/app.scope/memory.current", std::to_string(10 * MiB) + "\n"}},
         350 * MiB, 340 * MiB},
        {"v2 without a limit", "0::/user.slice\n", {{"sys/user.slice/memory.max", "max\n"}, {"sys/user.slice/memory.current", "5"}},
         24641536ll * 1024, 20971520ll * 1024},
    };
    MemoryGovernor governor;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared before each case, so a limit left by the previous one can't count as an
        // ancestor's.
        fs::remove_all(root);
        write("proc/meminfo", meminfo);
        write("proc/self/cgroup", c.table);
        for (const auto& [file, text] : c.files) write(file, text);
        // Reading and interpreting are separate steps: readTexts takes the two roots, and
        // situation works on the texts alone, as in KernelTexts.
        const auto s = SystemMemoryProbe::situation(SystemMemoryProbe::readTexts(root / "proc", root / "sys"), 0, 0);
        EXPECT_EQ(s.physicalBytes, c.physical);
        EXPECT_EQ(s.availableBytes, c.available);
        // A 180 MB model does not "run comfortably" in 350 MiB: the governor's overhead alone exceeds it.
        if (c.physical < GB) EXPECT_FALSE(governor.decideLoad(weights(180 * MiB), std::nullopt, s).mayLoad());
        else EXPECT_TRUE(governor.decideLoad(weights(180 * MiB), std::nullopt, s).mayLoad());
    }
    fs::remove_all(root);
}

}  // namespace
