#pragma once

// The password hash of an Excel package's sheet and workbook protection elements: read from their
// attributes into the model's ProtectionKey, and written back as they came.

#include <optional>
#include <string>
#include <string_view>

#include "DiduzCore/Model/ProtectionKey.hpp"
#include "DiduzIO/XML/SAX.hpp"

namespace DiduzIO::XLSXDetail {

/// The names of a protection element's hash attributes: "password", "algorithmName", … on
/// sheetProtection, "workbookPassword", "workbookAlgorithmName", … on workbookProtection.
struct ProtectionKeyNames {
    std::string_view legacy, algorithm, hash, salt, spinCount;
    static const ProtectionKeyNames sheet;
    static const ProtectionKeyNames workbook;
};

/// The key the attributes give; none when they give no hash (neither the 16-bit hash nor a hashValue).
std::optional<DiduzCore::ProtectionKey> readProtectionKey(const XMLAttributes& a, const ProtectionKeyNames& names);

/// Appends the key's attributes (` password="CC1A"`, ` algorithmName="SHA-512" hashValue="…"…`), escaped;
/// nothing for a key of another format.
void appendProtectionKey(std::string& xml, const DiduzCore::ProtectionKey& key, const ProtectionKeyNames& names);

}  // namespace DiduzIO::XLSXDetail
