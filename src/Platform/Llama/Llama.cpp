/*
 * Sets up the llama.cpp runtime for the process and answers questions about the library and the
 * machine. initialise() installs the log and failed-check handlers before it loads the backends,
 * so that messages from loading pass through them too. The log handler also keeps a shortened
 * first error for each thread, which lastError() returns until clearLastError() empties it.
 * selfTestSum() calls initialise() itself; the other functions leave that to their caller.
 */
#include "Platform/Llama/Llama.hpp"

#include <pthread.h>

#include <algorithm>
#include <vector>

#include <dlfcn.h>
#include <sched.h>

#include <cstdio>
#include <cstring>
#include <string_view>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <utility>

#include "Platform/Llama/LlamaAPI.hpp"

namespace Platform::Llama {

namespace {

constexpr int logLevelError = 4;  // GGML_LOG_LEVEL_ERROR
// GGML_TYPE_COUNT of the llama.cpp this helper is built with (its last type is q2_0, number 42).
constexpr std::uint32_t tensorTypeCount = 43;

// Being per thread, it must be cleared and read on the thread where the library logs the error.
thread_local std::string lastErrorText;

void logToStandardError(int level, const char* text, void*) {
    // Only level 4 exactly passes; higher numbers are dropped as well as lower ones.
    if (level != logLevelError || !text) return;
    std::fprintf(stderr, "zelk-mlx-runner: llama.cpp: %s", text);
    if (!lastErrorText.empty()) return;
    std::string_view t = text;
    // "llama_model_load: error loading model: unknown model architecture: 'x'" → the last part.
    for (std::string_view prefix : {"error loading model: ", "error loading model architecture: "}) {
        // Strips leading "name: " parts made of lower-case letters, digits and underscores.
        // "llama_model_load: " goes, while "error loading model: " stops the loop because of its
        // spaces and is left for the prefix test. The shorter prefix is tried first, so a text
        // that carries it in front of the longer one loses both.
        for (;;) {
            const auto colon = t.find(": ");
            if (colon == std::string_view::npos) break;
            const auto head = t.substr(0, colon);
            if (head.find_first_not_of("abcdefghijklmnopqrstuvwxyz_0123456789") != std::string_view::npos) break;
            t.remove_prefix(colon + 2);
        }
        if (t.substr(0, prefix.size()) == prefix) t.remove_prefix(prefix.size());
    }
    lastErrorText = t;
    while (!lastErrorText.empty() && (lastErrorText.back() == '\n' || lastErrorText.back() == ' ')) lastErrorText.pop_back();
}

// The process ends right after this returns: the check's text for whoever reads the log, then the line
// a crash report quotes.
void onFailedCheck(const char* message) {
    std::fprintf(stderr, "zelk-mlx-runner: llama.cpp: failed check: %s\n", message ? message : "");
    std::fputs("llama.cpp stopped on a failed check while using this model file\n", stderr);
    std::fflush(stderr);
}

std::optional<int> readInt(const std::filesystem::path& file) {
    std::ifstream in(file);
    int v = 0;
    // A file that could not be opened fails this extraction too, so it needs no test of its own.
    if (in >> v) return v;
    return std::nullopt;
}

}  // namespace

std::optional<std::pair<std::uint64_t, std::uint64_t>> tensorType(std::uint32_t type) {
    // ggml reads its type table without a bound: only numbers below its type count may be passed.
    if (type >= tensorTypeCount) return std::nullopt;
    const std::int64_t block = ggml_blck_size(static_cast<int>(type));
    // Refusing 0 here means a returned block size is at least 1.
    if (block <= 0) return std::nullopt;
    return std::pair<std::uint64_t, std::uint64_t>{static_cast<std::uint64_t>(block),
                                                   ggml_type_size(static_cast<int>(type))};
}

std::string lastError() { return lastErrorText; }
void clearLastError() { lastErrorText.clear(); }

std::string libraryFolder() {
    Dl_info info{};
    // The address of a function inside libllama leads to the file it was loaded from; canonical()
    // then follows symbolic links, so the folder is that of the real file.
    if (dladdr(reinterpret_cast<void*>(&llama_backend_init), &info) == 0 || !info.dli_fname) return {};
    std::error_code ec;
    auto path = std::filesystem::canonical(info.dli_fname, ec);
    return ec ? std::string() : path.parent_path().string();
}

void initialise() {
    static std::once_flag once;
    // A second thread arriving during the set-up waits until it is finished, so it does not go on
    // with half-loaded backends.
    std::call_once(once, [] {
        llama_log_set(&logToStandardError, nullptr);
        ggml_set_abort_callback(&onFailedCheck);
        const std::string folder = libraryFolder();
        if (!folder.empty()) ggml_backend_load_all_from_path(folder.c_str());
        llama_backend_init();
    });
}

std::optional<std::string> checkLayout() {
    const llama_model_params m = llama_model_default_params();
    std::int32_t gpuLayers = 0;
    // The member lies in a plain byte array, so it is copied out instead of being read through a
    // cast pointer, which would break the aliasing rules.
    std::memcpy(&gpuLayers, m.head + 16, sizeof gpuLayers);
    if (m.progress_callback || m.progress_callback_user_data || gpuLayers != -1)
        return std::string("The llama.cpp library does not match this helper: the model parameters are not laid out as expected.");
    const llama_context_params c = llama_context_default_params();
    // If the library's members began one place earlier, n_ctx would read 2048 instead of 512 and
    // be reported first.
    const std::pair<const char*, bool> checks[] = {
        {"n_ctx", c.n_ctx == 512}, {"n_batch", c.n_batch == 2048}, {"n_ubatch", c.n_ubatch == 512},
        {"n_seq_max", c.n_seq_max == 1}};
    for (const auto& [name, ok] : checks)
        if (!ok) return std::string("The llama.cpp library does not match this helper: context member ") + name +
                        " is not where it was expected.";
    return std::nullopt;
}

int physicalCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    // Hardware threads of one core share the same pair and are counted once: 8 CPUs on 4 cores of
    // one package leave 4 entries.
    std::set<std::pair<int, int>> cores;  // (package, core)
    int cpus = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &set)) continue;
        ++cpus;
        const std::filesystem::path topo = "/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/topology";
        const auto core = readInt(topo / "core_id");
        const auto package = readInt(topo / "physical_package_id");
        // Without readable topology files the CPU number stands in for the core, so each CPU
        // counts as a core of its own.
        cores.insert({package.value_or(0), core.value_or(cpu)});
    }
    return std::max(1, cores.empty() ? cpus : static_cast<int>(cores.size()));
}

