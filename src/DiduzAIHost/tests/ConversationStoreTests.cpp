// The sidebar's saved conversations: one owner-only file per workbook, the last 400 entries, credentials
// masked, and a file that does not read back taken as an empty conversation without touching the others.

#include <gtest/gtest.h>

#include <fstream>

#include "DiduzAIHost/ConversationStore.hpp"
#include "TestSupport/TempDir.hpp"

namespace {

using namespace DiduzAIHost;
namespace fs = std::filesystem;
using Role = ConversationEntry::Role;

ConversationEntry entry(std::string text, Role role = Role::user) {
    return {Platform::Uuid::random(), role, std::move(text), std::chrono::system_clock::now(), std::nullopt, std::nullopt, std::nullopt};
}

TEST(ConversationStore, SavesAndRestoresEachWorkbooksConversation) {
    TestSupport::TempDir dir;
    ConversationStore store(dir.path / "AI" / "Conversations");
    const fs::path book = "/home/u/Books/plan.zelksheet", other = "/home/u/Books/other.zelksheet";
    EXPECT_TRUE(store.load(book).empty());

    auto report = entry("Done: wrote A1", Role::report);
    report.model = "Tiny";
    report.isLocalModel = true;
    report.status = "completed";
    report.date = std::chrono::system_clock::time_point(std::chrono::milliseconds(1'700'000'000'123));
    std::vector<ConversationEntry> entries{entry("My key is sk-proj-abcdefghijklmnopqrstuvwxyz0123456789"), report};
    store.save(entries, book, "plan");
    store.save({entry("Other")}, other, "other");

    EXPECT_EQ(fs::status(store.directory()).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::status(store.fileURL(book)).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(store.fileURL("/home/u/Books/./x/../plan.zelksheet"), store.fileURL(book)) << "one file per standardised path";
    EXPECT_EQ(ConversationStore::key(book).size(), 64u);

    const auto back = store.load(book);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].text.find("abcdefghijklmnopqrstuvwxyz"), std::string::npos) << back[0].text;
    EXPECT_EQ(back[1].status, "completed");
    EXPECT_EQ(back[1].date, std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000)));
    EXPECT_EQ(back[1].id, report.id);

    // 401 entries keep the last 400 in order.
    std::vector<ConversationEntry> many;
    for (int i = 0; i < 401; ++i) many.push_back(entry(std::to_string(i)));
    store.save(many, book, "plan");
    const auto kept = store.load(book);
    ASSERT_EQ(kept.size(), 400u);
    EXPECT_EQ(kept.front().text, "1");
    EXPECT_EQ(kept.back().text, "400");

    store.remove(book);
    store.remove(book);  // nothing there: nothing reported
    EXPECT_TRUE(store.load(book).empty());
    EXPECT_EQ(store.load(other).size(), 1u);
}

TEST(ConversationStore, ACorruptFileIsAnEmptyConversationAndRemoveAllKeepsOtherFiles) {
    TestSupport::TempDir dir;
    ConversationStore store(dir.path / "Conversations");
    store.removeAll();  // no folder yet: nothing happens
    const fs::path good = "/b/good.zelksheet";
    store.save({entry("kept")}, good, "good");
    const char* corrupt[] = {
        "{not json",
        R"({"version":1,"workbookName":"x","updatedAt":"2025-01-01T00:00:00Z","entries":[{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","role":"user","text":"t"}]})",
        R"({"version":1,"workbookName":"x","updatedAt":"2025-01-01T00:00:00Z","entries":[{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","role":"robot","text":"t","date":"2025-01-01T00:00:00Z"}]})",
        R"({"version":1,"updatedAt":"2025-01-01T00:00:00Z","entries":[]})",
    };
    for (const char* text : corrupt) {
        std::ofstream(store.fileURL("/b/bad.zelksheet")) << text;
        EXPECT_TRUE(store.load("/b/bad.zelksheet").empty()) << text;
        EXPECT_EQ(store.load(good).size(), 1u);
    }
    std::ofstream(store.directory() / "notes.JSON") << "x";
    std::ofstream(store.directory() / "notes.txt") << "x";
    store.removeAll();
    EXPECT_TRUE(store.load(good).empty());
    EXPECT_FALSE(fs::exists(store.fileURL("/b/bad.zelksheet")));
    EXPECT_TRUE(fs::exists(store.directory() / "notes.JSON"));
    EXPECT_TRUE(fs::exists(store.directory() / "notes.txt"));
}

}  // namespace
