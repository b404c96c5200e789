// The shared pieces of zelk-sheet, called directly.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <filesystem>

#include "DiduzCore/Model/Value.hpp"
#include "Progress.hpp"
#include "RangeText.hpp"
#include "Support.hpp"

namespace {

using CLI::Arguments;
using CLI::CLIError;

// The two sets hold option names without dashes: first those that take a value, then those that
// stand alone. Both have the same type, so swapping them still compiles.
Arguments parse(std::vector<std::string> args, std::set<std::string> values, std::set<std::string> flags) {
    return Arguments(args, values, flags);
}

// Returns the message of the CLIError that parsing throws, so a test can compare the exact text.
// Arguments that parse give "no failure", which matches no expected message; another exception
// type escapes and fails the test.
std::string failure(std::vector<std::string> args, std::set<std::string> values,
                    std::set<std::string> flags) {
    try {
        parse(std::move(args), std::move(values), std::move(flags));
    } catch (const CLIError& error) {
        // EXPECT is needed here: ASSERT cannot be used in a function that returns a value.
        EXPECT_EQ(error.code, 64);
        return error.message;
    }
    return "no failure";
}

TEST(ZelkSheetArguments, ValuesFlagsAndPositionals) {
    Arguments a = parse({"--sheet", "Data", "in.xlsx"}, {"sheet"}, {});
    EXPECT_EQ(a.positionals, std::vector<std::string>{"in.xlsx"});
    EXPECT_EQ(a.value("sheet"), "Data");
    // The value begins after the first equals sign, so "a=b" stays whole and "--sheet=" counts as
    // given with empty text.
    EXPECT_EQ(parse({"--sheet=Data"}, {"sheet"}, {}).value("sheet"), "Data");
    EXPECT_EQ(parse({"--sheet="}, {"sheet"}, {}).value("sheet"), "");
    EXPECT_EQ(parse({"--sheet=a=b"}, {"sheet"}, {}).value("sheet"), "a=b");

    // An option that takes a value consumes the next argument even when it looks like an option,
    // so --json never becomes a flag here.
    Arguments out = parse({"--out", "--json"}, {"out"}, {"json"});
    EXPECT_EQ(out.value("out"), "--json");
    EXPECT_TRUE(out.flags.empty());

    Arguments ended = parse({"--", "--json", "-h", "-5"}, {}, {"json"});
    EXPECT_EQ(ended.positionals, (std::vector<std::string>{"--json", "-h", "-5"}));
    EXPECT_FALSE(ended.flag("json"));

    // Both spellings of a repeated option append to one list in order, and value() answers the
    // last entry. A lone dash is positional.
    Arguments twice = parse({"--sheet", "1", "--json", "--sheet=2", "--json", "-"}, {"sheet"}, {"json"});
    EXPECT_EQ(twice.value("sheet"), "2");
    EXPECT_EQ(twice.values.at("sheet"), (std::vector<std::string>{"1", "2"}));
    EXPECT_TRUE(twice.flag("json"));
    EXPECT_EQ(twice.positionals, std::vector<std::string>{"-"});
    EXPECT_EQ(twice.value("other"), std::nullopt);

    // The alias map leads from the spelling typed to the declared name, and the value is stored
    // under the declared name.
    const std::vector<std::string> aliased = {"--diduz", "Data"};
    Arguments alias(aliased, {"sheet"}, {}, {{"diduz", "sheet"}});
    EXPECT_EQ(alias.value("sheet"), "Data");
}

TEST(ZelkSheetArguments, Failures) {
    EXPECT_EQ(failure({"--sheet"}, {"sheet"}, {}), "--sheet needs a value.");
    EXPECT_EQ(failure({"--json=yes"}, {}, {"json"}), "--json takes no value.");
    EXPECT_EQ(failure({"--x"}, {}, {}), "Unknown option --x.");
    // The message names only the option, without the value attached to it.
    EXPECT_EQ(failure({"--x=1"}, {}, {}), "Unknown option --x.");
    // The first offending argument decides.
    EXPECT_EQ(failure({"a", "--y", "--sheet"}, {"sheet"}, {}), "Unknown option --y.");
}

TEST(ZelkSheetSupport, AlignedTable) {
    // The first column is 3 wide plus a gap of 2, so "a" is followed by four spaces.
    EXPECT_EQ(CLI::alignedTable({{"a", "bb"}, {"ccc", "d"}}), "a    bb\nccc  d");
    EXPECT_EQ(CLI::alignedTable({}), "");
    EXPECT_EQ(CLI::alignedTable({{}, {}}), "");
    // Widths count user-perceived characters; a short row ends early and no line ends in spaces.
    EXPECT_EQ(CLI::alignedTable({{"e\xCC\x81", "x", "y"}, {"abc", "z"}, {"q"}}),
              "e\xCC\x81    x  y\nabc  z\nq");
}

TEST(ZelkSheetSupport, FileURL) {
    // HOME is tested before use because a std::string cannot be built from a null pointer.
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    if (!home.empty()) {
        EXPECT_EQ(CLI::fileURL("~/book.csv"), std::filesystem::path(home) / "book.csv");
    }
    const std::filesystem::path cwd = std::filesystem::current_path();
    EXPECT_EQ(CLI::fileURL("a/../b.csv"), cwd / "b.csv");
    // The expected path has no trailing slash, and std::filesystem::path compares "/tmp/y/" and
    // "/tmp/y" as different.
    EXPECT_EQ(CLI::fileURL("/tmp/./x/../y/"), std::filesystem::path("/tmp/y"));
    EXPECT_EQ(CLI::fileURL("/"), std::filesystem::path("/"));
}

TEST(ZelkSheetSupport, JSONValuesAndText) {
    using DiduzCore::ArrayValue;
    using DiduzCore::Value;
    // An array is represented by its first cell; an empty one becomes null, as a blank does.
    EXPECT_EQ(CLI::jsonValue(Value::array(ArrayValue::fromRow({Value::num(3), Value::text("x")}))), 3);
    EXPECT_EQ(CLI::jsonValue(Value::array(ArrayValue())), nullptr);
    EXPECT_EQ(CLI::jsonValue(Value::blank()), nullptr);
    EXPECT_EQ(CLI::jsonValue(Value::num(2.5)), 2.5);
    EXPECT_EQ(CLI::jsonValue(Value::text("")), "");
    EXPECT_EQ(CLI::jsonValue(Value::boolean(true)), true);
    EXPECT_EQ(CLI::jsonValue(Value::error(DiduzCore::CellError::div0)), "#DIV/0!");
    // Keys come out sorted, whatever order they were given in, and slashes are not escaped.
    EXPECT_EQ(CLI::jsonString({{"b/c", "d/e"}, {"a", 1}}), "{\n  \"a\": 1,\n  \"b/c\": \"d/e\"\n}");
    // Text that is not UTF-8 still gives a document.
    EXPECT_FALSE(
        nlohmann::json::parse(CLI::jsonString({{"t", std::string("\xFF")}}), nullptr, false).is_discarded());
}

// Control characters become escapes; tabs, line feeds and every other character (of any script, and a
// byte that is not UTF-8) stay as they are.
TEST(ZelkSheetSupport, TerminalSafeText) {
    // The explicit length 3 keeps the zero byte, which would otherwise end the literal. C1
    // controls are two bytes in UTF-8, beginning with C2, so a C2 without a fitting second byte
    // must pass through.
    const std::pair<std::string, std::string> cases[] = {
        {"plain é 漢字\ttab\nline", "plain é 漢字\ttab\nline"},
        {"\x1b[2J\x1b]0;t\x07", "\\x1b[2J\\x1b]0;t\\x07"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"cr\r bs\b del\x7f", "cr\\x0d bs\\x08 del\\x7f"},
        {"\u0085\u009b\u009f\u00a0", "\\u0085\\u009b\\u009f\u00a0"},  // C1 controls; no-break space stays
        {"\xC2", "\xC2"},                                             // a lead byte at the end
        {"\xFF\xC2\x41", "\xFF\xC2\x41"},
    };
    for (const auto& [text, shown] : cases) EXPECT_EQ(CLI::terminalSafe(text), shown) << text;
}

TEST(ZelkSheetSupport, RangeText) {
    auto quoted = CLI::readRangeText(" 'It''s here'!B2:C3 ");
    ASSERT_TRUE(quoted);
    EXPECT_EQ(quoted->sheet, "It's here");
    // RangeRef takes zero-based first row, first column, last row and last column.
    EXPECT_EQ(quoted->range, DiduzCore::RangeRef(1, 1, 2, 2));
    auto whole = CLI::readRangeText("Data!");
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->sheet, "Data");
    EXPECT_FALSE(whole->range);
    // A star is accepted with neither sheet nor range, unlike rejected text, for which the outer
    // optional is empty.
    auto star = CLI::readRangeText("*");
    ASSERT_TRUE(star);
    EXPECT_FALSE(star->sheet);
    EXPECT_FALSE(star->range);
    EXPECT_EQ(CLI::readRangeText("c:c")->range, DiduzCore::RangeRef(0, 2, 1048575, 2));
    // The last exclamation mark separates sheet from range.
    EXPECT_EQ(CLI::readRangeText("a!b!A1")->sheet, "a!b");
    // Rows count from 1, so A0 fails, and XFE is one past XFD, the 16384th and last column.
    for (const char* rejected : {"", "  ", "!A1", "''!A1", "A1:", "SUM(A1)", "1+", "A0", "XFE1"})
        EXPECT_FALSE(CLI::readRangeText(rejected)) << rejected;
}

}  // namespace

namespace {

TEST(ProgressLine, FillsTheBarToTheFraction) {
    struct Case {
        std::optional<double> fraction;
        std::string line;
    };
    // With ten cells, 0.42 fills four. Fractions outside 0 to 1 are clamped, and NaN, which
    // ordinary comparisons would let through a clamp, draws as zero. Without a fraction there is
    // no bar.
    const std::vector<Case> cases = {
        {std::nullopt, "Saving …"},
        {0.0, "Saving  [          ]   0%"},
        {0.42, "Saving  [####      ]  42%"},
        {1.0, "Saving  [##########] 100%"},
        {7.0, "Saving  [##########] 100%"},
        {-1.0, "Saving  [          ]   0%"},
        {std::nan(""), "Saving  [          ]   0%"},
    };
    for (const auto& c : cases) EXPECT_EQ(CLI::progressLine("Saving", c.fraction, 10), c.line);
}

}  // namespace
