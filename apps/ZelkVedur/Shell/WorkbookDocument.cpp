/*
 * Ties a calculation session to the file it is saved in, from opening through saving, exporting
 * and printing to closing. Each factory first puts the document in a shared_ptr and then gives it
 * a session, because the session's callbacks hold weak references to it. Reading and reverting
 * both end in store(), which decides whether the document owns its file (file_) or is a copy of an
 * import (importedFrom_). Whether it counts as edited comes from comparing the session's history
 * with the state remembered at the last load or save. Command clients reach saving, the export
 * check and closing through the hooks.
 */
#include "Shell/WorkbookDocument.hpp"

#include <fstream>
#include <functional>
#include <mutex>
#include <string_view>
#include <sys/stat.h>

#include "DiduzCommands/Core/DiduzCommandError.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzHost/CommandCenter.hpp"
#include "DiduzIO/DiduzIOError.hpp"
#include "DiduzIO/WorkbookReader.hpp"
#include "DiduzIO/WorkbookWriter.hpp"
#include "DiduzAutomation/PDF/PrintPDFRenderer.hpp"
#include "DiduzUI/Session/DocumentName.hpp"
#include "DiduzUI/Shell/WorkspaceChrome.hpp"
#include "Platform/AtomicFile.hpp"
#include "Platform/Dispatch/MainQueue.hpp"
#include "Platform/Dispatch/ThreadPool.hpp"
#include "Shell/AppSettings.hpp"
#include "Shell/HostSession.hpp"

namespace ZelkVedur {

namespace fs = std::filesystem;
using DiduzCommands::DiduzCommandError;
using DiduzIO::FileFormat;

// stat follows symbolic links, so a link and its target give the same device and inode. That lets
// isInPlace() recognise the open file under another path.
std::optional<FileIdentity> FileIdentity::of(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    FileIdentity id;
    id.device = static_cast<std::uint64_t>(st.st_dev);
    id.inode = static_cast<std::uint64_t>(st.st_ino);
    id.size = static_cast<std::int64_t>(st.st_size);
    id.modified = std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec);
    return id;
}

// Folds the file chunk by chunk into one number. std::hash promises equal results only within one
// run of the program, so a digest may be compared in memory but must not be stored. Folders and
// unreadable files give nothing; an empty file gives the starting value.
std::optional<std::uint64_t> FileIdentity::contentDigest(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    // The chunk size is part of the result, since each chunk is hashed by itself: a file of 2.5
    // MiB goes through three rounds, of 1, 1 and 0.5 MiB. Digests made with different chunk sizes
    // cannot be compared.
    std::string chunk(std::size_t(1) << 20, '\0');
    std::uint64_t digest = 1469598103934665603ull;
    while (in) {
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        // The last, short read sets the stream's fail state although it delivered bytes, so the
        // count read decides and not the stream.
        const auto n = static_cast<std::size_t>(in.gcount());
        if (n == 0) break;
        digest = (digest ^ std::hash<std::string_view>{}(std::string_view(chunk.data(), n))) * 1099511628211ull;
    }
    // End of file sets only the eof and fail bits; bad() means that reading itself broke off, and
    // a digest of part of the file would be misleading.
    if (in.bad()) return std::nullopt;
    return digest;
}

DocumentConflict::DocumentConflict(const fs::path& p)
    : std::runtime_error("“" + p.filename().string() +
                         "” was modified by another application since it was opened: resolve it in the window, or "
                         "save to another path."),
      path(p) {}

// One list for all documents, created on first use, so that code running during static
// initialisation can already add to it. close() walks the list while calling the handlers, so a
// handler must not add or remove entries.
std::vector<std::function<void(DiduzUI::WorkbookSession&)>>& WorkbookDocument::closeHandlers() {
    static std::vector<std::function<void(DiduzUI::WorkbookSession&)>> handlers;
    return handlers;
}

WorkbookDocument::WorkbookDocument(Environment environment) : environment_(std::move(environment)) {}

namespace {
const AppSettings* settingsOf(const WorkbookDocument::Environment& e) { return e.settings; }
}  // namespace

