#pragma once

// The native package: a tree of parts listed, with their SHA-256 digests and sizes, in
// "manifest.json". On disk it is one ".zelksheet" file, a ZIP archive of that tree whose first entry
// is a stored "mimetype" (so that content sniffing knows it without reading further); the folder form
// that earlier versions wrote, a ".zelksheet" directory holding the same tree, is still read. Part
// paths, attachment file names, format constants and the format-version rules.

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzIO/IssueCollector.hpp"
#include "DiduzIO/LoadOptions.hpp"
#include "DiduzIO/LoadResult.hpp"
#include "DiduzIO/Native/FileWrapper.hpp"
#include "DiduzIO/Native/Manifest.hpp"
#include "DiduzIO/PreservedParts.hpp"
#include "DiduzIO/SaveOptions.hpp"
#include "DiduzIO/Support/SheetNameIndex.hpp"
#include "DiduzIO/Zip/ZipArchive.hpp"

namespace DiduzIO {

struct NativeFormat {
    static constexpr std::string_view pathExtension = "zelksheet";
    static constexpr std::int64_t formatVersion = 1;
    static constexpr std::int64_t minReaderVersion = 1;
    static constexpr std::string_view appName = "Zelk Vedur";
    static constexpr std::int64_t maxFiles = 100'000;
    // Each sheet has a layout part and a cell part, so a package within maxFiles lists no more sheets.
    static constexpr std::int64_t maxSheetCount = maxFiles / 2;
    static_assert(maxSheetCount == SheetNameIndex::maxSheetCount, "every workbook opened can be saved again");

    // The document's MIME type, the content of the archive's first entry "mimetype".
    static constexpr std::string_view mimeType = "application/x-zelksheet";
    static constexpr std::string_view mimeTypePath = "mimetype";
    static constexpr std::string_view manifestPath = "manifest.json";
    static constexpr std::string_view workbookPath = "workbook.json";
    static constexpr std::string_view preservedPath = "preserved.plist";
    static constexpr std::string_view previewPath = "preview.png";
    static constexpr std::string_view sheetsFolder = "sheets";
    static constexpr std::string_view attachmentsFolder = "attachments";

    // "sheets/<id>.cells" and "sheets/<id>.meta.json", the id in decimal digits.
    static std::string cellsPath(std::int64_t sheetID);
    static std::string metaPath(std::int64_t sheetID);

    // The file name of an attachment at position `index` of the name order: the index, "-", and
    // the last 48 scalars of the name with everything but ASCII letters, digits, "-", "." and "_"
    // replaced by "_", leading dots removed ("data" when nothing is left).
    static std::string safeFileName(std::string_view name, std::int64_t index);
    // "attachments/" followed by the safe file name.
    static std::string attachmentPath(std::string_view name, std::int64_t index);
    // Attachment names in storage order: ascending by Unicode scalar values after NFC.
    static std::vector<std::string> attachmentOrder(std::vector<std::string> names);

    // SHA-256 of the bytes as 64 lower-case hexadecimal digits.
    static std::string sha256Hex(std::span<const std::uint8_t> bytes);
    // The manifest record of a part's bytes.
    static NativeSchema::PartInfo partInfo(std::span<const std::uint8_t> bytes);

    // ---- format versions ----
    // A package's parts by package path.
    using Parts = std::map<std::string, std::vector<std::uint8_t>>;
    // Changes the parts in place into the form of the next version, or throws.
    using Migration = std::function<void(Parts&)>;
    // The migration steps by the version they start from (none in this version).
    static const std::map<std::int64_t, Migration>& migrations();
    // Brings parts of an older version up to the current one. Throws DiduzIOError.corrupted
    // ("manifest.json", "no migration path from format version <v>") when a step is missing.
    static void migrate(Parts& parts, std::int64_t from);

    // What the version rules decide for a manifest with the right format identifier.
    struct VersionDecision {
        bool needsMigration = false;                      // below the current version: migrate first
        std::optional<SaveInPlaceHazard> hazard;          // newerVersion for a newer package
        std::optional<std::int64_t> nativeFormatVersion;  // the package's version
    };
    // Applies the reader's rules: a newer package that older readers may not open fails with
    // DiduzIOError.unsupportedVersion; one they may open adds the "Format version" warning.
    static VersionDecision checkVersion(const NativeSchema::Manifest& manifest, IssueCollector& issues);
    // Whether a package with this manifest must not be overwritten without permission.
    static bool isNewerPackage(const NativeSchema::Manifest& manifest);

    // Texts in the order every sorting step of the package uses: by Unicode scalar values after
    // canonical composition.
    static std::vector<std::string> textOrder(std::vector<std::string> texts) {
        return attachmentOrder(std::move(texts));
    }

