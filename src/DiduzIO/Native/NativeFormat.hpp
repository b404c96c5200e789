#pragma once

// The native package: a ".zelksheet" directory whose parts are listed, with their SHA-256 digests
// and sizes, in "manifest.json". Part paths, attachment file names, format constants and the
// format-version rules.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "DiduzIO/IssueCollector.hpp"
#include "DiduzIO/LoadResult.hpp"
#include "DiduzIO/Native/Manifest.hpp"

namespace DiduzIO {

struct NativeFormat {
    static constexpr std::string_view pathExtension = "zelksheet";
    static constexpr std::int64_t formatVersion = 1;
    static constexpr std::int64_t minReaderVersion = 1;
    static constexpr std::string_view appName = "Zelk Vedur";
    static constexpr std::int64_t maxFiles = 100'000;

    static constexpr std::string_view manifestPath = "manifest.json";
    static constexpr std::string_view workbookPath = "workbook.json";
    static constexpr std::string_view preservedPath = "preserved.plist";
    static constexpr std::string_view previewPath = "preview.png";
    static constexpr std::string_view sheetsFolder = "sheets";
    static constexpr std::string_view attachmentsFolder = "attachments";

    // "sheets/<id>.cells" and "sheets/<id>.meta.json", the id in decimal digits.
    static std::string cellsPath(std::int64_t diduzID);
    static std::string metaPath(std::int64_t diduzID);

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
};

}  // namespace DiduzIO
