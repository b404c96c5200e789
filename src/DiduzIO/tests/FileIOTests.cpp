#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "DiduzIO/Support/FileIO.hpp"
#include "TestSupport/TempDir.hpp"

using namespace DiduzIO;

namespace {

// Bytes that differ from one position to the next, so that a piece read into the wrong place shows.
std::string patterned(std::size_t n) {
    std::string s(n, '\0');
    std::uint32_t x = 1;
    for (std::size_t i = 0; i < n; ++i) {
        x = x * 1664525u + 1013904223u;
        s[i] = static_cast<char>(x >> 24);
    }
    return s;
}

std::string textOf(const FileIO::FileBytes& bytes) {
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace

// Small files are read on the calling thread, large ones in pieces of 4 MiB on the pool: every size
// around the edges of the pieces reads back exactly.
TEST(FileIOTest, WholeFilesOfEverySizeReadBackExactly) {
    TestSupport::TempDir dir("zelk-fileio");
    constexpr std::size_t MiB = std::size_t{1} << 20;
    for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{65537}, 8 * MiB - 1, 8 * MiB, 8 * MiB + 1,
                          12 * MiB, 13 * MiB + 12345}) {
        const std::string content = patterned(n);
        TestSupport::writeText(dir / "f.csv", content);
        const auto bytes = FileIO::readWhole(dir / "f.csv");
        ASSERT_TRUE(bytes) << n;
        EXPECT_EQ(bytes->size(), n);
        EXPECT_TRUE(textOf(*bytes) == content) << n;
    }
}

TEST(FileIOTest, WholeReadsOfWhatIsNoRegularFile) {
    TestSupport::TempDir dir("zelk-fileio");
    EXPECT_FALSE(FileIO::readWhole(dir / "missing.csv"));
    EXPECT_FALSE(FileIO::readWhole(dir.path));  // a folder
    ASSERT_EQ(::mkfifo((dir / "pipe.csv").c_str(), 0600), 0);
    EXPECT_FALSE(FileIO::readWhole(dir / "pipe.csv"));  // refused before any read, never waiting for a writer
}

// A file whose size says nothing (as those of /proc) is read to its end all the same.
TEST(FileIOTest, WholeReadsGoOnPastTheSizeTheFileGave) {
    const auto bytes = FileIO::readWhole("/proc/self/status");
    ASSERT_TRUE(bytes);
    EXPECT_GT(bytes->size(), 100u);
    EXPECT_NE(textOf(*bytes).find("Name:"), std::string::npos);
}
