// The package writer: builds every part in memory, joins them into one ZIP archive and writes it
// atomically in place of the destination (a document file, or the package folder of earlier versions).

#include <chrono>
#include <set>
#include <string>

#include "DiduzIO/DiduzIOError.hpp"
#include "DiduzIO/IssueCollector.hpp"
#include "DiduzIO/Native/SheetMetaFile.hpp"
#include "DiduzIO/Native/NativeCells.hpp"
#include "DiduzIO/Native/NativeFormat.hpp"
#include "DiduzIO/Native/WorkbookFile.hpp"
#include "DiduzIO/Preflight.hpp"
#include "DiduzIO/Support/FileIO.hpp"
#include "DiduzIO/Zip/Deflate.hpp"
#include "DiduzIO/Zip/ZipWriter.hpp"
#include "Platform/AtomicFile.hpp"
#include "Platform/FileSystemError.hpp"

namespace DiduzIO {

namespace {

// The encoder hands back text, while parts hold bytes, so each JSON part passes through this copy
// before it enters the map.
std::vector<std::uint8_t> bytesOf(const std::string& text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

// A bare file name such as "a.bin" has an empty parent path, which create_directories in write
// cannot take as a folder; "." stands for the current folder instead.
std::filesystem::path parentOf(const std::filesystem::path& to) {
    std::filesystem::path parent = to.parent_path();
    return parent.empty() ? std::filesystem::path(".") : parent;
}

// The manifest entry of a package file laid out as the writer lays it out ("mimetype", then
// "manifest.json", sizes in the local headers), read from the file's first bytes alone; none when the
// file is laid out otherwise.
std::optional<std::vector<std::uint8_t>> leadingManifest(const std::filesystem::path& file) {
    // A local ZIP header has 30 fixed bytes, followed by the name and then the data. With the 8
    // letters of "mimetype" the type text starts at byte 38, and the manifest's own header starts
    // right after that text. This holds only because archive() adds the type entry first,
    // uncompressed and with no extra field.
    constexpr std::size_t kManifestAt = 30 + NativeFormat::mimeTypePath.size() + NativeFormat::mimeType.size();
    constexpr std::size_t kHeader = 30 + NativeFormat::manifestPath.size();
    constexpr std::size_t kMostManifest = std::size_t{16} << 20;
    // The first read covers both headers and nothing more. A file shorter than that fails the size
    // test, so the reads through h below stay inside the buffer.
    auto head = FileIO::readPrefix(file, kManifestAt + kHeader);
    if (!head || !NativeFormat::hasArchiveSignature(*head) || head->size() < kManifestAt + kHeader) return std::nullopt;
    const std::uint8_t* h = head->data() + kManifestAt;
    // ZIP numbers are little-endian, low byte first. The bytes 50 4B 03 04 give u16(0) = 0x4B50
    // and u16(2) = 0x0403, hence u32(0) = 0x04034B50, the local header signature tested below.
    auto u16 = [&](std::size_t at) { return static_cast<std::uint32_t>(h[at] | (h[at + 1] << 8)); };
    auto u32 = [&](std::size_t at) { return u16(at) | (u16(at + 2) << 16); };
    const std::string_view name(reinterpret_cast<const char*>(h + 30), NativeFormat::manifestPath.size());
    const std::uint32_t method = u16(8), flags = u16(6), stored = u32(18), size = u32(22);
    // Flag bit 0 marks an encrypted entry and bit 3 says that the sizes follow the data, which
    // would leave the header's sizes unusable; 0x0009 rejects both. An extra field would shift the
    // data, so its length must be 0. The 16 MiB cap keeps a damaged size field from causing a huge
    // read. Methods 0 and 8 are stored and deflated.
    if (u32(0) != 0x04034b50 || name != NativeFormat::manifestPath || u16(26) != name.size() || u16(28) != 0 ||
        (flags & 0x0009) != 0 || stored > kMostManifest || size > kMostManifest || (method != 0 && method != 8))
        return std::nullopt;
    // This reads again from the start of the file, now with the manifest's data included. Fewer
    // bytes than asked for mean that the file ends inside the entry.
    auto bytes = FileIO::readPrefix(file, kManifestAt + kHeader + stored);
    if (!bytes || bytes->size() != kManifestAt + kHeader + stored) return std::nullopt;
    const std::span<const std::uint8_t> data(bytes->data() + kManifestAt + kHeader, stored);
    if (method == 0) return std::vector<std::uint8_t>(data.begin(), data.end());
    // Data that does not inflate counts as "not found here" rather than as an error, so
    // existingManifest goes on to open the file as a full archive.
    try {
        return Deflate::decompress(data, size, true, size, NativeFormat::manifestPath);
    } catch (const DiduzIOError&) {
        return std::nullopt;
    }
}

// The manifest of whatever is at the destination: a package folder's file or a package file's entry
// (found in the file's first bytes where the writer put it, so that a save does not read the whole
// document it replaces).
std::optional<std::vector<std::uint8_t>> existingManifest(const std::filesystem::path& to) {
    // With an error code these queries return false instead of throwing. A destination that does
    // not exist yet is therefore neither folder nor file, and the result is no manifest.
    std::error_code ec;
    if (std::filesystem::is_directory(to, ec)) return FileIO::readAll(to / std::string(NativeFormat::manifestPath));
    if (!std::filesystem::is_regular_file(to, ec)) return std::nullopt;
    // An empty result here only means that the quick look failed. Archives with another entry
    // order or extra header fields still get their chance through ZipArchive below.
    if (auto manifest = leadingManifest(to)) return manifest;
    try {
        ZipArchive archive(to);
        if (auto entry = archive.entry(NativeFormat::manifestPath); entry && entry->name == NativeFormat::manifestPath)
            return archive.data(*entry);
    } catch (const DiduzIOError&) {
        // not an archive, or one the reader refuses: nothing that could be a newer package
    }
    return std::nullopt;
}

// Throws only if a manifest was found, could be parsed and is newer than this version handles. A
// missing manifest, or one that does not parse, lets the save go ahead. It has to run before
// anything at the destination is replaced.
void guardNewerVersion(const std::filesystem::path& to) {
    auto bytes = existingManifest(to);
    if (!bytes) return;
    NativeSchema::Manifest manifest;
    try {
        manifest = NativeSchema::Manifest::fromJSON(NativeSchema::parse(
            std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size())));
    } catch (const std::exception&) {
        return;  // an unreadable manifest never blocks a save
    }
    if (!NativeFormat::isNewerPackage(manifest)) return;
    throw DiduzIOError::writeFailed(
        "\u201C" + to.filename().string() + "\u201D was saved by a newer version of Zelk Vedur (format " +
        std::to_string(manifest.formatVersion) + "); saving over it with this version (format " +
        std::to_string(NativeFormat::formatVersion) +
        ") would destroy what it cannot read. Save under another name.");
}

// The largest entry the ZIP writer takes.
constexpr std::uint64_t kLargestEntry = 4'294'967'294;

// Parts whose bytes are compressed already: deflating them again costs time and saves nothing.
bool storedAsIs(const std::string& path) {
    return path.ends_with(".cells") || path == NativeFormat::previewPath;
}

}  // namespace

// Takes the parts by value because large buffers are moved out of the map into the archive. The
// entry order is a contract with the readers: the type entry first, for hasArchiveSignature, then
// the manifest, for leadingManifest, then the rest in map order.
std::vector<std::vector<std::uint8_t>> NativeFormat::archive(Parts parts,
                                                            std::chrono::system_clock::time_point modified) {
    ZipWriter zip(modified);
    // The last argument turns compression off. hasArchiveSignature compares the type text byte for
    // byte and demands method 0, so a deflated entry here would make the file unrecognizable to
    // it.
    zip.add(mimeTypePath, mimeType, false);
    const std::string manifestName(manifestPath);
    if (auto it = parts.find(manifestName); it != parts.end()) zip.add(manifestName, it->second);
    for (auto& [path, bytes] : parts) {
        // The manifest was added before the loop; without this test it would be in the archive
        // twice.
        if (path == manifestName) continue;
        if (storedAsIs(path) && bytes.size() < kLargestEntry) {
            // Handed over as they are: the archive's run is the part's own buffer, not a copy of it.
            ZipWriter::Entry entry{path, 0, Deflate::crc32(bytes), bytes.size(), {}};
            entry.stored.push_back(std::move(bytes));
            zip.add(std::move(entry));
        } else {
            zip.add(path, bytes, !storedAsIs(path));  // (which refuses an entry too large for the archive)
        }
    }
    // The archive comes back as a list of buffers to be written one after the other, which spares
    // joining them into one large block.
    return zip.finishInRuns();
}

bool NativeFormat::hasArchiveSignature(std::span<const std::uint8_t> head) {
    const std::size_t nameAt = 30, dataAt = nameAt + mimeTypePath.size();
    // This length test comes first because the fixed offsets below index straight into the span. A
    // shorter head is simply not a package.
    if (head.size() < dataAt + mimeType.size()) return false;
    auto u16 = [&](std::size_t at) { return static_cast<unsigned>(head[at] | (head[at + 1] << 8)); };
    auto text = [&](std::size_t at, std::size_t n) {
        return std::string_view(reinterpret_cast<const char*>(head.data() + at), n);
    };
    // Both the name length and the zero extra length are checked, since they fix where the type
    // text begins. Checksum and sizes in the header are not looked at, so a match identifies the
    // format but does not prove the file intact.
    return head[0] == 'P' && head[1] == 'K' && head[2] == 3 && head[3] == 4 && u16(8) == 0 &&
           u16(26) == mimeTypePath.size() && u16(28) == 0 && text(nameAt, mimeTypePath.size()) == mimeTypePath &&
           text(dataAt, mimeType.size()) == mimeType;
}

// Fills the part map in dependency order: sheets, attachments and preserved content first, then
// the workbook record that refers to them, and last the manifest that describes every part before
// it. A new part must be added before the manifest's loop, or the manifest will not list it.
NativeFormat::Built NativeFormat::build(const DiduzCore::Workbook& workbook,
                                        const NativeWriteOptions& options, const PreservedParts* preserved) {
    IssueCollector issues;
    issues.add(Preflight::native(workbook));
    Built out;
    Parts& parts = out.parts;
    NativeSchema::WorkbookFile record;

    std::set<std::int64_t> seen;
    // Part paths are derived from the sheet id alone. Two sheets with the same id would write to
    // the same two paths and the second would silently replace the first, so the build stops
    // instead.
    for (const DiduzCore::SheetPtr& sheet : workbook.sheets) {
        if (!seen.insert(sheet->id()).second)
            throw DiduzIOError::invalidWorkbook("Two sheets share the identifier " +
                                                std::to_string(sheet->id()) + ".");
        std::string cells = cellsPath(sheet->id());
        std::string meta = metaPath(sheet->id());
        parts[cells] = NativeCells::encode(sheet->cells(), options.compressionLevel, sheet->name()).data;
        // The layout starts from the sheet's own meta data; a protection kept in the preserved
        // content for this id then replaces the one it holds. These protections travel in the
        // sheet's meta part, as encodePreserved does not write them.
        NativeSchema::SheetMetaFile layout(sheet->meta());
        if (preserved)
            if (const auto it = preserved->sheetProtections.find(sheet->id()); it != preserved->sheetProtections.end())
                layout.protection = it->second;
        parts[meta] = bytesOf(NativeSchema::encoder().encode(layout.toJSON()));
        record.sheets.push_back(
            NativeSchema::SheetEntry{sheet->id(), sheet->name(), cells, meta, sheet->cells().count()});
    }

    std::vector<std::string> names;
    names.reserve(workbook.attachments.size());
    for (const auto& [name, bytes] : workbook.attachments) names.push_back(name);
    // The names are ordered before they are numbered, because the position becomes part of the
    // input to attachmentPath. The record stores name and path together, so a reader need not work
    // the path out again.
    names = textOrder(std::move(names));
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::string path = attachmentPath(names[i], static_cast<std::int64_t>(i));
        parts[path] = workbook.attachments.at(names[i]);
        record.attachments.push_back(NativeSchema::Attachment{names[i], path});
    }

