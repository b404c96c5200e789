/*
 * Keeps one studio model per workbook session in the session's own attachment slot, and a
 * process-wide table of stop sources for runs in progress. A run passes the id from add back to
 * remove when it ends; in between, stopAll can signal it and count includes it. One mutex guards
 * the table, while the model store takes no lock. waitForAll just polls count, so stopAll has to
 * come first if the runs are to be cut short.
 */
#include "FeaturePython/PythonFeature.hpp"

#include <map>
#include <mutex>
#include <thread>

#include "DiduzUI/Session/WorkbookSession.hpp"
#include "FeaturePython/StudioModel.hpp"

namespace FeaturePython {

namespace {
constexpr const char* storeKey = "python.studio.model";
}

std::shared_ptr<PythonStudioModel> PythonStudioStore::existing(DiduzUI::WorkbookSession& session) {
    return std::static_pointer_cast<PythonStudioModel>(session.attachment(storeKey));
}

std::shared_ptr<PythonStudioModel> PythonStudioStore::model(DiduzUI::WorkbookSession& session) {
    // A reference, so the assignment below stores the new model in the session for later calls.
    auto& slot = session.attachment(storeKey);
    if (!slot) slot = PythonStudioModel::create(session.shared_from_this());
    return std::static_pointer_cast<PythonStudioModel>(slot);
}

namespace {

struct Registry {
    std::mutex lock;
    std::uint64_t next = 0;
    std::map<std::uint64_t, std::stop_source> runs;
};

Registry& registry() {
    static Registry* r = new Registry;  // outlives every run's thread
    return *r;
}

}  // namespace

std::uint64_t RunningScripts::add(std::stop_source stop) {
    auto& r = registry();
    std::lock_guard guard(r.lock);
    r.runs.emplace(++r.next, std::move(stop));
    return r.next;
}

void RunningScripts::remove(std::uint64_t id) {
    auto& r = registry();
    std::lock_guard guard(r.lock);
    r.runs.erase(id);
}

void RunningScripts::stopAll() {
    auto& r = registry();
    std::lock_guard guard(r.lock);
    for (auto& [id, stop] : r.runs) stop.request_stop();
}

bool RunningScripts::waitForAll(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    // The lock is held just inside count, so ending runs can remove themselves between polls.
    while (count() > 0) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::size_t RunningScripts::count() {
    auto& r = registry();
    std::lock_guard guard(r.lock);
    return r.runs.size();
}

}  // namespace FeaturePython
