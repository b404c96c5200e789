// The request explorer's saved requests: order and replacement by id, the file's form, and a file that
// cannot be read, which is moved aside instead of being overwritten.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "DiduzAPIHost/ExplorerRequest.hpp"
#include "TestSupport/TempDir.hpp"

using namespace DiduzAPIHost;
namespace fs = std::filesystem;

namespace {

// Each call makes a new random id, so two requests with the same name are separate entries. The
// default time has no fraction of a second, which lets a request compare equal after it has been
// through the file.
ExplorerRequest request(const std::string& name, SavedTime at = SavedTime(std::chrono::seconds(1'777'000'000))) {
    return {Platform::Uuid::random(), name, "PUT /v1/workbooks/{id}/ranges/{address}",
            {{"id", "wb_1"}, {"address", "A1"}}, {}, R"({"values":[[1]]})", false, at};
}

// Opened as binary, so the text compared is the file's exact bytes.
std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The mask drops the file type and keeps the permission bits, so the result can be compared with
// 0700 or 0600.
unsigned mode(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
}

}  // namespace

TEST(SavedRequests, NewestFirstAndASaveWithTheSameIdReplacesTheEntry) {
    TestSupport::TempDir home{"zelk-requests"};
    SavedRequestStore store(home.path / "Automation" / "requests.json");
    // Neither the folder nor the file exists yet: that reads as an empty list, and the first save
    // creates both.
    EXPECT_TRUE(store.all().empty());
    auto a = request("A"), b = request("B"), c = request("C");
    auto twin = request("A");  // same name, other id: both kept
    // Each save goes to the front, so the order is now the second A, C, B and the first A. Saving
    // B again takes its old entry out and puts the new one first: "B again", A, C, A.
    for (const auto& r : {a, b, c, twin}) store.save(r);
    b.name = "B again";
    store.save(b);
    std::vector<std::string> names;
    for (const auto& r : store.all()) names.push_back(r.name);
    EXPECT_EQ(names, (std::vector<std::string>{"B again", "A", "C", "A"}));
    EXPECT_EQ(store.all().front(), b);

    store.remove(Platform::Uuid::random());  // nothing matches: same entries, same order
    EXPECT_EQ(store.all().size(), 4u);
    // Removal goes by id, so only one of the two entries named A is taken out.
    store.remove(a.id);
    EXPECT_EQ(store.all().size(), 3u);
    // The requests can contain the user's data, so the folder and the file are open to their owner
    // only.
    EXPECT_EQ(mode(store.file().parent_path()), 0700u);
    EXPECT_EQ(mode(store.file()), 0600u);
}

TEST(SavedRequests, TheFileIsSortedIndentedJSONWithWholeSeconds) {
    TestSupport::TempDir home{"zelk-requests"};
    SavedRequestStore store(home.path / "requests.json");
    // Removing from a store without a file still writes one, an empty list. The same call further
    // down is used to make the store rewrite what it has read.
    store.remove(Platform::Uuid::random());
    EXPECT_EQ(contents(store.file()), "[]");

    auto r = request("Write", SavedTime(std::chrono::milliseconds(1'777'000'000'250)));
    store.save(r);
    const std::string text = contents(store.file());
    const std::vector<std::string> keys = {"\"body\"", "\"id\"", "\"name\"", "\"pathValues\"", "\"preview\"",
                                           "\"queryValues\"", "\"route\"", "\"savedAt\""};
    // Each search starts where the previous key was found, so a key that stands earlier than it
    // should is not found and the test stops.
    std::size_t at = 0;
    for (const auto& k : keys) {
        const auto found = text.find(k, at);
        ASSERT_NE(found, std::string::npos) << k << " out of order in " << text;
        at = found;
    }
    EXPECT_NE(text.find(R"("route": "PUT \/v1\/workbooks\/{id}\/ranges\/{address}")"), std::string::npos) << text;
    // 1,777,000,000 seconds after the epoch; the 250 milliseconds are cut off in the file.
    EXPECT_NE(text.find(R"("savedAt": "2026-04-24T03:06:40Z")"), std::string::npos) << text;
    const auto back = store.all().at(0);
    EXPECT_EQ(back.id, r.id);
    EXPECT_EQ(back.route, r.route);
    EXPECT_NE(back, r) << "the fraction of a second is not kept";

    // A lower-case id and an unknown key read normally; the next write has the id upper case, no extra key.
    std::string lower = R"([{"body":"","id":"0a1b2c3d-0000-4000-8000-00000000abcd","name":"n","pathValues":{},)"
                        R"("preview":true,"queryValues":{"limit":"5"},"route":"GET /v1/workbooks",)"
                        R"("savedAt":"2026-01-02T03:04:05Z","color":"red"}])";
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the store reads it. The store picks up the change because it goes back to the file.
    std::ofstream(store.file()) << lower;
    ASSERT_EQ(store.all().size(), 1u);
    EXPECT_EQ(store.all()[0].queryValues.at("limit"), "5");
    store.remove(Platform::Uuid::random());
    EXPECT_NE(contents(store.file()).find("0A1B2C3D-0000-4000-8000-00000000ABCD"), std::string::npos);
    EXPECT_EQ(contents(store.file()).find("color"), std::string::npos);
}

TEST(SavedRequests, AnUnreadableFileIsMovedAsideBeforeTheNextWrite) {
    TestSupport::TempDir home{"zelk-requests"};
    SavedRequestStore store(home.path / "requests.json");
    store.save(request("Kept"));
    // One record without "preview", another with a date in a different form, deep nesting: each makes the
    // whole file unreadable.
    const std::vector<std::string> unreadable = {
        R"([{"body":"","id":"0A1B2C3D-0000-4000-8000-00000000ABCD","name":"n","pathValues":{},)"
        R"("queryValues":{},"route":"GET /v1/workbooks","savedAt":"2026-01-02T03:04:05Z"}])",
        R"([{"body":"","id":"0A1B2C3D-0000-4000-8000-00000000ABCD","name":"n","pathValues":{},"preview":false,)"
        R"("queryValues":{},"route":"GET /v1/workbooks","savedAt":"2026-01-02 03:04:05"}])",
        std::string(600, '[') + std::string(600, ']'),
        "{not json",
    };
    for (const auto& text : unreadable) {
        std::error_code ec;
        // Clears the folder, so the file moved aside in the previous round is not counted in this
        // one.
        for (const auto& e : fs::directory_iterator(home.path)) fs::remove(e.path(), ec);
        std::ofstream(store.file()) << text;
        EXPECT_TRUE(store.all().empty()) << text;

        auto fresh = request("Fresh");
        // The save starts from an empty list: the new file holds just this request, and the old
        // text lives on under another name.
        store.save(fresh);
        EXPECT_EQ(store.all(), std::vector<ExplorerRequest>{fresh});
        std::vector<fs::path> aside;
        for (const auto& e : fs::directory_iterator(home.path)) {
            if (e.path().filename().string().starts_with("requests.json.unreadable-")) aside.push_back(e.path());
        }
        // The end of the name differs from file to file, so the search goes by prefix. The test
        // must stop here if none is found, because the next line reads the first one.
        ASSERT_EQ(aside.size(), 1u) << text.substr(0, 40);
        EXPECT_EQ(contents(aside[0]), text) << "the unreadable requests are kept as they were";
    }
}

TEST(SavedRequests, TheExplorersCopyHasAFreshIdATrimmedNameAndAnIndentedBody) {
    auto r = request("x");
    const SavedTime now(std::chrono::seconds(1'800'000'000));
    // A name that is empty after trimming gives no copy.
    EXPECT_FALSE(r.savedCopy(" \t ", now));
    auto copy = r.savedCopy("  Write A1 ", now);
    ASSERT_TRUE(copy);
    // With an id of its own the copy is added to the store as a new entry instead of replacing the
    // request it was made from.
    EXPECT_NE(copy->id, r.id);
    EXPECT_EQ(copy->name, "Write A1");
    EXPECT_EQ(copy->savedAt, now);
    EXPECT_NE(copy->body.find('\n'), std::string::npos);
    r.body = "{oops";
    // Only a body that parses is indented. Text that is not JSON is kept as typed, so unfinished
    // work can be saved.
    EXPECT_EQ(r.savedCopy("n", now)->body, "{oops");
}
