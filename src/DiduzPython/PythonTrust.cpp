/*
 * Keeps script approvals as a JSON array on disk and answers from that file each time, with no
 * copy held in memory between calls. Queries load the list and scan it; approving and revoking
 * load it, change it and write the whole list back through save. One process-wide lock spans each
 * such sequence, so two threads cannot overwrite each other's change. Matching goes by code hash
 * alone.
 */
#include "DiduzPython/PythonTrust.hpp"

#include <ctime>
#include <fstream>
#include <sstream>
#include <mutex>

#include <nlohmann/json.hpp>

#include "DiduzPython/PythonModel.hpp"
#include "Platform/AtomicFile.hpp"
#include "Platform/Folders.hpp"
#include "Platform/Text/Unicode.hpp"

namespace DiduzPython {

namespace {

// Shared by every PythonTrust object, whatever its folder. It is not recursive: load and save
// leave locking to the public methods that call them, and must not take it themselves.
std::mutex trustLock;

// All or nothing: one record with a missing field, a wrong type or an unparsable date makes the
// whole list come back empty, not just that record dropped.
std::vector<PythonTrustRecord> load(const std::filesystem::path& file) {
    std::vector<PythonTrustRecord> out;
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    std::stringstream bytes;
    bytes << in.rdbuf();
    // With exceptions turned off, malformed text gives a discarded value, which the array test
    // below turns away.
    auto j = nlohmann::json::parse(bytes.str(), nullptr, false);
    if (!j.is_array()) return {};
    for (auto& r : j) {
        if (!r.is_object()) return {};
        for (const char* key : {"codeHash", "workbookID", "scriptName", "date"})
            if (!r.contains(key) || !r[key].is_string()) return {};
        if (!r.contains("unrestricted") || !r["unrestricted"].is_boolean()) return {};
        auto date = parseIsoSeconds(r["date"].get<std::string>());
        if (!date) return {};
        out.push_back({r["codeHash"], r["workbookID"], r["unrestricted"].get<bool>(), r["scriptName"], *date});
    }
    return out;
}

}  // namespace

std::string singleLine(const std::string& text) {
    std::string out;
    // Set while breaks are being skipped; the space is written only once another character
    // follows, so "a\r\n\tb" gives "a b" and leading breaks leave nothing.
    bool gap = false;
    for (char c : text) {
        if (c == '\n' || c == '\r' || c == '\t') {
            gap = true;
            continue;
        }
        if (gap && !out.empty()) out += ' ';
        gap = false;
        out += c;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    // In an empty text the search finds npos; the clamp to size() keeps substr from throwing.
    return out.substr(std::min(out.find_first_not_of(' '), out.size()));
}

PythonTrust::PythonTrust(std::filesystem::path folder) : folder_(std::move(folder)) {}
PythonTrust::PythonTrust() : folder_(Platform::Folders::supportFolder()) {}

bool PythonTrust::isTrusted(const std::string& codeHash, const std::string&, bool restricted) const {
    std::lock_guard lock(trustLock);
    for (auto& r : load(file()))
        if (r.codeHash == codeHash && (restricted || r.unrestricted)) return true;
    return false;
}

void PythonTrust::trust(const std::string& codeHash, const std::string& workbookID, bool restricted,
                        const std::string& scriptName) const {
    std::lock_guard lock(trustLock);
    auto records = load(file());
    const auto now = static_cast<std::int64_t>(std::time(nullptr));
    auto first = std::find_if(records.begin(), records.end(), [&](auto& r) { return r.codeHash == codeHash; });
    if (first != records.end()) {
        // A restricted approval after an unrestricted one leaves this true, since any record of
        // the same hash can raise it.
        bool unrestricted = !restricted;
        for (auto& r : records)
            if (r.codeHash == codeHash && r.unrestricted) unrestricted = true;
        first->unrestricted = unrestricted;
        first->date = now;
        auto kept = *first;
        // Folds duplicates of the hash into the first one's place, which keeps its original
        // workbook and script name.
        std::vector<PythonTrustRecord> out;
        for (auto& r : records)
            if (r.codeHash != codeHash) out.push_back(r);
            else if (&r == &*first) out.push_back(kept);
        records = std::move(out);
    } else {
        // The second cut follows singleLine because folding and trimming can shorten the text.
        records.push_back({codeHash, workbookID, !restricted, firstCharacters(singleLine(firstCharacters(scriptName, 800)), 200), now});
    }
    save(records);
}

void PythonTrust::revoke(const std::string& codeHash) const {
    std::lock_guard lock(trustLock);
    auto records = load(file());
    std::erase_if(records, [&](auto& r) { return r.codeHash == codeHash; });
    save(records);
}

void PythonTrust::revokeAll() const {
    std::lock_guard lock(trustLock);
    std::error_code ec;
    std::filesystem::remove(file(), ec);
}

std::vector<PythonTrustRecord> PythonTrust::records() const {
    std::lock_guard lock(trustLock);
    return load(file());
}

void PythonTrust::save(const std::vector<PythonTrustRecord>& records) const {
    nlohmann::json array = nlohmann::json::array();
    for (auto& r : records)
        array.push_back(nlohmann::json{{"codeHash", r.codeHash},
                                               {"date", isoSeconds(r.date)},
                                               {"scriptName", r.scriptName},
                                               {"unrestricted", r.unrestricted},
                                               {"workbookID", r.workbookID}});
    // The try also covers dump, which throws on text that is not valid UTF-8.
    try {
        Platform::Folders::ensureFolder(folder_, Platform::FilePermissions::ownerOnly);
        // Created owner-only from the start: the approvals are never readable by others, not even briefly.
        Platform::writeFileAtomically(file(), array.dump(2), {.permissions = Platform::FilePermissions::ownerOnly, .beforeRename = {}});
    } catch (const std::exception&) {
    }
}

}  // namespace DiduzPython
