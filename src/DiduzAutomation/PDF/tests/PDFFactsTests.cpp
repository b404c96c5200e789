// The page count of PDF bytes: hand-built files for each structure the reader follows or refuses, and the
// renderer's own PDFs checked against poppler's pdfinfo when it is installed.

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "DiduzAutomation/Output/PDFFacts.hpp"
#include "DiduzAutomation/PDF/PrintPDFRenderer.hpp"
#include "PDFFixtures.hpp"
#include "TestSupport/TempDir.hpp"

namespace {

using DiduzAutomation::PDFFacts::pageCount;
using PDFFixtures::pdfOf;

// Object 1 of each file built here. It names object 2 as the root of the page tree, so the second
// string passed to pdfOf has to be that root.
const std::string catalog = "<< /Type /Catalog /Pages 2 0 R >>";
// A leaf that names object 2 as its parent wherever it hangs. In the nested tree two of these sit
// under object 3, so the expected counts hold only while the reader tolerates a parent that
// doesn't match.
const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>";

TEST(PDFFacts, CountsTheLeavesOfEveryStructureItFollows) {
    struct Case {
        const char* name;
        std::string pdf;
        std::int64_t pages;
    };
    // The root has two kids but three leaves: object 3 is an inner node over 5 and 6, and object 4
    // is a page itself. Counting the root's kids alone would give 2.
    const std::vector<std::string> nested = {catalog,
                                             "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 3 >>",
                                             "<< /Type /Pages /Kids [5 0 R 6 0 R] /Count 2 /Parent 2 0 R >>",
                                             page,
                                             page,
                                             page};
    const Case cases[] = {
        {"flat table", pdfOf({catalog, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>", page, page}), 2},
        {"nested table", pdfOf(nested), 3},
        {"cross-reference stream", pdfOf(nested, true), 3},
        {"catalog and tree in an object stream", pdfOf(nested, true, {1, 2, 3}), 3},
        {"no pages", pdfOf({catalog, "<< /Type /Pages /Kids [] /Count 0 >>"}), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(pageCount(c.pdf), c.pages) << c.name;
}

TEST(PDFFacts, AnswersZeroForWhatDoesNotOpen) {
    const std::string good = pdfOf({catalog, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", page});
    // The damaged cases below are cut or edited from this file, so their zeros mean something only
    // if it reads as one page first.
    ASSERT_EQ(pageCount(good), 1);
    std::string badOffset = good;
    // The 10 skips "startxref" and its newline, so the first digit of the offset changes: 192
    // becomes 992, past the end of this 335-byte file.
    badOffset.replace(badOffset.rfind("startxref\n") + 10, 1, "9");  // the table is no longer where it says
    struct Case {
        const char* name;
        std::string bytes;
    };
    // In the last case the offset 9 is where "1 0 obj" begins, so the reader is led straight into
    // 100,000 open brackets, which unbounded recursion would not survive.
    const Case cases[] = {
        {"empty", ""},
        {"text", "Quarterly totals\nNorth 12\nSouth 9\n"},
        {"truncated", good.substr(0, good.size() / 2)},
        {"wrong startxref", badOffset},
        {"page tree that loops", pdfOf({catalog, "<< /Type /Pages /Kids [3 0 R 2 0 R] /Count 2 >>", page})},
        {"kid that names a missing object",
         pdfOf({catalog, "<< /Type /Pages /Kids [3 0 R 9 0 R] /Count 2 >>", page})},
        {"prev chain that loops",
         [&] {
             // The trailer follows the table, so lengthening it leaves the table's offset valid,
             // and /Prev leads back to the same table.
             std::string s = good;
             const std::size_t start = std::stoul(s.substr(s.rfind("startxref\n") + 10));
             s.replace(s.find("/Root 1 0 R"), 11, "/Root 1 0 R /Prev " + std::to_string(start));
             return s;
         }()},
        {"nesting without end", "%PDF-1.4\n1 0 obj\n" + std::string(100'000, '[') + "\nstartxref\n9\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(pageCount(c.bytes), 0) << c.name;
}

// The application runs in the user's locale, where the decimal separator may be a comma; the reader
// must still see "595.28" as one number. The locale is compiled into a scratch folder, where the machine
// has the locale sources and the compiler.
TEST(PDFFacts, ReadsRealNumbersWhateverTheProcessLocale) {
    TestSupport::TempDir dir;
    const std::string compile = "localedef -i de_DE -f UTF-8 '" + (dir.path / "de_DE.UTF-8").string() +
                                "' >/dev/null 2>&1";
    if (std::system(compile.c_str()) != 0) GTEST_SKIP() << "the de_DE locale cannot be compiled here";
    ::setenv("LOCPATH", dir.path.c_str(), 1);
    // LOCPATH matters only while the locale loads, so it is set just around this call.
    const bool switched = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    ::unsetenv("LOCPATH");
    if (!switched) GTEST_SKIP() << "the de_DE locale cannot be used here";
    const std::string a4 = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595.28 841.89] /UserUnit 1.0 >>";
    const std::int64_t pages = pageCount(pdfOf({catalog, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", a4}));
    // Restored before the check, so that later tests in this process read and print numbers with a
    // point again.
    std::setlocale(LC_NUMERIC, "C");
    EXPECT_EQ(pages, 1);
}

std::string rendered(std::int64_t rows) {
    auto book = std::make_shared<DiduzCore::Workbook>(std::vector<std::string>{"Data"});
    PDFFixtures::fill(*book->sheets[0], rows, 3);
    return AutomationPDF::PrintPDFRenderer().render(book, {0}, "Data").data;
}

TEST(PDFFacts, AgreesWithPdfinfoOnRenderedDocuments) {
    if (std::system("command -v pdfinfo >/dev/null 2>&1") != 0) GTEST_SKIP() << "pdfinfo is not installed";
    TestSupport::TempDir dir;
    for (std::int64_t rows : {1, 60, 400}) {
        const std::string pdf = rendered(rows);
        const auto file = dir.path / ("r" + std::to_string(rows) + ".pdf");
        // The temporary stream closes at the end of this statement, so the file is complete before
        // pdfinfo opens it.
        std::ofstream(file, std::ios::binary) << pdf;
        const std::string command = "pdfinfo '" + file.string() + "' | sed -n 's/^Pages: *//p'";
        std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
        char buffer[64] = {};
        // Without a "Pages:" line sed prints nothing and fgets returns null, which stops the test
        // before stoll meets an empty buffer.
        ASSERT_TRUE(pipe && std::fgets(buffer, sizeof buffer, pipe.get()));
        EXPECT_EQ(pageCount(pdf), std::stoll(buffer)) << rows << " rows";
        // 400 rows must spill onto a second page, so the comparison covers more than single-page
        // documents.
        EXPECT_GT(pageCount(pdf), rows > 100 ? 1 : 0);
    }
}

}  // namespace
