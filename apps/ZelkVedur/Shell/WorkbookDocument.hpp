#pragma once

// One open workbook of the application: its session, what the reader reported, its file and the
// identity of that file on disk. It writes only the native package; a workbook read from any other
// format, or from a package that is unsafe to overwrite, is an untitled copy already marked edited, so
// its first save asks for a new place and the source file is never written. Other formats and PDF are
// written by export, which leaves the document's file, name and edited state alone.
//
// Saving in place is decided by the file's identity (device and inode) when the target exists, so a
// symbolic link or a second path to the open file is in place. Before writing in place the document
// compares the file on disk with what it recorded at its last read or write (device, inode, size and
// modification time): another program's change refuses the write with DocumentConflict instead of
// overwriting it.
//
// Main thread only; the session's background pass is held off with the engine lock while writing.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "DiduzAutomation/PDF/PrintPDFRenderer.hpp"
#include "DiduzHost/SessionWorkbookHandle.hpp"
#include "DiduzIO/LoadOptions.hpp"
#include "DiduzIO/LoadResult.hpp"
#include "DiduzUI/Design/Property.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "Shell/CompatibilityReport.hpp"
#include "Shell/MainMenu.hpp"

namespace ZelkVedur {

class AppSettings;

// What stat() says of a file (following links); nothing for a path that does not exist.
struct FileIdentity {
    std::uint64_t device = 0, inode = 0;
    std::int64_t size = 0;
    std::chrono::nanoseconds modified{0};
    static std::optional<FileIdentity> of(const std::filesystem::path& path);
    // A fingerprint of a regular file's bytes (not of a folder); nothing when it cannot be read.
    static std::optional<std::uint64_t> contentDigest(const std::filesystem::path& path);
    bool sameFile(const FileIdentity& other) const { return device == other.device && inode == other.inode; }
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// A save in place refused because another program changed the file since it was read or written.
class DocumentConflict : public std::runtime_error {
  public:
    explicit DocumentConflict(const std::filesystem::path& path);
    std::filesystem::path path;
};

// A refusal that is not the file layer's own (no sheet, not a file, a print layout that cannot page).
class DocumentError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// What a print dialog asks of the pages: how many copies, collated or each page repeated, the last page
// first, only the odd or the even pages, in shades of grey.
struct PrintChoices {
    int count = 1;
    bool collate = true;
    bool reverse = false;
    AutomationPDF::PageSet pageSet = AutomationPDF::PageSet::all;
    bool grayscale = false;
};

class WorkbookDocument : public std::enable_shared_from_this<WorkbookDocument> {
  public:
    struct Environment {
        AppSettings* settings = nullptr;  // none: the defaults
        DiduzUI::SessionServices services;
        std::string appVersion;  // recorded in each package written; none: "1.0"
    };

    // An untitled one-sheet workbook, named `name` ("Untitled").
    static std::shared_ptr<WorkbookDocument> untitled(Environment environment, std::string name);
    // An untitled document named `name` over a workbook made in memory and already recalculated (a
    // built template): the session takes its values as they are instead of calculating it again.
    static std::shared_ptr<WorkbookDocument> built(Environment environment, DiduzCore::WorkbookPtr workbook, std::string name);
    // As built, over the engine that recalculated the workbook (a template build's): the session takes
    // the engine over with its graph and values, and registers no formula again.
    static std::shared_ptr<WorkbookDocument> built(Environment environment, std::unique_ptr<DiduzCore::CalcEngine> engine,
                                                   std::string name);
    // Reads a file. Throws DiduzIOError from the reader, DocumentError for a path that is not a regular
    // file or package folder, or a workbook without a sheet; nothing of the caller's changes then.
    static std::shared_ptr<WorkbookDocument> read(Environment environment, const std::filesystem::path& path);

    // Makes the workbook the document's model with a new session (locale, zoom and inline limit from
    // the settings); a registered command handle follows the new session.
    void adopt(DiduzCore::WorkbookPtr workbook, bool trustValues);
    // As adopt, with a session that takes over the engine and its workbook.
    void adopt(std::unique_ptr<DiduzCore::CalcEngine> engine);

    const std::shared_ptr<DiduzUI::WorkbookSession>& session() const { return session_; }
    // The native package the document is saved in; none while untitled.
    const std::optional<std::filesystem::path>& file() const { return file_; }
    const std::string& displayName() const { return displayName_; }
    void setDisplayName(std::string name);
    bool isEdited() const { return edited_; }
    // Edited until the next save, whatever undo does afterwards.
    void markEdited();

    const std::vector<DiduzIO::CompatibilityIssue>& importIssues() const { return importIssues_; }
    const std::optional<std::filesystem::path>& importedFrom() const { return importedFrom_; }
    bool hasMacros() const { return hasMacros_; }
    bool hasExternalLinks() const { return hasExternalLinks_; }
    const std::optional<DiduzIO::SaveInPlaceHazard>& openHazard() const { return openHazard_; }
    const std::optional<DiduzIO::PreservedParts>& preserved() const { return preserved_; }
    // The report shown after opening: always when it has something to say.
    bool hasImportReport() const;
    CompatibilityReport importReport() const;

    // ---- saving the native package ----
    // Whether writing to `target` writes over the open file: the same device and inode when both
    // exist, else the same path after normalisation.
    bool isInPlace(const std::filesystem::path& target) const;
    // Whether another program changed the file since the document read or wrote it.
    bool isChangedOnDisk() const;
    // Writes the package to `target` (the document's file when none). A save in place over a changed
    // file throws DocumentConflict unless `overwriteChanges`; other failures throw DiduzIOError and
    // leave the document edited. On success the document's file is the target and it is not edited.
    void save(std::optional<std::filesystem::path> target = std::nullopt, bool overwriteChanges = false);
    // Reads the document's file again, dropping unsaved changes. Throws as read() does.
    void revert();

