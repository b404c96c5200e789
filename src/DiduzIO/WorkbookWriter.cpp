/*
 * Routes a workbook to the writer of its target format and merges the resulting issues into one
 * list. CSV, TSV, JSON, JSON Lines and the native format are called directly, while XLSX/XLSM and
 * ODS go through functions held in a process-wide registry and must be registered before a save
 * needs them. save() refuses unwritable formats, then takes the native path, the registered file
 * writer or serialize(), and inspects the file on disk before it returns. data() uses serialize()
 * too but stays in memory. preflight() starts from the same prelude as save() and writes nothing.
 */
#include "DiduzIO/WorkbookWriter.hpp"

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>

#include "DiduzIO/CSV/CSVWriter.hpp"
#include "DiduzIO/DiduzIOError.hpp"
#include "DiduzIO/IssueCollector.hpp"
#include "DiduzIO/JSON/JSONIO.hpp"
#include "DiduzIO/Native/NativeFormat.hpp"
#include "DiduzIO/Preflight.hpp"
#include "DiduzIO/Support/FileIO.hpp"
#include "DiduzIO/WrittenFile.hpp"

namespace DiduzIO {

namespace {

// The slots start out empty, and an empty std::function tests false, which is how callers notice
// that nothing was registered. Hold the mutex for every read or write of a slot.
struct Registry {
    std::mutex mutex;
    WorkbookWriter::DataWriter xlsx;
    WorkbookWriter::FileWriter xlsxFile;
    WorkbookWriter::DataWriter ods;
    std::map<FileFormat, WorkbookWriter::PreflightFunction> preflights;
};

Registry& registry() {
    // Built on the first call, and thread-safely so, which lets static initialisers in other
    // translation units register a writer whatever order they run in.
    static Registry r;
    return r;
}

// Returns a copy made under the lock, so the writer itself runs with the mutex released. Holding
// it during the call would serialise all saves and would deadlock a writer that calls back into
// this class, as std::mutex is not recursive.
template <class F>
F registered(F Registry::*member) {
    std::lock_guard lock(registry().mutex);
    return registry().*member;
}

[[noreturn]] void notAvailable(FileFormat format) {
    throw DiduzIOError::unavailable("Saving files of the format " +
                                    std::string(FileFormats::displayName(format)) +
                                    " is not available in this version.");
}

[[noreturn]] void refuseWrite(FileFormat format) {
    switch (format) {
        case FileFormat::xls:
            throw DiduzIOError::unsupported(
                "Writing Excel 97-2003 workbooks (.xls) is not supported; save as .xlsx.");
        case FileFormat::numbers:
            throw DiduzIOError::unsupported(
                "Writing Apple Numbers documents is not supported; save as .xlsx and open it in Numbers.");
        // The message names .xlsb, so this arm fits only because save() comes here with xls,
        // numbers or xlsb alone. A further refused format needs a case of its own.
        default:
            throw DiduzIOError::unsupported(
                "Writing Excel binary workbooks (.xlsb) is not supported; save as .xlsx.");
    }
}

// The dispatch shared by save and data for the formats that produce bytes.
WorkbookWriter::Output serialize(const DiduzCore::Workbook& workbook, FileFormat format,
                                 const SaveOptions& options, const PreservedParts* preserved) {
    switch (format) {
        case FileFormat::xlsx:
        case FileFormat::xlsm: {
            auto writer = registered(&Registry::xlsx);
            if (!writer) notAvailable(format);
            // One registered writer serves both formats; the flag is true for XLSM only.
            return writer(workbook, format == FileFormat::xlsm, options, preserved);
        }
        case FileFormat::ods: {
            auto writer = registered(&Registry::ods);
            if (!writer) notAvailable(format);
            return writer(workbook, false, options, preserved);
        }
        case FileFormat::csv:
        case FileFormat::tsv: {
            auto out = CSVWriter::data(workbook, format == FileFormat::tsv, options.csv);
            // Leaves runs empty, which makes save() write the data member and data() return it
            // unchanged.
            return {std::vector<std::uint8_t>(out.data.begin(), out.data.end()), std::move(out.issues), {}};
        }
        case FileFormat::json:
        case FileFormat::jsonl: {
            auto out = JSONIO::data(workbook, format == FileFormat::jsonl, options.json);
            return {std::move(out.data), std::move(out.issues), {}};
        }
        default:
            break;
    }
    // data() makes no format check of its own, so the native format, xls, numbers and xlsb all end
    // here when asked for as bytes. save() has dealt with those four before it calls serialize().
    throw DiduzIOError::unsupported(std::string(FileFormats::displayName(format)) +
                                    " cannot be serialised to a single block of data.");
}

}  // namespace

void WorkbookWriter::registerXLSXWriter(DataWriter writer) {
    std::lock_guard lock(registry().mutex);
    registry().xlsx = std::move(writer);
}
void WorkbookWriter::registerXLSXFileWriter(FileWriter writer) {
    std::lock_guard lock(registry().mutex);
    registry().xlsxFile = std::move(writer);
}
void WorkbookWriter::registerODSWriter(DataWriter writer) {
    std::lock_guard lock(registry().mutex);
    registry().ods = std::move(writer);
}
void WorkbookWriter::registerPreflight(FileFormat format, PreflightFunction preflight) {
    std::lock_guard lock(registry().mutex);
    // Registering again replaces the earlier entry. An entry for a built-in format is stored but
    // never looked up, because formatPreflight() answers those formats first.
    registry().preflights[format] = std::move(preflight);
}

std::vector<CompatibilityIssue> WorkbookWriter::formatPreflight(const DiduzCore::Workbook& workbook,
                                                                FileFormat format, const SaveOptions& options,
                                                                const PreservedParts* preserved) {
    switch (format) {
        case FileFormat::zelksheet:
            return Preflight::native(workbook);
        case FileFormat::csv:
        case FileFormat::tsv:
            return Preflight::csv(workbook, format == FileFormat::tsv, options.csv);
        case FileFormat::json:
        case FileFormat::jsonl:
            return Preflight::json(workbook, format == FileFormat::jsonl, options.json);
        default:
            break;
    }
    PreflightFunction f;
    {
        // The function is copied inside this block so that the lock is released before it runs; a
        // preflight may then use the registry itself.
        std::lock_guard lock(registry().mutex);
        if (auto it = registry().preflights.find(format); it != registry().preflights.end()) f = it->second;
    }
    // Covers both a format without an entry and an entry holding an empty function, which would
    // throw if called.
    if (!f) return {};
    try {
        return f(workbook, options, preserved);
    } catch (...) {
        return {};  // a preflight reports; it never stops a save or a report
    }
}

// Yields at most one issue, a loss, and only when preserved content exists and the target format
// is not one that carries it.
std::vector<CompatibilityIssue> WorkbookWriter::prelude(FileFormat format, const PreservedParts* preserved) {
    if (!preserved || !preserved->isPresent()) return {};
    if (format == FileFormat::zelksheet || format == FileFormat::xlsx || format == FileFormat::xlsm)
        return {};
    std::string list;
    // Only the kinds are listed, not their counts: keys "charts" and "macros" give "charts,
    // macros".
    for (const auto& [kind, count] : preserved->inventory) {  // std::map: ascending keys
        if (!list.empty()) list += ", ";
        list += kind;
    }
    if (list.empty()) {
        // Only the theme (whose colours the cells already carry), code names and protection settings: the
        // other format loses nothing of what the workbook shows or does.
        const std::string themeFolder =
            preserved->theme ? std::filesystem::path(*preserved->theme).parent_path().string() + "/" : std::string();
        // With a theme at "xl/theme/theme1.xml" the folder is "xl/theme/", and parts below it do
        // not count as a loss. The trailing slash keeps a sibling such as "xl/theme2/" from
        // matching. Without a theme the folder is empty and any part counts.
        const bool other = std::any_of(preserved->parts.begin(), preserved->parts.end(), [&](const auto& part) {
            return themeFolder.empty() || !part.first.starts_with(themeFolder);
        });
        if (!other) return {};
        // Parts outside the theme folder exist but the inventory names none of them, so the issue
        // falls back to general wording.
        list = "charts, macros or links";
    }
    return {CompatibilityIssue{CompatibilityIssue::Severity::loss, "Preserved content",
                               "Content kept from the original Excel file (" + list +
                                   ") is only written to XLSX/XLSM and Zelk Vedur documents.",
                               std::nullopt}};
}

namespace {

// A writer that returned without error may still have left nothing readable (no file, an empty one,
// or one that does not begin as its format does): the save is then a failure, never a success.
void checkWritten(const std::filesystem::path& to, FileFormat format) {
    // The text passed on is the bare file name and the sentence from problem(), such as
    // "book.xlsx. The written file is empty."
    if (const auto problem = WrittenFile::problem(to, FileFormats::rawValue(format)))
        throw DiduzIOError::writeFailed(to.filename().string() + ". " + *problem);
}

}  // namespace

std::vector<CompatibilityIssue> WorkbookWriter::save(const DiduzCore::Workbook& workbook,
                                                     const std::filesystem::path& to, FileFormat format,
                                                     const SaveOptions& options,
                                                     const PreservedParts* preserved) {
    // Comes before any writer runs, so a refused format leaves the destination untouched.
    if (format == FileFormat::xls || format == FileFormat::numbers || format == FileFormat::xlsb)
        refuseWrite(format);
    // The format value is the same for both kinds of OpenDocument file, so only the extension of
    // the path can tell them apart.
    if (format == FileFormat::ods && to.extension() == ".fods")
        throw DiduzIOError::unsupported("Flat OpenDocument files (.fods) cannot be written; save the document as .ods.");
    if (format == FileFormat::zelksheet) {
        // No prelude is added on this path; it would be empty for the native format anyway.
        auto issues = NativeFormat::write(workbook, to, options.native, preserved);
        checkWritten(to, format);
        return issues;
    }
    // The file writer receives the destination and does its own replacement of it. With none
    // registered, control falls through to serialize() and the in-memory writer.
    if (format == FileFormat::xlsx || format == FileFormat::xlsm)
        if (auto writer = registered(&Registry::xlsxFile)) {
            std::vector<CompatibilityIssue> found = writer(workbook, format == FileFormat::xlsm, options, preserved, to);
            checkWritten(to, format);
            // Empty for XLSX and XLSM, so the result here equals the writer's own issues.
            std::vector<CompatibilityIssue> issues = prelude(format, preserved);
            issues.insert(issues.end(), found.begin(), found.end());
            return issues;
        }
    Output out = serialize(workbook, format, options, preserved);
    // Runs take precedence: once there is one, the data member is not looked at. Writing them one
    // by one avoids building a joined copy of the whole file.
    if (out.runs.empty()) FileIO::writeAtomically(to, out.data);
    else FileIO::writeAtomically(to, out.runs);
    // Must follow the write and precede the return, since a throw here is what turns an unusable
    // file into a failed save.
    checkWritten(to, format);
    std::vector<CompatibilityIssue> issues = prelude(format, preserved);
    issues.insert(issues.end(), out.issues.begin(), out.issues.end());
    return issues;
}

WorkbookWriter::Output WorkbookWriter::data(const DiduzCore::Workbook& workbook, FileFormat format,
                                            const SaveOptions& options, const PreservedParts* preserved) {
    Output out = serialize(workbook, format, options, preserved);
    if (!out.runs.empty()) {
        // Adding up the sizes first means a single allocation: runs of 3 and 5 bytes reserve 8.
        std::size_t size = 0;
        for (const auto& run : out.runs) size += run.size();
        out.data.reserve(size);
        for (auto& run : out.runs) {
            out.data.insert(out.data.end(), run.begin(), run.end());
            // Swapping with a temporary frees the run's memory as soon as it is copied, whereas
            // clear() would keep its capacity until the end.
            std::vector<std::uint8_t>().swap(run);
        }
        // Callers of data() then find all bytes in one member and no emptied runs beside it.
        out.runs.clear();
    }
    return out;
}

std::vector<CompatibilityIssue> WorkbookWriter::preflight(const DiduzCore::Workbook& workbook,
                                                          FileFormat format, const SaveOptions& options,
                                                          const PreservedParts* preserved) {
    IssueCollector collector;
    collector.add(prelude(format, preserved));
    // save() throws for these three formats; the report states the same thing as a loss and
    // consults no format preflight.
    if (format == FileFormat::xls || format == FileFormat::numbers || format == FileFormat::xlsb)
        collector.add(CompatibilityIssue::Severity::loss, "Format",
                      std::string(FileFormats::displayName(format)) + " cannot be written.");
    else
        collector.add(formatPreflight(workbook, format, options, preserved));
    return collector.result();
}

}  // namespace DiduzIO
