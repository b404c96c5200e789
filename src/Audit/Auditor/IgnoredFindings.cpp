/*
 * Decides which audit findings a workbook's stored choice hides, and reads and writes that choice
 * as a JSON attachment. load fills the two sets from the attachment, ignores tests a finding
 * against them, without filters a report through ignores, and save puts the sets back through
 * encoded. Ids get the same UTF-8 repair when they are written and when they are looked up, so a
 * damaged id still matches after a round trip.
 */
#include "Audit/Auditor/IgnoredFindings.hpp"

#include <algorithm>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "Platform/Text/Unicode.hpp"

namespace Audit {

namespace {
// The text with every malformed UTF-8 sequence replaced by U+FFFD, as it is stored.
std::string storable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // The loop has no increment of its own: decodeUTF8 has to move i past each sequence it reads.
    for (std::size_t i = 0; i < text.size();) Platform::appendUTF8(out, Platform::decodeUTF8(text, i));
    return out;
}
}  // namespace

bool IgnoredFindings::ignores(const AuditFinding& f) const {
    if (rules.contains(std::string(Audit::toString(f.rule)))) return true;
    // An id holding bytes that are not UTF-8 was stored with them replaced: it matches in that form too.
    return findings.contains(f.id) || findings.contains(storable(f.id));
}

IgnoredFindings IgnoredFindings::load(const DiduzCore::Workbook& workbook) {
    auto it = workbook.attachments.find(std::string(attachmentKey));
    if (it == workbook.attachments.end()) return {};
    try {
        const auto j = nlohmann::json::parse(it->second.begin(), it->second.end());
        if (!j.is_object() || !j.contains("findings") || !j.contains("rules")) return {};
        const auto &f = j.at("findings"), &r = j.at("rules");
        if (!f.is_array() || !r.is_array()) return {};
        IgnoredFindings out;
        // An element that is not a string makes get throw, and the catch below then returns empty
        // sets instead of half-filled ones.
        for (const auto& x : f) out.findings.insert(x.get<std::string>());
        for (const auto& x : r) out.rules.insert(x.get<std::string>());
        return out;
    } catch (const nlohmann::json::exception&) {
        return {};
    }
}

std::string IgnoredFindings::encoded() const {
    nlohmann::ordered_json j;
    j["findings"] = nlohmann::ordered_json::array();
    j["rules"] = nlohmann::ordered_json::array();
    std::set<std::string> ids, ruleIDs;  // ascending, so equal sets give equal bytes
    // Ids that differ only in their malformed bytes can become equal here, and the set then stores
    // them once.
    for (const auto& id : findings) ids.insert(storable(id));
    for (const auto& r : rules) ruleIDs.insert(storable(r));
    for (const auto& id : ids) j["findings"].push_back(id);
    for (const auto& r : ruleIDs) j["rules"].push_back(r);
    return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

bool IgnoredFindings::save(DiduzCore::Workbook& workbook) const {
    const std::string key(attachmentKey);
    auto& attachments = workbook.attachments;
    const auto it = attachments.find(key);
    if (isEmpty()) {
        if (it == attachments.end()) return false;
        attachments.erase(it);
        return true;
    }
    std::string bytes;
    try {
        bytes = encoded();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ZelkVedur: the ignored audit findings could not be stored: %s\n", e.what());
        return false;
    }
    std::vector<std::uint8_t> data(bytes.begin(), bytes.end());
    // Equal bytes count as no change: the attachment is left alone and the caller gets false.
    if (it != attachments.end() && it->second == data) return false;
    attachments[key] = std::move(data);
    return true;
}

AuditReport IgnoredFindings::without(const AuditReport& report) const {
    AuditReport out = report;
    std::erase_if(out.findings, [&](const AuditFinding& f) { return ignores(f); });
    return out;
}

}  // namespace Audit
