#include <gtest/gtest.h>

#include <string>

#include "HalyxAgents/Builtin/StandardTools.hpp"
#include "HalyxAgents/tests/support/ToolCall.hpp"

using namespace HalyxAgents;

namespace {

class FakeDocuments final : public DocumentSearching {
  public:
    std::vector<DocumentHit> hits;
    std::string lastQuery;
    int lastLimit = 0;
    std::vector<DocumentHit> search(const std::string& query, int limit) override {
        lastQuery = query;
        lastLimit = limit;
        return hits;
    }
};

class FakeFiles final : public FileAccessing {
  public:
    std::vector<GrantedItem> items;
    std::vector<std::pair<std::string, std::string>> saved;
    bool cancel = false;
    std::string readID;
    std::vector<GrantedItem> list() override { return items; }
    FileText read(const std::string& id, std::int64_t) override {
        readID = id;
        return {"text of " + id, id == "big"};
    }
    FileWriteResult save(const std::string& name, const std::string& content) override {
        if (cancel) return FileWriteResult::cancelled();
        saved.emplace_back(name, content);
        return FileWriteResult::saved("Documents/" + name);
    }
};

std::string args(std::initializer_list<std::pair<std::string, HalyxCore::JSONValue>> pairs) {
    return HalyxCore::JSONValue::object(pairs).serialized();
}

}  // namespace

TEST(DocumentSearchTool, NumbersPassagesForCitation) {
    auto docs = std::make_shared<FakeDocuments>();
    const DocumentSearchTool tool(docs);
    EXPECT_EQ(HalyxTest::call(tool, args({{"query", " \n "}})), "error: The query is empty.");
    EXPECT_EQ(HalyxTest::call(tool, args({{"query", "  budget "}})), "No passage matched \u201Cbudget\u201D.");
    EXPECT_EQ(docs->lastQuery, "budget");
    for (const auto& [limit, expected] : {std::pair<HalyxCore::JSONValue, int>{3.5, 5}, {0, 1}, {25, 10}, {3, 3}}) {
        HalyxTest::call(tool, args({{"query", "q"}, {"limit", limit}}));
        EXPECT_EQ(docs->lastLimit, expected);
    }
    for (int k = 0; k < 8; ++k) docs->hits.push_back({"id", "Title " + std::to_string(k + 1), " body ", std::nullopt, 0.5});
    docs->hits[1].location = "page 4";
    docs->hits[2].text = std::string(4000, 'x');
    const std::string out = HalyxTest::call(tool, args({{"query", "q"}}));
    EXPECT_TRUE(out.starts_with("[1] Title 1\nbody\n\n[2] Title 2, page 4\nbody\n\n[3] Title 3\n" + std::string(1500, 'x') +
                                "\n[\u2026 output truncated: 1500 of 4000 characters shown]\n\n[4] Title 4"))
        << out.substr(0, 200);
    EXPECT_NE(out.find("[5] Title 5"), std::string::npos);
    EXPECT_EQ(out.find("[6]"), std::string::npos);
}

TEST(ReadFileTool, ListsAndReadsOnlySharedFiles) {
    auto files = std::make_shared<FakeFiles>();
    const ReadFileTool tool(files);
    EXPECT_EQ(HalyxTest::call(tool, "{}"), "No file has been shared with this app. Ask the user to add one.");
    files->items = {{"a1", "notes.txt", std::nullopt, std::nullopt}, {"notes.txt", "other.md", 12, "Markdown"},
                    {"big", "Big.csv", 900000, std::nullopt}};
    EXPECT_EQ(HalyxTest::call(tool, "{}"),
              "Shared files (3):\n- id: a1 | name: notes.txt\n- id: notes.txt | name: other.md | 12 bytes | Markdown\n"
              "- id: big | name: Big.csv | 900000 bytes");
    // An id wins over an earlier item's name; then exact names; then names without regard to case.
    HalyxTest::call(tool, args({{"item", "notes.txt"}}));
    EXPECT_EQ(files->readID, "notes.txt");
    EXPECT_EQ(HalyxTest::call(tool, args({{"item", "NOTES.TXT"}})), "File: notes.txt\n\ntext of a1");
    EXPECT_EQ(HalyxTest::call(tool, args({{"item", "big.CSV"}})),
              "File: Big.csv\n\ntext of big\n[\u2026 file truncated at 400000 bytes]");
    EXPECT_EQ(HalyxTest::call(tool, args({{"item", "../etc/passwd"}})),
              "error: No shared file is called \u201C../etc/passwd\u201D. Call read_file without arguments to list the "
              "shared files.");
    files->items.assign(250, {"x", "y", std::nullopt, std::nullopt});
    const std::string listed = HalyxTest::call(tool, "{}");
    EXPECT_TRUE(listed.starts_with("Shared files (250):"));
    EXPECT_EQ(std::count(listed.begin(), listed.end(), '\n'), 200);
}

