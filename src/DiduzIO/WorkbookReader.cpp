/*
 * Opens a workbook file by settling its format and handing it to the matching reader. A load
 * checks the path, resolves the format, then dispatches in loadFormat; ZIP-based formats pass
 * through openArchive and a reader looked up in a mutex-guarded registry, so those readers must be
 * registered before such a file is loaded. Refusals are thrown as DiduzIOError with a sentence for
 * the user. A background load runs the same path on its own thread and hands its result or
 * exception to get() under a mutex.
 */
#include "DiduzIO/WorkbookReader.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <system_error>

#include "DiduzIO/CSV/CSVReader.hpp"
#include "DiduzIO/CSV/SheetNames.hpp"
#include "DiduzIO/DiduzIOError.hpp"
#include "DiduzIO/JSON/JSONIO.hpp"
#include "DiduzIO/Native/NativeFormat.hpp"
#include "DiduzIO/Support/FileIO.hpp"
#include "DiduzIO/Support/LoadMeter.hpp"

namespace DiduzIO {

namespace {

// The mutex guards both slots; an empty slot means that no reader is registered for the format.
struct Registry {
    std::mutex mutex;
    WorkbookReader::ArchiveReader xlsx;
    WorkbookReader::ArchiveReader ods;
};

// A function-local static is built on first use, and safely across threads, so registration works
// even during static initialisation.
Registry& registry() {
    static Registry r;
    return r;
}

// Changes ASCII letters only, independent of locale: 'F' (70) becomes 'f' (102), and bytes of
// UTF-8 sequences stay as they are.
std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return s;
}

// Gives the extension without its dot: "book.fods" yields "fods", and a name without an extension
// yields an empty string.
std::string extensionOf(const std::filesystem::path& url) {
    std::string e = url.extension().string();
    if (!e.empty() && e[0] == '.') e.erase(0, 1);
    return e;
}

[[noreturn]] void notAvailable(FileFormat format) {
    throw DiduzIOError::unavailable("Opening files of the format " +
                                    std::string(FileFormats::displayName(format)) +
                                    " is not available in this version.");
}

// Reading a pipe or a device could block or never end (a .csv linked to /dev/zero).
void refuseSpecialFile(const std::filesystem::path& url) {
    if (std::optional<std::string> what = FileIO::notARegularFile(url))
        throw DiduzIOError::unsupported("\u201C" + url.string() + "\u201D is " + *what +
                                        ", not a file; only files and document packages can be opened.");
}

// A file (or package folder) the caller may not read is refused as such: reading nothing of it would
// otherwise pass for a damaged file of its format ("not a ZIP archive").
void refuseUnreadable(const std::filesystem::path& url) {
    // AT_EACCESS tests the effective user and group, the ones an actual open is judged by, where
    // plain access() would test the real ones.
    if (::faccessat(AT_FDCWD, url.c_str(), R_OK, AT_EACCESS) == 0) return;
    // Saved at once, before another call can overwrite errno.
    const int error = errno;
    if (error != EACCES && error != EPERM) return;  // anything else is met, and reported, by the read itself
    throw DiduzIOError::unsupported("\u201C" + url.filename().string() +
                                    "\u201D cannot be read: permission denied (its permissions do not let "
                                    "you read it).");
}

// A text file larger than the budget's memory estimate is refused before it is read.
void checkTextSize(const std::filesystem::path& url, const LoadBudget& budget) {
    refuseSpecialFile(url);
    // A file exactly as large as the budget still passes; only a larger one is refused.
    if (const std::int64_t size = FileIO::fileSize(url); size > budget.maxEstimatedBytes)
        throw DiduzIOError::limitExceeded(LoadLimit::memory,
                                          "\u201C" + url.filename().string() + "\u201D is " +
                                              LoadMeter::megabytes(size) + ", more than the " +
                                              LoadMeter::megabytes(budget.maxEstimatedBytes) +
                                              " of memory a file may take once opened. It was not opened.");
}

// The whole of a text file, which is held in memory while it is parsed.
FileIO::FileBytes readText(const std::filesystem::path& url, const LoadBudget& budget) {
    checkTextSize(url, budget);
    auto bytes = FileIO::readWhole(url);
    if (!bytes) throw DiduzIOError::fileNotFound(url.string());
    return std::move(*bytes);
}

}  // namespace

// Registering again replaces the earlier reader, and an empty function makes the format
// unavailable again.
void WorkbookReader::registerXLSXReader(ArchiveReader reader) {
    std::lock_guard lock(registry().mutex);
    registry().xlsx = std::move(reader);
}
void WorkbookReader::registerODSReader(ArchiveReader reader) {
    std::lock_guard lock(registry().mutex);
    registry().ods = std::move(reader);
}

