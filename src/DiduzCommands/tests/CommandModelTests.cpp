/*
 * Checks the parts a command run is built from, mostly by calling each one directly. A registry
 * maps an id to a command, whose descriptor and per-input side effect decide the scopes it asks
 * for and whether its body gets a writable workbook. Actors and policies then settle who may do
 * what and which paths may be touched. A DiduzCommandContext carries the directory, actor, file
 * policy, cancellation token and ExecutionState, and its writes accumulate revisions and changes
 * in that state. ChangeHistory keeps a bounded list of such changes for each workbook. Expected
 * failures are caught with errorOf, so a test can compare code and message.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "CommandFixture.hpp"

using namespace CommandFixture;
using Code = DiduzCommandError::Code;

TEST(CommandDescriptor, RendersForCataloguesAndTools) {
    CommandDescriptor d = descriptor("range.write", CommandSchema::object({}), true, true);
    // Set in the order write, query but expected back as query, write: the rendered order comes
    // from the set, not from the assignment.
    d.requiredScopes = {CommandScope::workbookWrite, CommandScope::dataQuery};
    d.title = "Write cells.";
    const JSONValue json = d.json();
    EXPECT_EQ(json["requiredScopes"], JSONValue::array({"data:query", "workbook:write"}));
    EXPECT_EQ(json["version"], JSONValue(1));
    EXPECT_EQ(json.objectValue()->size(), 13u);
    // No scopes must still render as an empty array, so a reader of the catalogue finds the member
    // in both cases.
    d.requiredScopes.clear();
    EXPECT_EQ(d.json()["requiredScopes"], JSONValue::array());
    EXPECT_EQ(d.toolDefinition()["name"], JSONValue("range_write"));
    EXPECT_EQ(d.toolDefinition()["description"], JSONValue("Write cells.. A command of the tests."));
    // Two dots show that each dot becomes an underscore, not just the first.
    d.id = "a.b.c";
    EXPECT_EQ(d.toolDefinition()["name"], JSONValue("a_b_c"));

    std::vector<std::string> sorted;
    // A ScopeSet iterates in the alphabetical order of the scope texts. Code that prints scopes
    // depends on this for stable output.
    for (CommandScope s : ScopeSet(allCommandScopes.begin(), allCommandScopes.end())) sorted.emplace_back(toString(s));
    EXPECT_EQ(sorted, (std::vector<std::string>{"admin:manage", "analysis:run", "chart:create", "data:query",
                                                "export:create", "formula:execute", "python:execute", "workbook:read",
                                                "workbook:write", "workflow:run"}));
    EXPECT_EQ(commandScopeFromString("workbook:read"), CommandScope::workbookRead);
    // Parsing needs the whole text in its exact case: a bare prefix such as "workbook" gives no
    // scope, and "ReadOnly" no side effect.
    EXPECT_FALSE(commandScopeFromString("workbook"));
    EXPECT_FALSE(commandSideEffectFromString("ReadOnly"));
}

TEST(CommandRegistry, IdentifierRule) {
    // An id has at least two words joined by dots. Each word starts with a lowercase letter and
    // may go on with capitals or digits, as in insertRows and t2.
    for (const char* good : {"range.write", "range.insertRows", "diduz.duplicate", "a.b", "a.b.c", "stats.t2"}) {
        EXPECT_TRUE(DiduzCommandRegistry::isValidID(good)) << good;
    }
    // One break of the rule at a time: too few words, an empty word at the start, end or middle, a
    // capital or digit leading a word, then an underscore, a hyphen, a non-ASCII letter and a
    // space.
    for (const char* bad : {"range", "", ".a.b", "a.b.", "a..b", "Range.write", "range.Write", "range.2x", "range_write",
                            "range.write-all", "r\u00e9gion.write", "a. b"}) {
        EXPECT_FALSE(DiduzCommandRegistry::isValidID(bad)) << bad;
    }
}

TEST(CommandRegistry, RegistersOnceAndListsById) {
    DiduzCommandRegistry registry;
    EXPECT_TRUE(registry.descriptors().empty());
    const auto first = writeCommand(true, "test.write");
    registry.add(first);
    // The second command shares the id but is a different object, so the lookup further down can
    // tell that the failed add did not replace the first.
    const auto duplicate = errorOf([&] { registry.add(writeCommand(false, "test.write")); });
    EXPECT_EQ(duplicate.code(), Code::conflict);
    EXPECT_EQ(duplicate.message(), "A command named \u201Ctest.write\u201D is already registered.");
    EXPECT_EQ(registry.command("test.write"), first);
    EXPECT_FALSE(registry.command("Test.write"));

    // A list is added in order and is not rolled back on failure. The two entries before bad_id
    // stay registered and c.four is never reached, which with test.write makes the three ids
    // expected below.
    const auto invalid = errorOf([&] {
        registry.add({writeCommand(true, "b.one"), writeCommand(true, "a.two"), writeCommand(true, "bad_id"),
                      writeCommand(true, "c.four")});
    });
    EXPECT_EQ(invalid.code(), Code::invalidInput);
    EXPECT_EQ(invalid.message(),
              "\u201Cbad_id\u201D is not a valid command identifier (lowercase dotted words, e.g. range.write).");
    std::vector<std::string> ids;
    for (const auto& d : registry.descriptors()) ids.push_back(d.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"a.two", "b.one", "test.write"}));
    EXPECT_EQ(registry.count(), 3u);
    EXPECT_EQ(DiduzCommandRegistry::standard()->count(), StandardCommands::all().size());
}

TEST(CommandRegistry, DefaultsAndUndoLabels) {
    const auto command = readCommand();
    DiduzCommandRegistry registry;
    EXPECT_NO_THROW(command->validate(JSONValue::array()));
    EXPECT_EQ(command->requiredScopes(JSONValue()), command->descriptor().requiredScopes);
    // Compares addresses: by default a command names just itself for approval, through its own
    // descriptor and not a copy.
    EXPECT_EQ(command->approvalDescriptors(JSONValue(), registry), std::vector{&command->descriptor()});
    CommandDescriptor d = descriptor("range.clear", CommandSchema::object({}), true, true);
    // The label comes from the id where one is known for it, as for range.clear and diduz.move;
    // range.write falls back to the descriptor's title.
    EXPECT_EQ(UndoLabels::label(d), "Clear");
    d.id = "diduz.move";
    EXPECT_EQ(UndoLabels::label(d), "Move Sheet");
    d.id = "range.write";
    EXPECT_EQ(UndoLabels::label(d), d.title);

    // A command that writes for some inputs only asks for workbook:write then.
    CommandFunctions f;
    // An input without "write" compares unequal to true, so the empty object counts as a read.
    f.writes = [](const JSONValue& input) { return input["write"] == JSONValue(true); };
    const SyncCommand sometimes(descriptor("test.maybe", CommandSchema::openObject(), false, false),
                                [](const JSONValue&, WorkbookScope&) { return JSONValue(); }, f);
    EXPECT_EQ(sometimes.sideEffect(JSONValue::object({{"write", true}})), CommandSideEffect::mutatesWorkbook);
    EXPECT_EQ(sometimes.sideEffect(JSONValue::object()), CommandSideEffect::readOnly);
    // The scopes are worked out for the given input, in step with sideEffect(). Reading them from
    // the descriptor alone would miss the write scope here.
    EXPECT_TRUE(sometimes.requiredScopes(JSONValue::object({{"write", true}})).contains(CommandScope::workbookWrite));
    EXPECT_FALSE(sometimes.requiredScopes(JSONValue::object()).contains(CommandScope::workbookWrite));
}

// Only a workbook mutation opens the workbook for writing: a command that writes files reads it, and
// leaves no undo step; one that mutates leaves one step under its label.
TEST(SyncCommand, AccessFollowsTheSideEffect) {
    struct Case {
        CommandSideEffect effect;
        bool mutable_;
        std::size_t undoSteps;
    };
    for (const Case& c : {Case{CommandSideEffect::writesFiles, false, 0}, Case{CommandSideEffect::executesCode, false, 0},
                          Case{CommandSideEffect::mutatesWorkbook, true, 1}}) {
        SCOPED_TRACE(std::string(toString(c.effect)));
        CommandDescriptor d = descriptor("test.effect", CommandSchema::openObject(), false, false);
        d.sideEffect = c.effect;
        auto registry = std::make_shared<DiduzCommandRegistry>();
        registry->add(std::make_shared<SyncCommand>(d, [](const JSONValue&, WorkbookScope& scope) {
            // Writes only when access allows it, so the same body serves all three cases and its
            // output reports the access it was given.
            if (scope.isMutable) scope.engine.set(0, 0, 0, DiduzCore::CellInput::value(DiduzCore::Value::num(1)));
            return JSONValue(scope.isMutable);
        }));
        auto directory = std::make_shared<HeadlessWorkbookDirectory>();
        auto book = directory->adopt(std::make_shared<DiduzCore::Workbook>(std::vector<std::string>{"Sheet1"}), "Book");
        // Denying all files does not stop the writesFiles case, because its body never asks for a
        // path.
        const auto executor = DiduzCommandExecutor::make(registry, directory, DiduzPermissionPolicy::allowAll(),
                                                         FileAccessPolicy::denyAll());
        const auto result = executor->run("test.effect", JSONValue::object(), CommandActor::cli(), ExecutionMode::commit);
        EXPECT_EQ(result.output, JSONValue(c.mutable_));
        book->read([&](const WorkbookAccess& a) {
            EXPECT_EQ(a.engine.undoStack().size(), c.undoSteps);
            // Guards back(), which is undefined on an empty stack.
            if (c.undoSteps) {
                EXPECT_EQ(a.engine.undoStack().back().label, "Test test.effect");
            }
        });
    }
}

TEST(CommandActor, NamesAndJSON) {
    // An empty id leaves the bare kind as display name; otherwise it is kind:id. A display name
    // passed explicitly is kept even when empty.
    EXPECT_EQ(CommandActor::api("").displayName, "api");
    EXPECT_EQ(CommandActor::api("c7").displayName, "api:c7");
    EXPECT_EQ(CommandActor::make(CommandActor::Kind::workflow, "w1").displayName, "workflow:w1");
    EXPECT_EQ(CommandActor::make(CommandActor::Kind::workflow, "w1", "").displayName, "");
    // Actors that differ only in display name are not equal.
    EXPECT_NE(CommandActor::make(CommandActor::Kind::cli, "", "a"), CommandActor::make(CommandActor::Kind::cli, "", "b"));
    const auto actor = CommandActor::agent("x");
    EXPECT_EQ(CommandActor::fromJSON(actor.json()), actor);
    // Unknown members are ignored, but an unknown kind or a missing displayName throws, even
    // though an empty displayName is accepted.
    EXPECT_EQ(CommandActor::fromJSON(JSONValue::parse(R"({"displayName":"u","extra":1,"id":"","kind":"ui"})")).displayName, "u");
    EXPECT_THROW(CommandActor::fromJSON(JSONValue::parse(R"({"kind":"robot","id":"","displayName":""})")), JSONDecodingError);
    EXPECT_THROW(CommandActor::fromJSON(JSONValue::parse(R"({"kind":"ui","id":""})")), JSONDecodingError);
}

TEST(PermissionPolicy, Presets) {
    const auto byKind = DiduzPermissionPolicy::byKind({{CommandActor::Kind::api, {CommandScope::dataQuery}}});
    EXPECT_EQ(byKind.grants(CommandActor::api("a")), ScopeSet{CommandScope::dataQuery});
    // A kind absent from the map is granted nothing.
    EXPECT_TRUE(byKind.grants(CommandActor::cli()).empty());
    const auto readOnly = DiduzPermissionPolicy::scopes(DiduzPermissionPolicy::readOnlyScopes());
    EXPECT_EQ(readOnly.grants(CommandActor::cli()).size(), 4u);
    EXPECT_FALSE(readOnly.grants(CommandActor::cli()).contains(CommandScope::workbookWrite));
    // Ten is the full list of scopes, so adding a scope means updating this count as well as the
    // sorted list in the descriptor test.
    EXPECT_EQ(DiduzPermissionPolicy::allowAll().grants(CommandActor::ui()).size(), 10u);
    EXPECT_FALSE(DiduzPermissionPolicy::allowAll().approval);
}

namespace {

// Builds a real folder tree, since symlinks and ".." can only be checked on disk. Each test gets a
// new fixture, but the path depends only on the process id, so tests in one process share it. The
// destructor must therefore clear the tree: create_symlink throws if the link already exists.
struct Folders : ::testing::Test {
    std::filesystem::path root = std::filesystem::temp_directory_path() / ("zelk-folders-" + std::to_string(::getpid()));
    Folders() {
        std::filesystem::create_directories(root / "A");
        std::filesystem::create_directories(root / "B");
        std::filesystem::create_directories(root / "outside");
        std::filesystem::create_symlink(root / "outside", root / "B" / "link");
    }
    ~Folders() override { std::filesystem::remove_all(root); }
    bool allowed(const FileAccessPolicy& p, const std::filesystem::path& path, FileAccessPolicy::Access a) const {
        return p.isAuthorized(path, a, CommandActor::cli());
    }
};

}  // namespace

TEST_F(Folders, ReadAndWriteRoots) {
    using A = FileAccessPolicy::Access;
    // The first list grants reading only; the second grants writing and, with it, reading.
    const auto policy = FileAccessPolicy::folders({root / "A"}, {root / "B"});
    struct Case {
        std::filesystem::path path;
        A access;
        bool allowed;
    };
    // The root itself counts as inside. "AB" is not inside "A", so names are matched whole and not
    // as text prefixes. Folders that do not exist yet may be written under B, while the link and
    // the ".." path are judged by where they lead: "outside" and the read-only A.
    const Case cases[] = {
        {root / "A" / "f.csv", A::read, true},
        {root / "B" / "f.csv", A::read, true},
        {root / "A" / "f.csv", A::write, false},
        {root / "B" / "f.csv", A::write, true},
        {root / "A", A::read, true},
        {root / "AB" / "f.csv", A::read, false},
        {root / "B" / "x" / "y" / "z" / "new.csv", A::write, true},
        {root / "B" / "link" / "f.csv", A::write, false},
        {root / "B" / ".." / "A" / "f.csv", A::write, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        EXPECT_EQ(allowed(policy, c.path, c.access), c.allowed);
    }
    // A root of "/" covers every absolute path, while empty lists allow nothing.
    EXPECT_TRUE(allowed(FileAccessPolicy::folders({"/"}, {}), root / "anything", A::read));
    EXPECT_FALSE(allowed(FileAccessPolicy::folders({}, {}), root / "A", A::read));
}

TEST_F(Folders, ContextAuthorizesPaths) {
    auto directory = std::make_shared<HeadlessWorkbookDirectory>();
    DiduzCommandContext context;
    context.directory = directory;
    context.actor = CommandActor::api("c1");
    context.files = FileAccessPolicy::folders({}, {root / "B"});
    using A = FileAccessPolicy::Access;
    // The returned path has ".." folded away, although "x" does not exist. Callers should open
    // this path rather than the text they passed in.
    EXPECT_EQ(context.authorize((root / "B" / "x" / ".." / "new.csv").string(), A::write), root / "B" / "new.csv");
    // The same path passes for writing: only a read needs the file to exist. B is readable here,
    // so the failure is about the file and not about access.
    const auto missing = errorOf([&] { context.authorize((root / "B" / "new.csv").string(), A::read); });
    EXPECT_EQ(missing.code(), Code::fileNotFound);
    EXPECT_EQ(missing.message(), "File not found: " + (root / "B" / "new.csv").string());
    const auto relative = errorOf([&] { context.authorize("data.csv", A::read); });
    EXPECT_EQ(relative.message(), "\u201Cdata.csv\u201D is not an absolute path.");
    const auto denied = errorOf([&] { context.authorize((root / "A" / "f").string(), A::write); });
    EXPECT_EQ(denied.code(), Code::fileAccessDenied);
    EXPECT_EQ(denied.message(), "api:c1 may not write " + (root / "A" / "f").string() + ".");
    setenv("HOME", root.c_str(), 1);
    // A leading "~" is replaced by HOME, so the path lands in the writable B.
    EXPECT_EQ(context.authorize("~/B/z.csv", A::write), root / "B" / "z.csv");
}

TEST(CancellationToken, HandlersRunOnceOutsideTheLock) {
    CancellationToken token;
    int calls = 0;
    // A handler that calls back into the token would hang if cancel() ran it while holding a plain
    // mutex.
    token.onCancel([&] {
        ++calls;
        EXPECT_TRUE(token.isCancelled());  // the handler may use the token
    });
    token.cancel();
    token.cancel();
    EXPECT_EQ(calls, 1);
    // Registering after cancellation runs the handler at once, taking the count from 1 to 2, so a
    // late registration does not miss the event.
    token.onCancel([&] { ++calls; });
    EXPECT_EQ(calls, 2);
    EXPECT_THROW(token.check(), DiduzCommandError);
}

TEST(ExecutionState, WarningsAreDistinctAndCapped) {
    ExecutionState state;
    state.warn("a");
    state.warn("a");
    // With "a" stored once, 151 distinct texts arrive and 100 are kept. The earliest stay at the
    // front in order of arrival.
    for (int i = 0; i < 150; ++i) state.warn("w" + std::to_string(i));
    const auto warnings = state.snapshot().warnings;
    EXPECT_EQ(warnings.size(), 100u);
    EXPECT_EQ(warnings[0], "a");
    EXPECT_EQ(warnings[1], "w0");
}

TEST(CommandContext, TwoWritesAndAReadAccumulate) {
    Commands setup;
    auto book = setup.book();
    DiduzCommandContext context;
    context.directory = setup.directory;
    context.actor = CommandActor::cli();
    // The arguments of set() are sheet, row and column from zero, so the two writes fill A1 and
    // A2.
    context.write("One", [](WorkbookScope& s) { s.engine.set(0, 0, 0, DiduzCore::CellInput::value(DiduzCore::Value::num(1))); });
    context.write("Two", [](WorkbookScope& s) { s.engine.set(0, 1, 0, DiduzCore::CellInput::value(DiduzCore::Value::num(2))); });
    // A body that changes nothing must not raise the revision, which is why revisionAfter is 2
    // after three writes.
    context.write("None", [](WorkbookScope&) {});
    context.read([](WorkbookScope& s) { EXPECT_FALSE(s.isMutable); });
    const auto state = context.state->snapshot();
    // The first write fixes revisionBefore, the last moves revisionAfter, and the cell counts add
    // up.
    EXPECT_EQ(state.revisionBefore, 0);
    EXPECT_EQ(state.revisionAfter, 2);
    EXPECT_EQ(state.changes->cellCount, 2);
    EXPECT_EQ(state.workbook, book->id());

    // A body that sees its token cancelled leaves nothing behind.
    DiduzCommandContext cancelled = context;
    // The copied context points to the same state, where revisionBefore is already 0. A new one is
    // needed to show that the cancelled write recorded nothing.
    cancelled.state = std::make_shared<ExecutionState>();
    const auto error = errorOf([&] {
        cancelled.write("Cancelled", [&](WorkbookScope& s) {
            s.engine.set(0, 2, 0, DiduzCore::CellInput::value(DiduzCore::Value::num(3)));
            cancelled.cancellation->cancel();
            // Throws after the cell was set, so there is a real change for write() to take back:
            // A3 stays without a number and the revision stays at 2.
            s.checkCancelled();
        });
    });
    EXPECT_EQ(error.code(), Code::cancelled);
    EXPECT_TRUE(std::isnan(number(*book, "A3")));
    EXPECT_FALSE(cancelled.state->snapshot().revisionBefore);
    EXPECT_EQ(book->info().revision, 2);
}

TEST(CommandContext, ParserFollowsTheActor) {
    Commands setup;
    setup.book();
    DiduzCommandContext context;
    context.directory = setup.directory;
    context.actor = CommandActor::ui();
    // A windowless workbook has no host parser, so even the ui actor gets the fixed convention.
    context.read([](WorkbookScope& s) {
        EXPECT_EQ(s.hostParser, nullptr);
        EXPECT_EQ(s.parser.decimalSeparator(), U'.');
    });
}

TEST(ChangeHistory, AnAddedRecordIsStoredAsARecordedOne) {
    // The same writes through record() and through add(): numbered, ordered, trimmed and timed alike.
    ChangeHistory recorded(2), added(2);
    const WorkbookID a{"wb_a"};
    const auto time = std::chrono::system_clock::time_point(std::chrono::milliseconds(1'700'000'123'456));
    // Out of order and more than the capacity of two, so ordering and trimming both come into
    // play.
    for (int revision : {3, 1, 2, 4}) {
        recorded.record(a, CommandActor::api("t"), "x", std::to_string(revision), revision - 1, revision, "s", 1,
                        {"names"}, 2, time);
        // The leading 0 is a sequence that add() replaces. Numbers follow arrival and count
        // dropped records too, so revision 4, fourth to arrive, gets 4.
        added.add(a, {0, time, CommandActor::api("t"), "x", std::to_string(revision), revision - 1, revision, "s", 1,
                      {"names"}, 2});
    }
    EXPECT_EQ(added.records(a), recorded.records(a));
    ASSERT_EQ(added.records(a).size(), 2u);
    EXPECT_EQ(added.records(a)[1].sequence, 4);
    EXPECT_EQ(added.records(a)[1].time, time);
    // Kept and written to the millisecond, and read back the same.
    EXPECT_EQ(*added.records(a)[1].json()["time"].stringValue(), "2023-11-14T22:15:23.456Z");
    EXPECT_EQ(ChangeRecord::fromJSON(added.records(a)[1].json()), added.records(a)[1]);
    EXPECT_EQ(isoDateFromText("2023-11-14T22:15:23Z"), time - std::chrono::milliseconds(456));
    // Digits past the third are cut, not rounded: .4567 reads as .456. A period with no digits, or
    // with a letter among them, gives no date.
    EXPECT_EQ(isoDateFromText("2023-11-14T22:15:23.4567Z"), time);
    EXPECT_EQ(isoDateFromText("2023-11-14T22:15:23.Z"), std::nullopt);
    EXPECT_EQ(isoDateFromText("2023-11-14T22:15:23.4x6Z"), std::nullopt);
}

TEST(ChangeHistory, NumbersOrdersAndTrims) {
    ChangeHistory history(2);
    const WorkbookID a{"wb_a"}, b{"wb_b"};
    for (int revision : {1, 2, 3}) {
        history.record(a, CommandActor::cli(), "test.write", "r", revision - 1, revision, "s", 1, {}, 0);
    }
    auto records = history.records(a);
    ASSERT_EQ(records.size(), 2u);
    // Dropping the oldest record does not renumber the others.
    EXPECT_EQ(records[0].sequence, 2);
    EXPECT_EQ(records[1].sequence, 3);
    // A limit keeps the newest records; zero or a negative limit gives none.
    EXPECT_EQ(history.records(a, 1)[0].revisionAfter, 3);
    EXPECT_TRUE(history.records(a, 0).empty());
    EXPECT_TRUE(history.records(a, -1).empty());
    EXPECT_TRUE(history.records(b).empty());

    ChangeHistory ordered(10);
    // Records are sorted by revision, not arrival, so request 2 moves to the front. Requests 1 and
    // 3 have equal revisions and keep their order of arrival.
    ordered.record(a, CommandActor::cli(), "x", "1", 4, 5, "s", 0, {}, 0);
    ordered.record(a, CommandActor::cli(), "x", "2", 2, 3, "s", 0, {}, 0);
    ordered.record(a, CommandActor::cli(), "x", "3", 4, 5, "s", 0, {}, 0);
    records = ordered.records(a);
    EXPECT_EQ(records[0].requestID, "2");
    EXPECT_EQ(records[1].requestID, "1");
    EXPECT_EQ(records[2].requestID, "3");
    ordered.forget(a);
    // Forgetting a workbook also restarts its numbering, which had reached 3. Numbering is
    // separate for each workbook, so b starts at 1 too.
    EXPECT_EQ(ordered.record(a, CommandActor::cli(), "x", "4", 0, 1, "s", 0, {}, 0).sequence, 1);
    EXPECT_EQ(ordered.record(b, CommandActor::cli(), "x", "5", 0, 1, "s", 0, {}, 0).sequence, 1);
    // A capacity below one is raised to one.
    EXPECT_EQ(ChangeHistory(0).capacity(), 1);

    const auto record = ordered.records(a)[0];
    EXPECT_EQ(ChangeRecord::fromJSON(record.json()), record);
    // Copies the members within one statement, while the temporary from json() is still alive.
    JSONValue::Object missing = *record.json().objectValue();
    missing.erase("summary");
    EXPECT_THROW(ChangeRecord::fromJSON(JSONValue(missing)), JSONDecodingError);
}
