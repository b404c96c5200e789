/*
 * Keeps token records in a JSON file. Saving encodes the whole list and swaps the file in one
 * atomic step; loading reads the whole file and decodes it. Decoding is all or nothing: one
 * malformed record rejects the document with the same error as broken JSON, while failures of the
 * file system are reported as a separate kind. There is no locking here, so callers must not let
 * saves overlap.
 */
#include "AutomationHTTP/TokenStores.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <span>
#include <sstream>

#include <nlohmann/json.hpp>

#include "Platform/AtomicFile.hpp"
#include "Platform/FileSystemError.hpp"
#include "Platform/Folders.hpp"

namespace AutomationHTTP {

namespace {

// Never returns, so the readers below can use a value straight after their check.
[[noreturn]] void corrupt() { throw TokenStoreError(TokenStoreError::Kind::corrupt, "Token store is unreadable"); }

Timestamp readDate(const nlohmann::json& j) {
    if (!j.is_string()) corrupt();
    auto t = ISO8601::parse(j.get_ref<const std::string&>());
    if (!t) corrupt();
    return *t;
}

// A missing key and a null both mean "not set", but a value that is present and malformed is an
// error. A damaged expiry is therefore never taken for a token without one.
std::optional<Timestamp> readOptionalDate(const nlohmann::json& record, const char* key) {
    auto it = record.find(key);
    if (it == record.end() || it->is_null()) return std::nullopt;
    return readDate(*it);
}

// Only the type is checked. A secretHash that is not a proper digest passes here and is dealt with
// when TokenManager decodes it.
std::string readString(const nlohmann::json& record, const char* key) {
    auto it = record.find(key);
    if (it == record.end() || !it->is_string()) corrupt();
    return it->get<std::string>();
}

TokenRecord readRecord(const nlohmann::json& j) {
    if (!j.is_object()) corrupt();
    TokenRecord r;
    r.id = readString(j, "id");
    r.clientName = readString(j, "clientName");
    r.secretHash = readString(j, "secretHash");
    auto scopes = j.find("scopes");
    if (scopes == j.end() || !scopes->is_array()) corrupt();
    for (const auto& s : *scopes) {
        if (!s.is_string()) corrupt();
        // A scope text this build does not know grants nothing, and the next save leaves it out of
        // the file. The record may end up with no scopes, although create() demands at least one.
        if (auto scope = tokenScopeFromString(s.get_ref<const std::string&>())) r.scopes.insert(*scope);
    }
    auto created = j.find("createdAt");
    if (created == j.end()) corrupt();
    r.createdAt = readDate(*created);
    r.expiresAt = readOptionalDate(j, "expiresAt");
    r.lastUsedAt = readOptionalDate(j, "lastUsedAt");
    r.revokedAt = readOptionalDate(j, "revokedAt");
    r.rotatedAt = readOptionalDate(j, "rotatedAt");
    return r;
}

}  // namespace

std::string TokenFile::encode(const std::vector<TokenRecord>& records) {
    auto sorted = records;
    // Records with equal creation times keep the order they came in; TokenManager's saves pass
    // them by id.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const TokenRecord& a, const TokenRecord& b) { return a.createdAt < b.createdAt; });
    nlohmann::json tokens = nlohmann::json::array();
    for (const auto& r : sorted) {
        nlohmann::json j;  // std::map keys: written sorted
        j["id"] = r.id;
        j["clientName"] = r.clientName;
        j["scopes"] = sortedScopeTexts(r.scopes);
        j["createdAt"] = ISO8601::stringWholeSeconds(r.createdAt);
        // Unset dates are left out instead of written as null. Set ones lose their milliseconds,
        // so an expiry at 07.890 comes back after a reload as 07.000, slightly earlier.
        if (r.expiresAt) j["expiresAt"] = ISO8601::stringWholeSeconds(*r.expiresAt);
        if (r.lastUsedAt) j["lastUsedAt"] = ISO8601::stringWholeSeconds(*r.lastUsedAt);
        if (r.revokedAt) j["revokedAt"] = ISO8601::stringWholeSeconds(*r.revokedAt);
        if (r.rotatedAt) j["rotatedAt"] = ISO8601::stringWholeSeconds(*r.rotatedAt);
        j["secretHash"] = r.secretHash;
        tokens.push_back(std::move(j));
    }
    nlohmann::json doc;
    doc["tokens"] = std::move(tokens);
    doc["version"] = 1;
    return doc.dump(2) + "\n";
}

std::vector<TokenRecord> TokenFile::decode(std::string_view bytes) {
    nlohmann::json doc;
    try {
        doc = nlohmann::json::parse(bytes.begin(), bytes.end());
    } catch (const nlohmann::json::exception&) {
        corrupt();
    }
    if (!doc.is_object()) corrupt();
    auto version = doc.find("version");
    if (version == doc.end() || !version->is_number_integer()) corrupt();
    auto tokens = doc.find("tokens");
    if (tokens == doc.end() || !tokens->is_array()) corrupt();
    std::vector<TokenRecord> out;
    // File order and repeated ids are kept; TokenManager settles duplicates when it loads.
    for (const auto& j : *tokens) out.push_back(readRecord(j));
    return out;
}

void SecureFile::ensureDirectory(const std::filesystem::path& folder) {
    Platform::Folders::ensureFolder(folder, Platform::FilePermissions::ownerOnly);
}

void SecureFile::writeAtomically(std::string_view bytes, const std::filesystem::path& file) {
    auto folder = file.parent_path();
    try {
        ensureDirectory(folder);
    } catch (const std::exception&) {
        throw TokenStoreError(TokenStoreError::Kind::io, "Cannot create " + folder.string());
    }
    // Each step names itself in the error; a failed writer removes its temporary file, and the old file
    // stays as it was.
    const auto failed = [](const char* step, const Platform::FileSystemError& e) {
        return TokenStoreError(TokenStoreError::Kind::io,
                               std::string(step) + " (errno " + std::to_string(e.code()) + ")");
    };
    // Set by the hook just before the rename, so that a failed commit can be blamed on the right
    // step. The hook holds a reference to it, so it is declared before the writer and outlives it.
    bool renaming = false;
    Platform::AtomicWriteOptions options;
    options.permissions = Platform::FilePermissions::ownerOnly;
    options.beforeRename = [&](const std::filesystem::path&) { renaming = true; };
    // Optional so that the writer can be built inside its own try block and still live on through
    // the write and the commit.
    std::optional<Platform::AtomicFileWriter> writer;
    try {
        writer.emplace(file, options);
    } catch (const Platform::FileSystemError& e) {
        throw failed("Cannot create temporary file", e);
    }
    try {
        writer->write(0, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    } catch (const Platform::FileSystemError& e) {
        throw failed("Write failed", e);
    }
    try {
        writer->commit();  // flushes, closes, then renames over the destination
    } catch (const Platform::FileSystemError& e) {
        throw failed(renaming ? "rename failed" : "fsync failed", e);
    }
}

std::vector<TokenRecord> FileTokenStore::load() {
    std::error_code ec;
    // No file means an empty store, as before the first save.
    if (!std::filesystem::exists(fileURL_, ec)) return {};
    ::chmod(fileURL_.c_str(), 0600);  // a failure to tighten is not a reason to refuse the tokens
    std::ifstream in(fileURL_, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    // Catches a failed open as well. An empty file does not end up here: that sets the failure
    // flag on `content`, not on `in`, and decode() then reports the empty text as corrupt.
    if (!in) throw TokenStoreError(TokenStoreError::Kind::io, "Cannot read " + fileURL_.filename().string());
    return TokenFile::decode(content.str());
}

void FileTokenStore::save(const std::vector<TokenRecord>& records) {
    // Encoding finishes before the file is touched, so an error there leaves the old file in
    // place.
    SecureFile::writeAtomically(TokenFile::encode(records), fileURL_);
}

}  // namespace AutomationHTTP
