// The check every caller makes before it reports a written file as a success: an empty or foreign file
// in a format that cannot be empty is no result; the text formats of an empty sheet are.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "DiduzIO/WrittenFile.hpp"
#include "TestSupport/TempDir.hpp"

namespace {

namespace fs = std::filesystem;

TEST(WrittenFile, EmptyOrForeignFilesOfFormatsThatCannotBeSoAreNoResult) {
    TestSupport::TempDir dir("zelk-written");
    struct Case {
        const char* format;
        std::optional<std::string> bytes;  // none: nothing written; "/": a folder
        std::optional<std::string> problem;
    };
    const std::string zip("PK\x03\x04rest", 8);
    const std::vector<Case> cases{
        {"pdf", "%PDF-1.5\n%%EOF\n", std::nullopt},
        {"PDF", "%PDF-1.5\n", std::nullopt},
        {"pdf", "", "The written file is empty."},
        {"pdf", "%PD", "The written file is not a PDF document."},
        {"pdf", "<html>", "The written file is not a PDF document."},
        {"pdf", std::nullopt, "The written file is missing."},
        {"pdf", "/", "The written file is missing."},
        {"xlsx", zip, std::nullopt},
        {"xlsm", zip, std::nullopt},
        {"ods", zip, std::nullopt},
        {"zelksheet", zip, std::nullopt},
        {"zelksheet", "/", std::nullopt},  // the folder form of the native package
        {"xlsx", "", "The written file is empty."},
        {"ods", "PK", "The written file is not a ZIP package."},
        {"xlsx", "a,b\n", "The written file is not a ZIP package."},
        {"json", "", "The written file is empty."},
        {"json", "[]", std::nullopt},
        {"csv", "", std::nullopt},
        {"tsv", "", std::nullopt},
        {"jsonl", "", std::nullopt},
        {"csv", std::nullopt, "The written file is missing."},
    };
    int n = 0;
    for (const Case& c : cases) {
        const fs::path file = dir.path / ("out" + std::to_string(++n) + "." + c.format);
        if (c.bytes == "/") {
            fs::create_directories(file);
        } else if (c.bytes) {
            std::ofstream(file, std::ios::binary) << *c.bytes;
        }
        EXPECT_EQ(DiduzIO::WrittenFile::problem(file, c.format), c.problem)
            << c.format << " " << (c.bytes ? *c.bytes : "(nothing)");
    }
    // Standard output and other devices cannot be read back: what went there passes.
    EXPECT_EQ(DiduzIO::WrittenFile::problem("/dev/null", "pdf"), std::nullopt);
}

}  // namespace