// The order of the checks matters: special and unreadable files are refused before detection,
// which may read the file, and the folder check precedes the check for an unknown format so that a
// folder gets its own message.
LoadResult WorkbookReader::load(const std::filesystem::path& url, std::optional<FileFormat> format,
                                const LoadOptions& options, const ProgressFunction& progress) {
    // With an error code exists() does not throw; a path that cannot be examined counts as
    // missing.
    std::error_code ec;
    if (!std::filesystem::exists(url, ec)) throw DiduzIOError::fileNotFound(url.string());
    refuseSpecialFile(url);
    refuseUnreadable(url);
    // A ZIP file read whole to detect its format is not read again.
    std::optional<std::vector<std::uint8_t>> bytes;
    // A format given by the caller skips detection, and bytes then stays empty.
    std::optional<FileFormat> resolved = format ? format : FileFormats::detect(url, bytes);
    // Only a document package is read as a folder; any other folder would otherwise be reported as a file
    // of no recognised format (or, named like one, as a damaged file of that format).
    if (resolved != FileFormat::zelksheet && resolved != FileFormat::numbers && std::filesystem::is_directory(url, ec))
        throw DiduzIOError::unsupported("\u201C" + url.filename().string() + "\u201D is a folder, not a workbook file.");
    if (!resolved)
        throw DiduzIOError::unsupported(
            "The format of \u201C" + url.filename().string() +
            "\u201D is not recognised. Supported formats: Zelk Vedur, XLSX, XLSM, ODS, "
            "CSV, TSV, JSON, JSON Lines.");
    LoadResult result = loadFormat(url, *resolved, options, progress, std::move(bytes));
    // Set here because registered readers leave it unset; one reader serves both xlsx and xlsm and
    // is not told which it was.
    result.format = *resolved;
    return result;
}

LoadResult WorkbookReader::loadFormat(const std::filesystem::path& url, FileFormat format,
                                      const LoadOptions& options, const ProgressFunction& progress,
                                      std::optional<std::vector<std::uint8_t>> bytes) {
    switch (format) {
        case FileFormat::zelksheet:
            return NativeFormat::read(url, options, progress);
        case FileFormat::xlsx:
        case FileFormat::xlsm: {
            // The archive is opened before the reader is looked up, so a file that is no ZIP is
            // reported as such even when no reader is registered.
            ZipArchive archive = openArchive(url, options, "Excel workbook", std::move(bytes));
            ArchiveReader reader;
            {
                // The reader is copied out under the lock and called after it is released, so a
                // long load does not hold up registration or other loads.
                std::lock_guard lock(registry().mutex);
                reader = registry().xlsx;
            }
            if (!reader) notAvailable(format);
            return reader(archive, options, progress, LoadMeter::fileSize(url));
        }
        case FileFormat::csv:
        case FileFormat::tsv: {
            // Checked here because this path does not go through readText, which does the same
            // check for JSON.
            checkTextSize(url, options.budget);
            // Only the last extension is dropped before sanitizing: "sales.north.csv" gives
            // "sales.north".
            std::string name = SheetNames::sanitize(url.stem().string());
            // The file is read a piece at a time as the parse moves on, so the peak is the workbook's.
            return CSVReader::loadFile(url, format == FileFormat::tsv, name, options, progress);
        }
        case FileFormat::json:
        case FileFormat::jsonl: {
            // This local hides the parameter of the same name; bytes kept from detection serve
            // only the ZIP formats.
            auto bytes = readText(url, options.budget);
            std::string name = SheetNames::sanitize(url.stem().string());
            return JSONIO::load(bytes, format == FileFormat::jsonl, name, options, progress);
        }
        case FileFormat::ods: {
            // Must come before openArchive, which would otherwise report the flat file as damaged.
            // Lowering the extension catches ".FODS" too.
            if (lower(extensionOf(url)) == "fods")
                throw DiduzIOError::unsupported(
                    "Flat OpenDocument files (.fods) are not supported; save the document as .ods.");
            ZipArchive archive = openArchive(url, options, "OpenDocument spreadsheet", std::move(bytes));
            ArchiveReader reader;
            {
                std::lock_guard lock(registry().mutex);
                reader = registry().ods;
            }
            if (!reader) notAvailable(format);
            return reader(archive, options, progress, LoadMeter::fileSize(url));
        }
        case FileFormat::xls:
            throw DiduzIOError::unsupported(
                "Excel 97-2003 workbooks (.xls) cannot be opened, and neither can password-protected Excel "
                "files, "
                "which use the same container. Open the file in Excel, Numbers or LibreOffice and save it as "
                ".xlsx.");
        case FileFormat::numbers:
            throw DiduzIOError::unsupported(
                "Apple Numbers documents cannot be opened: the format is not documented. In Numbers, choose "
                "File "
                "\u203A Export To \u203A Excel (or CSV) and open the exported file.");
        case FileFormat::xlsb:
            throw DiduzIOError::unsupported(
                "Excel binary workbooks (.xlsb) are not supported. Save the file as .xlsx in Excel and open "
                "it "
                "again.");
    }
    // Reached only by a value outside the enumerators, since each case above returns or throws.
    throw DiduzIOError::internalError("unknown file format");
}

