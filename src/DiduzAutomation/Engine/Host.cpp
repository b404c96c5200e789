/*
 * Brings locations to one comparable form, decides whether a location falls under a granted root,
 * and passes a cancel request on to work in progress. Permission tests go from isAuthorized
 * through contains to canonical, which looks at the file system on each call, so an answer
 * reflects the links and folders present at that moment. Cancellation rests on a flag, a map of
 * hooks and a running count per hook, all changed under one lock, while the hook actions
 * themselves run outside it.
 */
#include "DiduzAutomation/Engine/Host.hpp"

#include <pwd.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "DiduzAutomation/Model/WorkflowError.hpp"
#include "Platform/Folders.hpp"

namespace DiduzAutomation {

namespace fs = std::filesystem;

std::string_view toString(FileAccess access) noexcept { return access == FileAccess::read ? "read" : "write"; }

namespace {

// Lexical form without "." and "..", repeated slashes or a trailing slash (except the root itself).
fs::path standardized(const fs::path& p) {
    fs::path out = p.lexically_normal();
    // lexically_normal keeps a trailing slash. Dropping it makes "/a/b/" equal to "/a/b", and
    // canonical needs it gone because filename() of "/a/b/" is empty.
    std::string text = out.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return fs::path(text.empty() ? "/" : text);
}

std::string withSlash(std::string text) {
    if (text.empty() || text.back() != '/') text += '/';
    return text;
}

}  // namespace

fs::path WorkflowPaths::canonical(const fs::path& location) {
    fs::path p = standardized(location.is_absolute() ? location : fs::current_path() / location);
    std::vector<fs::path> missing;
    std::error_code ec;
    // Climbs until something exists. For "/data/out/new.csv" with only "/data" present, missing
    // becomes "new.csv", "out" and p ends at "/data". symlink_status looks at the link itself, so
    // a link stops the climb whatever its target.
    while (p != p.root_path() && !fs::exists(fs::symlink_status(p, ec))) {
        missing.push_back(p.filename());
        p = p.parent_path();
    }
    fs::path out = p;
    char buffer[PATH_MAX];
    if (::realpath(p.c_str(), buffer)) out = buffer;
    // The components were collected deepest first, so they are appended in reverse.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) out /= *it;
    return standardized(out);
}

std::string WorkflowPaths::expandTilde(std::string_view text) {
    if (text.empty() || text[0] != '~') return std::string(text);
    const auto slash = text.find('/');
    // For "~user/x" the slash is at 5, so 4 characters are taken and the result is "user". Both
    // "~" and "~/x" give an empty name, which means the current user.
    const std::string user(text.substr(1, slash == std::string_view::npos ? std::string_view::npos : slash - 1));
    std::string home;
    if (user.empty()) {
        try {
            home = Platform::Folders::home().string();
        } catch (const std::exception&) {
            // With no known home the text comes back unchanged, and resolve then treats it as a
            // name relative to the base.
            return std::string(text);
        }
    } else {
        const passwd* entry = ::getpwnam(user.c_str());
        if (!entry || !entry->pw_dir) return std::string(text);
        home = entry->pw_dir;
    }
    return home + (slash == std::string_view::npos ? "" : std::string(text.substr(slash)));
}

fs::path WorkflowPaths::resolve(std::string_view text, const fs::path& base) {
    const std::string expanded = expandTilde(text);
    if (!expanded.empty() && expanded[0] == '/') return WorkflowPaths::canonical(expanded);
    // An empty text resolves to the base itself, since the slash that the join adds is removed by
    // canonical.
    return WorkflowPaths::canonical(base / expanded);
}

bool WorkflowPaths::contains(const fs::path& root, const fs::path& location) {
    const std::string target = WorkflowPaths::canonical(location).string();
    // Both sides must go through canonical before the prefix test, or a link or a ".." could make
    // two spellings of one place differ.
    const std::string r = WorkflowPaths::canonical(root).string();
    // A root of "/" already ends with the slash: appending another would deny every location.
    return target == r || target.starts_with(withSlash(r));
}

StandardWorkflowHost::StandardWorkflowHost(fs::path baseDirectory, std::vector<fs::path> readable,
                                           std::vector<fs::path> writable, bool unrestricted,
                                           std::shared_ptr<const DiduzPDFRendering> pdfRenderer,
                                           DiduzIO::SaveOptions exportOptions)
    : base_(std::move(baseDirectory)),
      readable_(std::move(readable)),
      writable_(std::move(writable)),
      unrestricted_(unrestricted),
      renderer_(std::move(pdfRenderer)),
      exportOptions_(std::move(exportOptions)) {}

bool StandardWorkflowHost::isAuthorized(const fs::path& location, FileAccess access) const {
    // Unrestricted hosts answer before any path is looked at.
    if (unrestricted_) return true;
    const auto within = [&](const std::vector<fs::path>& roots) {
        for (const auto& root : roots)
            if (WorkflowPaths::contains(root, location)) return true;
        return false;
    };
    // A writable root grants reading too, but a readable root never grants writing.
    return within(writable_) || (access == FileAccess::read && within(readable_));
}

RenderedPDF StandardWorkflowHost::renderPDF(const DiduzCore::WorkbookPtr& workbook,
                                            const std::vector<std::int64_t>& sheets, const std::string& fileName) const {
    if (!renderer_) throw WorkflowError::step("PDF export is not available in this environment.");
    return renderer_->render(workbook, sheets, fileName);
}

bool CancelFlag::isCancelled() const { return cancelled_.load(std::memory_order_acquire); }

void CancelFlag::set() {
    // The shared pointers keep each hook alive while its action runs, even if removeHook drops it
    // from the map meanwhile.
    std::vector<std::shared_ptr<Hook>> copies;
    {
        std::lock_guard guard(lock_);
        cancelled_.store(true, std::memory_order_release);
        for (auto& [id, hook] : hooks_) {
            // Counted as running under the lock, before its action starts, so a removeHook that
            // comes in between already waits for it. A second set() runs the remaining hooks
            // again, so an action must bear being repeated.
            ++hook->running;
            copies.push_back(hook);
        }
    }
    for (const auto& hook : copies) {
        try {
            hook->action();
        } catch (...) {  // an interrupt that fails must not stop the others nor escape into the canceller
        }
        std::lock_guard guard(lock_);
        // Lowered under the lock and then announced, so a waiting removeHook cannot miss the
        // change. This happens after a failed action as well.
        --hook->running;
        idle_.notify_all();
    }
}

CancelFlag::HookID CancelFlag::addHook(std::function<void()> action) {
    auto hook = std::make_shared<Hook>();
    hook->action = std::move(action);
    HookID id;
    bool already;
    {
        std::lock_guard guard(lock_);
        id = next_++;
        hooks_[id] = hook;
        // Storing the hook and reading the flag under one lock leaves no gap against the first
        // set(): either set() finds the hook in the map, or the flag is seen here and the action
        // runs below.
        already = cancelled_;
        if (already) ++hook->running;
    }
    if (already) {
        try {
            hook->action();
        } catch (...) {  // as in set()
        }
        std::lock_guard guard(lock_);
        --hook->running;
        idle_.notify_all();
    }
    return id;
}

void CancelFlag::removeHook(HookID id) {
    std::unique_lock guard(lock_);
    const auto it = hooks_.find(id);
    // An unknown or already removed id returns at once, without waiting.
    if (it == hooks_.end()) return;
    const std::shared_ptr<Hook> hook = it->second;
    // Erased before the wait, so a later set() cannot start the action again. The local pointer
    // keeps the running count alive until the wait ends.
    hooks_.erase(it);
    idle_.wait(guard, [&] { return hook->running == 0; });
}

}  // namespace DiduzAutomation