    // ---- export ----
    // The options of an export: the single-sheet formats write the active sheet, TSV with tabs.
    DiduzIO::SaveOptions exportOptions(DiduzIO::FileFormat format) const;
    // What reading the document's file lost (the losses of its import report).
    std::vector<DiduzIO::CompatibilityIssue> readLosses() const;
    // What an export in `format` will not carry, before any file is chosen: what reading lost, then what
    // the format cannot hold.
    std::vector<DiduzIO::CompatibilityIssue> preflight(DiduzIO::FileFormat format) const;
    // Writes a copy in `format`; returns the writer's issues that the preflight had not announced.
    // Throws DiduzIOError.
    // Throws DocumentError, writing nothing, for the file the workbook was imported from when that file is
    // damaged, newer than this version reads, or lost content in reading.
    std::vector<DiduzIO::CompatibilityIssue> exportTo(DiduzIO::FileFormat format, const std::filesystem::path& path);
    // The PDF of the active sheet, or of every visible sheet. Throws DocumentError when a sheet cannot
    // be paginated or cairo makes no document, Platform::FileSystemError when the file is not written.
    // With `pages`, only the pages numbered first to last (a print dialog's range); with `choices`, of
    // those the odd or even ones, as many times as the dialog's copies, collated or not, the last first
    // when reversed, in grey when asked.
    std::string pdf(bool allSheets, std::optional<std::pair<int, int>> pages = std::nullopt, PrintChoices choices = {}) const;
    void exportPDF(const std::filesystem::path& path, bool allSheets) const;
    // As exportPDF, with the pages drawn and the file written on the shared thread pool, so that the window
    // stays responsive during a long document: the copy is taken now, and `done` runs on the main queue
    // afterwards with the error that stopped the export, or none. The file is written even when the
    // document closes meanwhile.
    void exportPDFInBackground(const std::filesystem::path& path, bool allSheets,
                               std::function<void(std::exception_ptr)> done) const;
    // A name proposed for an export: the display name without extension and the format's extension.
    std::string proposedExportName(std::string_view extension) const;
    // Commits a cell edit in progress; false when the entry was refused.
    bool commitPendingEdit();

    // ---- the command centre ----
    // The document's handle, registering it on first use.
    std::shared_ptr<DiduzHost::SessionWorkbookHandle> commandHandle();
    const std::shared_ptr<DiduzHost::SessionWorkbookHandle>& commandHandleIfRegistered() const { return handle_; }
    DiduzHost::DocumentHooks makeCommandHooks();
    // A save asked for by a command; throws DiduzCommandError as the command layer expects.
    DiduzCommands::WorkbookSaveResult commandSave(const std::optional<std::filesystem::path>& to,
                                                  std::optional<DiduzIO::FileFormat> format);
    // Leaves the command centre (the close handlers run before).
    void unregister();

    // Told when the name, file or edited state change.
    DiduzUI::Signal<> changed;
    // Run by close(), in order, with the session, before the document leaves the command centre.
    static std::vector<std::function<void(DiduzUI::WorkbookSession&)>>& closeHandlers();
    void close();
    bool isClosed() const { return closed_; }
    // How a client's close (a command) closes the document's window; without one, only the document closes.
    void setWindowCloser(std::function<void()> closer) { windowCloser_ = std::move(closer); }

  private:
    void refuseExportOverSource(const std::filesystem::path& path) const;
    explicit WorkbookDocument(Environment environment);
    void store(const DiduzIO::LoadResult& loaded, const std::filesystem::path& path);
    void recordFile(const std::filesystem::path& path);
    // Emits changed and has the workspace bar read the document's state again.
    void tellChanged();
    // Makes `session` the document's: zoom and inline limit from the settings, the change hook, and the
    // registered command handle.
    void install(std::shared_ptr<DiduzUI::WorkbookSession> session);

    Environment environment_;
    std::shared_ptr<DiduzUI::WorkbookSession> session_;
    std::optional<std::filesystem::path> file_;
    std::optional<FileIdentity> identity_;
    std::optional<std::uint64_t> digest_;  // of the bytes read or written with identity_
    std::string displayName_;
    bool edited_ = false, closed_ = false;
    // What was saved or read, so that undoing back to it leaves the document unedited: the position of the
    // undo history and the count of the session's changes that no undo step holds. A copy of a file of
    // another format, or a change no undo step holds, keeps the document edited until it is saved.
    std::uint64_t savedPosition_ = 0;
    std::int64_t savedUntracked_ = 0;
    bool editedUntilSaved_ = false;
    void rememberSavedState();
    void noteChange();
    std::optional<DiduzIO::PreservedParts> preserved_;
    std::vector<DiduzIO::CompatibilityIssue> importIssues_;
    std::optional<std::filesystem::path> importedFrom_;
    bool hasMacros_ = false, hasExternalLinks_ = false;
    std::optional<DiduzIO::SaveInPlaceHazard> openHazard_;
    std::shared_ptr<DiduzHost::SessionWorkbookHandle> handle_;
    std::function<void()> windowCloser_;
};

// What the menus' enabling and check marks depend on, for the current document (none: no document).
MenuContext menuContext(const WorkbookDocument* document);

}  // namespace ZelkVedur