// Starts with a single empty sheet and no file, so the first save() needs a target. It sets up the
// session itself instead of going through install(), which would also set the recalculation limit.
std::shared_ptr<WorkbookDocument> WorkbookDocument::untitled(Environment environment, std::string name) {
    std::shared_ptr<WorkbookDocument> doc(new WorkbookDocument(std::move(environment)));
    const AppSettings* s = settingsOf(doc->environment_);
    auto workbook = std::make_shared<DiduzCore::Workbook>(std::vector<std::string>{"Sheet1"});
    doc->session_ = DiduzUI::WorkbookSession::create(workbook, false, s ? s->sessionLocale() : std::string(),
                                                     doc->environment_.services);
    // The setting is a percentage and the session takes a factor: 125 becomes 1.25.
    if (s) doc->session_->zoom.set(static_cast<double>(s->defaultZoomPercent()) / 100.0);
    // A new untitled workbook keeps the session's own inline-recalculation limit.
    std::weak_ptr<WorkbookDocument> weak = doc;
    // The session keeps this callback and the document keeps the session, so a shared pointer here
    // would form a cycle and neither would ever be freed.
    doc->session_->hostOnChange = [weak] {
        if (auto d = weak.lock()) d->noteChange();
    };
    doc->rememberSavedState();
    // The name is looked up whenever it is asked for, so setting displayName_ afterwards, here or
    // in a later save, needs no new registration.
    DiduzUI::DocumentName::set(*doc->session_, [weak] {
        auto d = weak.lock();
        return d ? d->displayName_ : std::string();
    });
    doc->displayName_ = std::move(name);
    return doc;
}

// The workbook's values are taken as they are, without a recalculation here. No file is set, so
// saving needs a target.
std::shared_ptr<WorkbookDocument> WorkbookDocument::built(Environment environment, DiduzCore::WorkbookPtr workbook,
                                                          std::string name) {
    std::shared_ptr<WorkbookDocument> doc(new WorkbookDocument(std::move(environment)));
    doc->adopt(std::move(workbook), true);
    doc->displayName_ = std::move(name);
    return doc;
}

std::shared_ptr<WorkbookDocument> WorkbookDocument::built(Environment environment,
                                                          std::unique_ptr<DiduzCore::CalcEngine> engine, std::string name) {
    std::shared_ptr<WorkbookDocument> doc(new WorkbookDocument(std::move(environment)));
    doc->adopt(std::move(engine));
    doc->displayName_ = std::move(name);
    return doc;
}

// Passes trustValues on to the session. Anyone passing false and needing results at once has to
// recalculate, as store() does.
void WorkbookDocument::adopt(DiduzCore::WorkbookPtr workbook, bool trustValues) {
    const AppSettings* s = settingsOf(environment_);
    install(DiduzUI::WorkbookSession::create(std::move(workbook), trustValues, s ? s->sessionLocale() : std::string(),
                                             environment_.services));
}

void WorkbookDocument::adopt(std::unique_ptr<DiduzCore::CalcEngine> engine) {
    const AppSettings* s = settingsOf(environment_);
    install(DiduzUI::WorkbookSession::adopting(std::move(engine), s ? s->sessionLocale() : std::string(),
                                               environment_.services));
}

// Puts a session in place, for a new document as well as on a revert. The document must already be
// owned by a shared_ptr: weak_from_this() would otherwise be empty and the callbacks would
// silently do nothing.
void WorkbookDocument::install(std::shared_ptr<DiduzUI::WorkbookSession> session) {
    const AppSettings* s = settingsOf(environment_);
    session_ = std::move(session);
    session_->zoom.set(static_cast<double>(s ? s->defaultZoomPercent() : 100) / 100.0);
    session_->syncCalcThreshold.set(s ? s->backgroundCalcThreshold() : 20000);
    std::weak_ptr<WorkbookDocument> weak = weak_from_this();
    session_->hostOnChange = [weak] {
        if (auto d = weak.lock()) d->noteChange();
    };
    // The saved state belongs to one session's history, so it has to be taken anew from the
    // session just installed.
    rememberSavedState();
    DiduzUI::DocumentName::set(*session_, [weak] {
        auto d = weak.lock();
        return d ? d->displayName_ : std::string();
    });
    // After a revert, command clients still hold the same handle; attaching the new session keeps
    // them from working on the replaced one.
    if (handle_) handle_->attach(std::make_shared<HostSession>(session_));
}

// Loads completely before a document is made, so a failure throws and leaves nothing half open.
std::shared_ptr<WorkbookDocument> WorkbookDocument::read(Environment environment, const fs::path& path) {
    std::error_code ec;
    const auto status = fs::status(path, ec);
    if (ec || !fs::exists(status)) throw DiduzIO::DiduzIOError::fileNotFound(path.string());
    // Folders are let through because a workbook may be stored as a package folder.
    if (!fs::is_regular_file(status) && !fs::is_directory(status))
        throw DocumentError("“" + path.filename().string() + "” is not a file that holds a workbook.");
    // Identity and digest are taken before loading. If another program writes the file during the
    // load, isChangedOnDisk() then compares against the earlier state and can notice it; taken
    // afterwards, they would describe content that was never read.
    const auto identity = FileIdentity::of(path);
    const auto digest = FileIdentity::contentDigest(path);
    DiduzIO::LoadResult loaded =
        DiduzIO::WorkbookReader::load(path, DiduzIO::FileFormats::detect(path), DiduzIO::LoadOptions());
    if (!loaded.workbook || loaded.workbook->sheets.empty())
        throw DiduzIO::DiduzIOError::invalidWorkbook("The file contains no sheet.");
    std::shared_ptr<WorkbookDocument> doc(new WorkbookDocument(std::move(environment)));
    doc->store(loaded, path);
    // An import has no file of its own to compare with, so identity and digest stay unset until a
    // save records them.
    if (!doc->importedFrom_) {
        doc->identity_ = identity;
        doc->digest_ = digest;
    }
    return doc;
}

