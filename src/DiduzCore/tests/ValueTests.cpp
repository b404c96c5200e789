/*
 * Checks cell values: how they are built, read, converted, parsed, printed, compared and hashed,
 * and how arrays and text ordering behave. Three notions of sameness run through the tests and
 * must be kept apart: == is strict about type and letter case, hashing has to agree with ==, and
 * the ordering functions ignore case and let a blank stand in for an empty value of another type.
 * Conversions return either a result or a cell error, so many checks ask for the error instead of
 * a value. The last test uses shared values from several threads at once.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <thread>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "DiduzCore/Model/Value.hpp"
#include "Platform/Json.hpp"

using namespace DiduzCore;

namespace {
// Short constructors for the tables below. This one goes through Value::num, so a number that is
// not finite comes out as an error value.
Value N(double x) {
    return Value::num(x);
}
Value T(std::string_view s) {
    return Value::text(s);
}
Value B(bool b) {
    return Value::boolean(b);
}
Value E(CellError e) {
    return Value::error(e);
}
}  // namespace

TEST(CellError, TextsCodesAndParsing) {
    // The entries follow the order of allCellErrors, because the loop pairs them by index. The
    // codes have gaps, such as 7 to 9, so a code cannot be worked out from the position.
    const std::vector<std::pair<std::string_view, int>> expected = {
        {"#NULL!", 1}, {"#DIV/0!", 2}, {"#VALUE!", 3}, {"#REF!", 4},   {"#NAME?", 5},
        {"#NUM!", 6},  {"#N/A", 7},    {"#SPILL!", 9}, {"#CALC!", 14}, {"#CIRC!", 15}};
    ASSERT_EQ(allCellErrors.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(toString(allCellErrors[i]), expected[i].first);
        EXPECT_EQ(typeCode(allCellErrors[i]), expected[i].second);
        EXPECT_EQ(cellErrorFromString(expected[i].first), allCellErrors[i]);
    }
    // Parsing is exact: lower case and a trailing blank are both refused.
    EXPECT_EQ(cellErrorFromString("#n/a"), std::nullopt);
    EXPECT_EQ(cellErrorFromString("#N/A "), std::nullopt);
    EXPECT_EQ(cellErrorFromString(""), std::nullopt);
}

TEST(CellError, Json) {
    nlohmann::json j = CellError::na;
    // An error is written as its plain text, so JSON alone does not mark it off from a string with
    // the same content.
    EXPECT_EQ(j.dump(), "\"#N/A\"");
    EXPECT_EQ(nlohmann::json("#DIV/0!").get<CellError>(), CellError::div0);
    try {
        (void)nlohmann::json("#BOGUS").get<CellError>();
        FAIL() << "decoding an unknown error text succeeded";
    } catch (const Platform::JsonDecodeError& e) {
        EXPECT_STREQ(e.what(), "Cannot initialize CellError from invalid String value #BOGUS");
    }
    EXPECT_THROW(nlohmann::json(3).get<CellError>(), Platform::JsonDecodeError);
}

TEST(Value, CompactAndShared) {
    // Fixed at compile time, so a new member that makes Value larger stops the build.
    static_assert(sizeof(Value) == 16);
    Value a = T("hello world, a longer text");
    Value b = a;
    // Copying a text value shares its characters and does not duplicate them.
    EXPECT_TRUE(a.sharedText().sameStorage(b.sharedText()));
    EXPECT_TRUE(a.sharedText().isASCII());
    EXPECT_FALSE(T("héllo").sharedText().isASCII());
    // The five letters take one UTF-16 unit each, é included, and the emoji takes a surrogate
    // pair: 5 + 2 = 7. The length in bytes would be different.
    EXPECT_EQ(T("h\u00E9llo\U0001F600").sharedText().utf16Length(), 7u);
    EXPECT_EQ(SharedText().size(), 0u);
    EXPECT_EQ(T("").textView(), "");
    Value moved = std::move(a);
    EXPECT_TRUE(a.isBlank());  // NOLINT: moved-from values are blank
    EXPECT_EQ(moved.textView(), "hello world, a longer text");
}

TEST(Value, NumRejectsNonFinite) {
    // Not-a-number and the infinities turn into an error when the value is built, so a value for
    // which isNumber() holds is not expected to carry them.
    EXPECT_EQ(N(std::nan("")), E(CellError::num));
    EXPECT_EQ(N(INFINITY), E(CellError::num));
    EXPECT_EQ(N(-INFINITY), E(CellError::num));
    Value z = N(-0.0);
    ASSERT_TRUE(z.isNumber());
    // Minus zero keeps its sign inside the value and loses it when printed.
    EXPECT_TRUE(std::signbit(z.asNumber()));
    EXPECT_EQ(z.str().value(), "0");
}

TEST(Value, Accessors) {
    EXPECT_EQ(N(2).numberValue(), 2.0);
    // numberValue() reports what the value is and converts nothing, so the text "2" has none.
    // num(), tested below, does convert it.
    EXPECT_EQ(T("2").numberValue(), std::nullopt);
    EXPECT_EQ(T("x").textValue()->view(), "x");
    EXPECT_EQ(N(1).textValue(), std::nullopt);
    EXPECT_EQ(E(CellError::ref).errorValue(), CellError::ref);
    EXPECT_EQ(B(true).errorValue(), std::nullopt);
    EXPECT_TRUE(Value().isBlank());
    ArrayValue arr = ArrayValue::fromRows({{T("7"), N(2)}, {N(3), N(4)}});
    // An array stands for its top left element, and an array without elements for a blank.
    EXPECT_EQ(Value::array(arr).scalar(), T("7"));
    EXPECT_EQ(Value::array(ArrayValue()).scalar(), Value());
    EXPECT_EQ(N(5).scalar(), N(5));
}

TEST(Value, NumCoercion) {
    EXPECT_EQ(N(3.5).num().value(), 3.5);
    EXPECT_EQ(T("12").num().value(), 12);
    EXPECT_EQ(B(true).num().value(), 1);
    EXPECT_EQ(B(false).num().value(), 0);
    EXPECT_EQ(Value().num().value(), 0);
    // Empty text is an error here although a blank cell counts as 0, so the two must not be merged
    // before conversion.
    for (auto s : {"", " ", "abc"}) EXPECT_EQ(T(s).num().error(), CellError::value) << s;
    EXPECT_EQ(E(CellError::na).num().error(), CellError::na);
    // The array is first reduced to one value: no elements give a blank and so 0, while the text
    // "7" in the top left corner is parsed to 7.
    EXPECT_EQ(Value::array(ArrayValue()).num().value(), 0);
    EXPECT_EQ(Value::array(ArrayValue::fromRows({{T("7"), N(1)}, {N(2), N(3)}})).num().value(), 7);
    EXPECT_EQ(Value::lambda(nullptr).num().error(), CellError::calc);
}

TEST(Value, IntegerCoercion) {
    // Fractions are cut off towards zero, so -2.9 gives -2 and not -3.
    EXPECT_EQ(N(2.9).integer().value(), 2);
    EXPECT_EQ(N(-2.9).integer().value(), -2);
    // The limits themselves are excluded: 9e15 fails, and one less passes. Whole numbers of this
    // size are still exact in a double, so the boundary is sharp.
    EXPECT_EQ(N(9e15).integer().error(), CellError::num);
    EXPECT_EQ(N(-9e15).integer().error(), CellError::num);
    EXPECT_EQ(N(8999999999999999.0).integer().value(), 8999999999999999LL);
    EXPECT_EQ(T("12").integer().value(), 12);
    EXPECT_EQ(Value().integer().value(), 0);
    EXPECT_EQ(T("x").integer().error(), CellError::value);
}

TEST(Value, TruthCoercion) {
    for (auto s : {"true", "True", "TRUE"}) EXPECT_TRUE(T(s).truth().value()) << s;
    EXPECT_FALSE(T("fAlSe").truth().value());
    // Letter case is ignored but blanks are not trimmed. The text "1" fails although the number 1
    // would be true, as text is not parsed as a number on this path.
    for (auto s : {"yes", "1", "TRUE ", ""}) EXPECT_EQ(T(s).truth().error(), CellError::value) << s;
    // Full Unicode upper-casing: the long s maps to S.
    EXPECT_FALSE(T("fal\u017Fe").truth().value());
    EXPECT_FALSE(N(-0.0).truth().value());
    EXPECT_TRUE(N(0.5).truth().value());
    EXPECT_FALSE(Value().truth().value());
    EXPECT_EQ(E(CellError::div0).truth().error(), CellError::div0);
    EXPECT_EQ(Value::lambda(nullptr).truth().error(), CellError::calc);
}

TEST(Value, StrAndDescription) {
    EXPECT_EQ(B(true).str().value(), "TRUE");
    EXPECT_EQ(Value().str().value(), "");
    // str() hands an error on as an error, while description() turns it into text. Code that
    // builds a result needs the first so that errors carry through.
    EXPECT_EQ(E(CellError::div0).str().error(), CellError::div0);
    EXPECT_EQ(E(CellError::div0).description(), "#DIV/0!");
    EXPECT_EQ(Value::lambda(nullptr).description(), "#CALC!");
    EXPECT_EQ(Value::lambda(nullptr).str().error(), CellError::calc);
    EXPECT_EQ(Value::array(ArrayValue()).description(), "");
    // An array is described by its first element.
    EXPECT_EQ(Value::array(ArrayValue::fromRow({N(0.5), N(2)})).description(), "0.5");
    EXPECT_EQ(B(false).description(), "FALSE");
}

TEST(Value, ParseNumber) {
    struct Case {
        const char* text;
        std::optional<double> expected;
    };
    // The percent sign belongs outside the brackets: "(50)%" is -0.5 and "(50%)" is refused. A
    // dollar sign may stand before a minus but not after it. Commas must split off full groups of
    // three, so "1,23" and "12,3456" fail. The exponent is treated unevenly: "1e999" is too large
    // and fails, while "1e-400" is too small and becomes 0.
    const Case cases[] = {
        {" 1,234.5 ", 1234.5},
        {"($1,234)", -1234},
        {"50%", 0.5},
        {"(50)%", -0.5},
        {"(50%)", {}},
        {"-$5", {}},
        {"$-5", -5},
        {"1,23", {}},
        {"12,3456", {}},
        {"1e3", 1000},
        {"1e999", {}},
        {".", {}},
        {"+", {}},
        {"1,234,567", 1234567},
        {",123", {}},
        {"1,,234", {}},
        {"1,234.5,6", {}},
        {"+.5", 0.5},
        {"5.", 5},
        {"1e", {}},
        {"\t5", {}},
        {"( 5 )", {}},
        {"", {}},
        {"   ", {}},
        {"()", {}},
        {"-1,234", -1234},
        {"1E+2", 100},
        {"+-5", {}},
        {"1e-400", 0.0},
        {"0x10", {}},
        {"inf", {}},
        {"nan", {}},
        {"1.2.3", {}},
        {"%", {}},
        {"12%", 0.12},
        {"1 000", {}},
    };
    // Spaces around the whole text are passed over, a leading tab is not, and neither are spaces
    // inside brackets or between digits.
    for (const auto& c : cases) EXPECT_EQ(Value::parseNumber(c.text), c.expected) << "'" << c.text << "'";
}

TEST(Value, GeneralString) {
    struct Case {
        double x;
        const char* text;
    };
    // Numbers are rounded to 15 significant digits, which turns 0.1 + 0.2 into "0.3". The choice
    // between plain and exponent form rests on the number before rounding: 999999999999999.9 is
    // below 1e15 and prints plainly as 1000000000000000, while 1e15 itself prints as "1E+15". At
    // the small end 1e-9 is still plain and 1.5e-10 is not.
    const Case cases[] = {
        {0, "0"},
        {-0.0, "0"},
        {100, "100"},
        {-7, "-7"},
        {0.1 + 0.2, "0.3"},
        {0.1, "0.1"},
        {1.0 / 3, "0.333333333333333"},
        {2.0 / 3, "0.666666666666667"},
        {1e-9, "0.000000001"},
        {0.00001234, "0.00001234"},
        {999999999999999.9, "1000000000000000"},
        {123456789012345, "123456789012345"},
        {1e15, "1E+15"},
        {1.5e-10, "1.5E-10"},
        {-1234567890123456, "-1.23456789012346E+15"},
        {5e-324, "4.94065645841247E-324"},
        {std::numeric_limits<double>::max(), "1.79769313486232E+308"},
        {1e100, "1E+100"},
        {-2.5, "-2.5"},
        {1234.5678, "1234.5678"},
        {0.0001, "0.0001"},
        {0.00012345678901234567, "0.000123456789012346"},
    };
    for (const auto& c : cases) EXPECT_EQ(Value::generalString(c.x), c.text) << c.x;
    EXPECT_EQ(Value::generalString(std::nan("")), "#NUM!");
    EXPECT_EQ(Value::generalString(INFINITY), "#NUM!");
}

TEST(Value, Equality) {
    // Equality is sensitive to case, unlike TextOrder, which treats "apple" and "APPLE" as the
    // same.
    EXPECT_NE(T("a"), T("A"));
    EXPECT_EQ(T("a"), T("a"));
    // Canonical equivalence: precomposed and decomposed e-acute; Kelvin sign and K.
    EXPECT_EQ(T("caf\u00E9"), T("cafe\u0301"));
    // The Kelvin sign is canonically equivalent to the letter K, so equality cannot be a
    // comparison of bytes.
    EXPECT_EQ(T("\u212A"), T("K"));
    EXPECT_EQ(N(-0.0), N(0.0));
    EXPECT_NE(N(1), T("1"));
    // Zero and blank are different values here, although compareValues ranks them alike.
    EXPECT_NE(N(0), Value());
    EXPECT_EQ(Value(), Value());
    EXPECT_NE(B(true), N(1));
    EXPECT_EQ(E(CellError::na), E(CellError::na));
    EXPECT_NE(E(CellError::na), E(CellError::ref));
    // Lambda values are compared by address. Allocating an int gives each pointer an address of
    // its own, and the deleter casts back so that the memory is freed as the type it was allocated
    // as. Both ints hold 1, yet the two lambdas are unequal.
    auto l1 = std::shared_ptr<const LambdaValue>(
        reinterpret_cast<const LambdaValue*>(new int(1)),
        [](const LambdaValue* p) { delete reinterpret_cast<const int*>(p); });
    auto l2 = std::shared_ptr<const LambdaValue>(
        reinterpret_cast<const LambdaValue*>(new int(1)),
        [](const LambdaValue* p) { delete reinterpret_cast<const int*>(p); });
    EXPECT_EQ(Value::lambda(l1), Value::lambda(l1));
    EXPECT_NE(Value::lambda(l1), Value::lambda(l2));
    EXPECT_EQ(Value::lambda(l1).lambdaValue(), l1);
}

TEST(Value, HashAgreesWithEquality) {
    const std::vector<std::pair<Value, Value>> equalPairs = {
        {N(-0.0), N(0.0)},
        {T("caf\u00E9"), T("cafe\u0301")},
        {T("\u212A"), T("K")},
        {Value::array(ArrayValue::fromRow({N(1), T("x")})),
         Value::array(ArrayValue::fromRow({N(1), T("x")}))},
        {Value(), Value()},
    };
    for (const auto& [a, b] : equalPairs) {
        EXPECT_EQ(a, b);
        // Equal values with different hashes would land in different buckets, and an unordered set
        // could then hold both. The pairs are those where equal values have different bytes or
        // separate storage.
        EXPECT_EQ(a.hash(), b.hash());
    }
    // Five types, with 1 as a number, as text and as TRUE among them; none may merge with another.
    std::unordered_set<Value> set = {N(1), T("1"), B(true), E(CellError::na), Value()};
    EXPECT_EQ(set.size(), 5u);
    EXPECT_TRUE(set.count(T("1")));
}

TEST(ArrayValue, ConstructionAndAccess) {
    // The second row is shorter than the first and is filled up with blanks, giving 2 rows of 3.
    // The items lie row after row, so the two blanks come last.
    ArrayValue a = ArrayValue::fromRows({{N(1), N(2), N(3)}, {N(4)}});
    EXPECT_EQ(a.rows(), 2);
    EXPECT_EQ(a.cols(), 3);
    const std::vector<Value> items = {N(1), N(2), N(3), N(4), Value(), Value()};
    EXPECT_EQ(a.items(), items);
    ArrayValue empty = ArrayValue::fromRows({});
    EXPECT_EQ(empty.rows(), 0);
    EXPECT_EQ(empty.cols(), 0);
    ArrayValue t = a.transposed();
    EXPECT_EQ(t.rows(), 3);
    EXPECT_EQ(t.cols(), 2);
    EXPECT_EQ(t.row(0), (std::vector<Value>{N(1), N(4)}));
    // After transposing, the blanks that filled the short row stand at the ends of rows 1 and 2.
    EXPECT_EQ(t.row(1), (std::vector<Value>{N(2), Value()}));
    EXPECT_EQ(t.row(2), (std::vector<Value>{N(3), Value()}));
    EXPECT_EQ(a.column(1), (std::vector<Value>{N(2), Value()}));
    EXPECT_EQ(ArrayValue::fromColumn({N(1), N(2)}).rows(), 2);
    EXPECT_EQ(ArrayValue::repeating(2, 3, N(7)).count(), 6);
    // The number of items has to equal rows times columns: 2·2 needs four, and one is given.
    // Negative sizes are refused as well.
    EXPECT_THROW(ArrayValue(2, 2, {N(1)}), std::invalid_argument);
    EXPECT_THROW(ArrayValue::repeating(-1, 2, N(0)), std::invalid_argument);
}

TEST(ArrayValue, WriteAffectsOnlyThatCopy) {
    ArrayValue a = ArrayValue::fromRow({N(1), N(2)});
    Value shared = Value::array(a);
    ArrayValue b = a;
    // Three arrays have the same content at this point: a, b and the one inside the value. Writing
    // to b must give it elements of its own first, or the change would show in the other two.
    b(0, 1) = T("x");
    EXPECT_EQ(a(0, 1), N(2));
    EXPECT_EQ(shared.asArray()(0, 1), N(2));
    EXPECT_EQ(b(0, 1), T("x"));
    EXPECT_NE(a, b);
    // The same items in another shape are not equal.
    EXPECT_NE(ArrayValue::fromRow({N(1), N(2)}), ArrayValue::fromColumn({N(1), N(2)}));
}

TEST(CompareValues, Table) {
    struct Case {
        Value a, b;
        int expected;
    };
    // Types rank as numbers, then text, then booleans, then errors, so 5 comes before "5". A blank
    // takes the empty form of the other side, "" or 0 or FALSE, and therefore stands above -1.
    // Errors are all level with one another, and an array ranks level with an error.
    const Case cases[] = {
        {Value(), T(""), 0},
        {T(""), Value(), 0},
        {T("a"), Value(), 1},
        {Value(), T("a"), -1},
        {Value(), B(false), 0},
        {B(true), Value(), 1},
        {Value(), B(true), -1},
        {Value(), N(-1), 1},
        {Value(), N(0), 0},
        {N(5), T("5"), -1},
        {T("Z"), B(false), -1},
        {B(true), E(CellError::na), -1},
        {E(CellError::na), E(CellError::ref), 0},
        {Value::array(ArrayValue()), E(CellError::na), 0},
        {T("apple"), T("APPLE"), 0},
        {T("a"), T("ab"), -1},
        {N(2), N(10), -1},
        {B(false), B(true), -1},
        {Value(), Value(), 0},
        {E(CellError::na), Value(), 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(compareValues(c.a, c.b), c.expected) << c.a.description() << " vs " << c.b.description();
}

TEST(TextOrder, StatedResults) {
    // Underscore and opening bracket come after the letters in these pairs. In byte order "_"
    // would come before "a".
    EXPECT_EQ(TextOrder::compare("_", "a"), 1);
    EXPECT_EQ(TextOrder::compare("[", "Z"), 1);
    // An accent makes a difference and letter case does not, so é differs from e but equals É.
    EXPECT_NE(TextOrder::compare("\u00E9", "e"), 0);
    EXPECT_EQ(TextOrder::compare("e", "\u00E9"), -TextOrder::compare("\u00E9", "e"));
    EXPECT_TRUE(TextOrder::equal("R\u00E9sum\u00E9", "R\u00C9SUM\u00C9"));
    EXPECT_TRUE(TextOrder::equal("apple", "APPLE"));
    EXPECT_TRUE(TextOrder::equal("caf\u00E9", "cafe\u0301"));
    EXPECT_FALSE(TextOrder::equal("cafe", "caf\u00E9"));
    EXPECT_EQ(TextOrder::compare("\u00C4rger", "\u00E4RGER"), 0);
    // Width is not ignored: fullwidth A is not the same as A.
    EXPECT_NE(TextOrder::compare("\uFF21", "A"), 0);
    EXPECT_NE(TextOrder::compare("\uFF21\u00E9", "a\u00E9"), 0);
}

// The ASCII fast path and the collator must order ASCII characters alike: putting the same
// non-ASCII character before both texts forces the collator path and must not change the result.
TEST(TextOrder, FastPathAgreesWithCollator) {
    std::vector<std::string> texts;
    // Built with a length so that the character 0 gives a text of one character. A plain C string
    // would end there and be empty.
    for (int c = 0; c < 0x80; ++c) texts.push_back(std::string(1, static_cast<char>(c)));
    for (auto s : {"ab", "a-b", "a b", "a_b", "a1", "a:b", "A", "Ab", "a~", "a{", "a`", "10", "9", ""})
        texts.push_back(s);
    for (const auto& a : texts) {
        for (const auto& b : texts) {
            int fast = TextOrder::compare(a, b);
            int slow = TextOrder::compare("\u00E9" + a, "\u00E9" + b);
            // With 128 single characters and 14 longer texts this covers 142·142 = 20164 pairs.
            // ASSERT stops at the first difference, which keeps one wrong character from filling
            // the log.
            ASSERT_EQ(fast, slow) << "'" << a << "' vs '" << b << "'";
        }
    }
}

TEST(TextOrder, TotalOrderOverMixedTexts) {
    std::vector<std::string> texts = {"_",       "a",       "\u00E9", "f",      "e",  "Z",   "[",
                                      "_\u00E9", "A\u00E9", "\u00DF", "ss",     "SS", "0",   "9",
                                      ":",       "\u00E99", "\uFF21", "\u0430", "~",  "a b", "a\u00A0b"};
    // std::sort needs a consistent order, hence the strict "less than zero". Texts that compare as
    // equal, such as "ss" and "SS", may end up either way round.
    std::sort(texts.begin(), texts.end(),
              [](const std::string& a, const std::string& b) { return TextOrder::compare(a, b) < 0; });
    // Each text is checked against all later ones and not just its neighbour, because an order
    // that is not transitive can look right between neighbours.
    for (std::size_t i = 0; i < texts.size(); ++i)
        for (std::size_t j = i + 1; j < texts.size(); ++j)
            EXPECT_LE(TextOrder::compare(texts[i], texts[j]), 0) << texts[i] << " / " << texts[j];
    // Antisymmetry and transitivity over all triples.
    for (const auto& a : texts)
        for (const auto& b : texts) {
            EXPECT_EQ(TextOrder::compare(a, b), -TextOrder::compare(b, a));
            // The 21 texts give 21·21·21 = 9261 triples. They mix ASCII with other characters, so
            // one triple can use both the fast path and the collator, and the two must fit
            // together.
            for (const auto& c : texts)
                if (TextOrder::compare(a, b) <= 0 && TextOrder::compare(b, c) <= 0) {
                    EXPECT_LE(TextOrder::compare(a, c), 0) << a << " " << b << " " << c;
                }
        }
}

// Values are shared across threads: copies from many threads keep the shared payloads alive and the
// collation is safe to use concurrently.
TEST(Value, SharedAcrossThreads) {
    const Value text = Value::text("gr\u00FC\u00DFe aus K\u00F6ln");
    const Value arr = Value::array(ArrayValue::fromRow({text, Value::num(1)}));
    std::vector<std::thread> threads;
    // The threads count mismatches and leave the checking to the main thread after they have
    // ended. The counter is atomic because eight threads may add to it.
    std::atomic<int> mismatches{0};
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                // The copies and the element taken from the array share storage with the two
                // originals, so the count of owners goes up and down in eight threads at once. A
                // lost update there could free the text while it is in use.
                Value a = text;
                Value b = arr;
                Value c = b.asArray()(0, 0);
                if (!(a == c)) ++mismatches;
                if (TextOrder::compare(a.sharedText(), SharedText("GR\u00DC\u00DFE AUS K\u00D6LN")) != 0)
                    ++mismatches;
                // The leading é keeps this comparison off the ASCII path, so the threads use the
                // collator at the same time.
                if (TextOrder::compare("\u00E9a", "\u00E9b") != -1) ++mismatches;
            }
        });
    }
    // The threads refer to local variables of this test and have to end before those go out of
    // scope.
    for (auto& th : threads) th.join();
    EXPECT_EQ(mismatches.load(), 0);
}
