// The sidebar's saved conversations: one owner-only file per workbook, the last 400 entries, credentials
// masked, and a file that does not read back taken as an empty conversation without touching the others.

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include <sys/wait.h>
#include <unistd.h>

#include "DiduzAIHost/ConversationStore.hpp"
#include "Platform/Crypto.hpp"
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
    const fs::path long_ = "/home/u/Books/long.zelksheet";
    std::vector<ConversationEntry> many;
    for (int i = 0; i < 401; ++i) many.push_back(entry(std::to_string(i)));
    store.save(many, long_, "long");
    const auto kept = store.load(long_);
    ASSERT_EQ(kept.size(), 400u);
    EXPECT_EQ(kept.front().text, "1");
    EXPECT_EQ(kept.back().text, "400");

    const fs::path lockFile = store.fileURL(book).string() + ".lock";
    EXPECT_TRUE(fs::exists(lockFile)) << "each save locks the file";
    store.remove(book);
    store.remove(book);  // nothing there: nothing reported
    EXPECT_FALSE(fs::exists(lockFile)) << "a cleared conversation leaves nothing behind";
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
    std::ofstream(store.directory() / "gone.json.lock");  // left by an earlier version's clear
    store.removeAll();
    EXPECT_TRUE(store.load(good).empty());
    std::set<std::string> left;
    for (const auto& item : fs::directory_iterator(store.directory())) left.insert(item.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string>{"notes.JSON", "notes.txt"}));
}

std::vector<std::string> texts(const std::vector<ConversationEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.text);
    return out;
}

// Two windows (or the window and another program) with the same workbook's conversation, each saving its
// own list: neither save drops what the other added, and what both hold is kept once.
TEST(ConversationStore, TwoStoresSavingOneConversationKeepEachOthersEntries) {
    TestSupport::TempDir dir;
    const ConversationStore first(dir.path / "Conversations"), second(dir.path / "Conversations");
    const fs::path book = "/home/u/Books/plan.zelksheet";
    const auto at = [](int second_, std::string text, Role role = Role::user) {
        auto e = entry(std::move(text), role);
        e.date = std::chrono::system_clock::time_point(std::chrono::milliseconds(1'700'000'000'000 + second_ * 1000 + 250));
        return e;
    };
    const auto q1 = at(0, "Sum column B"), q2 = at(5, "Chart the totals"), a1 = at(10, "Wrote =SUM(B2:B9) in B10", Role::assistant);
    const auto secret = at(12, "Use password=hunter2000 for the feed");

    first.save({q1}, book, "plan");
    second.save({q2}, book, "plan");  // opened before the first window's save
    EXPECT_EQ(texts(first.load(book)), (std::vector<std::string>{"Sum column B", "Chart the totals"}));
    first.save({q1, a1, secret}, book, "plan");
    second.save({q2}, book, "plan");
    auto renamed = secret;  // a list that names the same question anew
    renamed.id = Platform::Uuid::random();
    first.save({q1, a1, renamed}, book, "plan");
    const auto both = first.load(book);
    ASSERT_EQ(both.size(), 4u) << testing::PrintToString(texts(both));
    EXPECT_EQ(both[0].id, q1.id);
    EXPECT_EQ(both[1].id, q2.id);
    EXPECT_EQ(both[2].id, a1.id);
    EXPECT_EQ(both[3].text, "Use password=\u2022\u2022\u2022 for the feed");

    // Two processes racing each other, each adding one question and saving its whole list: none is lost.
    const fs::path busy = "/home/u/Books/busy.zelksheet";
    const auto writer = [&](const ConversationStore& store, std::string who) {
        std::vector<ConversationEntry> mine;
        for (int i = 0; i < 40; ++i) {
            mine.push_back(entry(who + std::to_string(i)));
            store.save(mine, busy, "busy");
        }
    };
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        writer(second, "b");
        ::_exit(0);
    }
    writer(first, "a");
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(first.load(busy).size(), 80u);
}

// Opened from a terminal by a relative path, through the open dialog by its absolute one or through a link
// to it: one file, one conversation. A conversation kept under the path as given (as earlier versions keyed
// it) is merged into the one file and its own file removed.
TEST(ConversationStore, EveryPathOfOneFileFindsOneConversation) {
    TestSupport::TempDir dir;
    ConversationStore store(dir.path / "AI" / "Conversations");
    fs::create_directories(dir.path / "work" / "files");
    const fs::path book = dir.path / "work" / "files" / "book.xlsx";
    std::ofstream(book) << "x";
    fs::create_directory_symlink(dir.path / "work", dir.path / "linked");
    const fs::path before = fs::current_path();
    fs::current_path(dir.path / "work");
    struct Back {
        fs::path to;
        ~Back() { fs::current_path(to); }
    } back{before};

    auto first = entry("From the terminal");
    first.date = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
    store.save({first}, "files/book.xlsx", "book");
    EXPECT_EQ(ConversationStore::canonicalPath("files/./book.xlsx"), fs::canonical(book));
    for (const fs::path& form : {fs::path("files/book.xlsx"), book, dir.path / "linked" / "files" / "book.xlsx",
                                 dir.path / "work" / "files" / ".." / "files" / "book.xlsx"}) {
        EXPECT_EQ(store.fileURL(form), store.fileURL(book)) << form;
        ASSERT_EQ(store.load(form).size(), 1u) << form;
    }

    // Two halves under the old keys (the text as given from a terminal in the folder the program stands in,
    // and the absolute path through a link) come together, oldest first.
    const fs::path linked = dir.path / "linked" / "files" / "book.xlsx";
    store.remove(book);
    const auto oldFile = [&](const std::string& text) { return store.directory() / (Platform::sha256Hex(text) + ".json"); };
    auto second = entry("From the open dialog", Role::assistant);
    second.date = first.date + std::chrono::seconds(60);
    store.save({second}, book, "book");
    fs::rename(store.fileURL(book), oldFile(linked.string()));
    store.save({first}, book, "book");
    fs::rename(store.fileURL(book), oldFile("files/book.xlsx"));
    store.save({first}, book, "book");  // the same entry also kept under the canonical key
    const auto merged = store.load(linked);
    ASSERT_EQ(merged.size(), 2u);
    EXPECT_EQ(merged[0].text, "From the terminal");
    EXPECT_EQ(merged[1].text, "From the open dialog");
    EXPECT_FALSE(fs::exists(oldFile("files/book.xlsx")));
    EXPECT_FALSE(fs::exists(oldFile(linked.string())));
    EXPECT_EQ(store.load(book).size(), 2u);
}

}  // namespace