// Takes over a load result and decides between two states: the document owns the file, or it is an
// edited copy without one. Exactly one of file_ and importedFrom_ is set afterwards.
void WorkbookDocument::store(const DiduzIO::LoadResult& loaded, const fs::path& path) {
    preserved_ = loaded.preserved;
    importIssues_ = loaded.issues;
    hasMacros_ = loaded.hasMacros;
    hasExternalLinks_ = loaded.hasExternalLinks;
    openHazard_ = loaded.saveInPlaceHazard;
    // A package under another format's name ("book.xlsx" holding a native workbook) opens as a copy like an
    // import: saving it in place would write native content under a name that promises that format.
    std::string ext = path.extension().string();
    // extension() includes the dot, which is removed before the lookup. A name with no extension,
    // or with an unknown one, promises no other format and counts as native.
    if (!ext.empty()) ext.erase(0, 1);
    const auto named = ext.empty() ? std::nullopt : DiduzIO::FileFormats::fromExtension(ext);
    const bool nativeName = !named || *named == FileFormat::zelksheet;
    // Two separate questions: trusted is about the values, clean about saving in place. Native
    // content in "book.xlsx" is trusted but not clean, so its values are kept and it opens as a
    // copy. A native file with a hazard is neither: it is recalculated and opens as a copy too.
    const bool trusted = !openHazard_ && loaded.format == FileFormat::zelksheet;
    const bool clean = trusted && nativeName;
    // Only formats that store formula results have values worth trusting; the rest are calculated.
    adopt(loaded.workbook, trusted);
    // Waits for the result, so the document is never handed out with values still to be
    // calculated.
    if (!trusted) session_->recalculateAndWait(true);
    if (clean) {
        file_ = path;
        importedFrom_.reset();
        displayName_ = path.stem().string();
        edited_ = false;
        editedUntilSaved_ = false;
    } else {
        importedFrom_ = path;
        file_.reset();
        displayName_ = path.stem().string();
        // No native file holds an import yet, so it counts as edited from the start.
        // editedUntilSaved_ keeps undo from clearing that.
        edited_ = true;
        editedUntilSaved_ = true;
    }
    // install() already took the saved state, but the recalculation above comes after it and may
    // have moved the counters.
    rememberSavedState();
}

void WorkbookDocument::setDisplayName(std::string name) {
    displayName_ = std::move(name);
    tellChanged();
}

// Marks a change that the session's history does not show. Undo cannot take it back; the mark
// stays until a save, or a revert that opens the file in place. Listeners are told only when the
// state flips.
void WorkbookDocument::markEdited() {
    editedUntilSaved_ = true;
    const bool was = edited_;
    edited_ = true;
    if (!was) tellChanged();
}

// Both values have to be taken together, because noteChange() reports an edit as soon as either
// differs.
void WorkbookDocument::rememberSavedState() {
    savedPosition_ = session_->engine().historyPosition();
    savedUntracked_ = session_->untrackedChanges();
}

// Works out the edited state afresh on every session change. If the save was at history position
// 5, an edit to 6 makes the document edited, and being at 5 again makes it clean, provided that no
// untracked change came in between.
void WorkbookDocument::noteChange() {
    const bool now = editedUntilSaved_ || session_->untrackedChanges() != savedUntracked_ ||
                     session_->engine().historyPosition() != savedPosition_;
    // Typing a long run of edits calls this each time; listeners hear only of the change between
    // clean and edited.
    if (now == edited_) return;
    edited_ = now;
    tellChanged();
}

void WorkbookDocument::tellChanged() {
    changed.emit();
    // The workspace bar draws the saved state from the document; it looks again when told. A change
    // from the window refreshes it anyway, but one from a command, a script or an agent does not.
    if (session_) DiduzUI::ChromeOperations::refreshChromeStatus(*session_);
}

bool WorkbookDocument::hasImportReport() const {
    return !importIssues_.empty() || hasMacros_ || hasExternalLinks_ || openHazard_.has_value();
}

