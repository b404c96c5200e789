#pragma once
// Bearer access tokens: the eleven scopes, the token text ("zelk_" + 12-character id + "_" + 43-character
// secret), the stored record (a SHA-256 digest of the whole token, never the token), and TokenManager,
// which creates, rotates, revokes, deletes, lists and authenticates tokens over a replaceable store.
//
// The token text exists only in the IssuedToken handed back by create and rotate; nothing here logs it,
// stores it or puts it in an error.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "AutomationHTTP/JSONValue.hpp"
#include "AutomationHTTP/Time.hpp"
#include "Platform/Crypto.hpp"

namespace AutomationHTTP {

enum class TokenScope {
    workbookRead,
    workbookWrite,
    formulaExecute,
    dataQuery,
    chartCreate,
    analysisRun,
    pythonExecute,
    workflowRun,
    exportCreate,
    adminManage,
    aiRun,
};

const std::vector<TokenScope>& allTokenScopes();
std::string_view toString(TokenScope scope);
// Exact, case-sensitive match of the raw texts.
std::optional<TokenScope> tokenScopeFromString(std::string_view text);
// Raw texts sorted ascending.
std::vector<std::string> sortedScopeTexts(const std::set<TokenScope>& scopes);

struct AuthenticatedClient {
    std::string tokenID;
    std::string clientName;
    std::set<TokenScope> scopes;
    friend bool operator==(const AuthenticatedClient&, const AuthenticatedClient&) = default;
};

enum class AuthenticationFailure { invalid, expired, revoked };

struct TokenRecord {
    std::string id;
    std::string clientName;
    std::set<TokenScope> scopes;
    Timestamp createdAt;
    std::optional<Timestamp> expiresAt;
    std::optional<Timestamp> lastUsedAt;
    std::optional<Timestamp> revokedAt;
    std::optional<Timestamp> rotatedAt;
    std::string secretHash;  // 64 lower-case hex digits of SHA-256 over the whole token text

    bool isRevoked() const { return revokedAt.has_value(); }
    bool isExpired(Timestamp at) const { return expiresAt && *expiresAt <= at; }
    // The eight public members; never the digest.
    JSONValue publicJSON() const;
    friend bool operator==(const TokenRecord&, const TokenRecord&) = default;
};

struct IssuedToken {
    std::string token;  // shown once
    TokenRecord record;
};

enum class TokenError { notFound, noScopes, invalidClientName, expiryInPast, revoked, expired };

struct TokenErrorException : std::runtime_error {
    TokenError error;
    explicit TokenErrorException(TokenError e) : std::runtime_error("token error"), error(e) {}
};

// The failures of a store and of the random source.
struct TokenStoreError : std::runtime_error {
    enum class Kind { io, corrupt, keychain };
    Kind kind;
    std::int32_t status = 0;  // keychain: the status code
    TokenStoreError(Kind k, std::string text, std::int32_t s = 0) : std::runtime_error(std::move(text)), kind(k), status(s) {}
    std::string text() const { return what(); }
};

class TokenStore {
  public:
    virtual ~TokenStore() = default;
    virtual std::vector<TokenRecord> load() = 0;
    // Replaces everything stored by exactly these records.
    virtual void save(const std::vector<TokenRecord>& records) = 0;
};

// Keeps records in memory (when the token file cannot be read, and in tests).
class MemoryTokenStore final : public TokenStore {
  public:
    std::vector<TokenRecord> load() override;
    void save(const std::vector<TokenRecord>& records) override;
    int saves() const;
    void failSaves(bool fail);

  private:
    mutable std::mutex mutex_;
    std::vector<TokenRecord> records_;
    int saves_ = 0;
    bool fail_ = false;
};

// All operations run under one lock, one at a time, as the store needs.
class TokenManager {
  public:
    using Clock = std::function<Timestamp()>;
    static constexpr std::string_view prefix = "zelk_";

    // Loads the store's records; a failing load throws the store's error and no manager exists.
    TokenManager(std::shared_ptr<TokenStore> store, double lastUsedPersistInterval, Clock now = wallNow);

    // Throws TokenErrorException (invalidClientName before noScopes before expiryInPast) or the store's error.
    IssuedToken create(std::string_view clientName, const std::set<TokenScope>& scopes,
                       std::optional<Timestamp> expiresAt = std::nullopt);
    IssuedToken rotate(const std::string& id);
    TokenRecord revoke(const std::string& id);
    void remove(const std::string& id);  // the delete operation
    std::vector<TokenRecord> list() const;
    std::optional<TokenRecord> record(const std::string& id) const;
    void flush();

    // Never throws. The presented digest is compared in constant time against the stored one, or against
    // 32 zero bytes when there is no record, so the work does not depend on the outcome.
    std::variant<AuthenticatedClient, AuthenticationFailure> authenticate(std::string_view token);
    // The same with the token's digest (digest(token)) computed by the caller, who may keep it for the
    // next presentation of the same token.
    std::variant<AuthenticatedClient, AuthenticationFailure> authenticate(std::string_view token,
                                                                          const Platform::SHA256Digest& presented);
    static Platform::SHA256Digest digest(std::string_view token);
    // The id of the token when it is valid now (known, neither revoked nor expired), touching nothing: no
    // last use is recorded. For judging who asks before anything is served.
    std::optional<std::string> validID(std::string_view token) const;

    static std::optional<std::string> parseID(std::string_view token);
    static std::string hashHex(std::string_view text);
    // Throws TokenStoreError(keychain) when the random source fails.
    static std::string randomBase62(std::size_t count);
    static std::optional<std::array<std::uint8_t, 32>> bytesFromHex(std::string_view hex);

  private:
    void saveChange(std::map<std::string, TokenRecord> next);
    void flushLocked();

    std::shared_ptr<TokenStore> store_;
    Clock now_;
    double interval_;
    mutable std::mutex mutex_;
    std::map<std::string, TokenRecord> records_;
    bool lastUsedDirty_ = false;
    Timestamp lastPersist_;
};

}  // namespace AutomationHTTP
