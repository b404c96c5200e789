/*
 * Issues, checks and retires access tokens. A token is a fixed prefix, a 12-character id, an
 * underscore and 43 random characters; the record keeps only the SHA-256 of the whole text, so the
 * token itself is available just once, in the result of create or rotate. Changes are made on a
 * copy of the record map, saved, and only then put in place, so a failed save changes nothing.
 * Last-use times are updated in memory and written out at intervals. One mutex guards the map and
 * is held during store writes, so a slow save delays authentication.
 */
#include "AutomationHTTP/Tokens.hpp"

#include <algorithm>

#include <unicode/uchar.h>

#include "Platform/Crypto.hpp"
#include "Platform/Text/Unicode.hpp"

namespace AutomationHTTP {

namespace {

// Indexed by the numeric value of TokenScope, so the order must follow the enum. These texts are
// also what the token file stores: renaming one makes existing records lose that scope on load.
constexpr std::string_view scopeTexts[] = {"workbook:read", "workbook:write", "formula:execute", "data:query",
                                           "chart:create",  "analysis:run",   "python:execute",  "workflow:run",
                                           "export:create", "admin:manage",   "ai:run"};
constexpr std::string_view base62 = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

bool isBase62(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// In publicJSON an unset date still gets its key, unlike in the token file.
JSONValue optionalDate(const std::optional<Timestamp>& t) { return t ? JSONValue(ISO8601::string(*t)) : JSONValue(); }

std::string trimmedName(std::string_view name) {
    // White space and line breaks of any script, at both ends.
    std::size_t start = 0, end = name.size();
    auto isSpace = [](char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0; };
    while (start < end) {
        std::size_t i = start;
        if (!isSpace(Platform::decodeUTF8(name, i))) break;
        start = i;
    }
    while (end > start) {
        // Steps back over UTF-8 continuation bytes (10xxxxxx) to the start of the last character.
        // A no-break space is C2 A0: `back` starts on A0, moves to C2, and both bytes are cut
        // together.
        std::size_t back = end - 1;
        while (back > start && (static_cast<unsigned char>(name[back]) & 0xC0) == 0x80) --back;
        std::size_t i = back;
        if (!isSpace(Platform::decodeUTF8(name, i))) break;
        end = back;
    }
    return std::string(name.substr(start, end - start));
}

bool validName(const std::string& name) {
    // The limit counts characters as a reader sees them, so a letter with a combining accent is
    // one, not two.
    if (name.empty() || Platform::graphemeCount(name) > 100) return false;
    for (std::size_t i = 0; i < name.size();) {
        auto c = static_cast<UChar32>(Platform::decodeUTF8(name, i));
        auto type = u_charType(c);
        // Format characters are invisible, such as the zero-width joiner, so emoji built with
        // joiners are refused as well. Line breaks inside the name fail as control characters.
        if (type == U_CONTROL_CHAR || type == U_FORMAT_CHAR) return false;
    }
    return true;
}

}  // namespace

const std::vector<TokenScope>& allTokenScopes() {
    static const std::vector<TokenScope> all = [] {
        std::vector<TokenScope> v;
        // Relies on the enum running from 0 to aiRun without gaps. A scope added after aiRun needs
        // this bound moved and a new text in scopeTexts.
        for (int i = 0; i <= static_cast<int>(TokenScope::aiRun); ++i) v.push_back(static_cast<TokenScope>(i));
        return v;
    }();
    return all;
}

std::string_view toString(TokenScope scope) { return scopeTexts[static_cast<int>(scope)]; }

// The match is exact, including case.
std::optional<TokenScope> tokenScopeFromString(std::string_view text) {
    for (auto s : allTokenScopes()) {
        if (toString(s) == text) return s;
    }
    return std::nullopt;
}

std::vector<std::string> sortedScopeTexts(const std::set<TokenScope>& scopes) {
    std::vector<std::string> out;
    for (auto s : scopes) out.emplace_back(toString(s));
    // The set is in enum order, which differs from text order: "admin:manage" comes near the end
    // of the enum but first here.
    std::sort(out.begin(), out.end());
    return out;
}

// Leaves out secretHash, so the result can be shown without the digest. Dates keep their
// milliseconds here.
JSONValue TokenRecord::publicJSON() const {
    JSONValue::Array scopeList;
    for (auto& s : sortedScopeTexts(scopes)) scopeList.emplace_back(s);
    return JSONValue::object({{"id", id},
                              {"clientName", clientName},
                              {"scopes", JSONValue(std::move(scopeList))},
                              {"createdAt", ISO8601::string(createdAt)},
                              {"expiresAt", optionalDate(expiresAt)},
                              {"lastUsedAt", optionalDate(lastUsedAt)},
                              {"revokedAt", optionalDate(revokedAt)},
                              {"rotatedAt", optionalDate(rotatedAt)}});
}

std::vector<TokenRecord> MemoryTokenStore::load() {
    std::lock_guard lock(mutex_);
    return records_;
}

void MemoryTokenStore::save(const std::vector<TokenRecord>& records) {
    std::lock_guard lock(mutex_);
    // Thrown before anything is stored or counted, so a failed save leaves the previous records,
    // just as the file store does.
    if (fail_) throw TokenStoreError(TokenStoreError::Kind::io, "Write failed (errno 5)");
    records_ = records;
    ++saves_;
}

int MemoryTokenStore::saves() const {
    std::lock_guard lock(mutex_);
    return saves_;
}

void MemoryTokenStore::failSaves(bool fail) {
    std::lock_guard lock(mutex_);
    fail_ = fail;
}

TokenManager::TokenManager(std::shared_ptr<TokenStore> store, double lastUsedPersistInterval, Clock now)
    : store_(std::move(store)), now_(std::move(now)), interval_(lastUsedPersistInterval) {
    for (auto& r : store_->load()) records_.insert_or_assign(r.id, r);  // a repeated id: the last one wins
    // Counts as a write, so the first last-use times wait a full interval before they are saved.
    lastPersist_ = now_();
}

// Checks the shape only: 56 characters after the prefix are 12 for the id, 1 for the underscore
// and 43 for the secret. A returned id need not belong to any record.
std::optional<std::string> TokenManager::parseID(std::string_view token) {
    if (token.size() != prefix.size() + 56 || token.substr(0, prefix.size()) != prefix) return std::nullopt;
    auto rest = token.substr(prefix.size());
    if (rest[12] != '_') return std::nullopt;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (i != 12 && !isBase62(rest[i])) return std::nullopt;
    }
    return std::string(rest.substr(0, 12));
}

std::string TokenManager::hashHex(std::string_view text) { return Platform::sha256Hex(text); }

std::string TokenManager::randomBase62(std::size_t count) {
    std::string out;
    while (out.size() < count) {
        std::vector<std::uint8_t> batch;
        try {
            // Asks for spare bytes because some are thrown away: 86 for a 43-character secret, and
            // at least 32 for an id. The outer loop draws again if too many were dropped.
            batch = Platform::secureRandomBytes(std::max<std::size_t>(32, 2 * count));
        } catch (const std::exception&) {
            throw TokenStoreError(TokenStoreError::Kind::keychain, "Random source failed", -1);
        }
        for (auto b : batch) {
            if (out.size() >= count) break;
            // With 0 to 247 each character has exactly four bytes that lead to it: 61, 123, 185
            // and 247 all give "z". Keeping 248 and above would favour the first eight characters.
            if (b >= 248) continue;  // 248 = 4 * 62: the rest maps evenly, no modulo bias
            out.push_back(base62[b % 62]);
        }
    }
    return out;
}

// Accepts exactly 64 hex digits in either case; "a7" becomes 10 * 16 + 7 = 167. Anything else
// gives nothing.
std::optional<std::array<std::uint8_t, 32>> TokenManager::bytesFromHex(std::string_view hex) {
    if (hex.size() != 64) return std::nullopt;
    std::array<std::uint8_t, 32> out{};
    auto value = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < 32; ++i) {
        int hi = value(hex[2 * i]), lo = value(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out[i] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    return out;
}

// The caller holds the mutex and passes a changed copy of records_.
void TokenManager::saveChange(std::map<std::string, TokenRecord> next) {
    std::vector<TokenRecord> all;
    for (auto& [id, r] : next) all.push_back(r);
    store_->save(all);  // a failure leaves the map as it was
    records_ = std::move(next);
    // The copy already carried the in-memory last-use times, so this save wrote them too.
    lastUsedDirty_ = false;
    lastPersist_ = now_();
}

IssuedToken TokenManager::create(std::string_view clientName, const std::set<TokenScope>& scopes,
                                 std::optional<Timestamp> expiresAt) {
    std::lock_guard lock(mutex_);
    auto name = trimmedName(clientName);
    if (!validName(name)) throw TokenErrorException(TokenError::invalidClientName);
    if (scopes.empty()) throw TokenErrorException(TokenError::noScopes);
    // An expiry equal to the present moment is refused as well.
    if (expiresAt && *expiresAt <= now_()) throw TokenErrorException(TokenError::expiryInPast);
    std::string id;
    // Draws again if the id is taken; without this, the insert below would silently replace
    // another client's record.
    do {
        id = randomBase62(12);
    } while (records_.contains(id));
    std::string token = std::string(prefix) + id + "_" + randomBase62(43);
    // Filled by position, so the order must match the fields of TokenRecord. The digest covers the
    // whole token, prefix and id included, the same text that authenticate() hashes.
    TokenRecord record{id, name, scopes, now_(), expiresAt, std::nullopt, std::nullopt, std::nullopt, hashHex(token)};
    auto next = records_;
    next.insert_or_assign(id, record);
    saveChange(std::move(next));
    return {std::move(token), std::move(record)};
}

IssuedToken TokenManager::rotate(const std::string& id) {
    std::lock_guard lock(mutex_);
    auto it = records_.find(id);
    if (it == records_.end()) throw TokenErrorException(TokenError::notFound);
    // Revocation is tested before expiry, as in authenticate(), so a token that is both is
    // reported as revoked.
    if (it->second.isRevoked()) throw TokenErrorException(TokenError::revoked);
    if (it->second.isExpired(now_())) throw TokenErrorException(TokenError::expired);
    std::string token = std::string(prefix) + id + "_" + randomBase62(43);
    auto record = it->second;
    // Replacing the digest is what ends the old token, as soon as the save succeeds. Id, scopes
    // and expiry stay the same.
    record.secretHash = hashHex(token);
    record.rotatedAt = now_();
    auto next = records_;
    next.insert_or_assign(id, record);
    saveChange(std::move(next));
    return {std::move(token), std::move(record)};
}

TokenRecord TokenManager::revoke(const std::string& id) {
    std::lock_guard lock(mutex_);
    auto it = records_.find(id);
    if (it == records_.end()) throw TokenErrorException(TokenError::notFound);
    // Revoking twice is not an error: the first revocation time stands and nothing is saved.
    if (it->second.isRevoked()) return it->second;
    auto record = it->second;
    record.revokedAt = now_();
    auto next = records_;
    next.insert_or_assign(id, record);
    saveChange(std::move(next));
    return record;
}

// Once erased, the token is answered as invalid, whereas a revoked one keeps its record and is
// answered as revoked.
void TokenManager::remove(const std::string& id) {
    std::lock_guard lock(mutex_);
    if (!records_.contains(id)) throw TokenErrorException(TokenError::notFound);
    auto next = records_;
    next.erase(id);
    saveChange(std::move(next));
}

std::vector<TokenRecord> TokenManager::list() const {
    std::lock_guard lock(mutex_);
    std::vector<TokenRecord> out;
    for (auto& [id, r] : records_) out.push_back(r);
    std::stable_sort(out.begin(), out.end(), [](const TokenRecord& a, const TokenRecord& b) {
        // Equal creation times fall back to the id, which is unique, so the order is the same on
        // each call.
        return a.createdAt != b.createdAt ? a.createdAt < b.createdAt : a.id < b.id;
    });
    return out;
}

std::optional<TokenRecord> TokenManager::record(const std::string& id) const {
    std::lock_guard lock(mutex_);
    auto it = records_.find(id);
    if (it == records_.end()) return std::nullopt;
    return it->second;
}

// The caller holds the mutex. The dirty flag is cleared only after the save succeeds, so a failure
// leaves the times waiting for a later attempt.
void TokenManager::flushLocked() {
    if (!lastUsedDirty_) return;
    std::vector<TokenRecord> all;
    for (auto& [id, r] : records_) all.push_back(r);
    store_->save(all);
    lastUsedDirty_ = false;
    lastPersist_ = now_();
}

// Writes without waiting for the interval and passes the store's error on, where authenticate()
// swallows it.
void TokenManager::flush() {
    std::lock_guard lock(mutex_);
    flushLocked();
}

Platform::SHA256Digest TokenManager::digest(std::string_view token) { return Platform::sha256(token); }

// Answers whether the token would be accepted now, without recording a use or giving a reason for
// refusal. The hash is computed before the lock is taken, to keep the locked part short.
std::optional<std::string> TokenManager::validID(std::string_view token) const {
    const auto presented = digest(token);
    std::lock_guard lock(mutex_);
    auto id = parseID(token);
    if (!id) return std::nullopt;
    auto it = records_.find(*id);
    if (it == records_.end()) return std::nullopt;
    auto expected = bytesFromHex(it->second.secretHash);
    if (!expected || !Platform::constantTimeEqual(presented, *expected)) return std::nullopt;
    if (it->second.isRevoked() || it->second.isExpired(now_())) return std::nullopt;
    return id;
}

std::variant<AuthenticatedClient, AuthenticationFailure> TokenManager::authenticate(std::string_view token) {
    return authenticate(token, digest(token));
}

// `presented` must be digest(token); it is not computed again here, which spares a caller that
// already has it a second hash.
std::variant<AuthenticatedClient, AuthenticationFailure> TokenManager::authenticate(std::string_view token,
                                                                                  const Platform::SHA256Digest& presented) {
    std::lock_guard lock(mutex_);
    auto id = parseID(token);
    TokenRecord* record = nullptr;
    if (id) {
        auto it = records_.find(*id);
        if (it != records_.end()) record = &it->second;
    }
    std::array<std::uint8_t, 32> expected{};
    if (record) {
        if (auto decoded = bytesFromHex(record->secretHash)) expected = *decoded;
    }
    // The comparison runs even when no record was found, and the test for a record below refuses
    // an unknown id whatever the comparison says. Revoked and expired are reported only after a
    // match, so someone who knows just the id learns nothing about its state.
    bool match = Platform::constantTimeEqual(presented, expected);
    if (!match || !record) return AuthenticationFailure::invalid;
    if (record->isRevoked()) return AuthenticationFailure::revoked;
    auto now = now_();
    if (record->isExpired(now)) return AuthenticationFailure::expired;
    record->lastUsedAt = now;
    lastUsedDirty_ = true;
    AuthenticatedClient client{record->id, record->clientName, record->scopes};
    // With an interval of 60, uses 10 and 59 seconds after the last write stay in memory and one
    // at 61 writes them all; a crash loses the unsaved ones. An interval of 0 saves on each
    // success unless the clock has gone back.
    if (std::chrono::duration<double>(now - lastPersist_).count() >= interval_) {
        try {
            flushLocked();
        } catch (const std::exception&) {
            // The records stay dirty; the next successful authentication tries again.
        }
    }
    return client;
}

}  // namespace AutomationHTTP