// Builds the report from what store() kept, so it can be asked for again at any time. A later save
// clears the hazard but leaves the issues and the macro and link notes.
CompatibilityReport WorkbookDocument::importReport() const {
    using Severity = DiduzIO::CompatibilityIssue::Severity;
    CompatibilityReport report;
    report.issues = importIssues_;
    if (hasMacros_)
        report.issues.insert(report.issues.begin(),
                             {Severity::warning, "Macros",
                              "This workbook contains VBA macros. Zelk Vedur never runs macros; they are kept only if you "
                              "export as .xlsm.",
                              std::nullopt});
    // Inserted at the front after the macro note, so external links come first, then macros, then
    // the reader's own issues.
    if (hasExternalLinks_)
        report.issues.insert(report.issues.begin(),
                             {Severity::warning, "External links",
                              "This workbook refers to other files. Zelk Vedur does not fetch external data; cached values "
                              "are shown.",
                              std::nullopt});
    // The title and sentence are the load result's own, so the window and every other reader of a file tell
    // the same story; a native package under another format's name opened as a copy reads as an import.
    DiduzIO::LoadResult opened;
    opened.saveInPlaceHazard = openHazard_;
    if (!importedFrom_) opened.format = FileFormat::zelksheet;
    const auto [title, message] =
        opened.openReport(importedFrom_ ? importedFrom_->filename().string()
                                        : (file_ ? file_->filename().string() : displayName_));
    report.title = title;
    report.message = message;
    return report;
}

// Tells whether writing the target would write the open file. Device and inode are compared first,
// which also catches links and differently spelled paths; the path text decides only when one of
// the two files cannot be examined, for example because it is gone.
bool WorkbookDocument::isInPlace(const fs::path& target) const {
    if (!file_) return false;
    const auto a = FileIdentity::of(target), b = FileIdentity::of(*file_);
    if (a && b) return a->sameFile(*b);
    return fs::absolute(target).lexically_normal() == fs::absolute(*file_).lexically_normal();
}

// Goes from cheap checks to costly ones: another inode or size means changed, an equal date means
// unchanged, and a date more than 500 ms later means changed. Only what remains, such as the same
// size with a date 200 ms later, makes it read the whole file.
bool WorkbookDocument::isChangedOnDisk() const {
    if (!file_ || !identity_) return false;
    const auto now = FileIdentity::of(*file_);
    if (!now) return false;  // gone: writing it again loses nothing
    if (!now->sameFile(*identity_) || now->size != identity_->size) return true;
    if (now->modified == identity_->modified) return false;
    if (now->modified - identity_->modified > std::chrono::milliseconds(500)) return true;
    // A date moved by less than half a second, or back to an earlier one, is a mere touch only when the
    // bytes are still the ones read or written: another program rewriting the file in place at once, or
    // copying an older version over it with its date, must not be overwritten.
    if (!digest_) return false;
    // A file that cannot be read now gives no digest, which differs from the kept one and so
    // counts as changed.
    return FileIdentity::contentDigest(*file_) != digest_;
}

// Has to run after the write: it records the file as just written, so that the next
// isChangedOnDisk() does not take our own save for another program's.
void WorkbookDocument::recordFile(const fs::path& path) {
    file_ = path;
    identity_ = FileIdentity::of(path);
    digest_ = FileIdentity::contentDigest(path);
}

// Writes the native format and makes the target the document's file. All state changes except the
// flushed entry and the workbook's dates come after the write, so a save that throws leaves the
// file link and the edited mark alone.
void WorkbookDocument::save(std::optional<fs::path> target, bool overwriteChanges) {
    // An entry still being typed must reach the workbook first, or the file would lack it while
    // the document is marked as saved.
    session_->flushPendingEdits();
    if (!target) {
        if (!file_) throw DocumentError("The workbook has never been saved: choose where to save it.");
        target = file_;
    }
    const bool inPlace = isInPlace(*target);
    // Throws before anything is written. The caller asks the user and may call again with
    // overwriteChanges set.
    if (inPlace && !overwriteChanges && isChangedOnDisk()) throw DocumentConflict(*target);
    // An existing file elsewhere is a different file that the user chose to replace.
    const fs::path destination = inPlace ? *file_ : *target;
    auto& workbook = session_->workbook();
    const auto now = std::chrono::system_clock::now();
    // The dates are set before writing because they belong in the file. The copy lets the catch
    // below restore them if the write fails.
    const auto previous = workbook.properties;
    workbook.properties.modified = now;
    if (!workbook.properties.created) workbook.properties.created = now;
    DiduzIO::SaveOptions options;
    options.native.appVersion = environment_.appVersion.empty() ? "1.0" : environment_.appVersion;
    // A document that earlier versions saved as a package folder becomes one file with this save.
    std::error_code ec;
    // Has to be asked before the write, since afterwards a file stands where the folder was.
    const bool replacesFolder = fs::is_directory(destination, ec);
    try {
        std::lock_guard lock(session_->engine().lock());
        DiduzIO::WorkbookWriter::save(workbook, destination, FileFormat::zelksheet, options,
                                      preserved_ ? &*preserved_ : nullptr);
    } catch (...) {
        workbook.properties = previous;
        throw;
    }
    recordFile(destination);
    // Saving elsewhere, and the first save of an untitled or imported workbook, renames the
    // document after the file. Saving in place keeps a name set by setDisplayName().
    if (!inPlace) displayName_ = destination.stem().string();
    importedFrom_.reset();
    openHazard_.reset();
    // The flags are cleared and the saved state is taken before tellChanged(), so listeners
    // already see a clean document.
    edited_ = false;
    editedUntilSaved_ = false;
    rememberSavedState();
    if (replacesFolder)
        session_->statusMessage.set("Saved \u201C" + destination.filename().string() +
                                    "\u201D as a single file in place of the folder an earlier version saved.");
    tellChanged();
}