    std::vector<std::string> keys;
    keys.reserve(workbook.names.size());
    for (const auto& [key, name] : workbook.names) keys.push_back(key);
    for (const std::string& key : textOrder(std::move(keys))) {
        const DiduzCore::DefinedName& n = workbook.names.at(key);
        record.names.push_back(
            NativeSchema::Name{key, n.name, n.formula, n.scopeSheetID, n.comment, n.hidden, n.base});
    }

    // The flag and the part are set together, so the record never announces preserved content that
    // is absent. Preserved content with nothing in it produces neither.
    if (preserved && preserved->isPresent()) {
        parts[std::string(preservedPath)] = encodePreserved(*preserved);
        record.hasPreservedParts = true;
    }

    record.styles = workbook.styles.styles();
    record.date1904 = workbook.date1904;
    record.properties = workbook.properties;
    record.activeSheet = workbook.activeSheet;
    record.defaultFontName = workbook.defaultFontName;
    record.defaultFontSize = workbook.defaultFontSize;
    record.protection = workbook.protection;
    parts[std::string(workbookPath)] = bytesOf(NativeSchema::encoder().encode(record.toJSON()));

    if (options.preview) parts[std::string(previewPath)] = *options.preview;

    NativeSchema::Manifest manifest;
    auto now = std::chrono::system_clock::now();
    // A workbook without a creation date takes the time of this build, the same instant as the
    // modified date.
    manifest.created = workbook.properties.created.value_or(now);
    manifest.modified = now;
    manifest.appVersion = options.appVersion;
    // The manifest is not in the map yet, so it has no entry for itself; it could not contain its
    // own final size anyway. The type entry is missing too, because only archive() adds it.
    for (const auto& [path, bytes] : parts) manifest.parts.emplace(path, partInfo(bytes));
    NativeSchema::Encoder pretty = NativeSchema::encoder();
    pretty.prettyPrinted = true;
    parts[std::string(manifestPath)] = bytesOf(pretty.encode(manifest.toJSON()));

