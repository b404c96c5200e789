/*
 * Exercises workflow storage from end to end: workbook attachments, the library folder, single
 * files, decode errors, approvals and the text cache. The fixture redirects the support directory
 * to a fresh temporary folder for each test, so the library and the approval store start out
 * absent. Small helpers build workflows and turn a thrown WorkflowError into a string, which lets
 * the tests compare exact messages. Within a test the steps build on one another: files, records
 * and cache entries left by earlier lines are the input of later ones, so moving a line can change
 * what a later count means.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>

#include "DiduzAutomation/Model/WorkflowError.hpp"
#include "DiduzAutomation/Store/WorkflowStore.hpp"
#include "DiduzAutomation/Store/WorkflowTemplates.hpp"
#include "DiduzAutomation/Store/WorkflowText.hpp"
#include "DiduzAutomation/Store/WorkflowTrust.hpp"

using namespace DiduzAutomation;
namespace fs = std::filesystem;

namespace {

// Gives each test its own root and points WorkflowPaths at a child of it. The override is
// process-wide state, so TearDown has to undo it before the next test runs.
class WorkflowStoreTest : public ::testing::Test {
  protected:
    fs::path root;
    void SetUp() override {
        // mkdtemp writes over the trailing XXXXXX in place, so it needs a mutable string that ends
        // in exactly those characters.
        std::string tmpl = (fs::temp_directory_path() / "zelk-workflow-test-XXXXXX").string();
        root = ::mkdtemp(tmpl.data());
        // The child directory is only named here, not created; the first write has to create it.
        WorkflowPaths::setSupportDirectory(root / "support");
    }
    void TearDown() override {
        WorkflowPaths::resetSupportDirectory();
        // The error_code overload keeps a failed cleanup from throwing out of TearDown.
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    // The JSON carries no id, and every call yields a distinct workflow: two saved under the same
    // name stay two entries, as the "Alpha" pair below shows.
    static Workflow named(std::string name) {
        Workflow w = Workflow::decode(R"({"steps": [{"kind": "sort"}]})");
        w.name = std::move(name);
        return w;
    }
    static std::vector<std::uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }
    static unsigned mode(const fs::path& p) {
        // Zeroed first, so a path that cannot be read by stat reports mode 0 and fails the
        // comparison instead of returning garbage.
        struct stat st {};
        ::stat(p.c_str(), &st);
        return st.st_mode & 0777;
    }
    // Returns "no error" when nothing is thrown, so a missing failure shows up as a readable
    // mismatch. Exceptions of another type pass through and fail the test.
    static std::string stepMessage(const std::function<void()>& f) {
        try {
            f();
        } catch (const WorkflowError& e) {
            return e.errorDescription();
        }
        return "no error";
    }
};

}  // namespace

TEST_F(WorkflowStoreTest, WorkbooksKeepTheirWorkflowsAsSortedAttachments) {
    DiduzCore::Workbook book(std::vector<std::string>{"S"});
    for (const char* n : {"Report 10", "report 2", "Alpha"}) WorkflowStore::save(named(n), book);
    auto again = named("Alpha");
    // Saved twice under one id: the second save must overwrite the first, not add an entry.
    WorkflowStore::save(again, book);
    WorkflowStore::save(again, book);
    // Three attachments that load must pass over without throwing: a wrong extension, a wrong
    // folder, and a matching name whose JSON is cut short.
    book.attachments["workflows/b.txt"] = bytes("{}");
    book.attachments["other/c.json"] = bytes("{}");
    book.attachments["workflows/d.json"] = bytes("{");
    std::vector<std::string> names;
    for (const auto& w : WorkflowStore::load(book)) names.push_back(w.name);
    // The order ignores case and compares digits as numbers. Plain character order would put
    // "Report 10" before "report 2", both because 'R' sorts before 'r' and because '1' sorts
    // before '2'.
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "Alpha", "report 2", "Report 10"}));
    EXPECT_EQ(book.attachments.count(WorkflowStore::key(again.id)), 1u);
    WorkflowStore::remove(again.id, book);
    // Removing an id that is already gone must do nothing: four workflows were stored, one is
    // removed, three remain.
    WorkflowStore::remove(again.id, book);
    EXPECT_EQ(WorkflowStore::load(book).size(), 3u);
}

TEST_F(WorkflowStoreTest, LibraryAndFilesAreReadBoundedAndDecodedWithLocatedErrors) {
    // The library directory does not exist yet; that reads as an empty list, not as an error.
    EXPECT_TRUE(WorkflowStore::library().empty());
    const auto w = named("Lib");
    WorkflowStore::saveToLibrary(w);
    EXPECT_EQ(mode(WorkflowPaths::library()), 0700u);
    // "{}" decodes as a workflow, as checked further down, so only the upper-case extension keeps
    // this file out of the listing. The temporary stream closes at the end of the statement, which
    // puts the text on disk before the next read.
    std::ofstream(WorkflowPaths::library() / "x.ZELKFLOW") << "{}";
    ASSERT_EQ(::mkfifo((WorkflowPaths::library() / "pipe.zelkflow").c_str(), 0600), 0);  // must not hang the listing
    ASSERT_EQ(WorkflowStore::library().size(), 1u);
    EXPECT_EQ(WorkflowStore::library()[0], w);
    WorkflowStore::removeFromLibrary(w.id);
    WorkflowStore::removeFromLibrary(w.id);
    // The pipe and the upper-case file are still in the folder, and neither may be listed.
    EXPECT_TRUE(WorkflowStore::library().empty());

    const fs::path big = root / "big.zelkflow";
    std::ofstream(big) << "{}";
    // Growing the file pads it with zero bytes, which is enough here because readFileData checks
    // the size and does not parse. One byte over the limit is refused, while exactly the limit is
    // read in full below.
    fs::resize_file(big, WorkflowStore::maxFileSize + 1);
    EXPECT_EQ(stepMessage([&] { (void)WorkflowStore::readFileData(big); }), "big.zelkflow is too large to be a workflow file.");
    fs::resize_file(big, WorkflowStore::maxFileSize);
    EXPECT_EQ(WorkflowStore::readFileData(big).size(), static_cast<std::size_t>(WorkflowStore::maxFileSize));
    // Only the start of the message is compared. Reaching the comparison at all shows that opening
    // a pipe without a writer does not block.
    EXPECT_NE(stepMessage([&] { (void)WorkflowStore::readFileData(WorkflowPaths::library() / "pipe.zelkflow"); }).find("Cannot read "),
              std::string::npos);

    // The second argument of decodeFile is just the label that opens the message; no file of that
    // name is needed.
    EXPECT_EQ(stepMessage([&] { (void)WorkflowStore::decodeFile(bytes(R"({"steps": [{"settings": {}}]})"), "f.zelkflow"); }),
              "f.zelkflow is not a valid workflow file: \u201Ckind\u201D is missing at steps.[0]");
    EXPECT_EQ(stepMessage([&] { (void)WorkflowStore::decodeFile(bytes("[]"), "f"); }),
              "f is not a valid workflow file: Expected to decode Dictionary but found an array instead.");
    EXPECT_EQ(stepMessage([&] { (void)WorkflowStore::decodeFile(bytes(R"({"steps": [{"kind": "sort", "settings": {"keys": 1}}]})"), "f"); }),
              "f is not a valid workflow file: Expected to decode Array<String> but found a number instead. at steps.[0].settings.keys");
    // An empty object is a valid workflow: "steps" may be absent, whereas a step without "kind" is
    // an error.
    EXPECT_NO_THROW((void)WorkflowStore::decodeFile(bytes("{}"), "f"));

    // A .json name is accepted when a path is given directly; the extension matters for the
    // library listing, not for export and import.
    const fs::path out = root / "report.json";
    WorkflowStore::exportFile(WorkflowTemplates::batchConvert(), out);
    EXPECT_EQ(WorkflowStore::importFile(out), WorkflowTemplates::batchConvert());
}

// A problem inside a step's settings, and inside an inline transform pipeline, is named with its place in
// the document, a missing key by its name.
TEST_F(WorkflowStoreTest, AProblemInsideTheSettingsOrAnInlinePipelineNamesItsPlace) {
    // An unfinished document: each case that uses it appends the source and steps, then the
    // brackets that close the pipeline, the settings, the step and the list.
    const std::string pipeline = R"({"steps": [{"kind": "runTransform", "settings": {"pipeline": {"id": "5A000000-0000-4000-8000-0000000000AA", "name": "P", )";
    // The detail is what follows the common prefix of the message. Inner paths are appended to the
    // outer one: a bad limit in the first pipeline step is found at steps.[0].limit._0, and the
    // step holding the pipeline puts steps.[0].settings.pipeline. in front. The last case, a
    // source with two keys, is reported without a place.
    const struct {
        std::string text, detail;
    } cases[] = {
        {R"({"steps": [{"kind": "sort", "settings": "x"}]})", "Expected to decode Dictionary but found a string instead. at steps.[0].settings"},
        {pipeline + R"("source": {"range": {"range": "A1"}}, "steps": []}}}]})", "\u201CdiduzID\u201D is missing at steps.[0].settings.pipeline.source.range"},
        {pipeline + R"("source": {"dataset": {"_0": "d"}}, "steps": [{"limit": {"_0": "x"}}]}}}]})",
         "Expected to decode Int but found a string instead. at steps.[0].settings.pipeline.steps.[0].limit._0"},
        {R"({"steps": [{"kind": "runTransform", "settings": {"pipeline": {"name": "P"}}}]})", "\u201Cid\u201D is missing at steps.[0].settings.pipeline"},
        {pipeline + R"("source": {"dataset": {"_0": "d"}, "file": {}}, "steps": []}}}]})",
         "Invalid number of keys found, expected one."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(stepMessage([&] { (void)WorkflowStore::decodeFile(bytes(c.text), "f"); }), "f is not a valid workflow file: " + c.detail) << c.text;
}

// A file that is not JSON at all is named as such, with the place the reading stopped, never with the
// parser's own diagnostic.
TEST_F(WorkflowStoreTest, AFileThatIsNotJSONSaysWhereItStopsBeingJSON) {
    const struct {
        std::string text, message;
    } cases[] = {
        {"", "bad.zelkflow is not a valid workflow file: The text is empty."},
        {" \n\t", "bad.zelkflow is not a valid workflow file: The text is empty."},
        {"hello, not json",
         "bad.zelkflow is not a valid workflow file: The text is not JSON at line 1, column 1."},
        {"{\n  \"name\": \"Tidy\",\n  \"steps\": [,]\n}",
         "bad.zelkflow is not a valid workflow file: The text is not JSON at line 3, column 13."},
        {"{\"name\": \"\u00E9t\u00E9\" x}",
         "bad.zelkflow is not a valid workflow file: The text is not JSON at line 1, column 16."},
        {"{\"name\":\"x\",\"steps\":[",
         "bad.zelkflow is not a valid workflow file: The text ends before its JSON is complete (line 1, "
         "column 22)."},
        {"{\"name\":\"x\"\n",
         "bad.zelkflow is not a valid workflow file: The text ends before its JSON is complete (line 2, "
         "column 1)."},
        {"\"a workflow\"",
         "bad.zelkflow is not a valid workflow file: Expected to decode Dictionary but found a string "
         "instead."},
    };
    for (const auto& c : cases) {
        const std::string message =
            stepMessage([&] { (void)WorkflowStore::decodeFile(bytes(c.text), "bad.zelkflow"); });
        EXPECT_EQ(message, c.message) << c.text;
        EXPECT_EQ(message.find("json.exception"), std::string::npos) << message;
    }
}

TEST_F(WorkflowStoreTest, TrustFollowsContentAndNeverLosesTheStore) {
    auto w = named("Trusted");
    EXPECT_FALSE(WorkflowTrust::isTrusted(w));
    WorkflowTrust::approve(w);
    WorkflowTrust::approve(named("Other"));
    // Approving the same content again replaces its record and moves it to the end, so there are
    // two records, not three, and the last one is this workflow's.
    WorkflowTrust::approve(w);
    auto records = WorkflowTrust::records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records.back().hash, *WorkflowTrust::hash(w));
    EXPECT_TRUE(WorkflowTrust::isTrusted(w));
    // The store is readable and writable by its owner alone.
    EXPECT_EQ(mode(WorkflowPaths::trustStore()), 0600u);
    std::ifstream in(WorkflowPaths::trustStore());
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find("\"date\""), std::string::npos);

    // The copy keeps its id and changes only its name. That is enough to lose the approval, since
    // trust is tied to the content hash and not to the id.
    auto renamed = w;
    renamed.name = "Renamed";
    EXPECT_FALSE(WorkflowTrust::isTrusted(renamed));
    WorkflowTrust::revoke(w);
    EXPECT_FALSE(WorkflowTrust::isTrusted(w));
    // Revoking removes one record; the approval of "Other" stays.
    EXPECT_EQ(WorkflowTrust::records().size(), 1u);

    // A store that does not read makes nothing trusted, and the next write keeps it aside.
    std::ofstream(WorkflowPaths::trustStore()) << R"([{"hash": "x", "date": "2025-03-01T09:30:00Z"}])";
    // The record written above has a hash and a date but no name. Reading it yields an empty list
    // and does not throw.
    EXPECT_TRUE(WorkflowTrust::records().empty());
    WorkflowTrust::approve(w);
    // The new store holds just the fresh approval; nothing from the unreadable one is carried
    // over.
    EXPECT_EQ(WorkflowTrust::records().size(), 1u);
    std::size_t aside = 0;
    for (const auto& e : fs::directory_iterator(WorkflowPaths::supportDirectory()))
        if (e.path().filename().string().starts_with("workflow-trust.json.unreadable-")) ++aside;
    // One unreadable store has been replaced so far, hence one file set aside. The second bad
    // store is written only after this count.
    EXPECT_EQ(aside, 1u);
    std::ofstream(WorkflowPaths::trustStore()) << R"([{"hash": "x", "name": "n", "date": "2025-03-01T09:30:00.5Z"}])";
    EXPECT_TRUE(WorkflowTrust::records().empty());

    WorkflowTrust::revokeAll();
    WorkflowTrust::revoke(w);  // no store: one holding an empty array
    EXPECT_TRUE(fs::exists(WorkflowPaths::trustStore()));
    EXPECT_TRUE(WorkflowTrust::records().empty());

    // This is the well-known SHA-256 digest of empty input, which pins both the algorithm and the
    // lower-case hex form.
    EXPECT_EQ(WorkflowPin::sha256({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(WorkflowPin::normalized(std::string(64, 'A')), std::string(64, 'a'));
    // The first two have the wrong length. The last two are 64 characters long, so they fail on
    // the characters alone: spaces are not trimmed and 'g' is not a hex digit.
    for (const std::string& bad : std::vector<std::string>{std::string(63, 'a'), std::string(65, 'a'), " " + std::string(63, 'a'), std::string(63, 'a') + "g"})
        EXPECT_EQ(WorkflowPin::normalized(bad), std::nullopt) << bad;
}

TEST_F(WorkflowStoreTest, AnApprovalCoversTheScriptsAndTransformsTheWorkflowNames) {
    Workflow w;
    w.name = "Uses a script";
    w.steps = Workflow::itemsOf({WorkflowStep(StepKind::runPython, JSONValue(JSONValue::Object{{"script", "clean"}}))});
    DiduzCore::Workbook book(std::vector<std::string>{"S"});
    // The js delimiter is needed because the code ends in a parenthesis followed by a quote, which
    // would close a plain raw string early.
    const std::string script = R"js({"name":"clean","code":"print(1)"})js";
    book.attachments["python/one.json"] = std::vector<std::uint8_t>(script.begin(), script.end());
    // Passing the workbook lets the approval record the named script too. It is found by its
    // "name" member, not by the attachment's file name, which is "one", and is filed under
    // "python:clean".
    WorkflowTrust::approve(w, &book);
    EXPECT_TRUE(WorkflowTrust::isTrusted(w, &book));
    ASSERT_EQ(WorkflowTrust::records().size(), 1u);
    EXPECT_EQ(WorkflowTrust::records()[0].references.count("python:clean"), 1u);
    // The workbook swaps the script for another under the same name: the approval no longer holds.
    const std::string swapped = R"js({"name":"clean","code":"import os"})js";
    book.attachments["python/one.json"] = std::vector<std::uint8_t>(swapped.begin(), swapped.end());
    EXPECT_FALSE(WorkflowTrust::isTrusted(w, &book));
    EXPECT_TRUE(WorkflowTrust::isTrusted(w));  // without a workbook only the document is judged
}

// The editor's text cache feeds the workbook attachment and the approval digest: whatever it reuses, its
// text must be the fresh encoding byte for byte, and every change anywhere must reach the digest.
TEST_F(WorkflowStoreTest, CachedTextsAreTheFreshEncodingAndEveryChangeMovesTheDigest) {
    Workflow base = Workflow::decode(R"({"name": "Q \"steps\":[] \u00E9t\u00E9", "summary": "s\\",
        "parameters": [{"name": "region", "label": "R\u00E9gion", "kind": "choice", "choices": ["N", "O'S"]}],
        "steps": [{"kind": "setCell", "settings": {"cell": "A1", "input": "=1/3"}},
                  {"kind": "exportChart", "onError": "continue", "settings": {"scale": 0, "path": "~/{{region}}.png"}},
                  {"kind": "forEachFile", "settings": {"folder": "~/in", "steps": [{"kind": "setCell", "settings": {"cell": "B2"}}]}}]})");
    const auto fresh = [](const Workflow& w) { return w.jsonData(false); };
    // Works on a copy, so every version differs from the same untouched base by one change.
    const auto edited = [&](const std::function<void(Workflow&)>& change) {
        Workflow w = base;
        change(w);
        return w;
    };
    // Steps are changed by rebuilding them from edited settings. The item around the step keeps
    // its id and error policy, so nothing else moves.
    const auto setMember = [](WorkflowItem& item, const char* key, JSONValue value) {
        JSONValue settings = item.step.settings();
        settings.set(key, std::move(value));
        item.step = WorkflowStep(item.step.kind(), settings);
    };
    const std::vector<std::pair<std::string, Workflow>> versions = {
        {"a field of one step", edited([&](Workflow& w) { setMember(w.steps[0], "input", "=2/3"); })},
        {"a number", edited([&](Workflow& w) { setMember(w.steps[1], "scale", JSONValue(0.25)); })},
        {"a step inside a loop", edited([&](Workflow& w) {
             // The steps of a loop live inside its settings, not in the workflow's own list, so
             // this change sits one level deeper than the others.
             JSONValue settings = w.steps[2].step.settings();
             settings.set("steps", JSONValue(JSONValue::Array{JSONValue(JSONValue::Object{{"kind", "setCell"}, {"settings", JSONValue::Object{{"cell", "B3"}}}})}));
             w.steps[2].step = WorkflowStep(StepKind::forEachFile, settings);
         })},
        {"an error policy", edited([&](Workflow& w) { w.steps[1].onError.reset(); })},
        {"an item id", edited([&](Workflow& w) { w.steps[0].id = Platform::Uuid::random(); })},
        {"the order", edited([&](Workflow& w) { std::swap(w.steps[0], w.steps[1]); })},
        {"a step removed", edited([&](Workflow& w) { w.steps.pop_back(); })},
        {"a parameter", edited([&](Workflow& w) { w.parameters[0].choices.push_back("E"); })},
        {"the name", edited([&](Workflow& w) { w.name += " 2"; })},
        {"no steps", edited([](Workflow& w) { w.steps.clear(); })},
    };
    // One cache serves all the versions in turn; a fresh one per version would never reuse
    // anything and the comparison would prove little.
    WorkflowTextCache cache;
    const std::string baseDigest = *WorkflowTrust::hash(base);
    EXPECT_EQ(cache.compact(base), fresh(base));
    for (const auto& [what, version] : versions) {
        SCOPED_TRACE(what);
        EXPECT_EQ(cache.compact(version), fresh(version));  // warm from the base: the unchanged steps are reused
        const auto digest = cache.digest(version);
        ASSERT_TRUE(digest);
        EXPECT_EQ(*digest, *WorkflowTrust::hash(version));
        EXPECT_NE(*digest, baseDigest);
        // Returning to the base catches entries of the last version that were kept by mistake, and
        // leaves the cache warm from the base for the next round.
        EXPECT_EQ(cache.digest(base), baseDigest);  // and back, for the next version
    }
    // -0.0 compares equal to the base's 0, so a cache that decided by comparing numbers would hand
    // back the base's text unchecked.
    const Workflow minusZero = edited([&](Workflow& w) { setMember(w.steps[1], "scale", JSONValue(-0.0)); });
    EXPECT_EQ(cache.compact(minusZero), fresh(minusZero));
    for (const auto& w : WorkflowTemplates::all()) EXPECT_EQ(cache.digest(w), WorkflowTrust::hash(w)) << w.name;

    // What is stored is what is digested: the attachment holds the very text.
    DiduzCore::Workbook book(std::vector<std::string>{"S"});
    WorkflowStore::saveCompact(base.id, cache.compact(base), book);
    const auto& stored = book.attachments.at(WorkflowStore::key(base.id));
    // The digest without a workbook is therefore the SHA-256 of the compact text, and hashing the
    // stored bytes directly gives the same value.
    EXPECT_EQ(WorkflowPin::sha256(stored), baseDigest);
    ASSERT_EQ(WorkflowStore::load(book).size(), 1u);
    EXPECT_EQ(WorkflowStore::load(book)[0], base);
}
