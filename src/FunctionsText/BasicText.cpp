// Cutting, measuring, casing, cleaning, repeating, comparing, joining and substituting text, and converting
// between characters and their codes.

#include <cmath>
#include <string>

#include <unicode/uchar.h>

#include "FunctionsText/CodePage1252.hpp"
#include "FunctionsText/TextFunctions.hpp"
#include "FunctionsText/UnitText.hpp"
#include "Platform/Text/Unicode.hpp"

namespace FunctionsText::TextFunctions {

namespace {

using Args = std::span<const Value>;

Eval<Value> text(std::string s) {
    return Value::text(s);
}

// The count goes to slice unclamped, unlike in right, so slice has to accept an end that lies past
// the last unit.
Eval<Value> left(Args args) {
    auto t = UnitText::of(args[0]);
    if (!t) return std::unexpected(t.error());
    auto n = count(args, 1, 1);
    if (!n) return std::unexpected(n.error());
    return text(t->slice(0, static_cast<std::size_t>(*n)));
}

Eval<Value> right(Args args) {
    auto t = UnitText::of(args[0]);
    if (!t) return std::unexpected(t.error());
    auto n = count(args, 1, 1);
    if (!n) return std::unexpected(n.error());
    const std::size_t len = t->length();
    // Clamping first keeps len - k from wrapping around, since both are unsigned. RIGHT("abc", 5)
    // gives k = 3 and slice(0, 3), the whole text.
    const std::size_t k = std::min(len, static_cast<std::size_t>(*n));
    return text(t->slice(len - k, len));
}

Eval<Value> mid(Args args) {
    auto t = UnitText::of(args[0]);
    if (!t) return std::unexpected(t.error());
    auto start = args[1].num();
    if (!start) return std::unexpected(start.error());
    auto n = args[2].num();
    if (!n) return std::unexpected(n.error());
    // Both tests are negated so that a NaN, which fails every comparison, is refused as well.
    if (!(*start >= 1) || !(*n >= 0)) return std::unexpected(CellError::value);
    const std::size_t len = t->length();
    // A start past the end is empty text, not an error. The return also guarantees first < len
    // below, so len - first cannot wrap, and it bounds the value converted to an integer.
    if (*start > static_cast<double>(len)) return Value::text("");
    const auto first = static_cast<std::size_t>(std::floor(*start)) - 1;
    // Converting a double too large for size_t is undefined behaviour, so huge counts are replaced
    // by len, which already reaches the end. MID("abcdef", 2.9, 3) gives first = 1 and k = 3,
    // hence slice(1, 4) = "bcd".
    const std::size_t k = *n > 1e9 ? len : static_cast<std::size_t>(std::floor(*n));
    return text(t->slice(first, first + std::min(k, len - first)));
}

// Length is counted in UTF-16 code units, so a character outside the Basic Multilingual Plane
// counts as 2. Text is measured directly on its shared text; other values are first coerced to a
// string.
Eval<Value> len(Args args) {
    if (args[0].isText()) return Value::num(static_cast<double>(args[0].sharedText().utf16Length()));
    auto s = args[0].str();
    if (!s) return std::unexpected(s.error());
    return Value::num(static_cast<double>(Platform::utf16Length(*s)));
}

Eval<Value> lower(Args args) {
    auto s = args[0].str();
    if (!s) return std::unexpected(s.error());
    return text(Platform::toLower(*s));
}

Eval<Value> upper(Args args) {
    auto s = args[0].str();
    if (!s) return std::unexpected(s.error());
    return text(Platform::toUpper(*s));
}

// Only the first scalar of the cluster decides, so a base letter followed by combining marks
// counts as a letter. The cluster must not be empty.
bool isLetter(std::string_view cluster) {
    std::size_t i = 0;
    return u_isalpha(static_cast<UChar32>(Platform::decodeUTF8(cluster, i)));
}

// A letter is capitalized when the character before it is not a letter, and lowercased otherwise.
// Digits and punctuation therefore start a new word: "o'neil 2ND" becomes "O'Neil 2Nd".
Eval<Value> proper(Args args) {
    auto s = args[0].str();
    if (!s) return std::unexpected(s.error());
    std::string out;
    out.reserve(s->size());
    bool previousLetter = false;
    // ASCII text needs neither cluster boundaries nor Unicode case mapping, so it is handled byte
    // by byte with the same rule as the loop further down.
    if (Platform::isASCII(*s)) {
        for (char c : *s) {
            const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
            if (letter) {
                const bool up = c >= 'A' && c <= 'Z';
                if (!previousLetter && !up) c = static_cast<char>(c - 'a' + 'A');
                if (previousLetter && up) c = static_cast<char>(c - 'A' + 'a');
            }
            out.push_back(c);
            previousLetter = letter;
        }
        return text(std::move(out));
    }
    // Each neighbouring pair of boundaries delimits one cluster, so the list has to contain both 0
    // and the end of the text or characters would be lost. Working by cluster keeps combining
    // marks with their letter when its case changes.
    const std::vector<std::size_t> bounds = Platform::graphemeBoundaries(*s);
    for (std::size_t k = 0; k + 1 < bounds.size(); ++k) {
        std::string_view cluster = std::string_view(*s).substr(bounds[k], bounds[k + 1] - bounds[k]);
        const bool letter = isLetter(cluster);
        if (letter)
            out += previousLetter ? Platform::toLower(cluster) : Platform::toUpper(cluster);
        else
            out += cluster;
        previousLetter = letter;
    }
    return text(std::move(out));
}

// Only the space character U+0020 is treated as a space; tabs and no-break spaces are copied like
// letters. Going through bytes is sound because 0x20 never occurs inside a multi-byte UTF-8
// sequence.
Eval<Value> trim(Args args) {
    auto s = args[0].str();
    if (!s) return std::unexpected(s.error());
    std::string out;
    out.reserve(s->size());
    bool pendingSpace = false;
    for (char c : *s) {
        if (c == ' ') {
            // A space is remembered, not written. It stays forgotten while nothing has been
            // output, which drops leading spaces, and a run at the end is never followed by the
            // character that would write it. "  a  b " becomes "a b".
            pendingSpace = !out.empty();
            continue;
        }
        if (pendingSpace) out.push_back(' ');
        pendingSpace = false;
        out.push_back(c);
    }
    return text(std::move(out));
}

Eval<Value> clean(Args args) {
    auto s = args[0].str();
    if (!s) return std::unexpected(s.error());
    // A byte below 32 is always a whole character of its own in UTF-8, and the only code units below 32.
    std::string out;
    out.reserve(s->size());
    // The cast matters where char is signed: bytes from 128 up would compare as negative and every
    // non-ASCII character would be dropped.
    for (char c : *s)
        if (static_cast<unsigned char>(c) >= 32) out.push_back(c);
    return text(std::move(out));
}

Eval<Value> rept(Args args) {
    auto t = UnitText::of(args[0]);
    if (!t) return std::unexpected(t.error());
    auto n = count(args, 1, 0);
    if (!n) return std::unexpected(n.error());
    const std::size_t unitLen = t->length();
    // Leaving here for empty text also protects the division that follows. The limit is divided
    // instead of multiplying the count, so the test cannot overflow: with a limit of 10 and 3
    // units, 10 / 3 = 3, so 3 repeats pass and 4 are refused.
    if (unitLen == 0 || *n == 0) return Value::text("");
    // Refused before anything is built.
    if (unitLen != 0 && static_cast<std::size_t>(*n) > maxTextLength / unitLen)
        return std::unexpected(CellError::value);
    std::string out;
    // The product is bounded by the check above: the units fit maxTextLength, and a UTF-16 unit
    // takes at most three bytes in UTF-8.
    out.reserve(t->utf8().size() * static_cast<std::size_t>(*n));
    for (std::int64_t i = 0; i < *n; ++i) out += t->utf8();
    return text(std::move(out));
}

// Compares the coerced strings byte by byte without normalization, so a precomposed "é" and an "e"
// with a combining accent are different. An error in the first argument wins over one in the
// second.
Eval<Value> exact(Args args) {
    auto a = args[0].str();
    if (!a) return std::unexpected(a.error());
    auto b = args[1].str();
    if (!b) return std::unexpected(b.error());
    return Value::boolean(*a == *b);
}

Eval<Value> tFunction(Args args) {
    if (args[0].isText()) return args[0];
    return Value::text("");
}

Eval<Value> concatenate(Args args) {
    std::string out;
    std::size_t units = 0;
    bool tooLong = false;
    for (const Value& v : args) {
        // Every argument is still coerced after the limit is passed, so a coercion error among them keeps
        // its precedence; nothing more is appended.
        auto s = v.str();
        if (!s) return std::unexpected(s.error());
        if (tooLong) continue;
        // The limit applies to UTF-16 units, not to the bytes held in out, so the running total is
        // kept separately.
        units += v.isText() ? v.sharedText().utf16Length() : Platform::utf16Length(*s);
        if (units > maxTextLength) {
            tooLong = true;
            out.clear();
            continue;
        }
        out += *s;
    }
    if (tooLong) return std::unexpected(CellError::value);
    return text(std::move(out));
}

Eval<Value> replace(Args args) {
    auto t = UnitText::of(args[0]);
    if (!t) return std::unexpected(t.error());
    auto start = args[1].num();
    if (!start) return std::unexpected(start.error());
    auto n = args[2].num();
    if (!n) return std::unexpected(n.error());
    auto insert = args[3].str();
    if (!insert) return std::unexpected(insert.error());
    // The range check comes after all four arguments have been coerced, so a coercion error, even
    // in the replacement text, takes precedence over this #VALUE!.
    if (!(*start >= 1) || !(*n >= 0)) return std::unexpected(CellError::value);
    const std::size_t len = t->length();
    // A start beyond the end is clamped to len, which turns the call into an append:
    // REPLACE("abc", 20, 1, "X") gives "abcX". Values above 1e9 skip the conversion, as it could
    // be out of range for the integer type.
    std::size_t cut = *start > 1e9 ? len : static_cast<std::size_t>(std::floor(*start)) - 1;
    cut = std::min(cut, len);
    const std::size_t k = *n > 1e9 ? len : static_cast<std::size_t>(std::floor(*n));
    // First unit kept after the removed stretch. For REPLACE("abcdef", 3, 2, "X"), cut = 2 and
    // resume = 4, so the parts are "ab", "X" and "ef".
    const std::size_t resume = std::min(cut + std::min(k, len), len);
    // In ASCII text one byte is one unit and there are no surrogate pairs to split, so the strings
    // can be joined directly, whatever the inserted text contains.
    if (t->ascii()) return text(t->slice(0, cut) + *insert + t->slice(resume, len));
    // The pieces are joined as code units before they are turned back into text, so a surrogate pair
    // split by the cut and joined again by an empty replacement stays one character.
    const UnitText inserted(*insert);
    std::u16string units(t->units().substr(0, cut));
    // ASCII bytes have the same values as their UTF-16 units, so they can be widened one by one.
    if (inserted.ascii())
        units.append(inserted.utf8().begin(), inserted.utf8().end());
    else
        units += inserted.units();
    // resume never exceeds len; append would throw std::out_of_range for a position past the end.
    units.append(t->units(), resume, std::u16string::npos);
    return text(rebuild(units));
}

Eval<Value> substitute(Args args) {
    auto s = args[0].str();
    if (!s) return std::unexpected(s.error());
    auto old = args[1].str();
    if (!old) return std::unexpected(old.error());
    auto with = args[2].str();
    if (!with) return std::unexpected(with.error());
    // Left empty, this means that every occurrence is replaced; otherwise it holds the 1-based
    // number of the single one to replace.
    std::optional<std::int64_t> wanted;
    if (args.size() > 3) {
        auto n = args[3].num();
        if (!n) return std::unexpected(n.error());
        if (!(*n >= 1)) return std::unexpected(CellError::value);
        wanted = *n > 1e9 ? std::int64_t{1'000'000'000} : static_cast<std::int64_t>(std::floor(*n));
    }
    // An empty search text must leave here: find would match it at pos without advancing, and the
    // loop below would never end. One with more bytes than the text cannot occur in it.
    if (old->empty() || old->size() > s->size()) return args[0].isText() ? args[0] : Value::text(*s);

    // Valid UTF-8 can only match another valid text at character boundaries, so searching the bytes finds
    // exactly the code-unit occurrences.
    const std::size_t textUnits = Platform::utf16Length(*s);
    const auto oldUnits = static_cast<std::int64_t>(Platform::utf16Length(*old));
    const auto newUnits = static_cast<std::int64_t>(Platform::utf16Length(*with));
    // Change in units per replacement, negative when the new text is shorter. It lets the final
    // length be computed without measuring the output.
    const std::int64_t growth = newUnits - oldUnits;
    std::string out;
    std::size_t pos = 0;
    std::int64_t seen = 0;
    std::int64_t replaced = 0;
    while (true) {
        const std::size_t hit = s->find(*old, pos);
        if (hit == std::string::npos) break;
        ++seen;
        out.append(*s, pos, hit - pos);
        // The search resumes after the whole match, so matches never overlap: replacing "aa" by
        // "b" in "aaa" gives "ba".
        pos = hit + old->size();
        // Occurrences before the wanted one are copied back unchanged. Replacing the second "-" of
        // "a-b-c" by "+" copies the first, replaces the second and stops, and the tail is appended
        // after the loop: "a-b+c".
        if (!wanted || seen == *wanted) {
            ++replaced;
            // The result only grows from here on: refuse it as soon as it is certain to be too long.
            if (growth > 0 && static_cast<std::int64_t>(textUnits) + replaced * growth >
                                  static_cast<std::int64_t>(maxTextLength))
                return std::unexpected(CellError::value);
            out += *with;
            if (wanted) break;
        } else {
            out += *old;
        }
    }
    out.append(*s, pos, std::string::npos);
    // The check inside the loop runs only for positive growth; this one covers a text that was
    // already over the limit and did not shrink enough.
    const auto finalUnits = static_cast<std::int64_t>(textUnits) + replaced * growth;
    if (finalUnits > static_cast<std::int64_t>(maxTextLength)) return std::unexpected(CellError::value);
    return text(std::move(out));
}

Eval<Value> charFunction(Args args) {
    auto n = args[0].num();
    if (!n) return std::unexpected(n.error());
    const double c = std::floor(*n);
    if (!(c >= 1 && c <= 255)) return std::unexpected(CellError::value);
    std::string out;
    // The code page yields a Unicode scalar, which is then stored as UTF-8: CHAR(128) becomes
    // U+20AC, three bytes long.
    Platform::appendUTF8(out, CodePage1252::character(static_cast<int>(c)));
    return text(std::move(out));
}

// Shared by code and unicode. Empty text is refused before decoding, which needs at least one byte
// to read.
Eval<char32_t> firstScalar(const Value& v) {
    auto s = v.str();
    if (!s) return std::unexpected(s.error());
    if (s->empty()) return std::unexpected(CellError::value);
    std::size_t i = 0;
    return Platform::decodeUTF8(*s, i);
}

Eval<Value> code(Args args) {
    auto c = firstScalar(args[0]);
    if (!c) return std::unexpected(c.error());
    return Value::num(CodePage1252::code(*c));
}

Eval<Value> unichar(Args args) {
    auto n = args[0].num();
    if (!n) return std::unexpected(n.error());
    const double c = std::floor(*n);
    if (!(c >= 1 && c <= 1114111)) return std::unexpected(CellError::value);
    // 55296 to 57343 are the surrogates, which are not characters by themselves and have no valid
    // UTF-8 form. They give #N/A, while numbers outside the Unicode range give #VALUE!.
    if (c >= 55296 && c <= 57343) return std::unexpected(CellError::na);
    std::string out;
    Platform::appendUTF8(out, static_cast<char32_t>(c));
    return text(std::move(out));
}

Eval<Value> unicode(Args args) {
    auto c = firstScalar(args[0]);
    if (!c) return std::unexpected(c.error());
    return Value::num(static_cast<double>(*c));
}

// Works on UTF-8 bytes, so one character can yield several escapes: "é" is C3 A9 and becomes
// "%C3%A9". A space becomes "%20", not "+".
Eval<Value> encodeURL(Args args) {
    auto s = args[0].str();
    if (!s) return std::unexpected(s.error());
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (char ch : *s) {
        const auto b = static_cast<unsigned char>(ch);
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' ||
            b == '.' || b == '_' || b == '~') {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(hex[b >> 4]);
            out.push_back(hex[b & 0xF]);
        }
        // The output is pure ASCII, so its byte count equals its UTF-16 length. Testing on each
        // pass stops a long input early.
        if (out.size() > maxTextLength) return std::unexpected(CellError::value);
    }
    return text(std::move(out));
}

}  // namespace

// The minimum arity given here has to cover every argument that an implementation indexes without
// looking at args.size(); optional ones, such as the fourth of SUBSTITUTE, are tested there.
void registerBasic(FunctionRegistry& registry) {
    auto add = [&registry](std::string_view name, Arity arity, std::string signature, std::string summary,
                           Eval<Value> (*impl)(Args)) {
        // The lambda adapts the plain function pointers to the registry's signature by dropping
        // the evaluation context, which none of these functions use.
        registry.scalar(name, arity, FunctionCategory::text, std::move(signature), std::move(summary), false,
                        [impl](EvalContext&, Args args) { return impl(args); });
    };
    add("LEFT", Arity(1, 2), "LEFT(text, [num_chars])", "First characters of a text string.", left);
    add("RIGHT", Arity(1, 2), "RIGHT(text, [num_chars])", "Last characters of a text string.", right);
    add("MID", Arity(3), "MID(text, start_num, num_chars)", "Characters from the middle of a text string.",
        mid);
    add("LEN", Arity(1), "LEN(text)", "Number of characters in a text string.", len);
    add("LEFTB", Arity(1, 2), "LEFTB(text, [num_bytes])", "First characters of a text string (same as LEFT).",
        left);
    add("RIGHTB", Arity(1, 2), "RIGHTB(text, [num_bytes])",
        "Last characters of a text string (same as RIGHT).", right);
    add("MIDB", Arity(3), "MIDB(text, start_num, num_bytes)",
        "Characters from the middle of a text string (same as MID).", mid);
    add("LENB", Arity(1), "LENB(text)", "Number of characters in a text string (same as LEN).", len);
    add("LOWER", Arity(1), "LOWER(text)", "Converts text to lowercase.", lower);
    add("UPPER", Arity(1), "UPPER(text)", "Converts text to uppercase.", upper);
    add("PROPER", Arity(1), "PROPER(text)", "Capitalizes the first letter of each word.", proper);
    add("TRIM", Arity(1), "TRIM(text)", "Removes extra spaces, leaving single spaces between words.", trim);
    add("CLEAN", Arity(1), "CLEAN(text)", "Removes non-printable characters (codes 0 to 31).", clean);
    add("REPT", Arity(2), "REPT(text, number_times)", "Repeats text a given number of times.", rept);
    add("EXACT", Arity(2), "EXACT(text1, text2)",
        "TRUE when two text strings are identical (case-sensitive).", exact);
    add("T", Arity(1), "T(value)", "Returns the value when it is text, otherwise empty text.", tFunction);
    add("CONCATENATE", Arity(1, 255), "CONCATENATE(text1, [text2], …)",
        "Joins several text strings into one.", concatenate);
    add("REPLACE", Arity(4), "REPLACE(old_text, start_num, num_chars, new_text)",
        "Replaces characters at a given position.", replace);
    add("SUBSTITUTE", Arity(3, 4), "SUBSTITUTE(text, old_text, new_text, [instance_num])",
        "Replaces occurrences of old text with new text.", substitute);
    add("CHAR", Arity(1), "CHAR(number)", "Character for a code number (1 to 255, Windows-1252).",
        charFunction);
    add("CODE", Arity(1), "CODE(text)", "Code number of the first character (Windows-1252).", code);
    add("UNICHAR", Arity(1), "UNICHAR(number)", "Unicode character for a code point.", unichar);
    add("UNICODE", Arity(1), "UNICODE(text)", "Unicode code point of the first character.", unicode);
    add("ENCODEURL", Arity(1), "ENCODEURL(text)", "URL-encodes a text string (UTF-8 percent-encoding).",
        encodeURL);
}

}  // namespace FunctionsText::TextFunctions
