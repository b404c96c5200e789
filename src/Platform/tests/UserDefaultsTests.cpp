/*
 * Checks a store of named settings kept in a JSON file. The usual path is to change values through
 * one store and read them through a fresh one on the same file, so that what is seen came from the
 * disk and not from memory. Beyond the round trip, the tests cover refused values, damaged files,
 * several stores and threads writing one file, writes that fail, and where the files of named
 * domains lie.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport/TempDir.hpp"
#include "Platform/FileSystemError.hpp"
#include "Platform/UserDefaults.hpp"

using namespace Platform;
namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

// Tests declare it before their stores. Locals are destroyed in reverse order, so the folder
// object outlives a store that still writes in its destructor.
struct TempDir : TestSupport::TempDir {
    TempDir() : TestSupport::TempDir("zelk-defaults") {}
};

std::string read(const fs::path& p) { return TestSupport::readText(p); }
void put(const fs::path& p, const std::string& text) { TestSupport::writeText(p, text); }

// The mask drops the file type but keeps the set-id and sticky bits, so a match with 0600 also
// shows that none of those is set. If stat fails, the zeroed struct gives 0 and the caller's
// comparison fails as well.
mode_t modeOf(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

// The iteration order is unspecified, which does not matter while callers expect a single copy.
std::vector<fs::path> damagedCopies(const fs::path& folder) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().find(".damaged-") != std::string::npos) out.push_back(e.path());
    return out;
}

}  // namespace

TEST(UserDefaults, ValuesRoundTripThroughTheFile) {
    TempDir dir;
    // The test does not make the two inner folders, so the store has to create them, and their
    // mode is checked below.
    const fs::path file = dir.path / "config" / "defaults" / "ZelkVedur.json";
    {
        // The block ends this store before the file is examined, so the second store can learn the
        // values only from the file.
        UserDefaults a(file);
        a.setBool("showWelcome", false);
        a.setInt("calcThreshold", 20000);
        a.setInt("big", std::numeric_limits<std::int64_t>::min());
        a.setDouble("ZELKWorkspace.sidebarWidth", 224.5);
        a.setDouble("whole", 3.0);
        a.setString("appearance", "dark");
        a.setString("path", "/home/\u00e9l\u00e8ve/Python \U0001F40D");
        a.setStringList("automation.api.origins", {"http://localhost:3000", ""});
        a.setJSON("automation.api.grants", Json::array({{{"path", "/data"}, {"access", "read"}}}));
        a.setInt("automation.api.port", 47821);
        a.setBool("automation.api.enabled", true);
        a.setString("gone", "soon");
        // The result tells whether the key was there to remove.
        EXPECT_TRUE(a.remove("gone"));
        EXPECT_FALSE(a.remove("never there"));
    }
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(modeOf(file.parent_path()), 0700u);
    EXPECT_TRUE(Json::parse(read(file)).is_object());

    UserDefaults b(file);
    EXPECT_EQ(b.getBool("showWelcome"), false);
    EXPECT_EQ(b.getInt("calcThreshold"), 20000);
    EXPECT_EQ(b.getInt("big"), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(b.getDouble("ZELKWorkspace.sidebarWidth"), 224.5);
    EXPECT_EQ(b.getString("appearance"), "dark");
    EXPECT_EQ(b.getString("path"), "/home/\u00e9l\u00e8ve/Python \U0001F40D");
    EXPECT_EQ(b.getStringList("automation.api.origins"), (std::vector<std::string>{"http://localhost:3000", ""}));
    EXPECT_EQ(b.getJSON("automation.api.grants"), Json::array({{{"path", "/data"}, {"access", "read"}}}));
    EXPECT_FALSE(b.contains("gone"));
    // Keys come back sorted, not in the order they were set: origins was set first here and
    // enabled last.
    EXPECT_EQ(b.keys("automation.api."),
              (std::vector<std::string>{"automation.api.enabled", "automation.api.grants", "automation.api.origins",
                                        "automation.api.port"}));
    // Twelve keys were set and "gone" was removed again.
    EXPECT_EQ(b.keys().size(), 11u);
    EXPECT_TRUE(b.keys("nothing.").empty());
    EXPECT_FALSE(b.damage());

    // Reading a value as another type gives nothing; numbers convert where nothing is lost.
    struct Case {
        // Each flag says whether that getter gives a value. A whole double such as 3.0 also reads
        // as an integer, 224.5 does not, and a list of objects is not a list of strings.
        const char* key;
        bool asBool, asInt, asDouble, asString, asList;
    } cases[] = {
        {"showWelcome", true, false, false, false, false},
        {"calcThreshold", false, true, true, false, false},
        {"ZELKWorkspace.sidebarWidth", false, false, true, false, false},
        {"whole", false, true, true, false, false},
        {"appearance", false, false, false, true, false},
        {"automation.api.origins", false, false, false, false, true},
        {"automation.api.grants", false, false, false, false, false},
        {"absent", false, false, false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(b.getBool(c.key).has_value(), c.asBool) << c.key;
        EXPECT_EQ(b.getInt(c.key).has_value(), c.asInt) << c.key;
        EXPECT_EQ(b.getDouble(c.key).has_value(), c.asDouble) << c.key;
        EXPECT_EQ(b.getString(c.key).has_value(), c.asString) << c.key;
        EXPECT_EQ(b.getStringList(c.key).has_value(), c.asList) << c.key;
        // The JSON getter does not mind the type, so only a missing key gives nothing.
        EXPECT_EQ(b.getJSON(c.key).has_value(), std::string(c.key) != "absent") << c.key;
    }
    EXPECT_EQ(b.getInt("whole"), 3);
    // 2^64 - 1 fits JSON's unsigned numbers but not a signed 64-bit integer; the getter must give
    // nothing rather than wrap to -1.
    b.setJSON("huge", Json(std::numeric_limits<std::uint64_t>::max()));
    EXPECT_EQ(b.getInt("huge"), std::nullopt) << "beyond the signed range";
}

TEST(UserDefaults, RefusesValuesTheFileCannotGiveBack) {
    TempDir dir;
    UserDefaults d(dir.path / "d.json");
    // One good value goes in first, so the checks at the end can show that the refused calls
    // changed neither the store nor its file.
    d.setInt("kept", 1);
    const std::string invalid = "\xff\xfe";
    // JSON has no notation for NaN or infinity, and the JSON library would write null in their
    // place.
    EXPECT_THROW(d.setDouble("x", std::nan("")), std::invalid_argument);
    EXPECT_THROW(d.setDouble("x", std::numeric_limits<double>::infinity()), std::invalid_argument);
    EXPECT_THROW(d.setString("x", invalid), std::invalid_argument);
    EXPECT_THROW(d.setString(invalid, "x"), std::invalid_argument);
    EXPECT_THROW(d.setStringList("x", {"ok", invalid}), std::invalid_argument);
    // Null is refused at the top and inside a list alike, and NaN inside an object too, so the
    // check has to walk the whole value.
    EXPECT_THROW(d.setJSON("x", Json()), std::invalid_argument);
    EXPECT_THROW(d.setJSON("x", Json::array({1, nullptr})), std::invalid_argument);
    EXPECT_THROW(d.setJSON("x", Json::object({{"a", std::nan("")}})), std::invalid_argument);
    EXPECT_THROW(d.setJSON("x", Json::binary({1, 2})), std::invalid_argument);
    EXPECT_EQ(d.keys(), std::vector<std::string>{"kept"});
    EXPECT_EQ(UserDefaults(dir.path / "d.json").keys(), std::vector<std::string>{"kept"});
}

TEST(UserDefaults, DamagedFileIsKeptAsideAndReported) {
    TempDir dir;
    const fs::path file = dir.path / "d.json";
    // Valid JSON is not enough: a list or a string at the top level counts as damage, since the
    // store needs an object. The others are an empty file, plain text, an object cut short and one
    // with invalid UTF-8.
    const std::string damaged[] = {"", "not json", "{\"a\": 1", "[1, 2]", "\"text\"", "{\"a\": \"\xff\"}"};
    for (const std::string& content : damaged) {
        // Empties the folder so that the search below can find only the copy made in this round.
        fs::remove_all(dir.path);
        fs::create_directories(dir.path);
        put(file, content);
        UserDefaults d(file);
        // The lines below dereference the report, so the test must stop here if there is none.
        ASSERT_TRUE(d.damage()) << content;
        EXPECT_EQ(d.damage()->file, file);
        EXPECT_FALSE(d.damage()->reason.empty());
        EXPECT_TRUE(d.keys().empty());
        EXPECT_FALSE(fs::exists(file)) << "moved aside, not left to be overwritten";
        ASSERT_EQ(damagedCopies(dir.path), std::vector<fs::path>{d.damage()->keptAs}) << content;
        EXPECT_EQ(read(d.damage()->keptAs), content);

        d.setBool("fresh", true);
        EXPECT_EQ(UserDefaults(file).getBool("fresh"), true);
        EXPECT_EQ(read(d.damage()->keptAs), content) << "the damaged copy stays";
    }
    // The last round left a good file behind, and the damaged copy beside it does not count
    // against it.
    EXPECT_EQ(UserDefaults(file).damage(), std::nullopt);

    // Damage that appears after the store has read the file: found at the next write, kept aside, and
    // the store's own values are written again.
    UserDefaults d(file);
    d.setInt("mine", 1);
    // Replaces the file behind the store's back; the store notices only when its next write reads
    // the file first.
    put(file, "garbage");
    d.setInt("more", 2);
    ASSERT_TRUE(d.damage());
    EXPECT_EQ(read(d.damage()->keptAs), "garbage");
    UserDefaults again(file);
    // This key was only read by the store, never set through it. After damage the store writes
    // back everything it holds, not just its own changes.
    EXPECT_EQ(again.getBool("fresh"), true);
    EXPECT_EQ(again.getInt("mine"), 1);
    EXPECT_EQ(again.getInt("more"), 2);

    // Unreadable is not damaged: nothing is moved, the error is thrown.
    fs::remove(file);
    // A folder in the file's place cannot be read as a file by any user, whereas a file without
    // read permission would still open for root.
    fs::create_directory(file);
    EXPECT_THROW(UserDefaults{file}, FileSystemError);
    EXPECT_TRUE(fs::is_directory(file));
}

TEST(UserDefaults, StoresOfOneFileMergeTheirChanges) {
    TempDir dir;
    const fs::path file = dir.path / "d.json";
    UserDefaults a(file);
    UserDefaults b(file);
    a.setString("a", "from a");
    b.setString("b", "from b");  // b has not read a's change, and must not undo it
    a.setInt("shared", 1);
    b.setInt("shared", 2);
    EXPECT_EQ(b.getString("a"), "from a") << "b read a's key while writing";
    UserDefaults c(file);
    EXPECT_EQ(c.getString("a"), "from a");
    EXPECT_EQ(c.getString("b"), "from b");
    EXPECT_EQ(c.getInt("shared"), 2) << "the last writer wins";

    // A removal in one store reaches the file even where the other still holds the key.
    a.reload();
    EXPECT_EQ(a.getString("b"), "from b");
    b.remove("a");
    // Store a still holds the removed key in memory. An ordinary write must apply only its own new
    // change to what the file holds, or it would bring the key back.
    a.setBool("later", true);
    EXPECT_FALSE(UserDefaults(file).contains("a"));

    // Deferred writes: nothing reaches the file until flush, and reload keeps pending changes on top.
    UserDefaults deferred(file, UserDefaults::WriteMode::onFlush);
    deferred.setInt("deferred", 7);
    // Written after the deferred store read the file, so that store can see it only by reloading.
    a.setInt("meanwhile", 8);
    EXPECT_FALSE(UserDefaults(file).contains("deferred"));
    deferred.reload();
    EXPECT_EQ(deferred.getInt("meanwhile"), 8);
    EXPECT_EQ(deferred.getInt("deferred"), 7);
    deferred.flush();
    UserDefaults d(file);
    EXPECT_EQ(d.getInt("deferred"), 7);
    EXPECT_EQ(d.getInt("meanwhile"), 8);
}

TEST(UserDefaults, ConcurrentChangesAreAllKept) {
    TempDir dir;
    const fs::path file = dir.path / "d.json";
    // Eight threads write 25 keys each and share none, so an update lost between them shows as a
    // missing key among the 200.
    constexpr int threadsPerStore = 4, keysPerThread = 25;
    {
        UserDefaults one(file);
        UserDefaults two(file);
        std::vector<std::thread> threads;
        for (int t = 0; t < 2 * threadsPerStore; ++t) {
            // Odd threads use one store and even threads the other, so there is contention both
            // inside a store and between two stores on one file.
            UserDefaults& store = t % 2 ? one : two;
            // The thread number is copied because the loop goes on changing it. The store is
            // captured by reference, and both stores outlive the joined threads.
            threads.emplace_back([&store, t] {
                for (int k = 0; k < keysPerThread; ++k) {
                    const std::string key = "t" + std::to_string(t) + ".k" + std::to_string(k);
                    // Values are unique: thread 3 writes 3024 for its key 24, so a value stored
                    // under a wrong key shows.
                    store.setInt(key, t * 1000 + k);
                    if (store.getInt(key) != t * 1000 + k) ADD_FAILURE() << key;
                    (void)store.keys("t");
                }
            });
        }
        for (auto& th : threads) th.join();
        EXPECT_FALSE(one.lastWriteError());
        EXPECT_FALSE(two.lastWriteError());
    }
    UserDefaults after(file);
    ASSERT_EQ(after.keys().size(), static_cast<std::size_t>(2 * threadsPerStore * keysPerThread));
    for (int t = 0; t < 2 * threadsPerStore; ++t)
        for (int k = 0; k < keysPerThread; ++k)
            EXPECT_EQ(after.getInt("t" + std::to_string(t) + ".k" + std::to_string(k)), t * 1000 + k);
}

TEST(UserDefaults, FailedWritesKeepTheChange) {
    TempDir dir;
    // A plain file where a folder is needed makes the write fail whatever rights the user has.
    put(dir.path / "blocker", "a file where the folder should be");
    const fs::path file = dir.path / "blocker" / "d.json";

    UserDefaults d(file);
    // Setters do not throw when the write fails: the error is held in lastWriteError, and only an
    // explicit flush throws it.
    EXPECT_NO_THROW(d.setInt("a", 1));
    ASSERT_TRUE(d.lastWriteError());
    EXPECT_NE(d.lastWriteError()->find((dir.path / "blocker").string()), std::string::npos) << *d.lastWriteError();
    EXPECT_EQ(d.getInt("a"), 1) << "held in memory";
    EXPECT_THROW(d.flush(), FileSystemError);

    fs::remove(dir.path / "blocker");
    d.setInt("b", 2);  // the next write takes the earlier change along
    // A write that succeeds clears the earlier error.
    EXPECT_FALSE(d.lastWriteError());
    UserDefaults back(file);
    EXPECT_EQ(back.getInt("a"), 1);
    EXPECT_EQ(back.getInt("b"), 2);

    // Deferred mode writes in the destructor.
    {
        UserDefaults deferred(file, UserDefaults::WriteMode::onFlush);
        deferred.setString("c", "at the end");
    }
    EXPECT_EQ(UserDefaults(file).getString("c"), "at the end");
}

TEST(UserDefaults, DomainsLiveInTheConfigurationFolder) {
    TempDir dir;
    ::setenv("XDG_CONFIG_HOME", dir.path.c_str(), 1);
    EXPECT_EQ(UserDefaults::fileForDomain("ZelkVedur"), dir.path / "zelk-vedur" / "defaults" / "ZelkVedur.json");
    // The length is given for the name with a zero byte, since a plain literal would end at that
    // byte and leave the valid name "a".
    for (const std::string& bad : std::vector<std::string>{"", ".hidden", "a/b", "..", std::string("a\0b", 3),
                                                          std::string(201, 'x')})
        EXPECT_THROW(UserDefaults::fileForDomain(bad), std::invalid_argument) << bad;

    // Called only after the variable is set, because the check below expects this store's file in
    // the temporary folder. One domain gives one object, so its users share the same values.
    UserDefaults& standard = UserDefaults::shared();
    EXPECT_EQ(&standard, &UserDefaults::shared(UserDefaults::standardDomain));
    EXPECT_NE(&standard, &UserDefaults::shared("Other"));
    standard.setDouble("ZELKChromeTextScale", 1.25);
    EXPECT_EQ(UserDefaults(dir.path / "zelk-vedur" / "defaults" / "ZelkVedur.json").getDouble("ZELKChromeTextScale"),
              1.25);
    EXPECT_EQ(modeOf(dir.path / "zelk-vedur"), 0700u);
    ::unsetenv("XDG_CONFIG_HOME");
}
