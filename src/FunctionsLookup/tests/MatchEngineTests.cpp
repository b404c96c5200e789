// The argument helpers (Args, Grid, liftKeys) and the match engines.

#include <optional>

#include "FunctionsLookup/Args.hpp"
#include "FunctionsLookup/ClassicSearch.hpp"
#include "FunctionsLookup/ExactIndex.hpp"
#include "FunctionsLookup/Finder.hpp"
#include "FunctionsLookup/Grid.hpp"
#include "FunctionsLookup/LiftKeys.hpp"
#include "FunctionsLookup/MatchValues.hpp"
#include "FunctionsLookup/Wildcard.hpp"
#include "FunctionsLookup/XSearch.hpp"
#include "LookupTestSupport.hpp"

namespace {

using namespace LookupTesting;
using namespace FunctionsLookup;
using std::nullopt;
using Pos = std::optional<std::int64_t>;

// Builds a list from values in memory, as opposed to one read from a CellStore; positions found in
// either count from 0, one less than MATCH gives.
ValueList list(std::vector<Value> v) {
    return ValueList::of(std::move(v));
}

class FrameTest : public LookupFixture {};

// The date reader drops the time of day, so 45000.9 becomes 45000, but -0.5 is #NUM! and not 0.
// The fraction does not count against the upper end: 2958465.5 passes as 2958465 and 2958466
// fails. A date written as text is #VALUE!, while TRUE counts as 1.
TEST_F(FrameTest, ArgsDate) {
    struct {
        Value v;
        std::optional<double> want;
        CellError error;
    } cases[] = {
        {num(45000.9), 45000, CellError::value},
        {num(-0.5), nullopt, CellError::num},
        {boolean(true), 1, CellError::value},
        {txt("2024-01-01"), nullopt, CellError::value},
        {num(2958465.5), 2958465, CellError::value},
        {num(2958466), nullopt, CellError::num},
        {err(CellError::div0), nullopt, CellError::div0},
    };
    for (const auto& c : cases) {
        const Operand ops[] = {Operand::value(c.v)};
        auto d = Args(*ctx, ops).date(0);
        if (c.want) {
            ASSERT_TRUE(d.has_value()) << show(c.v);
            EXPECT_EQ(*d, *c.want);
        } else {
            ASSERT_FALSE(d.has_value()) << show(c.v);
            EXPECT_EQ(d.error(), c.error);
        }
    }
    // Reading past the last operand gives a blank, so optional arguments can be read without
    // counting them first.
    const Operand none[] = {Operand::value(num(1))};
    auto past = Args(*ctx, none).value(3);
    ASSERT_TRUE(past.has_value());
    EXPECT_TRUE(past->isBlank());
}

TEST_F(FrameTest, GridOverWholeColumnOfEmptySheetReadsOneCell) {
    auto g = Grid::make(*ctx, operand("A:A"));
    ASSERT_TRUE(g.has_value());
    EXPECT_EQ(g->rows, 1);
    EXPECT_EQ(g->cols, 1);
    EXPECT_EQ(g->fullRows, 1048576);
    auto v = g->vector();
    ASSERT_TRUE(v.has_value());
    ASSERT_EQ(v->size(), 1u);
    EXPECT_TRUE((*v)[0].isBlank());
}

TEST_F(FrameTest, GridColumnsBeyondTheReadPartAreBlank) {
    putRows("A1", {{num(1), num(2), num(3)},
                   {num(4), num(5), num(6)},
                   {num(7), num(8), num(9)},
                   {num(1), num(1), num(1)}});
    auto g = Grid::make(*ctx, operand("A1:C4"));
    ASSERT_TRUE(g.has_value());
    // Column 5 lies outside A1:C4 and still has four items, one blank per row, so it lines up with
    // the key column.
    auto c5 = g->column(5);
    ASSERT_TRUE(c5.has_value());
    EXPECT_EQ(c5->size(), 4u);
    for (const Value& v : *c5) EXPECT_TRUE(v.isBlank());
    auto c1 = g->columnList(1);
    ASSERT_TRUE(c1.has_value());
    EXPECT_TRUE(c1->at(2) == num(8));
    EXPECT_TRUE(g->item(3, 2).value() == num(1));
    EXPECT_TRUE(g->item(9, 9).value().isBlank());

    EXPECT_EQ(Grid::make(*ctx, Operand::ref(AreaRef(7, RangeRef(0, 0, 1, 1)))).error(), CellError::ref);
    EXPECT_EQ(Grid::make(*ctx, Operand::value(err(CellError::div0))).error(), CellError::div0);
    auto single = Grid::make(*ctx, Operand::value(num(3)));
    ASSERT_TRUE(single.has_value());
    EXPECT_TRUE(single->vector().value().at(0) == num(3));
}

TEST_F(FrameTest, LiftKeysKeepsFailuresPerItem) {
    const Operand key = Operand::value(grid({{num(1), err(CellError::div0)}, {txt("x"), num(4)}}));
    // The callback gives a number or #N/A, so the #DIV/0! in the result is the key's own error
    // carried over. The failure for x fills its own item, and the 2 by 2 shape stays.
    Operand r = liftKeys(key, *ctx, [](const Value& k) -> Eval<Value> {
        if (k.isText()) return std::unexpected(CellError::na);
        return Value::num(k.asNumber() * 2);
    });
    ASSERT_TRUE(r.isValue());
    EXPECT_TRUE(*r.valueIf() == grid({{num(2), err(CellError::div0)}, {err(CellError::na), num(8)}}))
        << show(*r.valueIf());
}

TEST(WildcardTest, Patterns) {
    // A pattern must cover the whole text and ignores case. A tilde makes the next character
    // literal, so ~* matches a star, and at the end it stands for itself. The question mark counts
    // characters, not bytes: a? matches aé although é takes two bytes in UTF-8.
    struct {
        const char* pattern;
        const char* text;
        bool want;
    } cases[] = {
        {"a*c", "ABC", true},   {"a*c", "ac", true},   {"a*c", "abd", false},   {"a?c", "abc", true},
        {"a?c", "ac", false},   {"~*", "*", true},     {"~*", "a", false},      {"a~", "a~", true},
        {"a~", "a", false},     {"**", "", true},      {"*", "anything", true}, {"~a", "A", true},
        {"*b*", "xxBxx", true}, {"É*", "école", true}, {"a?", "aé", true},      {"", "", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Wildcard(c.pattern).matches(c.text), c.want) << c.pattern << " " << c.text;
    // The quick check reacts to a tilde as well, so a~b gives true; hasWildcards goes by the
    // parsed pattern, where ~* is a plain star.
    EXPECT_TRUE(Wildcard::mayContainWildcards("a~b"));
    EXPECT_FALSE(Wildcard::mayContainWildcards("abc"));
    EXPECT_FALSE(Wildcard("~*").hasWildcards());
}

TEST(FinderTest, BinaryAndApproximate) {
    const auto sorted = list({num(1), num(2), num(2), num(2), num(5)});
    ClassicSearch approx;
    approx.approximate = true;
    // Among equal keys approximate search takes the last, position 3. A key of 9 is past the end
    // and gets the last item; 0 lies before the first and gets none.
    EXPECT_EQ(approx.find(num(2), sorted), Pos(3));
    EXPECT_EQ(approx.find(num(0), sorted), nullopt);
    EXPECT_EQ(approx.find(num(9), sorted), Pos(4));

    // The final argument picks the end of a run of equal keys: true gives the first 2, at position
    // 1, and false gives the last 2 of the descending list, at position 2.
    EXPECT_EQ(Finder::binary(num(2), sorted, false, MatchMode::exact, true), Pos(1));
    EXPECT_EQ(Finder::binary(num(2), list({num(5), num(2), num(2), num(1)}), true, MatchMode::exact, false),
              Pos(2));
    // Blanks between sorted keys are passed over: for 5 the answer is the 4 at position 3.
    EXPECT_EQ(Finder::binary(num(5), list({num(1), blank(), blank(), num(4), num(7)}), false,
                             MatchMode::exactOrSmaller, false),
              Pos(3));
    // A text sorts after the numbers but is no answer for a number key: 4 finds nothing larger,
    // while 2 gets the 3 at position 1.
    const auto mixed = list({num(1), num(3), txt("a")});
    EXPECT_EQ(Finder::binary(num(4), mixed, false, MatchMode::exactOrLarger, false), nullopt);
    EXPECT_EQ(Finder::binary(num(2), mixed, false, MatchMode::exactOrLarger, false), Pos(1));
    EXPECT_EQ(approx.find(num(10), list({txt("a"), txt("b")})), nullopt);

    // The third argument asks for the next larger item when true and the next smaller when false.
    // For 5 that is the first of the two 6s, at position 2, or the 3 at position 1.
    const auto unsorted = list({num(8), num(3), num(6), num(6)});
    EXPECT_EQ(Finder::approxLinear(num(5), unsorted, true, false), Pos(2));
    EXPECT_EQ(Finder::approxLinear(num(3), unsorted, true, false), Pos(1));
    EXPECT_EQ(Finder::approxLinear(num(5), unsorted, false, false), Pos(1));
    EXPECT_EQ(Finder::approxLinear(num(9), unsorted, true, false), nullopt);
}

TEST(FinderTest, ExactScansAndIndexAgree) {
    const auto values =
        list({txt("A"), txt("b"), txt("a"), blank(), txt(""), num(0), boolean(false), num(-0.0)});
    // The second argument makes the index answer with the last position of a repeated key instead
    // of the first, so a gives 0 from forward and 2 from backward.
    ExactIndex forward(values, false), backward(values, true);
    EXPECT_EQ(forward.find(txt("a"), false), Pos(0));
    EXPECT_EQ(backward.find(txt("a"), false), Pos(2));
    // With true a blank key matches a blank or an empty text, with false neither. 0 and -0.0 are
    // the same key, but FALSE stays apart from 0.
    EXPECT_EQ(forward.find(blank(), true), Pos(3));
    EXPECT_EQ(backward.find(blank(), true), Pos(4));
    EXPECT_EQ(forward.find(blank(), false), nullopt);
    EXPECT_EQ(forward.find(num(-0.0), false), Pos(5));
    EXPECT_EQ(backward.find(num(0), false), Pos(7));
    EXPECT_EQ(forward.find(boolean(false), false), Pos(6));
    EXPECT_EQ(forward.find(boolean(true), false), nullopt);

    // The three flags are search from the end, wildcards, and a blank key matching blanks and
    // empty texts.
    EXPECT_EQ(Finder::exact(blank(), values, false, false, true), Pos(3));
    EXPECT_EQ(Finder::exact(txt(""), values, true, false, true), Pos(4));
    EXPECT_EQ(Finder::exact(txt("B"), values, false, false, false), Pos(1));
    EXPECT_EQ(Finder::exact(txt("?"), values, false, true, false), Pos(0));
    EXPECT_EQ(Finder::exact(txt("?"), values, false, false, false), nullopt);

    // One definition of text equality for the scan and the index: Unicode case folding.
    struct {
        const char* key;
        const char* item;
        bool equal;
    } texts[] = {
        {"STRASSE", "straße", true},
        {"straße", "STRASSE", true},
        {"ÉCOLE", "école", true},
        {"e\u0301cole", "école", true},
        {"Ǆ", "ǆ", true},
        {"abc", "abd", false},
        {"ΣΑΣ", "σας", true},
        {"i", "İ", false},
    };
    // Equality goes beyond case pairs: STRASSE equals straße, and an e followed by U+0301 equals
    // é. The dotted capital İ does not equal i.
    for (const auto& t : texts) {
        std::vector<Value> items(20, num(1));
        items.push_back(txt(t.item));
        const auto l = list(items);
        const Pos want = t.equal ? Pos(20) : nullopt;
        EXPECT_EQ(Finder::exact(txt(t.key), l, false, false, false), want) << t.key << " / " << t.item;
        EXPECT_EQ(ExactIndex(l, false).find(txt(t.key), false), want) << t.key << " / " << t.item;
    }
}

// ASCII texts compare eight bytes at a time: every byte value around the letter ranges, in both halves.
TEST(FinderTest, AsciiCaselessComparisonOfEveryByte) {
    for (int c = 1; c < 128; ++c) {
        for (std::size_t at : {std::size_t{3}, std::size_t{9}}) {
            std::string item = "xxxxxxxxxxxx";
            item[at] = static_cast<char>(c);
            std::string upper = item;
            for (char& ch : upper)
                if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
            EXPECT_TRUE(TextKey(upper).matches(txt(item))) << c;
            std::string flipped = item;
            // Flipping bit 0x20 swaps the case of a letter, as in A (0x41) and a (0x61), but joins
            // unrelated characters otherwise: @ (0x40) becomes the backtick (0x60) and must not
            // match.
            flipped[at] = static_cast<char>(c ^ 0x20);
            const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
            EXPECT_EQ(TextKey(flipped).matches(txt(item)), letter) << c;
        }
    }
    EXPECT_FALSE(TextKey("abc").matches(txt("abcd")));
}

TEST(XSearchTest, ModesAreChecked) {
    // Search modes 2 and -2 are refused together with match mode 2, the wildcard mode, although
    // each is valid with other match modes.
    struct {
        std::int64_t match, search;
        bool ok;
    } cases[] = {{0, 1, true},  {-1, -1, true}, {1, 2, true},  {2, 1, true},   {2, -1, true},
                 {0, 0, false}, {3, 1, false},  {2, 2, false}, {2, -2, false}, {0, 3, false}};
    for (const auto& c : cases)
        EXPECT_EQ(XSearch::make(c.match, c.search).has_value(), c.ok) << c.match << " " << c.search;
    auto s = XSearch::make(0, -1).value();
    EXPECT_EQ(s.find(num(1), list({num(1), num(2), num(1)})), Pos(2));
}

}  // namespace

namespace {

// Exact numeric and text scans of store-backed lists read the chunks in place: dense chunks, chunks with
// holes, formula cells (their cached result counts, not the stored value) and ranges starting mid-chunk
// must all find the first position that a cell-by-cell reading finds.
TEST(FinderTest, StoreBackedScansFindTheFirstEqualCell) {
    CellStore s;
    std::vector<FormulaPtr> formulas;
    for (std::int64_t r = 0; r < 1400; ++r) {
        if (r >= 300 && r < 600 && r % 3 == 0) continue;  // holes in two chunks
        // Such a cell stores r % 250 but its formula result is 5000 + r. Row 97 therefore counts
        // as 5097, and a search for 97 from row 0 must go on to row 347.
        if (r % 97 == 0) {
            auto f = makeFormula(FormulaParser::parse("=1"));
            f->value = Value::num(static_cast<double>(5000 + r));
            formulas.push_back(f);
            s.set(r, 0, Cell(Value::num(static_cast<double>(r % 250)), f));
        } else if (r % 41 == 0) {
            s.set(r, 0, Cell(Value::text("K" + std::to_string(r % 250))));
        } else {
            s.set(r, 0, Cell(Value::num(static_cast<double>(r % 250))));
        }
    }
    // Whatever the start, the list ends at row 1499, a hundred empty rows past the data, so the
    // searches must also cope with a stretch that holds no cells.
    for (std::int64_t r0 : {0, 5, 260, 1000}) {
        const ValueList l = ValueList::column(s, 0, r0, 1500 - r0);
        auto firstNumber = [&](double x) -> Pos {
            for (std::int64_t i = 0; i < l.size(); ++i)
                if (l.at(i).isNumber() && l.at(i).asNumber() == x) return i;
            return nullopt;
        };
        // 5291 and 5194 are the formula results of rows 291 and 194, so a list from row 260 holds
        // the first at position 31 and lacks the second. No cell gives 250, since r % 250 stops at
        // 249.
        for (double key : {0.0, -0.0, 1.0, 3.0, 97.0, 249.0, 250.0, 5000.0 + 97 * 3, 5000.0 + 194}) {
            EXPECT_EQ(Finder::exact(num(key), l, false, false, false), firstNumber(key)) << r0 << " " << key;
            EXPECT_EQ(ExactIndex(l, false).find(num(key), false), firstNumber(key)) << r0 << " " << key;
        }
        // K82 stands in row 82 alone, so the lists that start at rows 260 and 1000 must find
        // nothing.
        Pos text;
        for (std::int64_t i = 0; i < l.size() && !text; ++i)
            if (l.at(i).isText() && l.at(i).textView() == "K82") text = i;
        EXPECT_EQ(Finder::exact(txt("k82"), l, false, false, false), text) << r0;
    }
}

}  // namespace

namespace {

// The forward scans pass over most texts by their fold tags; every way of searching must still agree with
// the plain rule (equal Unicode case foldings for texts, equal numbers for numbers, no match across cases).
TEST(FinderTest, TaggedTextScansAgreeWithThePlainRule) {
    const std::string longText(70'000, 'q');
    std::string longUpper = longText;
    // The long key differs from the cell text only in the case of its final letter. At 70,000
    // characters both are beyond the length that gets a fold tag of its own, so the texts
    // themselves have to be compared.
    longUpper[69'999] = 'Q';
    // U+212A, the Kelvin sign, folds to k, so this non-ASCII key equals Key123. The trailing space
    // in the last key makes it a different text.
    const Value keys[] = {txt("KEY123"),  txt("key123"),  txt("Key12"),  txt("\u212Aey123"), txt("STRASSE"),
                          txt("straße"),  txt(""),        txt("123"),    num(123),           txt("ÉCOLE"),
                          txt(longUpper), txt("Key1234"), txt("KEY123 ")};
    const Value cells[] = {txt("Key123"), txt("kEY123"), txt("strasse"), txt("STRASSE"),     txt("straße"),
                           txt(""),       blank(),       num(123),       txt("123"),         txt("école"),
                           txt("ECOLE"),  txt("Key12"),  txt(longText),  txt("\u212Aey123"), boolean(true)};
    auto plainEqual = [](const Value& key, const Value& cell) {
        // Kinds do not mix: the number 123 differs from the text 123, and an empty text differs
        // from a blank cell.
        if (key.isNumber()) return cell.isNumber() && cell.asNumber() == key.asNumber();
        return cell.isText() && foldText(key.textView()) == foldText(cell.textView());
    };
    // Fillers that share length and case pattern with some keys but never match one.
    auto filler = [](std::int64_t r) {
        // A number ending in .5 cannot equal 123, and three digits after Kez give six characters,
        // as in Key123.
        return r % 3 == 0 ? num(static_cast<double>(r) + 0.5) : txt("Kez" + std::to_string(100 + r % 900));
    };
    for (const Value& cell : cells) {
        std::vector<Value> items;
        for (std::int64_t r = 0; r < 40; ++r) items.push_back(filler(r));
        items.push_back(cell);
        items.push_back(txt("zzz"));
        const ValueList array = list(items);

        // A column of 5,000 rows (more chunks than one batch of the walk) with holes in the fourth chunk;
        // the cell sits far down in a dense chunk and inside the chunk with holes.
        CellStore s;
        for (std::int64_t r = 0; r < 5000; ++r)
            if (r < 768 || r >= 1024 || r % 5 != 0) s.set(r, 0, Cell(filler(r)));
        // The column list covers rows 5 to 4994, so it sees the copies in 801 and 4700 but not
        // 4998; a backward scan that ran past the end would report that one. The tail list starts
        // at row 2000 and meets 4700 first.
        s.set(4700, 0, Cell(cell));
        s.set(801, 0, Cell(cell));
        s.set(4998, 0, Cell(cell));
        const ValueList column = ValueList::column(s, 0, 5, 4990);
        const ValueList tail = ValueList::column(s, 0, 2000, 3000);

        for (const Value& key : keys) {
            const bool equal = plainEqual(key, cell);
            const std::string what = show(key).substr(0, 20) + " / " + show(cell).substr(0, 20);
            const Pos inArray = equal ? Pos(40) : nullopt;
            EXPECT_EQ(Finder::exact(key, array, false, false, false), inArray) << what;
            EXPECT_EQ(Finder::exact(key, array, true, false, false), inArray) << what;
            EXPECT_EQ(ExactIndex(array, false).find(key, false), inArray) << what;
            if (key.isText() && cell.isText()) {
                EXPECT_EQ(TextKey(key.textView()).matches(cell), equal) << what;
                EXPECT_EQ(TextKey(key.textView()).matchesText(cell), equal) << what;
            }
            // Positions are the row less the start: 801 - 5 = 796, from the end 4700 - 5 = 4695,
            // and in the tail 4700 - 2000 = 2700.
            EXPECT_EQ(Finder::exact(key, column, false, false, false), equal ? Pos(796) : nullopt) << what;
            EXPECT_EQ(ExactIndex(column, false).find(key, false), equal ? Pos(796) : nullopt) << what;
            EXPECT_EQ(Finder::exact(key, column, true, false, false), equal ? Pos(4695) : nullopt) << what;
            EXPECT_EQ(Finder::exact(key, tail, false, false, false), equal ? Pos(2700) : nullopt) << what;
        }
    }
}

// The fold tag is made once with the text value and travels with every copy.
TEST(FinderTest, FoldTagsFollowTheText) {
    const Value a = txt("Key1"), b = txt("kEY1");
    EXPECT_EQ(a.foldTag(), b.foldTag());
    EXPECT_EQ(a.foldTag(), Value::foldTagOfLowered("key1"));
    EXPECT_NE(a.foldTag(), txt("Key2").foldTag());
    EXPECT_NE(a.foldTag(), txt("Key1 ").foldTag());
    // An empty text has a real tag, while straße and a text of 65,536 characters get
    // unkeyedTextTag; 65,535 is still short enough. Different texts share that tag, so finding it
    // on both sides says nothing about equality.
    EXPECT_NE(txt("").foldTag(), Value::unkeyedTextTag);
    EXPECT_EQ(txt("straße").foldTag(), Value::unkeyedTextTag);
    EXPECT_EQ(txt(std::string(65'536, 'a')).foldTag(), Value::unkeyedTextTag);
    EXPECT_NE(txt(std::string(65'535, 'a')).foldTag(), Value::unkeyedTextTag);
    EXPECT_EQ(Value::foldTagOfLowered("straße"), Value::unkeyedTextTag);
    // Copy and move, by construction and by assignment, each have to carry the tag along.
    Value c = a;
    Value d(std::move(c));
    Value e;
    e = d;
    Value f = num(1);
    f = std::move(e);
    EXPECT_EQ(f.foldTag(), a.foldTag());
    // A number put over a text must replace the text's tag; the low byte then holds the number
    // kind.
    f = num(2);
    EXPECT_EQ(f.foldTag() & 0xFF, static_cast<std::uint64_t>(Value::Kind::number));
    EXPECT_NE(f.foldTag(), a.foldTag());
}

}  // namespace