// Loads the file first and replaces the session only when that worked, so a failed revert keeps
// the user's work. The undo history goes with the old session.
void WorkbookDocument::revert() {
    if (!file_) throw DocumentError("The workbook has never been saved.");
    // A copy, because store() assigns or resets file_ while still using the path it was given.
    const fs::path path = *file_;
    DiduzIO::LoadResult loaded =
        DiduzIO::WorkbookReader::load(path, DiduzIO::FileFormats::detect(path), DiduzIO::LoadOptions());
    if (!loaded.workbook || loaded.workbook->sheets.empty())
        throw DiduzIO::DiduzIOError::invalidWorkbook("The file contains no sheet.");
    const auto identity = FileIdentity::of(path);
    const auto digest = FileIdentity::contentDigest(path);
    store(loaded, path);
    if (!importedFrom_) {
        identity_ = identity;
        digest_ = digest;
    }
    tellChanged();
}

// The CSV and JSON options name the active sheet, and TSV is CSV with a tab as delimiter.
// preflight() and exportTo() both use these options, so what is announced matches what is written.
DiduzIO::SaveOptions WorkbookDocument::exportOptions(FileFormat format) const {
    DiduzIO::SaveOptions options;
    const std::int64_t active = session_->sheetIndex();
    options.csv.sheetIndex = active;
    options.json.sheetIndex = active;
    if (format == FileFormat::tsv) options.csv.delimiter = "\t";
    options.native.appVersion = environment_.appVersion.empty() ? "1.0" : environment_.appVersion;
    return options;
}

std::vector<DiduzIO::CompatibilityIssue> WorkbookDocument::readLosses() const {
    std::vector<DiduzIO::CompatibilityIssue> losses;
    for (const auto& issue : importIssues_)
        if (issue.severity == DiduzIO::CompatibilityIssue::Severity::loss) losses.push_back(issue);
    return losses;
}

// Lists what a copy in this format would lose, without writing anything: first the losses from
// reading, then those from writing. An issue found by both appears once.
std::vector<DiduzIO::CompatibilityIssue> WorkbookDocument::preflight(FileFormat format) const {
    // What reading the file lost is missing from every copy too, whatever the format can hold.
    auto issues = readLosses();
    const auto written = session_->read([&] {
        return DiduzIO::WorkbookWriter::preflight(session_->workbook(), format, exportOptions(format),
                                                  preserved_ ? &*preserved_ : nullptr);
    });
    for (const auto& issue : written)
        if (std::find(issues.begin(), issues.end(), issue) == issues.end()) issues.push_back(issue);
    return issues;
}

// Stops an export from replacing the file this workbook was imported from when that file still
// holds content the workbook lacks. An import read without loss or hazard may be overwritten.
void WorkbookDocument::refuseExportOverSource(const fs::path& path) const {
    if (!importedFrom_) return;
    std::error_code ec;
    // equivalent() sets ec when the target does not exist; then there is nothing to lose and the
    // export may go on.
    if (!fs::equivalent(path, *importedFrom_, ec) || ec) return;
    std::string reason;
    if (openHazard_) {
        if (const auto* damaged = std::get_if<DiduzIO::SaveInPlaceHazard::Damaged>(&openHazard_->payload)) {
            std::string parts;
            for (const auto& part : damaged->parts) parts += (parts.empty() ? "" : ", ") + part;
            reason = "it is damaged" + (parts.empty() ? std::string() : " (" + parts + ")") +
                     ", and exporting over it would drop what could not be read for good";
        } else {
            const auto& newer = std::get<DiduzIO::SaveInPlaceHazard::NewerVersion>(openHazard_->payload);
            reason = "it was written in format version " + std::to_string(newer.found) + ", newer than this version reads (" +
                     std::to_string(newer.supported) + "), and exporting over it would drop what this version does not know";
        }
    } else {
        for (const auto& issue : importIssues_)
            if (issue.severity == DiduzIO::CompatibilityIssue::Severity::loss) {
                reason = "reading it lost content (" + issue.feature + ": " + issue.detail + ")";
                break;
            }
    }
    // No reason means that neither a hazard nor a loss was found.
    if (reason.empty()) return;
    throw DocumentError("Not exporting over \u201C" + importedFrom_->filename().string() + "\u201D: " + reason +
                        ". Nothing was written; export under another name.");
}