    // ---- writing ----
    struct Built {
        Parts parts;
        std::vector<CompatibilityIssue> issues;
    };
    // Every part of the package in memory, with the issues of the save. Writes nothing. Throws
    // DiduzIOError.invalidWorkbook for two sheets with one identifier and the codec's failures.
    static Built build(const DiduzCore::Workbook& workbook, const NativeWriteOptions& options = {},
                       const PreservedParts* preserved = nullptr);
    // Called once every part is on disk, before the destination is touched; a throw fails the save.
    using BeforeReplace = std::function<void()>;
    // Writes the package at `to` as one file (archive() of the built parts): written to a hidden
    // temporary beside the destination, flushed to disk (fsync) and renamed over it, so the destination
    // is the old document or the new one. A package folder at the destination (the form earlier
    // versions wrote) is replaced by the file in the same single step, and only once the file is
    // complete. Refuses to overwrite a package of a newer format version, in either form, unless the
    // options allow it. `beforeReplace` runs once the file is complete and flushed, before the
    // destination is touched. Returns the issues of build; throws DiduzIOError, leaving the destination
    // as it was.
    static std::vector<CompatibilityIssue> write(const DiduzCore::Workbook& workbook,
                                                 const std::filesystem::path& to,
                                                 const NativeWriteOptions& options = {},
                                                 const PreservedParts* preserved = nullptr,
                                                 const BeforeReplace& beforeReplace = nullptr);
    // The package as a directory wrapper; the issues of the build are dropped.
    static FileWrapper fileWrappers(const DiduzCore::Workbook& workbook,
                                    const NativeWriteOptions& options = {},
                                    const PreservedParts* preserved = nullptr);
    // The parts as the entries of one ZIP archive, in runs to be joined in order: "mimetype" first,
    // stored, holding mimeType (so its text sits at byte 38 of the file, where MIME magic looks), then
    // "manifest.json", then the other parts in path order. Cell parts and the preview are stored as
    // they are (their bytes are compressed already); the other parts are deflated where that shrinks
    // them. `modified` is the entries' time stamp.
    static std::vector<std::vector<std::uint8_t>> archive(Parts parts,
                                                          std::chrono::system_clock::time_point modified);
    // Whether the first bytes of a file are those archive() writes: a local header of a stored entry
    // "mimetype" (no extra field) whose data begins with mimeType. Needs 38 + mimeType.size() bytes.
    static bool hasArchiveSignature(std::span<const std::uint8_t> head);

    // ---- preserved foreign content ("preserved.plist") ----
    // The record as a binary property list. Throws DiduzIOError.writeFailed for a text that is not
    // valid UTF-8 (a property list could not give it back unchanged).
    static std::vector<std::uint8_t> encodePreserved(const PreservedParts& preserved);
    // The record read back from a binary property list; throws DiduzIOError.corrupted
    // ("preserved.plist", reason) for anything that is not one.
    static PreservedParts decodePreserved(std::span<const std::uint8_t> bytes);

    // ---- reading ----
    // Opens the document at `url`, a package file (a ZIP archive, opened under the options' ZIP limits)
    // or a package folder, reading only the parts that its manifest and workbook record list, each
    // checked against the budget's memory estimate before it is read. Both forms then go through the
    // same checks (read(Parts)). An archive entry that fails its own CRC-32 or stops inflating is handed
    // on with the bytes it gave, so its size or digest fails like a damaged file of a folder's. Throws DiduzIOError:
    // corrupted (the file's name) for a file that is not a ZIP archive, and the ZIP reader's errors for
    // an archive it refuses as a whole (truncated, a bomb, an unsafe entry name).
    static LoadResult read(const std::filesystem::path& url, const LoadOptions& options = {},
                           const ProgressFunction& progress = nullptr);
    // Opens a package handed over as a directory wrapper.
    static LoadResult read(const FileWrapper& fileWrapper, const LoadOptions& options = {},
                           const ProgressFunction& progress = nullptr);
    // Opens a package whose parts are already in memory; both other entry points end here.
    static LoadResult read(Parts parts, const LoadOptions& options = {},
                           const ProgressFunction& progress = nullptr);
    // The regular files below the directory by package path (symbolic links and what they reach
    // are skipped). Throws DiduzIOError.fileNotFound, DiduzIOError.tooLarge beyond 100,000 files and
    // DiduzIOError.corrupted for a file that cannot be read.
    static Parts loadDirectory(const std::filesystem::path& url);
    // The parts of a package file: its entries but "mimetype" (and folder entries) by name, under the
    // ZIP limits. Throws as read(url) does for a file; an entry that fails its CRC-32 or stops inflating
    // holds the bytes it gave.
    static Parts loadArchive(const std::filesystem::path& url, const ZipLimits& limits = {});
    // loadArchive() for a file, loadDirectory() for a folder.
    static Parts loadParts(const std::filesystem::path& url);
    // The listed parts that are missing or whose digest differs, in ascending order (either form).
    static std::vector<std::string> verify(const std::filesystem::path& url);
    // A short text for an error, used when "workbook.json" does not decode.
    static std::string describe(const std::exception& error);
};

}  // namespace DiduzIO