    out.issues = issues.result();
    return out;
}

// The whole archive is finished in memory before the file system is changed, so a failure while
// building leaves the destination as it was. Returns the issues found by the preflight check.
std::vector<CompatibilityIssue> NativeFormat::write(const DiduzCore::Workbook& workbook,
                                                    const std::filesystem::path& destination,
                                                    const NativeWriteOptions& options,
                                                    const PreservedParts* preserved,
                                                    const BeforeReplace& beforeReplace) {
    std::filesystem::path to = destination;
    if (to.filename().empty()) to = to.parent_path();  // "Budget.zelksheet/" names the package itself
    // The check comes before build, so a refused save costs no encoding work.
    if (!options.allowReplacingNewerVersion) guardNewerVersion(to);
    Built built = build(workbook, options, preserved);

    try {
        // Only the parts are moved out of built; its issues stay usable for the return below. The
        // spans merely point into runs, so runs has to live until the write has finished.
        const std::vector<std::vector<std::uint8_t>> runs = archive(std::move(built.parts), std::chrono::system_clock::now());
        std::vector<std::span<const std::uint8_t>> spans(runs.begin(), runs.end());
        std::filesystem::create_directories(parentOf(to));
        Platform::AtomicWriteOptions atomic;
        atomic.replacesFolder = true;
        // The hook is set only when the caller gave one, since calling an empty std::function
        // throws. The wrapper drops the path argument, which the caller's callback does not take.
        if (beforeReplace) atomic.beforeRename = [&](const std::filesystem::path&) { beforeReplace(); };
        Platform::writeFileAtomically(to, spans, atomic);
    } catch (const DiduzIOError&) {
        // Errors already in the library's own form pass unchanged. Everything else thrown in this
        // block, such as a file system error from create_directories, becomes a write failure, so
        // callers have one error type to handle for it.
        throw;
    } catch (const std::exception& e) {
        throw DiduzIOError::writeFailed(e.what());
    }
    return built.issues;
}