ZipArchive WorkbookReader::openArchive(const std::filesystem::path& url, const LoadOptions& options,
                                       const std::string& what, std::optional<std::vector<std::uint8_t>> bytes) {
    // Takes at most eight bytes, from memory if the file was read already, else from disk. A
    // failed read leaves the head empty, which passes both signature tests by and ends in the
    // corrupted error.
    std::vector<std::uint8_t> head =
        bytes ? std::vector<std::uint8_t>(bytes->begin(), bytes->begin() + std::min<std::ptrdiff_t>(8, std::ssize(*bytes)))
              : FileIO::readPrefix(url, 8).value_or(std::vector<std::uint8_t>{});
    // The signature of an OLE2 container, which holds old .xls workbooks as well as encrypted
    // Excel files, hence the two causes named in the message.
    if (head.size() >= 4 && head[0] == 0xD0 && head[1] == 0xCF && head[2] == 0x11 && head[3] == 0xE0)
        throw DiduzIOError::unsupported("This file is not a ZIP-based " + what +
                                        ": it is either a legacy .xls workbook or a password-protected file. "
                                        "Remove the password or save it as .xlsx first.");
    if (head.size() >= 2 && head[0] == 'P' && head[1] == 'K') {
        // The whole file is read only now, once its first bytes look like a ZIP and no earlier
        // read can be reused.
        if (!bytes) bytes = FileIO::readAll(url);
        if (!bytes) throw DiduzIOError::fileNotFound(url.string());
        return ZipArchive(std::move(*bytes), options.zipLimits);
    }
    throw DiduzIOError::corrupted(url.filename().string(),
                                  "the file is not a ZIP archive, so it is not a valid " + what);
}

// ---- background loading ----

void WorkbookReader::BackgroundLoad::run() {
    // The load fills locals, so the mutex is held only for the hand-over and isFinished() does not
    // block while loading.
    std::optional<LoadResult> result;
    std::exception_ptr error;
    try {
        result = WorkbookReader::load(url_, format_, options_, progress_);
    } catch (...) {
        // Whatever is thrown is kept for get() to rethrow on the caller's thread; it must not
        // escape the thread's function.
        error = std::current_exception();
    }
    {
        std::lock_guard lock(mutex_);
        result_ = std::move(result);
        error_ = error;
        // Set under the same lock as the result and error, so a waiter that sees it true also sees
        // them.
        finished_ = true;
    }
    done_.notify_all();
}

std::unique_ptr<WorkbookReader::BackgroundLoad> WorkbookReader::loadInBackground(
    const std::filesystem::path& url, std::optional<FileFormat> format, LoadOptions options,
    ProgressFunction progress) {
    // A token always exists from here on, as cancel() and the destructor use it without a null
    // check.
    if (!options.cancellation) options.cancellation = std::make_shared<LoadCancellation>();
    // The constructor is private, which rules out std::make_unique.
    std::unique_ptr<BackgroundLoad> job(new BackgroundLoad());
    job->url_ = url;
    job->format_ = format;
    // Must be copied before the options are moved from on the next line.
    job->token_ = options.cancellation;
    job->options_ = std::move(options);
    job->progress_ = std::move(progress);
    try {
        // Started after the other fields are set, because run() reads them without a lock. The
        // thread holds a plain pointer to the job, which stays valid because the destructor joins
        // before the fields are destroyed.
        job->thread_ = Platform::Thread(
            Platform::ThreadOptions{.name = "Zelk Vedur load", .stackSize = 16 * 1024 * 1024},
            [self = job.get()] { self->run(); });
    } catch (const std::system_error&) {
        throw DiduzIOError::internalError("the load thread could not be started");
    }
    return job;
}

bool WorkbookReader::BackgroundLoad::isFinished() const {
    std::lock_guard lock(mutex_);
    return finished_;
}

// Blocks until run() has finished, then joins the thread; after that the result and error are read
// without the lock, as nothing else writes them.
LoadResult WorkbookReader::BackgroundLoad::get() {
    {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [this] { return finished_; });
    }
    if (thread_.joinable()) thread_.join();
    if (error_) {
        auto e = error_;
        // Cleared before rethrowing, so a second call after a failed load reports that the result
        // was already taken instead of repeating the error.
        error_ = nullptr;
        std::rethrow_exception(e);
    }
    if (!result_) throw DiduzIOError::internalError("the load result was already taken");
    LoadResult r = std::move(*result_);
    result_.reset();
    return r;
}

// Cancels before joining, so that the wait can end early; it still lasts until the load returns.
// After get() the thread is already joined, and a token shared with the caller is left
// uncancelled.
WorkbookReader::BackgroundLoad::~BackgroundLoad() {
    if (thread_.joinable()) {
        token_->cancel();
        thread_.join();
    }
}

}  // namespace DiduzIO
