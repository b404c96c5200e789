// Opening a package: its parts into memory (the entries of a package file, or the files of a package
// folder), the manifest's identity and versions, the size and digest of every listed part, then the
// rebuild, in strict or lenient integrity mode.

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <string>
#include <system_error>

#include "DiduzIO/DiduzIOError.hpp"
#include "DiduzIO/Native/NativeRebuild.hpp"
#include "DiduzIO/Native/WorkbookFile.hpp"
#include "DiduzIO/Support/FileIO.hpp"
#include "DiduzIO/Support/LoadMeter.hpp"
#include "DiduzIO/Zip/ZipArchive.hpp"

namespace DiduzIO {

namespace {

using NativeRebuild::PathSet;

std::string_view textOf(const std::vector<std::uint8_t>& bytes) {
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// The parts' total size: what the package takes on disk.
std::int64_t totalSize(const NativeFormat::Parts& parts) {
    std::int64_t total = 0;
    for (const auto& [path, bytes] : parts) {
        if (bytes.size() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ||
            __builtin_add_overflow(total, static_cast<std::int64_t>(bytes.size()), &total))
            return std::numeric_limits<std::int64_t>::max();
    }
    return total;
}

std::vector<std::string> sortedPaths(const std::map<std::string, NativeSchema::PartInfo>& records) {
    std::vector<std::string> paths;
    paths.reserve(records.size());
    for (const auto& [path, info] : records) paths.push_back(path);
    return NativeFormat::textOrder(std::move(paths));
}

std::vector<std::string> sortedPaths(const PathSet& set) {
    return NativeFormat::textOrder(std::vector<std::string>(set.begin(), set.end()));
}

std::optional<NativeSchema::Manifest> decodeManifest(const std::vector<std::uint8_t>& bytes) {
    try {
        return NativeSchema::Manifest::fromJSON(NativeSchema::parse(textOf(bytes)));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void collect(const FileWrapper& folder, const std::string& prefix, int depth, NativeFormat::Parts& parts) {
    for (const auto& [key, child] : folder.children) {
        if (child.isDirectory()) {
            if (depth + 1 <= 7) collect(child, prefix + key + "/", depth + 1, parts);
        } else if (child.isRegularFile() && child.contents) {
            parts[prefix + key] = *child.contents;
        }
    }
}

// The regular files below the package folder by package path, not yet read (symbolic links and what they
// reach are skipped).
std::map<std::string, std::filesystem::path> listDirectory(const std::filesystem::path& url) {
    std::error_code ec;
    std::filesystem::path root = std::filesystem::weakly_canonical(url, ec);
    if (ec) root = std::filesystem::absolute(url, ec).lexically_normal();
    std::string rootText = root.string();
    while (rootText.size() > 1 && rootText.back() == '/') rootText.pop_back();
    const std::string prefix = rootText + "/";

    std::filesystem::recursive_directory_iterator it(
        root, std::filesystem::directory_options::skip_permission_denied, ec);
    if (ec) throw DiduzIOError::fileNotFound(url.string());
    std::map<std::string, std::filesystem::path> files;
    for (const std::filesystem::recursive_directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        std::error_code sec;
        std::filesystem::file_status st = it->symlink_status(sec);
        if (sec || std::filesystem::is_symlink(st) || !std::filesystem::is_regular_file(st)) continue;
        std::string path = it->path().lexically_normal().string();
        if (path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0) continue;
        if (files.size() > static_cast<std::size_t>(NativeFormat::maxFiles) - 1)
            throw DiduzIOError::tooLarge("The document package contains too many files.");
        files.insert_or_assign(path.substr(prefix.size()), it->path());
    }
    return files;
}

std::vector<std::uint8_t> readPart(const std::string& packagePath, const std::filesystem::path& file) {
    auto bytes = FileIO::readAll(file);
    if (!bytes) throw DiduzIOError::corrupted(packagePath, "the part cannot be read");
    return std::move(*bytes);
}

// Where a load takes its parts from: the files of a package folder or the entries of a package file.
struct PartSource {
    // The part's size before it is read; none when there is no such part.
    std::function<std::optional<std::int64_t>(const std::string&)> size;
    std::function<std::vector<std::uint8_t>(const std::string&)> read;
};

PartSource folderSource(const std::map<std::string, std::filesystem::path>& files) {
    return {[&files](const std::string& path) -> std::optional<std::int64_t> {
                auto it = files.find(path);
                if (it == files.end()) return std::nullopt;
                return FileIO::fileSize(it->second);
            },
            [&files](const std::string& path) { return readPart(path, files.at(path)); }};
}

// An archive's file entries by name, "mimetype" (which is no part) left out.
std::map<std::string, ZipEntry> archiveEntries(const ZipArchive& archive) {
    std::map<std::string, ZipEntry> entries;
    for (const ZipEntry& e : archive.entries())
        if (!e.isDirectory() && e.name != NativeFormat::mimeTypePath) entries.emplace(e.name, e);
    return entries;
}

// An entry that fails its CRC-32, or stops inflating part-way, is a damaged part: it is handed on with the
// bytes it gave (all of a stored entry, as a damaged file of a folder holds them), so that the manifest's
// size or digest fails it and the rebuild recovers from it what it can, as it does for the folder form.
std::vector<std::uint8_t> readEntry(const ZipArchive& archive, const ZipEntry& entry) {
    try {
        return archive.data(entry);
    } catch (const DiduzIOError& e) {
        if (e.kind() != DiduzIOError::Kind::corrupted) throw;
    }
    std::vector<std::uint8_t> given;
    try {
        archive.stream(entry, [&](std::span<const std::uint8_t> piece) { given.insert(given.end(), piece.begin(), piece.end()); });
    } catch (const DiduzIOError& e) {
        if (e.kind() != DiduzIOError::Kind::corrupted) throw;
    }
    return given;
}

PartSource archiveSource(const ZipArchive& archive, const std::map<std::string, ZipEntry>& entries) {
    return {[&entries](const std::string& path) -> std::optional<std::int64_t> {
                auto it = entries.find(path);
                if (it == entries.end()) return std::nullopt;
                return it->second.uncompressedSize;
            },
            [&archive, &entries](const std::string& path) { return readEntry(archive, entries.at(path)); }};
}

// The parts a load uses: the manifest, the workbook record, the preserved content and every part either of
// the first two lists. Other files of the package are never read, and the parts read together stay within
// the budget's memory estimate, checked from their sizes before each is read.
NativeFormat::Parts loadListedParts(const PartSource& source, const LoadBudget& budget) {
    NativeFormat::Parts parts;
    std::int64_t total = 0;
    auto take = [&](const std::string& packagePath) {
        std::optional<std::int64_t> size = source.size(packagePath);
        if (!size || parts.contains(packagePath)) return;
        if (__builtin_add_overflow(total, *size, &total) || total > budget.maxEstimatedBytes)
            throw DiduzIOError::limitExceeded(
                LoadLimit::memory,
                "The document package needs more than " + LoadMeter::megabytes(budget.maxEstimatedBytes) +
                    " of memory to read its parts (\u201C" + packagePath + "\u201D is " +
                    LoadMeter::megabytes(*size) + "). It was not opened.");
        parts.insert_or_assign(packagePath, source.read(packagePath));
    };
    const std::string manifestName(NativeFormat::manifestPath), workbookName(NativeFormat::workbookPath);
    take(manifestName);
    take(workbookName);
    take(std::string(NativeFormat::preservedPath));
    if (auto it = parts.find(manifestName); it != parts.end())
        if (std::optional<NativeSchema::Manifest> manifest = decodeManifest(it->second))
            for (const auto& [path, info] : manifest->parts) take(path);
    if (auto it = parts.find(workbookName); it != parts.end()) {
        std::optional<NativeSchema::WorkbookFile> record;
        try {
            record = NativeSchema::WorkbookFile::fromJSON(NativeSchema::parse(textOf(it->second)));
        } catch (const std::exception&) {
            // the rebuild reports a record that does not decode
        }
        if (record) {
            for (const NativeSchema::SheetEntry& sheet : record->sheets) {
                take(sheet.meta);
                take(sheet.cells);
            }
            for (const NativeSchema::Attachment& a : record->attachments) take(a.path);
        }
    }
    return parts;
}

// The package file at `url` as an archive checked against the limits. A file that is not a ZIP archive
// at all is named as what it is not, before more than its first bytes are read. The file is mapped, not
// read: only the entries a load reads come into memory (loadListedParts charges them to the budget), so
// a large file the manifest does not list costs nothing. The ZIP reader's own errors say what is wrong
// with an archive it refuses.
ZipArchive openPackageFile(const std::filesystem::path& url, const ZipLimits& limits) {
    std::optional<std::vector<std::uint8_t>> head = FileIO::readPrefix(url, 4);
    if (!head) throw DiduzIOError::fileNotFound(url.string());
    if (head->size() < 4 || (*head)[0] != 'P' || (*head)[1] != 'K')
        throw DiduzIOError::corrupted(url.filename().string(),
                                      "the file is not a Zelk Vedur workbook (neither a ZIP archive nor a package folder)");
    return ZipArchive::mapped(url, limits);
}

// What is wrong with the "mimetype" entry of a package file, or nothing when it names this format. A
// wrong one is a sign of a file written by something else, or damaged; it is read all the same (its
// manifest tells what it holds) but not saved over.
std::optional<std::string> mimetypeProblem(const ZipArchive& archive) {
    const std::string expected = "a Zelk Vedur workbook\u2019s mimetype is " + std::string(NativeFormat::mimeType) + ".";
    const auto entry = archive.entry(std::string(NativeFormat::mimeTypePath));
    if (!entry) return "The package has no mimetype entry; " + expected;
    std::vector<std::uint8_t> bytes;
    try {
        if (entry->uncompressedSize > 255) return "The package\u2019s mimetype entry is too long to be a media type; " + expected;
        bytes = archive.data(*entry);
    } catch (const DiduzIOError&) {
        return "The package\u2019s mimetype entry is damaged; " + expected;
    }
    const std::string_view type(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (type == NativeFormat::mimeType) return std::nullopt;
    if (type.empty()) return "The package\u2019s mimetype entry is empty; " + expected;
    const bool printable = std::all_of(type.begin(), type.end(), [](char c) { return c > 0x20 && c < 0x7F; });
    if (!printable || type.find('/') == std::string_view::npos)
        return "The package\u2019s mimetype entry holds no media type; " + expected;
    return "The package\u2019s mimetype entry names another format (" + std::string(type) + "); " + expected;
}

}  // namespace

NativeFormat::Parts NativeFormat::loadDirectory(const std::filesystem::path& url) {
    Parts parts;
    for (const auto& [packagePath, file] : listDirectory(url))
        parts.insert_or_assign(packagePath, readPart(packagePath, file));
    return parts;
}

NativeFormat::Parts NativeFormat::loadArchive(const std::filesystem::path& url, const ZipLimits& limits) {
    const ZipArchive archive = openPackageFile(url, limits);
    Parts parts;
    for (const auto& [name, entry] : archiveEntries(archive)) parts.insert_or_assign(name, readEntry(archive, entry));
    return parts;
}

NativeFormat::Parts NativeFormat::loadParts(const std::filesystem::path& url) {
    std::error_code ec;
    if (std::filesystem::is_directory(url, ec)) return loadDirectory(url);
    if (!std::filesystem::exists(url, ec)) throw DiduzIOError::fileNotFound(url.string());
    return loadArchive(url);
}

LoadResult NativeFormat::read(const std::filesystem::path& url, const LoadOptions& options,
                              const ProgressFunction& progress) {
    std::error_code ec;
    std::filesystem::file_status st = std::filesystem::status(url, ec);
    if (ec || !std::filesystem::exists(st)) throw DiduzIOError::fileNotFound(url.string());
    if (std::filesystem::is_directory(st)) {
        const std::map<std::string, std::filesystem::path> files = listDirectory(url);
        return read(loadListedParts(folderSource(files), options.budget), options, progress);
    }
    if (!std::filesystem::is_regular_file(st))
        throw DiduzIOError::corrupted(url.filename().string(),
                                      "the file is not a Zelk Vedur workbook (neither a ZIP archive nor a package folder)");
    Parts parts;
    std::optional<std::string> mimetype;
    {
        const ZipArchive archive = openPackageFile(url, options.zipLimits);
        const std::map<std::string, ZipEntry> entries = archiveEntries(archive);
        parts = loadListedParts(archiveSource(archive, entries), options.budget);
        mimetype = mimetypeProblem(archive);
    }  // the archive's mapping is let go before the workbook is rebuilt
    LoadResult result = read(std::move(parts), options, progress);
    if (mimetype) {
        result.issues.push_back({CompatibilityIssue::Severity::warning, "Integrity", *mimetype, std::string(mimeTypePath)});
        if (!result.saveInPlaceHazard)
            result.saveInPlaceHazard = SaveInPlaceHazard::damaged({std::string(mimeTypePath)});
        else if (auto* damaged = std::get_if<SaveInPlaceHazard::Damaged>(&result.saveInPlaceHazard->payload))
            damaged->parts.insert(std::lower_bound(damaged->parts.begin(), damaged->parts.end(), mimeTypePath),
                                  std::string(mimeTypePath));
    }
    return result;
}

LoadResult NativeFormat::read(const FileWrapper& fileWrapper, const LoadOptions& options,
                              const ProgressFunction& progress) {
    if (!fileWrapper.isDirectory())
        throw DiduzIOError::corrupted("package", "a native document must be a package directory");
    Parts parts;
    collect(fileWrapper, "", 0, parts);
    return read(std::move(parts), options, progress);
}

LoadResult NativeFormat::read(Parts parts, const LoadOptions& options, const ProgressFunction& progress) {
    LoadMeter meter(options.budget, totalSize(parts), options.cancellation);
    IssueCollector issues;
    if (options.cancellation && options.cancellation->isCancelled()) throw DiduzIOError::cancelled();
    const bool strict = options.strictIntegrity;
    const std::string manifestName(manifestPath);

    PathSet damaged;
    PathSet verifyFailed;
    NativeRebuild::Reporter report{issues, damaged};

    // The manifest.
    std::optional<NativeSchema::Manifest> manifest;
    if (auto it = parts.find(manifestName); it != parts.end()) {
        manifest = decodeManifest(it->second);
        if (!manifest) {
            if (strict) throw DiduzIOError::corrupted(manifestName, "the manifest cannot be decoded");
            report.warning(
                "Integrity",
                "The manifest is unreadable; the document was opened without integrity verification.",
                std::nullopt);
            damaged.insert(manifestName);
        }
    } else if (!parts.contains(std::string(workbookPath))) {
        throw DiduzIOError::corrupted(manifestName, "this is not a Zelk Vedur document (no manifest)");
    } else {
        if (strict) throw DiduzIOError::corrupted(manifestName, "the manifest is missing");
        report.warning("Integrity",
                       "The manifest is missing; the document was opened without integrity verification.",
                       std::nullopt);
        damaged.insert(manifestName);
    }

    std::optional<SaveInPlaceHazard> newerHazard;
    std::optional<std::int64_t> version;
    if (manifest) {
        if (manifest->format != pathExtension)
            throw DiduzIOError::corrupted(
                manifestName, "unexpected format identifier \u201C" + manifest->format + "\u201D");
        VersionDecision decision = checkVersion(*manifest, issues);
        if (decision.needsMigration) migrate(parts, manifest->formatVersion);
        newerHazard = decision.hazard;
        version = decision.nativeFormatVersion;

        // Verification, in ascending order of path.
        for (const std::string& path : sortedPaths(manifest->parts)) {
            const NativeSchema::PartInfo& info = manifest->parts.at(path);
            auto it = parts.find(path);
            if (it == parts.end()) {
                verifyFailed.insert(path);
                if (strict) throw DiduzIOError::corrupted(path, "the part is missing");
                continue;
            }
            const auto& bytes = it->second;
            bool sizeMatches = info.size >= 0 && static_cast<std::uint64_t>(info.size) == bytes.size();
            if (!sizeMatches || sha256Hex(bytes) != info.sha256) {
                verifyFailed.insert(path);
                if (strict)
                    throw DiduzIOError::corrupted(path,
                                                  "SHA-256 mismatch (the part was modified or is damaged)");
            }
        }
    }
    if (progress) progress(0.1);

    NativeRebuild::Output rebuilt = NativeRebuild::rebuild(NativeRebuild::Input{
        parts, verifyFailed, strict, meter, options.budget.maxCells, report, progress, options.cancellation});
    if (progress) progress(1.0);

    LoadResult result;
    result.workbook = std::move(rebuilt.workbook);
    result.issues = issues.result();
    damaged.insert(verifyFailed.begin(), verifyFailed.end());
    result.preserved = std::move(rebuilt.preserved);
    result.hasMacros = result.preserved && result.preserved->vbaProject.has_value();
    result.hasExternalLinks = result.preserved && !result.preserved->externalLinks.empty();
    result.format = FileFormat::zelksheet;
    result.nativeFormatVersion = version;
    if (newerHazard)
        result.saveInPlaceHazard = newerHazard;
    else if (!damaged.empty())
        result.saveInPlaceHazard = SaveInPlaceHazard::damaged(sortedPaths(damaged));
    return result;
}

std::vector<std::string> NativeFormat::verify(const std::filesystem::path& url) {
    Parts parts = loadParts(url);
    std::optional<NativeSchema::Manifest> manifest;
    if (auto it = parts.find(std::string(manifestPath)); it != parts.end())
        manifest = decodeManifest(it->second);
    if (!manifest)
        throw DiduzIOError::corrupted(std::string(manifestPath), "the manifest is missing or unreadable");
    std::vector<std::string> failed;
    for (const std::string& path : sortedPaths(manifest->parts)) {
        auto it = parts.find(path);
        if (it == parts.end() || sha256Hex(it->second) != manifest->parts.at(path).sha256)
            failed.push_back(path);
    }
    return failed;
}

}  // namespace DiduzIO