// Writes a copy and leaves the document's file, name and edited state alone. The answer holds only
// the issues that preflight() did not foresee, so an empty list means no surprises, not that
// nothing was lost.
std::vector<DiduzIO::CompatibilityIssue> WorkbookDocument::exportTo(FileFormat format, const fs::path& path) {
    // The file this workbook was read from keeps what reading could not take in until the user has checked it.
    refuseExportOverSource(path);
    // Before preflight(), so that the check and the write see the same entry.
    session_->flushPendingEdits();
    const auto announced = preflight(format);
    std::vector<DiduzIO::CompatibilityIssue> written;
    {
        std::lock_guard lock(session_->engine().lock());
        written = DiduzIO::WorkbookWriter::save(session_->workbook(), path, format, exportOptions(format),
                                                preserved_ ? &*preserved_ : nullptr);
    }
    std::vector<DiduzIO::CompatibilityIssue> unannounced;
    for (const auto& issue : written)
        if (std::find(announced.begin(), announced.end(), issue) == announced.end()) unannounced.push_back(issue);
    session_->statusMessage.set("Exported " + path.filename().string());
    return unannounced;
}

// True when no cell is being edited or the entry was accepted; false means that the entry is still
// open and the caller should not go on.
bool WorkbookDocument::commitPendingEdit() { return !session_->isEditing.get() || session_->commitEdit(); }

namespace {

// What one print draws: a copy taken under the engine lock (so the window's background pass never races
// the drawing, wherever it runs), the sheets, and the name for headers and footers.
struct PrintJob {
    // The workbook to draw; the sheet numbers below are positions in this copy, not in the live
    // workbook.
    DiduzCore::WorkbookPtr copy;
    std::vector<std::int64_t> sheets;
    std::string name;
};

// The clone is made inside the session's read access; after that the job needs the session no
// more. For all sheets, hidden ones are left out and the list may be empty; otherwise it holds
// just the active sheet.
PrintJob printJob(DiduzUI::WorkbookSession& session, const std::string& name, bool allSheets) {
    PrintJob job{session.read([&] { return session.workbook().clone(); }), {}, name};
    if (allSheets) {
        for (std::size_t i = 0; i < job.copy->sheets.size(); ++i)
            if (!job.copy->sheets[i]->meta().isHidden) job.sheets.push_back(static_cast<std::int64_t>(i));
    } else {
        job.sheets.push_back(job.copy->activeSheet);
    }
    return job;
}

// The same renderer as commands and the tool: print areas widened to the sheet's objects, and at most the
// renderer's page limit, counted before any page is drawn. Callable from any thread.
std::string render(const PrintJob& job, std::optional<std::pair<int, int>> pages = std::nullopt,
                   PrintChoices choices = {}) {
    DiduzAutomation::RenderedPDF rendered;
    // Runtime errors become DocumentError with the renderer's own text, so that callers can show
    // them like other refusals. Other exceptions pass through unchanged.
    try {
        AutomationPDF::PrintPDFRenderer renderer;
        if (pages) renderer.pageRange = std::pair<std::int64_t, std::int64_t>(pages->first, pages->second);
        renderer.copies = choices.count;
        renderer.collate = choices.collate;
        renderer.reverse = choices.reverse;
        renderer.pageSet = choices.pageSet;
        renderer.grayscale = choices.grayscale;
        renderer.blankPageForEmptySheet = false;  // an empty sheet is answered below, not printed blank
        rendered = renderer.render(job.copy, job.sheets, job.name);
    } catch (const std::runtime_error& e) {  // the page limit, or a page setup that leaves no room for cells
        throw DocumentError(e.what());
    }
    // The renderer draws nothing, and gives no data, where there is nothing to print: that is what the user
    // hears, not a failure to make the file.
    if (rendered.data.empty())
        throw DocumentError(pages || choices.pageSet != AutomationPDF::PageSet::all ? "None of the chosen pages is in the document."
                            : job.sheets.size() == 1
                                ? "There is nothing to print: the sheet holds no values, formulas, charts or pictures."
                                : "There is nothing to print: the sheets hold no values, formulas, charts or pictures.");
    return std::move(rendered.data);
}

}  // namespace

