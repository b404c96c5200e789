#pragma once

// The open documents of the application and the list of recent ones. The current document is the one
// whose window was activated last. A file that is already open (the same device and inode, whatever
// path names it) is found instead of being opened twice. Recent documents are kept, newest first and at
// most `recentLimit`, in a JSON file under the XDG state folder, and fill File > Open Recent.
//
// Main thread only.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DiduzUI/Design/Property.hpp"

namespace ZelkVedur {

class WorkbookDocument;

class DocumentController {
  public:
    static constexpr std::size_t recentLimit = 10;

    // `recentFile`: where the recent list lives (none: kept in memory only).
    explicit DocumentController(std::optional<std::filesystem::path> recentFile);
    // <state folder>/recent-documents.json.
    static std::filesystem::path defaultRecentFile();

    void add(std::shared_ptr<WorkbookDocument> document);
    void remove(const WorkbookDocument& document);
    // Makes the document the current one (its window was activated).
    void activate(const WorkbookDocument& document);
    std::shared_ptr<WorkbookDocument> current() const;
    // In the order they were activated, the current one first.
    const std::vector<std::shared_ptr<WorkbookDocument>>& documents() const { return documents_; }
    // The open document whose file is the same file as `path`.
    std::shared_ptr<WorkbookDocument> documentFor(const std::filesystem::path& path) const;
    // The next free untitled name: "Untitled", "Untitled 2", ...
    std::string untitledName() const;

    const std::vector<std::filesystem::path>& recentDocuments() const { return recent_; }
    void noteRecent(const std::filesystem::path& path);
    void clearRecent();
    DiduzUI::Signal<> recentChanged;
    DiduzUI::Signal<> documentsChanged;

  private:
    void loadRecent();
    void storeRecent() const;

    std::optional<std::filesystem::path> recentFile_;
    std::vector<std::shared_ptr<WorkbookDocument>> documents_;
    std::vector<std::filesystem::path> recent_;
};

}  // namespace ZelkVedur
