/*
 * Keeps a log of workflow runs as text lines, adding at the end and reading from the end
 * backwards. Each public function takes the in-process mutex, and append also holds the file lock
 * across its whole cycle of reading, trimming and replacing. Lines stay undecoded text until
 * recent needs them, so append carries over even those that no longer decode.
 */
#include "DiduzAutomation/Store/WorkflowHistory.hpp"

#include <mutex>

#include "DiduzAutomation/Store/Detail/BoundedRead.hpp"
#include "DiduzAutomation/Store/Detail/LockedFile.hpp"
#include "DiduzAutomation/Store/WorkflowStore.hpp"
#include "Platform/AtomicFile.hpp"
#include "Platform/Text/UTF8.hpp"

namespace DiduzAutomation::WorkflowHistory {
namespace {

// 300 records of at most a few kilobytes each; anything far larger is not a history this system wrote.
constexpr std::int64_t maxHistoryBytes = 64 * 1024 * 1024;

std::mutex& historyLock() {
    static std::mutex m;
    return m;
}

struct Lines {
    std::vector<std::string> lines;
    // Separates a file that exists but is unusable from a missing one; both give no lines, but
    // only the former has to be set aside.
    bool unreadable = false;
};

Lines readLines(const std::filesystem::path& file) {
    Lines out;
    const auto read = Detail::readBounded(file, maxHistoryBytes);
    if (read.status == Detail::BoundedRead::Status::missing) return out;
    const std::string_view text(reinterpret_cast<const char*>(read.bytes.data()), read.bytes.size());
    if (read.status != Detail::BoundedRead::Status::ok || !Platform::UTF8::isValid(text)) {
        out.unreadable = true;
        return out;
    }
    std::size_t start = 0;
    // Empty lines are dropped and a last line without a newline still counts: "a\n\nb" gives "a"
    // from position 0, nothing at 2, and "b" from 3.
    while (start < text.size()) {
        const auto end = text.find('\n', start);
        const auto piece = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!piece.empty()) out.lines.emplace_back(piece);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return out;
}

}  // namespace

void append(const WorkflowRun& run) noexcept {
    try {
        // Encoded before either lock is taken, so a record that throws never touches the file.
        const std::string line = run.jsonData(false);
        std::lock_guard guard(historyLock());
        const auto file = WorkflowPaths::history();
        Detail::FileLock lock(file);
        Lines current = readLines(file);
        current.lines.push_back(line);
        // Drops from the front, where the oldest runs are: 300 stored lines plus the new one make
        // 301, so one is erased.
        if (current.lines.size() > maxRuns)
            current.lines.erase(current.lines.begin(), current.lines.begin() + static_cast<std::ptrdiff_t>(current.lines.size() - maxRuns));
        std::string text;
        for (const auto& l : current.lines) text += l + "\n";
        // Must come before the write, which would otherwise replace the unreadable content. The
        // new file then holds just this run.
        if (current.unreadable) Detail::setAside(file);
        Platform::writeFileAtomically(file, text, {Platform::FilePermissions::ownerOnly, {}});
    } catch (...) {  // a record that cannot be encoded, or a write that fails, leaves the history as it was
    }
}

std::vector<WorkflowRun> recent(std::int64_t limit, std::optional<Platform::Uuid> workflowID) {
    std::vector<WorkflowRun> out;
    if (limit <= 0) return out;
    std::lock_guard guard(historyLock());
    const Lines current = readLines(WorkflowPaths::history());
    // The limit counts accepted runs, not lines, so undecodable lines and runs of other workflows
    // do not use it up.
    for (auto it = current.lines.rbegin(); it != current.lines.rend() && static_cast<std::int64_t>(out.size()) < limit; ++it) {
        try {
            WorkflowRun run = WorkflowRun::decode(*it);
            if (workflowID && run.workflowID != *workflowID) continue;
            out.push_back(std::move(run));
        } catch (const std::exception&) {  // a line that does not decode is skipped
        }
    }
    return out;
}

void clear() noexcept {
    try {
        std::lock_guard guard(historyLock());
        std::error_code ec;
        // With the error code, a file that is missing or cannot be deleted passes without an
        // exception.
        std::filesystem::remove(WorkflowPaths::history(), ec);
    } catch (...) {
    }
}

}  // namespace DiduzAutomation::WorkflowHistory
