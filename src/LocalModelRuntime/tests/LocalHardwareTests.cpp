// The hardware facts read from texts of the kernel and the distribution, and the verdict on them.

#include <gtest/gtest.h>

#include "LocalModelRuntime/LocalHardware.hpp"

namespace {

using LocalModelRuntime::LocalHardware;
// Memory is counted in units of 2^30 bytes. The 64-bit type matters because 32 * GB would overflow
// an int.
constexpr std::int64_t GB = 1ll << 30;

// Tabs stand before the colons here, while the "Old CPU" text below uses spaces, so the parser has
// to trim both.
const std::string cpuinfo = "processor\t: 0\nmodel name\t: Example CPU 9000\nflags\t\t: fpu sse4_1 sse4_2 avx2\n";
const std::string debian = "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n";

TEST(LocalHardware, FactsAndVerdicts) {
    // The texts are the processor list, the distribution's description, the product name and the
    // architecture, in that order. The product loses its line feed, and the system's name loses
    // "(bookworm)".
    const auto h = LocalHardware::fromTexts({cpuinfo, debian, "Example Box\n", "x86_64"}, 32 * GB, 8);
    EXPECT_EQ(h.chip, "Example CPU 9000");
    EXPECT_EQ(h.osVersion, "Debian GNU/Linux 12");
    EXPECT_EQ(h.machineLabel(), "Example Box (Example CPU 9000, 32 GB)");
    EXPECT_EQ(h.support().reason, "Example CPU 9000, 32 GB, Debian GNU/Linux 12: local models run on the CPU.");
    EXPECT_FALSE(h.isTranslated);

    // Each unsupported row breaks one requirement and keeps the others, so its reason names
    // exactly that one. 8 GB is above the 4 GB minimum and therefore only warns. The first row
    // also shows that aarch64 is accepted.
    const struct {
        const char* what;
        LocalHardware::Texts texts;
        std::int64_t memory;
        bool supported;
        std::string reason;
        std::optional<std::string> warning;
    } cases[] = {
        {"little memory warns", {cpuinfo, debian, "", "aarch64"}, 8 * GB, true,
         "Example CPU 9000, 8 GB, Debian GNU/Linux 12: local models run on the CPU.",
         "This computer has 8 GB of memory: only the lightweight models leave room for a workbook."},
        {"no SSE4.2", {"model name : Old CPU\nflags : fpu sse2\n", debian, "", "x86_64"}, 32 * GB, false,
         "Local models need a processor with SSE4.2. This computer's Old CPU lacks it.", std::nullopt},
        {"other architecture", {cpuinfo, debian, "", "riscv64"}, 32 * GB, false,
         "Local models need an x86_64 or arm64 processor. This computer has riscv64.", std::nullopt},
        {"too little memory", {cpuinfo, debian, "", "x86_64"}, 2 * GB, false,
         "Local models need at least 4 GB of memory. This computer has 2 GB.", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto s = LocalHardware::fromTexts(c.texts, c.memory, 4).support();
        EXPECT_EQ(s.isSupported, c.supported);
        EXPECT_EQ(s.reason, c.reason);
        EXPECT_EQ(s.warning, c.warning);
    }
    // The machine's label names its product where the machine has one; unreadable texts give the defaults,
    // never an empty label, and no "unknown" product in front of the processor.
    EXPECT_EQ(LocalHardware::fromTexts({cpuinfo, debian, "", "x86_64"}, 16 * GB, 1).machineLabel(), "Example CPU 9000, 16 GB");
    // Even with every text empty the memory is still known, as it is passed in as a number.
    EXPECT_EQ(LocalHardware::fromTexts({}, 16 * GB, 1).machineLabel(), "unknown processor, 16 GB");
    // This reads the real computer, whose values the test cannot know, so it asks for no more than
    // a plausible core count.
    EXPECT_GT(LocalHardware::current().cpuCores, 0);
}

}  // namespace