// Offers the parts of build as a tree of folders and files instead of an archive. The type entry
// is not among them, since archive() is what adds it.
FileWrapper NativeFormat::fileWrappers(const DiduzCore::Workbook& workbook, const NativeWriteOptions& options,
                                       const PreservedParts* preserved) {
    Built built = build(workbook, options, preserved);
    FileWrapper package = FileWrapper::directory();
    for (auto& [path, bytes] : built.parts) {
        std::vector<std::string> components;
        std::size_t start = 0;
        // Splits the path at its slashes. For "a/b" the first round takes "a" and sets start to 2,
        // the second takes "b" and sets start to 4, past the size of 3, which ends the loop. Empty
        // pieces, as in "a//b", are dropped.
        while (start <= path.size()) {
            std::size_t slash = path.find('/', start);
            if (slash == std::string::npos) slash = path.size();
            if (slash > start) components.push_back(path.substr(start, slash - start));
            start = slash + 1;
        }
        if (components.empty()) continue;
        FileWrapper* folder = &package;
        // Walks down through all pieces but the last, creating folders on first use and reusing
        // them afterwards, so parts with a common prefix end up in the same folder. For "a/b/c"
        // the folders are "a" and "b", and "c" becomes the file.
        for (std::size_t i = 0; i + 1 < components.size(); ++i) {
            auto it = folder->children.find(components[i]);
            if (it == folder->children.end() || !it->second.isDirectory())
                folder = &folder->addFileWrapper(FileWrapper::directory(components[i]));
            else
                folder = &it->second;
        }
        folder->addFileWrapper(FileWrapper::regularFile(components.back(), std::move(bytes)));
    }
    return package;
}

}  // namespace DiduzIO
