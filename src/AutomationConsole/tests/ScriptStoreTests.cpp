/*
 * Runs the script store against real files in a temporary directory and checks what callers and
 * the files on disk show afterwards. Small helpers build scripts and run records with fresh ids
 * and supply fixed times, so expected timestamps can be worked out by hand. Several tests open a
 * second store on the same directory, or write its files directly, to prove that results come from
 * the disk and not from one object's memory. The last test adds a thread and a forked process that
 * append to one run history at the same time.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "AutomationConsole/ScriptStore.hpp"
#include "Platform/Text/Unicode.hpp"
#include "TestSupport/TempDir.hpp"

using namespace AutomationConsole;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Each call draws a new id, so two scripts with the same name are still two documents. The update
// time is left for save to set from the time passed in.
CommandScript named(std::string name, std::string source = "range.read range=A1") {
    CommandScript s;
    s.id = Platform::Uuid::random();
    s.name = std::move(name);
    s.source = std::move(source);
    return s;
}

// Times count from one fixed base, so at(68) is exactly one second after at(67) and no test
// depends on the clock.
WallTime at(int seconds) { return WallTime(std::chrono::seconds(1'800'000'000 + seconds)); }

// Every record gets its own id but the same start time, so the order of runs in these tests can't
// come from startedAt.
ScriptRunRecord runOf(const CommandScript& s, std::string message) {
    ScriptRunRecord r;
    r.id = Platform::Uuid::random();
    r.scriptID = s.id;
    r.scriptName = s.name;
    r.startedAt = at(0);
    r.message = std::move(message);
    return r;
}

// Finds the files that were set aside under the given name: for "runs.json" it matches names that
// begin with "runs.json.unreadable-". The rest of the name is ignored.
std::vector<fs::path> aside(const fs::path& dir, std::string_view prefix) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().starts_with(std::string(prefix) + ".unreadable-")) out.push_back(e.path());
    return out;
}

TEST(ScriptStore, SavesVersionsRestoresAndLists) {
    TestSupport::TempDir dir;
    ScriptStore store(dir.path / "Scripts");
    // Owner only, which is 0700: group and others get no access to the stored scripts.
    EXPECT_EQ(fs::status(store.directory()).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_TRUE(store.scripts().empty());
    EXPECT_TRUE(store.runs().empty());

    auto s = store.save(named("beta"), at(1));
    EXPECT_EQ(s.updatedAt, at(1));
    // A first save has no earlier state to keep, so the history starts empty.
    EXPECT_TRUE(store.versions(s.id).empty());
    EXPECT_EQ(store.save(s, at(2)).updatedAt, at(1));  // same content: nothing written
    // Each of the 60 saves changes the source and so retires the state before it. That makes 60
    // retired states for 50 places, and the oldest ones have to go.
    for (int i = 0; i < 60; ++i) {
        s.source = "range.read range=A" + std::to_string(i + 2);
        s = store.save(s, at(10 + i));
    }
    const auto versions = store.versions(s.id);
    ASSERT_EQ(versions.size(), 50u);
    // The last pass has i = 59 and saves A61 at 69 s. The state it replaced came from i = 58,
    // which is A60 at 68 s, and the newest version comes first.
    EXPECT_EQ(versions.front().savedAt, at(68));  // the state before the last save
    EXPECT_EQ(versions.front().script.source, "range.read range=A60");

    const auto restored = store.restore(s.id, versions.back().id, at(100));
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->source, versions.back().script.source);
    // Restoring is itself a change: the text it replaced, A61, becomes the newest version, so a
    // restore can be undone.
    EXPECT_EQ(store.versions(s.id).front().script.source, "range.read range=A61");
    EXPECT_FALSE(store.restore(s.id, Platform::Uuid::random(), at(101)));

    store.save(named("Zeta"), at(1));
    store.save(named("alpha"), at(1));
    // Neither file may show up in the listing: one name is not an id, and the other has an id but
    // an upper-case extension.
    std::ofstream(store.directory() / "notes.json") << "{}";
    std::ofstream(store.directory() / (Platform::toUpper(Platform::Uuid::random().string()) + ".JSON")) << "{}";
    std::vector<std::string> names;
    for (const auto& listed : store.scripts()) names.push_back(listed.name);
    // The order ignores case. A plain byte comparison would put "Zeta" first, because capitals
    // sort before small letters.
    EXPECT_EQ(names, (std::vector<std::string>{"alpha", "beta", "Zeta"}));
    store.remove(s.id);
    store.remove(s.id);  // twice: nothing to report
    EXPECT_FALSE(store.script(s.id));
}

TEST(ScriptStore, AListingSeesWhatAnotherWriterChangedOrRemoved) {
    TestSupport::TempDir dir;
    ScriptStore store(dir.path / "Scripts");
    ScriptStore other(dir.path / "Scripts");
    auto s = store.save(named("first"), at(1));
    const auto kept = store.save(named("kept"), at(1));
    // This first listing matters: it gives the store something to remember, which the later
    // listings must then not repeat blindly.
    ASSERT_EQ(store.scripts().size(), 2u);
    s.name = "renam";  // the same length as before: the listing must not trust the size alone
    other.save(s, at(2));
    // Lists again on every call, so each expectation below sees the directory as it is at that
    // moment.
    auto names = [&] {
        std::vector<std::string> out;
        for (const auto& listed : store.scripts()) out.push_back(listed.name);
        return out;
    };
    EXPECT_EQ(names(), (std::vector<std::string>{"kept", "renam"}));
    other.remove(kept.id);
    EXPECT_EQ(names(), std::vector<std::string>{"renam"});
    // A file that stops decoding is no longer listed from the last listing.
    std::ofstream(store.directory() / (s.id.string() + ".json"), std::ios::trunc) << "{";
    EXPECT_TRUE(store.scripts().empty());
}

TEST(ScriptStore, ExportAndImport) {
    TestSupport::TempDir dir;
    ScriptStore store(dir.path / "Scripts");
    const auto s = store.save(named("Report"), at(1));
    const std::string data = ScriptStore::exportData(s);
    // An export carries the script alone, without its history.
    EXPECT_EQ(data.find("\"versions\""), std::string::npos);
    store.exportScript(s, dir.path / "report.zelkscript");
    const auto imported = store.importScript(dir.path / "report.zelkscript");
    // An import gets a new id, so bringing a script back into the store it came from adds a second
    // one and leaves the original untouched.
    EXPECT_NE(imported.id, s.id);
    EXPECT_EQ(imported.name, "Report");
    EXPECT_EQ(store.scripts().size(), 2u);

    struct Case {
        std::string bytes;
        std::string message;
    };
    std::string other = data, newer = data;
    // The lengths 25 and 12 are those of the searched texts. If the export no longer held one of
    // them, find would return npos and replace would throw, so a case can't silently test
    // unchanged data.
    other.replace(other.find("zelk-sheet-command-script"), 25, "something-else");
    newer.replace(newer.find("\"version\": 1"), 12, "\"version\": 2");
    const Case cases[] = {
        {"not json", "This file is not an Zelk Vedur command script: it does not have the expected JSON structure."},
        {other, "This file is not an Zelk Vedur command script: its format is “something-else”."},
        {newer, "This file is not an Zelk Vedur command script: it was written by a newer version (format version 2)."},
        {std::string(300, '[') + std::string(300, ']'),
         "This file is not an Zelk Vedur command script: it does not have the expected JSON structure."},
    };
    for (const auto& c : cases) {
        try {
            ScriptStore::decodeImport(c.bytes);
            ADD_FAILURE() << c.bytes.substr(0, 40);
        } catch (const ScriptStoreError& e) {
            EXPECT_EQ(e.what(), c.message);
            EXPECT_EQ(e.kind(), ScriptStoreError::Kind::notAScript);
        }
    }
    // A FIFO and a file over 8 MiB are refused without reading them, and nothing is saved.
    const fs::path fifo = dir.path / "pipe.zelkscript";
    // Opening a FIFO for reading normally blocks until a writer appears, so an import that didn't
    // check the file type first would hang here.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_THROW(store.importScript(fifo), ScriptStoreError);
    const fs::path big = dir.path / "big.zelkscript";
    std::ofstream(big) << std::string(9 * 1024 * 1024, ' ');
    try {
        store.importScript(big);
        ADD_FAILURE();
    } catch (const ScriptStoreError& e) {
        // The size refusal is of kind io, unlike the format refusals above, because the content
        // was never judged.
        EXPECT_EQ(e.kind(), ScriptStoreError::Kind::io);
        EXPECT_EQ(std::string(e.what()), "“big.zelkscript” is larger than 8 MiB.");
    }
    EXPECT_EQ(store.scripts().size(), 2u);
}

// Every file of the store and every export writes "/" as "\/"; a file that holds it plain reads the same.
TEST(ScriptStore, FilesWriteTheSlashEscapedAndReadItEitherWay) {
    TestSupport::TempDir dir;
    ScriptStore store(dir.path / "Scripts");
    auto s = store.save(named("Halves / quarters", "formula.evaluate formula=\"=1/2\""), at(1));
    s.source = "formula.evaluate formula=\"=1/4\"";
    s = store.save(s, at(2));  // the first text is kept as a version
    store.append(runOf(s, "took 1/2 s"));
    store.exportScript(s, dir.path / "halves.zelkscript");
    const fs::path document = store.directory() / (Platform::toUpper(s.id.string()) + ".json");
    auto bytes = [](const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // The expected pieces are the bytes on disk, with quotes and slashes escaped. The document
    // must hold both formulas, since the replaced text stays in it as a version, while the export
    // holds just the current one.
    const struct Case {
        fs::path file;
        std::vector<std::string> holds;
    } cases[] = {
        {document, {"\"Halves \\/ quarters\"", "=\\\"=1\\/4\\\"", "=\\\"=1\\/2\\\""}},
        {store.directory() / "runs.json", {"\"took 1\\/2 s\"", "\"Halves \\/ quarters\""}},
        {dir.path / "halves.zelkscript", {"\"Halves \\/ quarters\"", "=\\\"=1\\/4\\\""}},
    };
    for (const auto& c : cases) {
        const std::string text = bytes(c.file);
        for (const auto& piece : c.holds)
            EXPECT_NE(text.find(piece), std::string::npos) << c.file << ": " << piece << " in\n" << text;
        // Looks at every slash in the file, so a single unescaped one fails even when all the
        // expected pieces are present.
        for (std::size_t at = text.find('/'); at != std::string::npos; at = text.find('/', at + 1))
            EXPECT_TRUE(at > 0 && text[at - 1] == '\\')
                << c.file << ": a plain \"/\" at byte " << at << " of\n"
                << text;
    }

    // The same files with "/" written plain, as an earlier version of the store wrote them.
    for (const auto& c : cases) {
        std::string text = bytes(c.file);
        // Erases the backslash and keeps the slash, so each pass leaves one escaped slash fewer
        // and the loop ends.
        for (std::size_t at; (at = text.find("\\/")) != std::string::npos;) text.erase(at, 1);
        std::ofstream(c.file, std::ios::binary | std::ios::trunc) << text;
    }
    // A new store has nothing in memory, so what it returns was read from the rewritten files.
    ScriptStore reader(dir.path / "Scripts");
    const auto read = reader.script(s.id);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->name, "Halves / quarters");
    EXPECT_EQ(read->source, "formula.evaluate formula=\"=1/4\"");
    const auto versions = reader.versions(s.id);
    ASSERT_EQ(versions.size(), 1u);
    EXPECT_EQ(versions.front().script.source, "formula.evaluate formula=\"=1/2\"");
    ASSERT_EQ(reader.runs(s.id).size(), 1u);
    EXPECT_EQ(reader.runs(s.id).front().message, "took 1/2 s");
    EXPECT_EQ(reader.importScript(dir.path / "halves.zelkscript").source,
              "formula.evaluate formula=\"=1/4\"");
}

TEST(ScriptStore, UnreadableFilesAreMovedAsideNotOverwritten) {
    TestSupport::TempDir dir;
    ScriptStore store(dir.path / "Scripts");
    auto s = store.save(named("Kept"), at(1));
    const fs::path file = store.directory() / (Platform::toUpper(s.id.string()) + ".json");
    std::ofstream(file) << "{ broken";
    s.source = "range.read range=B1";
    // The save meets a document it can't decode. It must still succeed, and the broken bytes must
    // survive under another name.
    store.save(s, at(2));
    ASSERT_EQ(aside(store.directory(), file.filename().string()).size(), 1u);
    EXPECT_EQ(store.script(s.id)->source, "range.read range=B1");

    // Valid JSON that isn't a run record counts as unreadable too. The whole file is set aside and
    // the history starts again with the new run.
    std::ofstream(store.directory() / "runs.json") << "[{\"not\": \"a run\"}]";
    store.append(runOf(s, "after"));
    EXPECT_EQ(aside(store.directory(), "runs.json").size(), 1u);
    ASSERT_EQ(store.runs().size(), 1u);
}

TEST(ScriptStore, RunsKeepTheNewest200AndTwoWritersLoseNone) {
    TestSupport::TempDir dir;
    ScriptStore store(dir.path / "Scripts");
    const auto s = named("Runs");
    // The limit is well above the 120 runs written below, so trimming can't hide a lost append.
    store.maxRuns = 1000;
    // Two threads and a second process append at once.
    const pid_t child = ::fork();
    // The child opens its own store, so only the files connect it with the parent. It leaves
    // through _exit, which skips the inherited destructors and the rest of the test program.
    if (child == 0) {
        ScriptStore other(dir.path / "Scripts");
        other.maxRuns = 1000;
        for (int i = 0; i < 40; ++i) other.append(runOf(s, "process"));
        ::_exit(0);
    }
    std::thread a([&] {
        for (int i = 0; i < 40; ++i) store.append(runOf(s, "thread"));
    });
    for (int i = 0; i < 40; ++i) store.append(runOf(s, "main"));
    a.join();
    // The child must have finished before the count: 40 runs from each of three writers make 120.
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(store.runs(s.id).size(), 120u);
    store.maxRuns = 200;
    // 120 + 101 = 221 runs against a limit of 200, so the 21 oldest are dropped and "last 100" is
    // the newest.
    for (int i = 0; i < 101; ++i) store.append(runOf(s, "last " + std::to_string(i)));
    const auto runs = store.runs();
    ASSERT_EQ(runs.size(), 200u);
    EXPECT_EQ(runs.front().message, "last 100");
    EXPECT_TRUE(store.runs(Platform::Uuid::random()).empty());
}

}  // namespace
