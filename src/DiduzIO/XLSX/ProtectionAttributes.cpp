/*
 * Converts a protection key between its XML attributes and a ProtectionKey, for sheets and
 * workbooks alike. The caller picks the attribute spellings through ProtectionKeyNames, and the
 * same set must serve reading and writing. Empty or zero fields are left out on writing, which
 * matches how reading treats absent ones.
 */
#include "DiduzIO/XLSX/Detail/ProtectionAttributes.hpp"

#include <algorithm>

#include "DiduzIO/XLSX/Detail/Numbers.hpp"
#include "DiduzIO/XML/XMLText.hpp"

namespace DiduzIO::XLSXDetail {

using DiduzCore::ProtectionKey;

const ProtectionKeyNames ProtectionKeyNames::sheet{"password", "algorithmName", "hashValue", "saltValue", "spinCount"};
const ProtectionKeyNames ProtectionKeyNames::workbook{"workbookPassword", "workbookAlgorithmName", "workbookHashValue",
                                                      "workbookSaltValue", "workbookSpinCount"};

std::optional<ProtectionKey> readProtectionKey(const XMLAttributes& a, const ProtectionKeyNames& names) {
    ProtectionKey key;
    key.kind = ProtectionKey::Kind::ooxml;
    // An empty 16-bit hash is no password (some producers write password="" on an unprotected sheet).
    if (auto v = a.find(names.legacy); v && !v->empty()) key.legacyHash = std::string(*v);
    // Algorithm, salt and spin count only describe a hash, so they are read only when one is
    // present.
    if (auto v = a.find(names.hash); v && !v->empty()) {
        key.hash = std::string(*v);
        key.algorithm = std::string(a.value(names.algorithm));
        key.salt = std::string(a.value(names.salt));
        // A missing, unreadable or negative count becomes 0, which appendProtectionKey then omits.
        key.spinCount = std::max<std::int64_t>(parseInt(a.value(names.spinCount)).value_or(0), 0);
    }
    if (key.empty()) return std::nullopt;
    return key;
}

namespace {

// The leading space lets attributes be appended straight after an element name or another
// attribute.
void text(std::string& xml, std::string_view name, std::string_view value) {
    xml += ' ';
    xml += name;
    xml += "=\"";
    XMLText::appendEscaped(xml, value);
    xml += '"';
}

}  // namespace

void appendProtectionKey(std::string& xml, const ProtectionKey& key, const ProtectionKeyNames& names) {
    // Keys of another kind have no form in these attributes, so nothing is written for them.
    if (key.kind != ProtectionKey::Kind::ooxml) return;
    if (!key.legacyHash.empty()) text(xml, names.legacy, key.legacyHash);
    if (key.hash.empty()) return;
    if (!key.algorithm.empty()) text(xml, names.algorithm, key.algorithm);
    text(xml, names.hash, key.hash);
    if (!key.salt.empty()) text(xml, names.salt, key.salt);
    if (key.spinCount > 0) attr(xml, names.spinCount, key.spinCount);
}

}  // namespace DiduzIO::XLSXDetail
