// A host setting changed on the provider settings page (a binding's write: the model's update through the
// host settings store, which encodes ai-host.json and replaces it atomically, then the model's snapshot)
// against writing the same bytes to a temporary file, flushing it, renaming it over the target and
// flushing the folder, which is the least any durable save does. Both run in turns in one loop; reported:
// the p50 and p99 of each in microseconds and the ratio of the p99s (goal: at most 2).
//
//   bench_ai_provider_settings --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <vector>

#include "AIModelsUI/HostSettingBindings.hpp"
#include "AIModelsUI/tests/support/ProviderSettingsFakes.hpp"

namespace {

using namespace ProviderSettingsTesting;

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    if (v.empty()) return 0;
    const auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(what);
}

// Write, flush, rename, flush the folder: the same steps a durable save takes, without any of the store.
void writeAndRename(const std::filesystem::path& folder, const std::string& bytes) {
    const auto temporary = folder / ".plain.tmp";
    const auto target = folder / "plain.json";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    check(fd >= 0, "open");
    check(::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()), "write");
    check(::fsync(fd) == 0, "fsync");
    ::close(fd);
    check(::rename(temporary.c_str(), target.c_str()) == 0, "rename");
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    check(dir >= 0, "open folder");
    ::fsync(dir);
    ::close(dir);
}

void BM_HostSettingUpdateVsWriteAndRename(benchmark::State& state) {
    Bench bench;
    auto python = hostBinding(*bench.model, &DiduzAIHost::AIHostSettings::agentPython);
    TestSupport::TempDir plain("zelk-bench-plain");
    using Clock = std::chrono::steady_clock;
    std::vector<double> ours, theirs;
    bool on = false;
    for (auto _ : state) {
        const auto start = Clock::now();
        check(python.set(on), "host update");
        const auto middle = Clock::now();
        const std::string bytes = DiduzAIHost::encodeHostSettings(bench.model->host());  // what the store wrote
        const auto plainStart = Clock::now();
        writeAndRename(plain.path, bytes);
        const auto end = Clock::now();
        ours.push_back(std::chrono::duration<double, std::micro>(middle - start).count());
        theirs.push_back(std::chrono::duration<double, std::micro>(end - plainStart).count());
        on = !on;
    }
    state.counters["update_p50_us"] = percentile(ours, 0.5);
    state.counters["update_p99_us"] = percentile(ours, 0.99);
    state.counters["plain_p50_us"] = percentile(theirs, 0.5);
    state.counters["plain_p99_us"] = percentile(theirs, 0.99);
    state.counters["p99_ratio"] = percentile(ours, 0.99) / percentile(theirs, 0.99);
    state.counters["p50_ratio"] = percentile(ours, 0.5) / percentile(theirs, 0.5);
}
BENCHMARK(BM_HostSettingUpdateVsWriteAndRename)->Iterations(400)->Unit(benchmark::kMicrosecond);

}  // namespace
