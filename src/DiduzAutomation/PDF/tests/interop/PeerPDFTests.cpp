// The page count of PDFs written by LibreOffice, checked against poppler's pdfinfo: only where the peers are
// installed (scripts/setup --peers), with the ctest label "interop".

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

#include "DiduzAutomation/Output/PDFFacts.hpp"
#include "TestSupport/TempDir.hpp"

namespace {

// Checks PDFFacts::pageCount against an independent reader: LibreOffice turns CSV files of three
// lengths into PDFs, and the count found in each file's bytes must equal the one pdfinfo prints.
// The helper runs a shell command and gathers its standard output; it returns an empty string when
// the pipe cannot be opened, so callers must test for that before parsing a number.
std::string output(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string out;
    char buffer[256];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe.get())) out += buffer;
    return out;
}

TEST(PeerPDF, PageCountsOfLibreOfficeDocumentsMatchPdfinfo) {
    if (std::system("command -v soffice >/dev/null 2>&1 && command -v pdfinfo >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "soffice and pdfinfo are needed";
    TestSupport::TempDir dir;
    for (int rows : {3, 300, 3000}) {
        const auto csv = dir.path / ("rows" + std::to_string(rows) + ".csv");
        {
            // The inner block closes the stream, so every row is on disk before soffice opens the
            // file.
            std::ofstream out(csv);
            for (int r = 0; r < rows; ++r) out << r << ",North," << r * 2.5 << "\n";
        }
        // LibreOffice keeps its user profile under HOME; a profile in the temporary directory
        // keeps the run apart from the user's own.
        const std::string home = "HOME='" + dir.path.string() + "' ";
        ASSERT_EQ(std::system((home + "soffice --headless --convert-to pdf --outdir '" + dir.path.string() +
                               "' '" + csv.string() + "' >/dev/null 2>&1")
                                  .c_str()),
                  0);
        const auto pdf = dir.path / ("rows" + std::to_string(rows) + ".pdf");
        std::ifstream in(pdf, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        // sed prints only the number after "Pages:", so a failed pdfinfo gives empty text, which
        // the assertion stops before std::stoll could throw.
        const std::string info = output("pdfinfo '" + pdf.string() + "' | sed -n 's/^Pages: *//p'");
        ASSERT_FALSE(info.empty()) << pdf;
        EXPECT_EQ(DiduzAutomation::PDFFacts::pageCount(bytes.str()), std::stoll(info)) << rows << " rows";
    }
}

}  // namespace
