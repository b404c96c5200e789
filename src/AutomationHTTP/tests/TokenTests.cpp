/*
 * Exercises the token manager, the token file format and the file store through their public
 * calls. The manager tests build a fixture whose hand-moved clock and in-memory store let them
 * step time exactly and count or fail saves. The format test encodes and decodes records without a
 * manager. The file store tests work in a temporary folder named after the process id, and check
 * permissions, leftovers and the old content on the real file system.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>

#include "AutomationHTTP/TokenStores.hpp"
#include "AutomationHTTP/Tokens.hpp"

using namespace AutomationHTTP;
using namespace std::chrono;

namespace {

struct ManualClock {
    Timestamp now{milliseconds(1'700'000'000'000)};
    // The returned function holds a pointer to this object, so the clock must outlive the manager
    // and must not be copied or moved after the call.
    TokenManager::Clock fn() {
        return [this] { return now; };
    }
};

// Member order matters: the manager is built last from the store and the clock, and is destroyed
// first, while the clock it reads still exists.
struct Fixture {
    ManualClock clock;
    std::shared_ptr<MemoryTokenStore> store = std::make_shared<MemoryTokenStore>();
    TokenManager manager{store, 30, clock.fn()};
};

bool isInvalid(const std::variant<AuthenticatedClient, AuthenticationFailure>& r, AuthenticationFailure f) {
    return std::holds_alternative<AuthenticationFailure>(r) && std::get<AuthenticationFailure>(r) == f;
}

}  // namespace

TEST(TokenManager, IssuesTokensOfTheFixedFormStoringOnlyTheirDigest) {
    Fixture f;
    auto issued = f.manager.create("  Claude \n", {TokenScope::workbookRead});
    // The other checks rely on this form: a 5-character prefix, a separator at index 17 and 43
    // further characters from index 18, together 61.
    EXPECT_EQ(issued.token.size(), 61u);
    EXPECT_EQ(TokenManager::parseID(issued.token), issued.record.id);
    EXPECT_EQ(issued.record.clientName, "Claude");
    EXPECT_EQ(issued.record.secretHash, TokenManager::hashHex(issued.token));
    auto stored = f.store->load();
    ASSERT_EQ(stored.size(), 1u);
    // Searches only for the part after the separator, since the start of the token holds the id,
    // which the store does keep.
    EXPECT_EQ(TokenFile::encode(stored).find(issued.token.substr(18)), std::string::npos);
    EXPECT_EQ(issued.record.publicJSON().text().find("secretHash"), std::string::npos);
    auto ok = f.manager.authenticate(issued.token);
    ASSERT_TRUE(std::holds_alternative<AuthenticatedClient>(ok));
    EXPECT_EQ(std::get<AuthenticatedClient>(ok).tokenID, issued.record.id);
}

TEST(TokenManager, RefusesMalformedWrongRevokedAndExpiredTokens) {
    Fixture f;
    auto a = f.manager.create("a", {TokenScope::workbookRead});
    std::string wrong = a.token;
    // Changes the last character to one that surely differs, so length, prefix and id stay right
    // and the secret alone is wrong.
    wrong.back() = wrong.back() == 'A' ? 'B' : 'A';
    // In order: one character short, one too long, a foreign prefix, the right length without the
    // form, a wrong separator at index 17, and a wrong secret. All must give the same answer,
    // which tells the caller nothing about the part that failed.
    for (const std::string& t : {a.token.substr(1), a.token + "x", "zolk_" + a.token.substr(5), std::string(61, 'a'),
                                 a.token.substr(0, 17) + "-" + a.token.substr(18), wrong}) {
        EXPECT_TRUE(isInvalid(f.manager.authenticate(t), AuthenticationFailure::invalid)) << t.size();
    }
    // The expiry must lie in the future when the token is created, so the clock is moved only
    // afterwards.
    auto b = f.manager.create("b", {TokenScope::workbookRead}, f.clock.now + seconds(10));
    f.clock.now += seconds(10);  // the expiry instant itself counts as passed
    EXPECT_TRUE(isInvalid(f.manager.authenticate(b.token), AuthenticationFailure::expired));
    // The token is now both expired and revoked, and revocation is the reason reported.
    f.manager.revoke(b.record.id);
    EXPECT_TRUE(isInvalid(f.manager.authenticate(b.token), AuthenticationFailure::revoked));
    // After rotation the old secret is reported as invalid, not as revoked, and only the new token
    // is accepted.
    auto rotated = f.manager.rotate(a.record.id);
    EXPECT_TRUE(isInvalid(f.manager.authenticate(a.token), AuthenticationFailure::invalid));
    EXPECT_TRUE(std::holds_alternative<AuthenticatedClient>(f.manager.authenticate(rotated.token)));
}

TEST(TokenManager, ValidatesCreationInOrder) {
    Fixture f;
    // Returns the error that creation raised, or nullopt when it succeeded. A successful call
    // leaves a real record in the fixture.
    auto code = [&](std::string_view name, std::set<TokenScope> scopes, std::optional<Timestamp> expiry = std::nullopt) {
        try {
            f.manager.create(name, scopes, expiry);
            return std::optional<TokenError>();
        } catch (const TokenErrorException& e) {
            return std::optional<TokenError>(e.error);
        }
    };
    // Both the name and the scopes are wrong here; the answer shows that the name is checked
    // first.
    EXPECT_EQ(code("   ", {}), TokenError::invalidClientName);
    EXPECT_EQ(code("a\tb", {TokenScope::aiRun}), TokenError::invalidClientName);
    // U+200D is an invisible joiner, written as an escape so that it can be seen here.
    EXPECT_EQ(code("a\u200db", {TokenScope::aiRun}), TokenError::invalidClientName);
    // The limit is inclusive: 101 characters are refused and 100 accepted.
    EXPECT_EQ(code(std::string(101, 'x'), {TokenScope::aiRun}), TokenError::invalidClientName);
    EXPECT_EQ(code(std::string(100, 'x'), {TokenScope::aiRun}), std::nullopt);
    EXPECT_EQ(code("a", {}), TokenError::noScopes);
    // An expiry equal to the current time counts as past, the same boundary that authentication
    // uses.
    EXPECT_EQ(code("a", {TokenScope::aiRun}, f.clock.now), TokenError::expiryInPast);
    // When the store refuses a save, the manager's list must stay as it was, or it would show a
    // token that was never persisted. The list is not empty here, because the 100-character name
    // was accepted above.
    f.store->failSaves(true);
    auto before = f.manager.list();
    EXPECT_THROW(f.manager.create("c", {TokenScope::aiRun}), TokenStoreError);
    EXPECT_EQ(f.manager.list(), before);
}

TEST(TokenManager, PersistsLastUseAtMostOncePerInterval) {
    Fixture f;
    auto a = f.manager.create("a", {TokenScope::aiRun});
    // Taken after creation, so that the save made by create is not counted.
    int saves = f.store->saves();
    f.clock.now += seconds(10);
    f.manager.authenticate(a.token);
    f.clock.now += seconds(10);
    f.manager.authenticate(a.token);
    EXPECT_EQ(f.store->saves(), saves);
    // Uses at 10 and 20 seconds after creation save nothing; this one reaches the fixture's
    // interval of 30 exactly and is written.
    f.clock.now += seconds(10);
    f.manager.authenticate(a.token);
    EXPECT_EQ(f.store->saves(), saves + 1);
}

TEST(TokenFile, RoundTripsAndRefusesBrokenDocuments) {
    TokenRecord r{"abcdefghijkl", "c", {TokenScope::workbookRead, TokenScope::aiRun},
                  Timestamp(milliseconds(1'700'000'000'123)), std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                  std::string(64, 'a')};
    auto text = TokenFile::encode({r});
    // Keys are written in sorted order, so "tokens" comes before "version".
    EXPECT_LT(text.find("\"tokens\""), text.find("\"version\""));
    auto back = TokenFile::decode(text);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].createdAt, Timestamp(milliseconds(1'700'000'000'000)));  // whole seconds
    // A higher version number is accepted, while a missing one is refused below.
    EXPECT_EQ(TokenFile::decode(R"({"version":2,"tokens":[]})").size(), 0u);
    auto scopes = TokenFile::decode(R"({"version":1,"tokens":[{"id":"i","clientName":"c","scopes":["workbook:read","nope"],
        "createdAt":"2025-01-01T00:00:00Z","secretHash":"x"}]})");
    // An unknown scope name is dropped and the rest of the record is kept.
    EXPECT_EQ(scopes[0].scopes, (std::set<TokenScope>{TokenScope::workbookRead}));
    for (const char* bad : {"", "{", R"({"tokens":[]})",
                            R"({"version":1,"tokens":[{"id":"i","clientName":"c","scopes":[],"createdAt":"x","secretHash":"x"}]})"}) {
        // Without the explicit failure after decode, a document that was wrongly accepted would
        // pass unnoticed.
        try {
            TokenFile::decode(bad);
            ADD_FAILURE() << bad;
        } catch (const TokenStoreError& e) {
            EXPECT_EQ(e.text(), "Token store is unreadable");
        }
    }
}

TEST(FileTokenStore, WritesOwnerOnlyAndTightensOnLoad) {
    auto dir = std::filesystem::temp_directory_path() / ("zelk-tokens-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    FileTokenStore store(dir / "sub", "tokens.json");
    // Loading before the first save gives an empty list and creates no folder.
    EXPECT_TRUE(store.load().empty());
    EXPECT_FALSE(std::filesystem::exists(dir));
    ManualClock clock;
    // The manager gets a copy of the store; both address the same path, so the original sees what
    // the manager writes.
    TokenManager manager(std::make_shared<FileTokenStore>(store), 30, clock.fn());
    auto issued = manager.create("c", {TokenScope::aiRun});
    struct stat st {};
    ASSERT_EQ(::stat(store.fileURL().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((dir / "sub").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ::chmod(store.fileURL().c_str(), 0644);
    // Loading has a side effect: it sets a file loosened to 0644 back to 0600.
    EXPECT_EQ(store.load().size(), 1u);
    ::stat(store.fileURL().c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    for (auto& e : std::filesystem::directory_iterator(dir / "sub")) EXPECT_NE(e.path().extension(), ".tmp");
    std::filesystem::remove_all(dir);
}

// A save that fails names the step that failed and leaves the old file as it was, with no temporary beside
// it.
TEST(FileTokenStore, AFailedSaveNamesItsStepAndKeepsTheOldFile) {
    struct Case {
        const char* name;
        std::string fileName;
        bool limitFileSize;  // writes beyond one byte fail with EFBIG
        std::string expected;
    };
    // The first name has 240 characters and fits the usual limit of 255, but the temporary's needs
    // 1 + 240 + 1 + 36 + 4 = 282.
    const Case cases[] = {
        // The target's name fits, the temporary's (a dot, the name, a dot, a UUID, ".tmp") does not.
        {"temporary file", std::string(240, 't'), false,
         "Cannot create temporary file (errno " + std::to_string(ENAMETOOLONG) + ")"},
        {"write", "tokens.json", true, "Write failed (errno " + std::to_string(EFBIG) + ")"},
    };
    auto dir = std::filesystem::temp_directory_path() / ("zelk-tokens-fail-" + std::to_string(::getpid()));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        FileTokenStore store(dir, c.fileName);
        // The stream is a temporary object, so the text is flushed and closed before the size
        // limit is lowered.
        std::ofstream(store.fileURL()) << "old";
        rlimit saved{};
        ::getrlimit(RLIMIT_FSIZE, &saved);
        // By default SIGXFSZ ends the process; when it is ignored, the write fails with EFBIG
        // instead.
        auto previous = std::signal(SIGXFSZ, SIG_IGN);
        if (c.limitFileSize) {
            rlimit small = saved;
            // Only the soft limit is lowered, so it can be raised again without privileges.
            small.rlim_cur = 1;
            ::setrlimit(RLIMIT_FSIZE, &small);
        }
        // Stays empty if save does not throw, which then fails the comparison below.
        std::optional<std::string> text;
        try {
            store.save({});
        } catch (const TokenStoreError& e) {
            text = e.text();
        }
        ::setrlimit(RLIMIT_FSIZE, &saved);
        // Limit and signal handling apply to the whole process, so both are restored before the
        // checks, whose output may itself go to a file.
        std::signal(SIGXFSZ, previous);
        EXPECT_EQ(text, c.expected);
        std::ifstream in(store.fileURL());
        std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(content, "old");
        for (auto& e : std::filesystem::directory_iterator(dir))
            EXPECT_NE(e.path().extension(), ".tmp") << e.path();
    }
    std::filesystem::remove_all(dir);
}
