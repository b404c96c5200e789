/*
 * Turns sheet ids and attachment names into part paths, describes part bytes for the manifest, and
 * decides how a package's format version is handled. For attachments, attachmentOrder fixes the
 * sequence, and a name's position in it becomes the index that attachmentPath puts in the file
 * name. On a read, checkVersion comes first; when it sets needsMigration, migrate brings the parts
 * up step by step from the manifest's version.
 */
#include "DiduzIO/Native/NativeFormat.hpp"

#include <algorithm>
#include <memory>

#include "DiduzIO/DiduzIOError.hpp"
#include "Platform/Crypto.hpp"
#include "Platform/Text/Unicode.hpp"

namespace DiduzIO {

std::string NativeFormat::cellsPath(std::int64_t sheetID) {
    return std::string(sheetsFolder) + "/" + std::to_string(sheetID) + ".cells";
}

std::string NativeFormat::metaPath(std::int64_t sheetID) {
    return std::string(sheetsFolder) + "/" + std::to_string(sheetID) + ".meta.json";
}

std::string NativeFormat::safeFileName(std::string_view name, std::int64_t index) {
    // Decoding first lets the cut count scalars, so it cannot split a multi-byte character;
    // decodeUTF8 advances i itself. Keeping the tail rather than the head preserves the file
    // extension.
    std::vector<char32_t> scalars;
    for (std::size_t i = 0; i < name.size();) scalars.push_back(Platform::decodeUTF8(name, i));
    std::size_t from = scalars.size() > 48 ? scalars.size() - 48 : 0;
    std::string safe;
    for (std::size_t i = from; i < scalars.size(); ++i) {
        char32_t c = scalars[i];
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '.' || c == '_';
        safe += keep ? static_cast<char>(c) : '_';
    }
    // Only dots at the front go, and only after replacement. With index 3, "..é.png" becomes
    // ".._.png", then "_.png", and returns "3-_.png"; "..." loses everything and returns "3-data".
    std::size_t firstKept = safe.find_first_not_of('.');
    safe.erase(0, firstKept == std::string::npos ? safe.size() : firstKept);
    if (safe.empty()) safe = "data";
    // The index keeps apart names that end up with the same text: "a b" and "a?b" both give "a_b".
    return std::to_string(index) + "-" + safe;
}

std::string NativeFormat::attachmentPath(std::string_view name, std::int64_t index) {
    return std::string(attachmentsFolder) + "/" + safeFileName(name, index);
}

std::vector<std::string> NativeFormat::attachmentOrder(std::vector<std::string> names) {
    // UTF-8 byte order is scalar-value order, so the composed forms compare bytewise.
    std::vector<std::pair<std::string, std::string>> keyed;
    keyed.reserve(names.size());
    // std::move is only a cast here: the string is moved out while the pair is built, after toNFC
    // has read it.
    for (auto& n : names) keyed.emplace_back(Platform::toNFC(n), std::move(n));
    // Names with equal composed forms, such as a precomposed é and e plus a combining accent, keep
    // their input order. The original spelling is returned, not the key.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> out;
    out.reserve(keyed.size());
    for (auto& [key, name] : keyed) out.push_back(std::move(name));
    return out;
}

std::string NativeFormat::sha256Hex(std::span<const std::uint8_t> bytes) {
    try {
        return Platform::sha256Hex(bytes);
    } catch (const Platform::CryptoError& e) {
        // Rethrown so that callers have only DiduzIOError to handle.
        throw DiduzIOError::internalError(e.what());
    }
}

NativeSchema::PartInfo NativeFormat::partInfo(std::span<const std::uint8_t> bytes) {
    return NativeSchema::PartInfo{sha256Hex(bytes), static_cast<std::int64_t>(bytes.size())};
}

const std::map<std::int64_t, NativeFormat::Migration>& NativeFormat::migrations() {
    static const std::map<std::int64_t, Migration> table;
    return table;
}

void NativeFormat::migrate(Parts& parts, std::int64_t from) {
    // Each step takes the parts from v to v + 1. With formatVersion 1 and an empty table, a
    // package of version 0 throws here; a start at or above formatVersion does nothing.
    for (std::int64_t v = from; v < formatVersion; ++v) {
        auto it = migrations().find(v);
        if (it == migrations().end())
            throw DiduzIOError::corrupted(std::string(manifestPath),
                                          "no migration path from format version " + std::to_string(v));
        it->second(parts);
    }
}

NativeFormat::VersionDecision NativeFormat::checkVersion(const NativeSchema::Manifest& manifest,
                                                         IssueCollector& issues) {
    VersionDecision d;
    d.nativeFormatVersion = manifest.formatVersion;
    if (manifest.formatVersion > formatVersion) {
        // Format 3 with minReaderVersion 2 is refused, while format 3 with minReaderVersion 1
        // opens with the warning and the hazard.
        if (manifest.minReaderVersion > formatVersion)
            throw DiduzIOError::unsupportedVersion(manifest.formatVersion, formatVersion);
        issues.add(
            CompatibilityIssue::Severity::warning, "Format version",
            "The document was saved by a newer version (format " + std::to_string(manifest.formatVersion) +
                "); features this version does not know are ignored and would be lost on save. It must be "
                "opened as a copy.");
        d.hazard = SaveInPlaceHazard::newerVersion(manifest.formatVersion, formatVersion);
    } else if (manifest.formatVersion < formatVersion) {
        d.needsMigration = true;
    }
    return d;
}

bool NativeFormat::isNewerPackage(const NativeSchema::Manifest& manifest) {
    // A manifest of another format is not counted as newer, whatever its version. 2 is the first
    // version above formatVersion, so the two numbers belong together.
    return manifest.format == pathExtension && manifest.formatVersion >= 2;
}

}  // namespace DiduzIO