TEST(WriteFileTool, RefusesUnusableNamesBeforeApproval) {
    EXPECT_EQ(WriteFileTool::validate(" report.md "), "report.md");
    EXPECT_EQ(WriteFileTool::validate("Q3 summary.txt"), "Q3 summary.txt");
    for (const std::string& name : std::vector<std::string>{"", "   ", ".env", "~notes", "a..b.txt", "dir/x.txt", "a\\b.txt", "c:x", "a\tb.txt",
                                   "a\nb.txt", std::string(121, 'n'), "a\u202Eb.txt"}) {
        EXPECT_THROW(WriteFileTool::validate(name), ToolError) << name;
    }
    auto files = std::make_shared<FakeFiles>();
    const WriteFileTool tool(files);
    const auto bad = *HalyxCore::JSONValue::parse(args({{"file_name", "../x.txt"}, {"content", "c"}}));
    try {
        tool.preflight(bad);
        ADD_FAILURE() << "preflight accepted a path";
    } catch (const ToolError& e) {
        EXPECT_EQ(e.message(), "\u201C../x.txt\u201D is not a usable file name. Use a plain name such as notes.txt: no "
                               "folders, no \u201C..\u201D, no leading dot.");
    }
    EXPECT_EQ(HalyxTest::call(tool, args({{"file_name", "e.txt"}, {"content", "\u00E9"}})),
              "Saved as \u201CDocuments/e.txt\u201D (2 bytes).");
    files->cancel = true;
    const auto cancelled = tool.run(*HalyxCore::JSONValue::parse(args({{"file_name", "a.txt"}, {"content", ""}})), {});
    EXPECT_EQ(cancelled, (ToolOutput{"The user closed the save dialog; the file was not saved.", true, false}));
    const std::string content = std::string(150, 'a') + "\nsk-ant-api03-" + std::string(40, 'k');
    const auto summary = tool.approvalSummary(*HalyxCore::JSONValue::parse(args({{"file_name", "n.md"}, {"content", content}})));
    ASSERT_TRUE(summary);
    EXPECT_TRUE(summary->starts_with("Save a new file \u201Cn.md\u201D (204 characters): " + std::string(150, 'a') + " "));
    EXPECT_TRUE(summary->ends_with("\u2026"));
    EXPECT_EQ(summary->find('\n'), std::string::npos);
}

TEST(WriteFileTool, AnAbandonedCallSavesNothing) {
    auto files = std::make_shared<FakeFiles>();
    const WriteFileTool tool(files);
    ToolContext context;
    context.token.cancel();
    EXPECT_THROW(tool.run(*HalyxCore::JSONValue::parse(args({{"file_name", "a.txt"}, {"content", "x"}})), context), ToolError);
    EXPECT_TRUE(files->saved.empty());
}

TEST(StandardRegistry, AssemblesTheToolsInOrder) {
    StandardToolHosts hosts;
    const std::vector<std::string> always = {"calculator",   "datetime",      "data_transform",
                                             "text_stats",   "regex_extract", "unit_convert"};
    EXPECT_EQ(ToolRegistry::standard(hosts).names(), always);
    hosts.documents = std::make_shared<FakeDocuments>();
    hosts.files = std::make_shared<FakeFiles>();
    struct NoWeb final : WebFetching {
        WebFetchResponse fetch(const WebFetchRequest&) override { throw ToolError("offline"); }
    };
    hosts.web = std::make_shared<NoWeb>();
    auto all = always;
    for (const char* n : {"document_search", "read_file", "write_file", "web_fetch"}) all.push_back(n);
    const auto registry = ToolRegistry::standard(hosts);
    EXPECT_EQ(registry.names(), all);
    EXPECT_EQ(registry.tool("web_fetch")->risk(), ToolRisk::sendsDataExternally);
    EXPECT_EQ(registry.tool("write_file")->risk(), ToolRisk::writesUserData);
    for (const auto& name : all) {
        const auto definition = registry.tool(name)->definition();
        EXPECT_EQ(definition.name, name);
        const auto* extra = definition.parameters["additionalProperties"];
        EXPECT_TRUE(extra && extra->boolValue() == false) << name;
    }
}