std::string WorkbookDocument::pdf(bool allSheets, std::optional<std::pair<int, int>> pages, PrintChoices choices) const {
    return render(printJob(*session_, displayName_, allSheets), pages, choices);
}

// Renders completely before the file is touched, so an empty sheet or a refused page setup leaves
// an existing file as it was.
void WorkbookDocument::exportPDF(const fs::path& path, bool allSheets) const {
    Platform::writeFileAtomically(path, pdf(allSheets));
    session_->statusMessage.set("Exported " + path.filename().string());
}

// The copy of the workbook is taken here, on the calling thread, before the task is queued, so
// edits made afterwards do not appear in the PDF. Drawing and writing run in the pool; the status
// message and done run on the main queue.
void WorkbookDocument::exportPDFInBackground(const fs::path& path, bool allSheets,
                                             std::function<void(std::exception_ptr)> done) const {
    // Weak, so that a long export does not keep a closed workbook's session alive; the file is
    // still written and done is still called.
    std::weak_ptr<DiduzUI::WorkbookSession> session = session_;
    Platform::ThreadPool::shared().submit([job = printJob(*session_, displayName_, allSheets), path, session,
                                           done = std::move(done)]() mutable {
        std::exception_ptr error;
        try {
            Platform::writeFileAtomically(path, render(job));
        } catch (...) {  // a pool task's boundary: the error is handed to the main queue
            error = std::current_exception();
        }
        // Both outcomes take this path: done gets a null pointer on success and the exception
        // otherwise, and the status message is set only on success.
        Platform::MainQueue::main().post([error, path, session, done = std::move(done)] {
            if (const auto s = session.lock(); s && !error) s->statusMessage.set("Exported " + path.filename().string());
            if (done) done(error);
        });
    });
}

// Replaces an extension in the name instead of adding a second one: "book.xlsx" with "pdf" gives
// "book.pdf", and "Sheet" gives "Sheet.pdf".
std::string WorkbookDocument::proposedExportName(std::string_view extension) const {
    return fs::path(displayName_).replace_extension().string() + "." + std::string(extension);
}

// Registers the document with the command center on first use and gives the same handle from then
// on. The document must be owned by a shared_ptr, since the hooks are built from weak_from_this().
std::shared_ptr<DiduzHost::SessionWorkbookHandle> WorkbookDocument::commandHandle() {
    if (handle_) {
        // Compares the session objects themselves, because each HostSession is a new wrapper even
        // around the same session.
        if (handle_->session() == nullptr || &*std::static_pointer_cast<HostSession>(handle_->session())->session() != &*session_)
            handle_->attach(std::make_shared<HostSession>(session_));
        return handle_;
    }
    handle_ = DiduzHost::CommandCenter::shared()->registerSession(std::make_shared<HostSession>(session_), makeCommandHooks());
    return handle_;
}

// The hooks may outlive the document, so each one locks a weak reference. When the document is
// gone, the queries answer with an empty value or false and close does nothing, while save throws,
// because a client must not believe that something was written.
DiduzHost::DocumentHooks WorkbookDocument::makeCommandHooks() {
    std::weak_ptr<WorkbookDocument> weak = weak_from_this();
    DiduzHost::DocumentHooks hooks;
    hooks.displayName = [weak] {
        auto d = weak.lock();
        return d ? d->displayName_ : std::string();
    };
    hooks.fileURL = [weak]() -> std::optional<fs::path> {
        auto d = weak.lock();
        return d ? d->file_ : std::nullopt;
    };
    // The same check that exportTo() makes, with the refusal turned into a conflict error that
    // carries the path.
    hooks.checkExportTarget = [weak](const fs::path& path) {
        auto d = weak.lock();
        if (!d) return;
        try {
            d->refuseExportOverSource(path);
        } catch (const DocumentError& e) {
            throw DiduzCommandError(DiduzCommandError::Code::conflict, e.what(), DiduzCommands::JSONValue::object({{"path", path.string()}}));
        }
    };
    hooks.importedFrom = [weak]() -> std::optional<fs::path> {
        auto d = weak.lock();
        return d ? d->importedFrom_ : std::nullopt;
    };
    // An entry being typed in a cell is a change not yet saved: a client's close without discarding
    // changes is refused while the user types, and one that discards them takes the entry with it.
    hooks.hasUnsavedChanges = [weak] {
        auto d = weak.lock();
        return d && (d->edited_ || d->session_->isEditing.get());
    };
    hooks.changedOnDisk = [weak] {
        auto d = weak.lock();
        return d && d->isChangedOnDisk();
    };
    hooks.save = [weak](const std::optional<fs::path>& to, std::optional<FileFormat> format) {
        auto d = weak.lock();
        if (!d) throw DiduzCommandError(DiduzCommandError::Code::workbookClosed, "The workbook is closed.");
        return d->commandSave(to, format);
    };
    hooks.close = [weak] {
        auto d = weak.lock();
        if (!d) return;
        // With a window, the window's own closing runs; without one, the document closes directly.
        if (d->windowCloser_) {
            d->windowCloser_();
        } else {
            d->close();
        }
    };
    return hooks;
}