int startableThreads(int wanted) {
    std::vector<pthread_t> started;
    // Reserving up front means push_back allocates nothing while threads wait to be joined. The
    // max() keeps a wanted count of 0 from turning into a huge unsigned size.
    started.reserve(static_cast<std::size_t>(std::max(wanted - 1, 0)));
    // Starts at 1 because the caller is the first thread. If 8 are wanted and the fifth creation
    // fails, 4 were started and the result is 5.
    for (int i = 1; i < wanted; ++i) {
        pthread_t t;
        if (pthread_create(&t, nullptr, [](void*) -> void* { return nullptr; }, nullptr) != 0) break;
        started.push_back(t);
    }
    // Joined only after the loop: a finished thread may keep its stack until it is joined, so the
    // stacks weigh on the address space together, as those of real workers would.
    for (const pthread_t t : started) pthread_join(t, nullptr);
    return 1 + static_cast<int>(started.size());
}

std::optional<float> selfTestSum() {
    initialise();
    ggml_backend* backend = ggml_backend_init_by_type(0, nullptr);
    if (!backend) return std::nullopt;
    // With no_alloc set, this memory holds only tensor and graph descriptions; the numbers live in
    // the backend buffer allocated below.
    ggml_context* ctx = ggml_init({16 * 1024 * 1024, nullptr, true});
    std::optional<float> result;
    if (ctx) {
        ggml_tensor* a = ggml_new_tensor_1d(ctx, 0, 3);
        ggml_tensor* sum = ggml_sum(ctx, ggml_mul(ctx, a, a));
        ggml_cgraph* graph = ggml_new_graph(ctx);
        ggml_build_forward_expand(graph, sum);
        // Allocation comes after the graph is built, so that the input, the product and the sum
        // all get memory, and before the values are set, which need it.
        if (ggml_backend_buffer* buffer = ggml_backend_alloc_ctx_tensors(ctx, backend)) {
            const float values[3] = {1.0f, 2.0f, 3.0f};
            ggml_backend_tensor_set(a, values, 0, sizeof values);
            if (ggml_backend_graph_compute(backend, graph) == 0) {
                float out = 0;
                ggml_backend_tensor_get(sum, &out, 0, sizeof out);
                // Set only after a successful computation, with 1 + 4 + 9 = 14 expected; a failure
                // at any step leaves the result empty.
                result = out;
            }
            ggml_backend_buffer_free(buffer);
        }
        ggml_free(ctx);
    }
    // Released last, after the buffer and the context that were made for it.
    ggml_backend_free(backend);
    return result;
}

}  // namespace Platform::Llama
