/*
 * Keeps two lists ordered by recency, open documents and recent files, each with its newest entry
 * in front. Adding or activating a document moves it to the front, which is the place current()
 * reads. The recent list is loaded once by the constructor and written out whole after each
 * change. Signals go out last, when the lists already hold their new state.
 */
#include "Shell/DocumentController.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "Platform/AtomicFile.hpp"
#include "Platform/Folders.hpp"
#include "Shell/WorkbookDocument.hpp"

namespace ZelkVedur {

namespace fs = std::filesystem;

DocumentController::DocumentController(std::optional<fs::path> recentFile) : recentFile_(std::move(recentFile)) {
    loadRecent();
}

fs::path DocumentController::defaultRecentFile() { return Platform::Folders::stateFolder() / "recent-documents.json"; }

void DocumentController::add(std::shared_ptr<WorkbookDocument> document) {
    // A new document is current at once, before any activation is reported for it.
    documents_.insert(documents_.begin(), std::move(document));
    documentsChanged.emit();
}

void DocumentController::remove(const WorkbookDocument& document) {
    // Matches by address, not by file or name. Erasing releases the controller's share of the
    // document, so `document` may no longer exist after this line unless someone else holds it.
    std::erase_if(documents_, [&](const auto& d) { return d.get() == &document; });
    documentsChanged.emit();
}

void DocumentController::activate(const WorkbookDocument& document) {
    const auto it = std::find_if(documents_.begin(), documents_.end(), [&](const auto& d) { return d.get() == &document; });
    if (it == documents_.end() || it == documents_.begin()) return;
    // Moves one entry to the front and keeps the others in order: with A, B, C open, activating C
    // gives C, A, B.
    std::rotate(documents_.begin(), it, it + 1);
    documentsChanged.emit();
}

std::shared_ptr<WorkbookDocument> DocumentController::current() const {
    return documents_.empty() ? nullptr : documents_.front();
}

std::shared_ptr<WorkbookDocument> DocumentController::documentFor(const fs::path& path) const {
    const auto wanted = FileIdentity::of(path);
    // Without an identity for the wanted path there is nothing to compare, so the answer is that
    // no open document has it.
    if (!wanted) return nullptr;
    for (const auto& d : documents_) {
        if (!d->file()) continue;
        if (const auto id = FileIdentity::of(*d->file()); id && id->sameFile(*wanted)) return d;
    }
    return nullptr;
}

std::string DocumentController::untitledName() const {
    for (int n = 1;; ++n) {
        const std::string name = n == 1 ? "Untitled" : "Untitled " + std::to_string(n);
        // Only documents without a file occupy a name, and the lowest free number wins: with
        // "Untitled" and "Untitled 3" open the result is "Untitled 2". The loop ends because the
        // open documents can block only finitely many names.
        if (std::none_of(documents_.begin(), documents_.end(), [&](const auto& d) { return !d->file() && d->displayName() == name; }))
            return name;
    }
}

void DocumentController::noteRecent(const fs::path& path) {
    // The list outlives the working directory, so paths are made absolute. Normalising is by text
    // alone: "/a/x/../b.ods" and "/a/b.ods" become one entry, but a symbolic link and its target
    // stay two.
    const fs::path absolute = fs::absolute(path).lexically_normal();
    std::erase(recent_, absolute);
    recent_.insert(recent_.begin(), absolute);
    if (recent_.size() > recentLimit) recent_.resize(recentLimit);
    storeRecent();
    recentChanged.emit();
}

void DocumentController::clearRecent() {
    recent_.clear();
    storeRecent();
    recentChanged.emit();
}

void DocumentController::loadRecent() {
    if (!recentFile_) return;
    std::ifstream in(*recentFile_);
    if (!in) return;
    std::stringstream text;
    text << in.rdbuf();
    // A damaged list is only an inconvenience: it starts empty and is written again on the next change.
    const auto json = nlohmann::json::parse(text.str(), nullptr, false);
    // With exceptions turned off, text that does not parse gives a discarded value, which is not
    // an object and returns here. The `contains` test must precede the lookup, because indexing a
    // const object requires the key to exist.
    if (!json.is_object() || !json.contains("recent") || !json["recent"].is_array()) return;
    for (const auto& item : json["recent"])
        if (item.is_string() && recent_.size() < recentLimit) recent_.emplace_back(item.get<std::string>());
}

void DocumentController::storeRecent() const {
    if (!recentFile_) return;
    nlohmann::json list = nlohmann::json::array();
    for (const auto& p : recent_) list.push_back(p.string());
    try {
        Platform::Folders::ensureFolder(recentFile_->parent_path());
        // dump throws on a string that is not valid UTF-8, which a path may be, so it too belongs
        // inside the try.
        Platform::writeFileAtomically(*recentFile_, nlohmann::json{{"recent", list}}.dump(2));
    } catch (const std::exception&) {
        // The list stays in memory for this run; a read-only state folder is no reason to stop.
    }
}

}  // namespace ZelkVedur
