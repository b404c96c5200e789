// Opening a package: its files into memory, the manifest's identity and versions, the size and
// digest of every listed part, then the rebuild, in strict or lenient integrity mode.

#include <sys/stat.h>

#include <algorithm>
#include <limits>
#include <string>
#include <system_error>

#include "DiduzIO/DiduzIOError.hpp"
#include "DiduzIO/Native/NativeRebuild.hpp"
#include "DiduzIO/Native/WorkbookFile.hpp"
#include "DiduzIO/Support/FileIO.hpp"
#include "DiduzIO/Support/LoadMeter.hpp"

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

// The parts a load uses: the manifest, the workbook record, the preserved content and every part either of
// the first two lists. Other files of the folder are never read, and the parts read together stay within
// the budget's memory estimate, checked from their sizes before each is read.
NativeFormat::Parts loadListedParts(const std::filesystem::path& url, const LoadBudget& budget) {
    const std::map<std::string, std::filesystem::path> files = listDirectory(url);
    NativeFormat::Parts parts;
    std::int64_t total = 0;
    auto take = [&](const std::string& packagePath) {
        auto it = files.find(packagePath);
        if (it == files.end() || parts.contains(packagePath)) return;
        if (__builtin_add_overflow(total, FileIO::fileSize(it->second), &total) ||
            total > budget.maxEstimatedBytes)
            throw DiduzIOError::limitExceeded(
                LoadLimit::memory,
                "The document package needs more than " + LoadMeter::megabytes(budget.maxEstimatedBytes) +
                    " of memory to read its parts (\u201C" + packagePath + "\u201D is " +
                    LoadMeter::megabytes(FileIO::fileSize(it->second)) + "). It was not opened.");
        parts.insert_or_assign(packagePath, readPart(packagePath, it->second));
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
            for (const NativeSchema::DiduzEntry& sheet : record->sheets) {
                take(sheet.meta);
                take(sheet.cells);
            }
            for (const NativeSchema::Attachment& a : record->attachments) take(a.path);
        }
    }
    return parts;
}

}  // namespace

NativeFormat::Parts NativeFormat::loadDirectory(const std::filesystem::path& url) {
    Parts parts;
    for (const auto& [packagePath, file] : listDirectory(url))
        parts.insert_or_assign(packagePath, readPart(packagePath, file));
    return parts;
}

LoadResult NativeFormat::read(const std::filesystem::path& url, const LoadOptions& options,
                              const ProgressFunction& progress) {
    std::error_code ec;
    std::filesystem::file_status st = std::filesystem::status(url, ec);
    if (ec || !std::filesystem::exists(st)) throw DiduzIOError::fileNotFound(url.string());
    if (!std::filesystem::is_directory(st))
        throw DiduzIOError::corrupted(url.filename().string(),
                                      "a native document must be a package directory");
    return read(loadListedParts(url, options.budget), options, progress);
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
    Parts parts = loadDirectory(url);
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