// Checks everything a client may get wrong before anything is written, then goes through the same
// save() as the window.
DiduzCommands::WorkbookSaveResult WorkbookDocument::commandSave(const std::optional<fs::path>& to,
                                                               std::optional<FileFormat> format) {
    using Code = DiduzCommandError::Code;
    using DiduzCommands::JSONValue;
    if (closed_) throw DiduzCommandError(Code::workbookClosed, "The workbook is closed.");
    if (format && *format != FileFormat::zelksheet)
        throw DiduzCommandError(Code::unsupported,
                                "A document is saved as a Zelk Vedur workbook (.zelksheet). Use workbook.export to write " +
                                    std::string(DiduzIO::FileFormats::displayName(*format)) + ".");
    if (to) {
        std::string ext = to->extension().string();
        // Compared in lower case, so "Book.ZELKSHEET" is accepted. The cast to unsigned char is
        // needed because tolower is undefined for negative values, which the bytes of non-ASCII
        // names can be.
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (ext != ".zelksheet")
            throw DiduzCommandError::invalidInput(
                "A document is saved with the extension .zelksheet (use workbook.export for other formats).", "$.path");
    }
    const std::optional<fs::path> target = to ? to : file_;
    if (!target) throw DiduzCommandError::invalidInput("The workbook has never been saved: give a path.", "$.path");
    try {
        // overwriteChanges is left at its default, so a file changed by another program comes back
        // as a conflict. That catch has to stand first: DocumentConflict is also a std::exception
        // and would otherwise be reported as an I/O error.
        save(*target);
    } catch (const DocumentConflict& e) {
        throw DiduzCommandError(Code::conflict, e.what(), JSONValue::object({{"path", JSONValue(target->string())}}));
    } catch (const std::exception& e) {
        throw DiduzCommandError(Code::ioError, e.what(), JSONValue::object({{"path", JSONValue(target->string())}}));
    }
    // file_ is set here, because save() recorded the path it wrote, which can differ in spelling
    // from the one given.
    return DiduzCommands::WorkbookSaveResult{*file_, FileFormat::zelksheet, {}};
}

// Takes a snapshot of what the menus need; it does not follow later changes and has to be built
// again. Without a document, the defaults stand.
MenuContext menuContext(const WorkbookDocument* doc) {
    MenuContext c;
    if (!doc) return c;
    auto& s = *doc->session();
    c.hasDocument = true;
    c.sheetCount = static_cast<std::int64_t>(s.workbook().sheets.size());
    c.showFormulas = s.showFormulas.get();
    c.showSidebar = s.showSidebar.get();
    c.inspectorShown = s.inspectorPane.get().has_value();
    c.bottomShown = s.bottomPane.get().has_value();
    c.studioShown = s.studioPane.get().has_value();
    c.hasImportIssues = doc->hasImportReport();
    c.hasFile = doc->file().has_value();
    c.canUndo = s.canUndo();
    c.canRedo = s.canRedo();
    // An empty label is treated like none, so the menu need not tell the two apart.
    const auto named = [](std::optional<std::string> label) { return label && !label->empty() ? label : std::nullopt; };
    c.undoLabel = named(s.engine().undoLabel());
    c.redoLabel = named(s.engine().redoLabel());
    // Turns the author's raw id into a readable name when a lookup is installed and knows it;
    // otherwise the raw text is shown. An empty author stays empty.
    const auto author = [](const std::string& raw) {
        if (raw.empty()) return raw;
        const auto& name = MainMenu::stepAuthorName();
        const std::string known = name ? name(raw) : std::string();
        return known.empty() ? raw : known;
    };
    c.undoAuthor = author(s.engine().undoAuthor());
    c.redoAuthor = author(s.engine().redoAuthor());
    c.edited = doc->isEdited();
    c.editing = s.isEditing.get();
    return c;
}

void WorkbookDocument::unregister() {
    if (handle_) DiduzHost::CommandCenter::shared()->unregister(*handle_);
}

// Runs once; later calls return at once. Pending edits are flushed first, while the document still
// counts as open. closed_ is set before the handlers run, so a handler that calls close() again
// does not loop, and from then on commandSave() refuses.
void WorkbookDocument::close() {
    if (closed_) return;
    session_->flushPendingEdits();
    closed_ = true;
    // The handlers get the session while it is still alive and registered; unregistering comes
    // last.
    for (const auto& handler : closeHandlers()) handler(*session_);
    unregister();
}

}  // namespace ZelkVedur
