#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace DiduzCore {

/// The hash of a protection password as the file it was read from stored it. Protection is switched on
/// and off here without a password, so the hash is never computed or checked: it is kept only so that a
/// save protects the sheet or workbook as the file did, and the program that wrote it still asks for the
/// password. Each file format writes back only a key of its own kind (the two kinds hash different texts
/// with different algorithms, so neither can be turned into the other).
struct ProtectionKey {
    enum class Kind : std::uint8_t {
        ooxml,  ///< an Excel package's: the 16-bit `legacyHash`, and/or the salted, iterated hash
        odf,    ///< an OpenDocument file's protection key and its digest algorithms
    };
    Kind kind = Kind::ooxml;
    /// ooxml: the 16-bit hash of the "password" attribute, four hexadecimal digits as the file wrote them.
    std::string legacyHash;
    /// ooxml: the "algorithmName" ("SHA-512"); odf: the URI of the digest algorithm (empty when the file
    /// named none).
    std::string algorithm;
    /// ooxml: the "hashValue"; odf: the protection key. Base64 as the file wrote it.
    std::string hash;
    /// ooxml: the "saltValue", base64.
    std::string salt;
    /// ooxml: the "spinCount"; 0 when the file gave none.
    std::int64_t spinCount = 0;
    /// odf: the URI of a second digest applied after the first (LibreOffice's extension attribute).
    std::string secondAlgorithm;

    bool empty() const { return legacyHash.empty() && hash.empty(); }
    friend bool operator==(const ProtectionKey&, const ProtectionKey&) = default;
};

/// The protection of a workbook's structure (its sheets cannot be added, removed, renamed, moved, hidden
/// or shown) and of its windows, as a file stated it. Nothing here enforces it; it is carried from the
/// file read to the file written.
struct WorkbookProtection {
    bool lockStructure = false;
    bool lockWindows = false;
    std::optional<ProtectionKey> key;

    friend bool operator==(const WorkbookProtection&, const WorkbookProtection&) = default;
};

}  // namespace DiduzCore
