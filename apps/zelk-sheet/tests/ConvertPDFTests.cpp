// zelk-sheet convert to PDF, run as a user would: the report line and JSON, sheet choice, the page count
// of the file written, and every refusal with its status and no file left behind.

#include <sstream>

#include "CliHarness.hpp"

namespace zelk_cli {
namespace {

// The page count poppler reads, or -1 without pdfinfo.
int pdfinfoPages(const std::string& file) {
    if (std::system("command -v pdfinfo >/dev/null 2>&1") != 0) return -1;
    const std::string command = "pdfinfo '" + file + "' 2>/dev/null | sed -n 's/^Pages: *//p'";
    FILE* pipe = popen(command.c_str(), "r");
    char buffer[64] = {};
    const bool read = pipe && std::fgets(buffer, sizeof buffer, pipe);
    if (pipe) pclose(pipe);
    return read ? std::atoi(buffer) : 0;
}

TEST_F(ZelkSheetFiles, ConvertPrintsEverySheetToPDF) {
    // 400 rows of a wide CSV go over several pages in both directions.
    std::string csv;
    for (int r = 0; r < 400; ++r) {
        for (int c = 0; c < 14; ++c) csv += (c ? "," : "") + std::to_string(r * 100 + c);
        csv += "\n";
    }
    const std::string book = writeFile(dir / "ledger.csv", csv);
    Outcome text = run({"convert", book, path("ledger.pdf")});
    ASSERT_EQ(text.status, 0) << text.err;
    const std::string head = "Wrote " + path("ledger.pdf") + " (pdf, ";
    ASSERT_EQ(text.out.rfind(head, 0), 0u) << text.out;
    const int pages = std::stoi(text.out.substr(head.size()));
    EXPECT_GT(pages, 4);
    EXPECT_EQ(text.out, head + std::to_string(pages) + " pages)\n");
    const int poppler = pdfinfoPages(path("ledger.pdf"));
    if (poppler >= 0) {
        EXPECT_EQ(poppler, pages);
    }

    // Capitals take the PDF path too; --json adds the pages and keeps the report's members.
    nlohmann::json j = parsed(run({"convert", sales, path("Sales.PDF"), "--json"}));
    EXPECT_EQ(j["format"], "pdf");
    EXPECT_EQ(j["written"], true);
    EXPECT_EQ(j["pages"], 1);
    EXPECT_EQ(j["output"], path("Sales.PDF"));
    EXPECT_EQ(j["writeIssues"], nlohmann::json::array());
    EXPECT_EQ(slurp(path("Sales.PDF")).rfind("%PDF-", 0), 0u);

    Outcome one = run({"convert", sales, path("one.pdf"), "--sheet", "1"});
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(one.out, "Wrote " + path("one.pdf") + " (pdf, 1 page)\n");
}

// The words of a PDF as poppler reads them, page after page; empty without pdftotext.
std::vector<std::string> pdfWords(const std::string& file) {
    std::vector<std::string> words;
    FILE* pipe = popen(("pdftotext -layout '" + file + "' - 2>/dev/null").c_str(), "r");
    if (!pipe) return words;
    std::string text;
    char buffer[4096];
    while (auto n = std::fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, n);
    pclose(pipe);
    std::istringstream in(text);
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// A workbook whose page setup prints at 10 percent prints every cell's text, small, in its order.
TEST_F(ZelkSheetFiles, ConvertAtATenthOfFullSizePrintsEveryText) {
    if (std::system("command -v pdftotext >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "pdftotext is not installed";
    std::string row;
    for (const auto& [a1, text] : {std::pair{"A1", "s1"}, {"B1", "s2"}, {"C1", "s3"}, {"D1", "iii"}})
        row += std::string("<c r=\"") + a1 + "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
    const std::string book =
        writeXLSX(dir / "small.xlsx", "<row r=\"1\">" + row + "</row>", R"(<pageSetup scale="10"/>)");
    Outcome r = run({"convert", book, path("small.pdf")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Wrote " + path("small.pdf") + " (pdf, 1 page)\n");
    EXPECT_EQ(pdfWords(path("small.pdf")), (std::vector<std::string>{"s1", "s2", "s3", "iii"}));
}

TEST_F(ZelkSheetFiles, ConvertToPDFRefusesWithoutLeavingAFile) {
    const std::string empty = writeFile(dir / "empty.csv", "");
    const std::string notABook = writeFile(dir / "junk.xlsx", "this is not a zip archive");
    std::filesystem::create_directory(dir / "Folder.pdf");
    std::filesystem::create_symlink(dir / "gone" / "target.pdf", dir / "Dangling.pdf");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{empty, path("e.pdf")}, 1, "There is nothing to print: every sheet is empty."},
        {{notABook, path("j.pdf")}, 1, "Cannot open " + notABook + ": "},
        {{sales, path("s.pdf"), "--sheet", "Nowhere"}, 1, "There is no sheet \u201CNowhere\u201D."},
        {{sales, path("no/dir/out.pdf")}, 1, "Cannot write " + path("no/dir/out.pdf") + ": "},
        {{sales, path("Folder.pdf")}, 1, "Cannot write " + path("Folder.pdf") + ": "},
        {{sales, path("Dangling.pdf")}, 1, "Cannot write "},
        {{sales}, 64, "Usage: zelk-sheet convert <in> <out>"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"convert"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Outcome r = run(args);
        EXPECT_EQ(r.status, c.status) << c.message << "\n" << r.err;
        EXPECT_EQ(r.err.rfind("zelk-sheet convert: " + c.message, 0), 0u) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"Dangling.pdf", "Folder.pdf", "empty.csv", "junk.xlsx"}));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "Folder.pdf"));
    EXPECT_FALSE(std::filesystem::exists(dir / "gone"));
}

}  // namespace
}  // namespace zelk_cli
