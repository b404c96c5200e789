/*
 * Measures, cuts and converts UTF-8 text, with most functions answering pure ASCII text from its
 * bytes alone before any ICU call. The other length, offset and UTF-16 functions step through the
 * text with decodeUTF8, so a malformed sequence counts as one U+FFFD. The cluster functions share
 * forEachGraphemeBoundary, which keeps one ICU break iterator per thread and returns false when it
 * cannot be used; the counting and cutting functions then fall back to code points. Case mapping
 * and normalisation go through an ICU string and back.
 */
#include "Platform/Text/Unicode.hpp"

#include <memory>

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/ucasemap.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include "Platform/Text/StandaloneClusters.hpp"

namespace Platform {

namespace {

icu::UnicodeString toICU(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string fromICU(const icu::UnicodeString& s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

// Fetched at the first call and kept. ICU owns the object, so it is never deleted here. A null
// result from a failed fetch is kept too, so callers test for it and treat the text as already
// normalised.
const icu::Normalizer2* nfcInstance() {
    static const icu::Normalizer2* instance = [] {
        UErrorCode status = U_ZERO_ERROR;
        return icu::Normalizer2::getNFCInstance(status);
    }();
    return instance;
}

const icu::Normalizer2* nfdInstance() {
    static const icu::Normalizer2* instance = [] {
        UErrorCode status = U_ZERO_ERROR;
        return icu::Normalizer2::getNFDInstance(status);
    }();
    return instance;
}

}  // namespace

bool isASCII(std::string_view text) noexcept {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t n = text.size();
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        // memcpy reads eight bytes from an address that need not be aligned. The mask takes the
        // top bit of each byte, so the byte order of the machine does not matter.
        __builtin_memcpy(&w, p + i, 8);
        if (w & 0x8080808080808080ULL) return false;
    }
    // The last bytes, seven at most, that do not fill a word.
    for (; i < n; ++i)
        if (p[i] & 0x80) return false;
    return true;
}

// The offset must lie below text.size(), because U8_NEXT reads the first byte without comparing it
// with the length. It moves forward by at least one byte even on malformed input, which is what
// ends the loops built on this function.
char32_t decodeUTF8(std::string_view text, std::size_t& i) noexcept {
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    int32_t idx = static_cast<int32_t>(i);
    int32_t len = static_cast<int32_t>(text.size());
    UChar32 c;
    U8_NEXT(s, idx, len, c);
    i = static_cast<std::size_t>(idx);
    return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

void appendUTF8(std::string& out, char32_t cp) {
    // Surrogates and values above 0x10FFFF have no UTF-8 form. An unpaired surrogate passed on by
    // fromUTF16 becomes U+FFFD here.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    char buf[4];
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        // The lead byte takes the bits above the low six, the trail byte the low six: U+00E9 gives
        // 0xC0 | 3 = C3 and 0x80 | 0x29 = A9.
        buf[0] = static_cast<char>(0xC0 | (cp >> 6));
        buf[1] = static_cast<char>(0x80 | (cp & 0x3F));
        out.append(buf, 2);
    } else if (cp < 0x10000) {
        // Four, six and six bits: U+20AC gives E2, 82, AC.
        buf[0] = static_cast<char>(0xE0 | (cp >> 12));
        buf[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        buf[2] = static_cast<char>(0x80 | (cp & 0x3F));
        out.append(buf, 3);
    } else {
        buf[0] = static_cast<char>(0xF0 | (cp >> 18));
        buf[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        buf[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        buf[3] = static_cast<char>(0x80 | (cp & 0x3F));
        out.append(buf, 4);
    }
}

std::size_t utf16Length(std::string_view text) noexcept {
    if (isASCII(text)) return text.size();
    std::size_t n = 0;
    // A code point above 0xFFFF needs a surrogate pair, hence two units.
    for (std::size_t i = 0; i < text.size();) n += decodeUTF8(text, i) > 0xFFFF ? 2 : 1;
    return n;
}

std::size_t utf16OffsetOfByte(std::string_view text, std::size_t byteOffset) noexcept {
    if (byteOffset > text.size()) byteOffset = text.size();
    // Only the part before the offset has to be ASCII for bytes and units to agree; what follows
    // does not affect the answer.
    if (isASCII(text.substr(0, byteOffset))) return byteOffset;
    std::size_t n = 0;
    std::size_t i = 0;
    // With "a" followed by U+1F600 (bytes 61 F0 9F 98 80), byte 5 gives 1 + 2 = 3 units. Byte 3
    // gives 1: decoding the second character moves i to 5, past the offset, and the loop stops
    // before adding its two units.
    while (i < byteOffset) {
        char32_t cp = decodeUTF8(text, i);
        if (i > byteOffset) break;  // byteOffset inside a sequence: count from its start
        n += cp > 0xFFFF ? 2 : 1;
    }
    return n;
}

std::size_t byteOffsetOfUTF16(std::string_view text, std::size_t utf16Offset) noexcept {
    std::size_t units = 0;
    std::size_t i = 0;
    // The reverse of the walk above. In the same five bytes, unit 3 maps to byte 5, while unit 2
    // falls between the two surrogates: 1 + 2 exceeds 2, so the start of the character, byte 1, is
    // returned.
    while (i < text.size()) {
        if (units >= utf16Offset) return i;
        std::size_t start = i;
        char32_t cp = decodeUTF8(text, i);
        std::size_t width = cp > 0xFFFF ? 2 : 1;
        if (units + width > utf16Offset) return start;
        units += width;
    }
    return text.size();
}

std::size_t codePointCount(std::string_view text) noexcept {
    if (isASCII(text)) return text.size();
    std::size_t n = 0;
    for (std::size_t i = 0; i < text.size(); ++n) decodeUTF8(text, i);
    return n;
}

namespace {
// Walks the grapheme boundaries of UTF-8 text in place (UText over the bytes, so the boundaries are byte
// offsets). The callback gets each boundary after 0 and returns false to stop.
template <class F>
bool forEachGraphemeBoundary(std::string_view text, F&& f) {
    UErrorCode status = U_ZERO_ERROR;
    // An iterator carries its text and position, so threads cannot share one; each thread creates
    // its own at the first call and reuses it. If creation yields null, the null stays for that
    // thread and each later call there returns false.
    thread_local std::unique_ptr<icu::BreakIterator> iter(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (!iter) return false;
    // Passing nullptr makes ICU allocate the UText, so every exit after a successful open has to
    // close it.
    UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    if (U_FAILURE(status)) return false;
    iter->setText(ut, status);
    if (U_FAILURE(status)) {
        utext_close(ut);
        return false;
    }
    // The last boundary reported is the end of the text. Stopping early through the callback still
    // returns true; false means only that the iterator could not be used.
    for (int32_t pos = iter->next(); pos != icu::BreakIterator::DONE; pos = iter->next())
        if (!f(static_cast<std::size_t>(pos))) break;
    // Detach the iterator from the text before closing it.
    icu::UnicodeString empty;
    iter->setText(empty);
    utext_close(ut);
    return true;
}

bool asciiBoundaryAt(std::string_view text, std::size_t i) {
    // In ASCII text only CR LF forms a cluster of two.
    return !(i > 0 && i < text.size() && text[i - 1] == '\r' && text[i] == '\n');
}
}  // namespace

namespace {

// ASCII characters from `from` to `to`, a CR LF pair counting once.
std::size_t asciiClusters(const unsigned char* s, std::size_t from, std::size_t to) noexcept {
    // Starts with one cluster per byte and takes one off for each LF straight after a CR inside
    // the range. A CR just before `from` is not looked at, so the caller must not let a range
    // start in the middle of a pair.
    std::size_t n = to - from;
    for (std::size_t i = from + 1; i < to; ++i)
        if (s[i] == '\n' && s[i - 1] == '\r') --n;
    return n;
}

// Returns n when the rest is ASCII. The word loop stops at the start of the word that holds a high
// byte, and the byte loop then finds its exact place.
std::size_t nextNonASCII(const unsigned char* s, std::size_t i, std::size_t n) noexcept {
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        __builtin_memcpy(&w, s + i, 8);
        if (w & 0x8080808080808080ULL) break;
    }
    while (i < n && s[i] < 0x80) ++i;
    return i;
}

}  // namespace

std::size_t graphemeCount(std::string_view text) {
    // Between two ASCII characters there is always a cluster boundary (CR LF aside), and no rule of the
    // segmentation looks across an ASCII character. So only the stretches around non-ASCII characters,
    // each with the ASCII character on either side of it, go through the break iterator, on their own.
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    // Measured in ASCII bytes between two non-ASCII runs. It affects only how often the iterator
    // is started, not the count.
    constexpr std::size_t joinGap = 16;  // nearer stretches go to the iterator together
    std::size_t count = 0;
    for (std::size_t i = 0; i < n;) {
        // Traced on "xyz", U+00E9, "abc" (8 bytes): first is 3 and start 2, so "xy" counts 2. The
        // stretch from 2 to 6 holds "z", U+00E9 and "a" and counts 3, and the remaining "bc"
        // counts 2, which makes 7.
        const std::size_t first = nextNonASCII(s, i, n);
        if (first == n) {
            count += asciiClusters(s, i, n);
            break;
        }
        // The ASCII character before the stretch goes along because a combining mark may attach to
        // it: "e" followed by U+0301 is one cluster. If that character is the LF of a CR LF pair,
        // the CR goes along too, so the pair is not counted as two.
        std::size_t start = first > i ? first - 1 : first;
        if (start > i && s[start] == '\n' && s[start - 1] == '\r') --start;
        count += asciiClusters(s, i, start);
        std::size_t end = first;
        while (true) {
            while (end < n && s[end] >= 0x80) ++end;
            if (end == n) break;
            const std::size_t next = nextNonASCII(s, end, n);
            // When only ASCII follows, next is n and the stretch ends here, leaving the tail to
            // the cheaper count.
            if (next < n && next - end <= joinGap) {
                end = next;
                continue;
            }
            ++end;  // the ASCII character after the stretch
            if (end < n && s[end] == '\n' && s[end - 1] == '\r') ++end;
            break;
        }
        // Boundaries after 0 are reported, the end included, so their number is the number of
        // clusters in the stretch. If the iterator fails, the partial count is dropped and the
        // whole text is counted in code points.
        std::size_t clusters = 0;
        if (!forEachGraphemeBoundary(text.substr(start, end - start), [&](std::size_t) {
                ++clusters;
                return true;
            }))
            return codePointCount(text);
        count += clusters;
        i = end;
    }
    return count;
}

// Counts clusters without the break iterator, which works only while no code point can join a
// neighbour. The first one that might join ends the attempt with nullopt. For CR LF the count and
// lastStart stay at the values set for the CR.
std::optional<StandaloneClusters> standaloneGraphemeClusters(std::string_view text) noexcept {
    StandaloneClusters out;
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    bool afterCR = false;
    for (std::size_t i = 0; i < n;) {
        const std::size_t start = i;
        if (s[i] < 0x80) {
            ++i;
            if (afterCR && s[start] == '\n') {  // CR LF: one cluster
                afterCR = false;
                continue;
            }
            afterCR = s[start] == '\r';
        } else {
            const char32_t cp = decodeUTF8(text, i);
            afterCR = false;
            // decodeUTF8 returns U+FFFD both for malformed bytes and for a real U+FFFD in the
            // text; the bytes EF BF BD tell the real one apart.
            const bool replacement = cp == U'\uFFFD' && !(i - start == 3 && s[start] == 0xEF && s[start + 1] == 0xBF && s[start + 2] == 0xBD);
            if (replacement) {
                // Only the start of a valid sequence cut off by the end of the text stands alone.
                const int needed = U8_COUNT_TRAIL_BYTES(s[start]) + 1;
                // At the end of the text, E2 82 is accepted: the lead byte asks for three bytes
                // and only two are there. The same two bytes followed by "a" leave i short of n
                // and give nullopt.
                if (i != n || s[start] < 0xC2 || s[start] > 0xF4 || static_cast<int>(i - start) >= needed) return std::nullopt;
            } else {
                const auto c = static_cast<UChar32>(cp);
                const auto gcb = u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK);
                // Class Other or Control passes, so combining marks, joiners and Hangul syllables
                // are turned away. Pictographs are checked separately because a zero-width joiner
                // can bind two of them into one cluster.
                if ((gcb != U_GCB_OTHER && gcb != U_GCB_CONTROL) || u_hasBinaryProperty(c, UCHAR_EXTENDED_PICTOGRAPHIC))
                    return std::nullopt;
            }
        }
        ++out.count;
        out.lastStart = start;
    }
    return out;
}

std::vector<std::size_t> graphemeBoundaries(std::string_view text) {
    std::vector<std::size_t> out{0};
    if (isASCII(text)) {
        // For "a", CR, LF, "b" this gives 0, 1, 3, 4: offset 2 lies inside the CR LF pair and is
        // left out.
        for (std::size_t i = 1; i <= text.size(); ++i)
            if (i == text.size() || asciiBoundaryAt(text, i)) out.push_back(i);
        if (text.empty()) return out;
        return out;
    }
    if (!forEachGraphemeBoundary(text, [&](std::size_t pos) {
            out.push_back(pos);
            return true;
        })) {
        // Boundaries from a failed walk are dropped; code points then serve as clusters, and the
        // list still runs from 0 to text.size().
        out.assign(1, 0);
        for (std::size_t i = 0; i < text.size();) {
            decodeUTF8(text, i);
            out.push_back(i);
        }
    }
    return out;
}

std::size_t graphemePrefixLength(std::string_view text, std::size_t count) {
    if (count == 0) return 0;
    if (text.size() <= count) return text.size();  // a cluster takes at least one byte
    std::size_t seen = 0, end = text.size();
    if (!forEachGraphemeBoundary(text, [&](std::size_t pos) {
            // Stops at the boundary numbered `count`. With "e", U+0301, "abc" and a count of 2,
            // the boundaries 3 and 4 are seen and 4 is returned. If the text runs out first, end
            // keeps text.size().
            if (++seen < count) return true;
            end = pos;
            return false;
        })) {
        // Without the break iterator, code points stand in for clusters.
        std::size_t i = 0;
        for (std::size_t n = 0; n < count && i < text.size(); ++n) decodeUTF8(text, i);
        return i;
    }
    return end;
}

std::string_view firstGrapheme(std::string_view text) {
    if (text.empty()) return text;
    // Two ASCII bytes settle the answer without the iterator. An ASCII letter before a combining
    // mark has a non-ASCII second byte and goes on to the iterator below.
    if (isASCII(text.substr(0, 2))) {
        if (text.size() >= 2 && text[0] == '\r' && text[1] == '\n') return text.substr(0, 2);
        if (text.size() == 1 || static_cast<unsigned char>(text[1]) < 0x80) return text.substr(0, 1);
    }
    // Stays the result if the iterator cannot be used, so the whole text is then returned.
    std::size_t end = text.size();
    forEachGraphemeBoundary(text, [&](std::size_t pos) {
        end = pos;
        return false;
    });
    return text.substr(0, end);
}

// Upper- or lower-case of pure ASCII text, without a round trip through UTF-16.
static std::string asciiCased(std::string_view text, bool upper) {
    std::string out(text);
    const char from = upper ? 'a' : 'A';
    for (char& ch : out)
        if (ch >= from && ch <= from + 25) ch = static_cast<char>(ch - from + (upper ? 'A' : 'a'));
    return out;
}

std::string caseFold(std::string_view text) {
    if (isASCII(text)) {
        return asciiCased(text, false);
    }
    icu::UnicodeString s = toICU(text);
    // Full folding can change the length: U+00DF becomes "ss".
    s.foldCase(U_FOLD_CASE_DEFAULT);
    return fromICU(s);
}

std::string toUpper(std::string_view text) {
    if (isASCII(text)) {
        return asciiCased(text, true);
    }
    icu::UnicodeString s = toICU(text);
    // The root locale keeps the result the same under every user locale: "i" becomes "I" even
    // where Turkish rules would differ.
    s.toUpper(icu::Locale::getRoot());
    return fromICU(s);
}

std::string toLower(std::string_view text) {
    if (isASCII(text)) {
        return asciiCased(text, false);
    }
    icu::UnicodeString s = toICU(text);
    // The mapping needs the whole text in one call, because a capital sigma at the end of a word
    // has a lower-case form of its own.
    s.toLower(icu::Locale::getRoot());
    return fromICU(s);
}

std::string toNFC(std::string_view text) {
    if (isASCII(text)) return std::string(text);
    const icu::Normalizer2* n = nfcInstance();
    if (!n) return std::string(text);
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString out = n->normalize(toICU(text), status);
    // If ICU reports an error the input comes back unchanged, malformed bytes included; on success
    // those have become U+FFFD.
    return U_SUCCESS(status) ? fromICU(out) : std::string(text);
}

std::string toNFD(std::string_view text) {
    if (isASCII(text)) return std::string(text);
    const icu::Normalizer2* n = nfdInstance();
    if (!n) return std::string(text);
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString out = n->normalize(toICU(text), status);
    return U_SUCCESS(status) ? fromICU(out) : std::string(text);
}

bool isNFC(std::string_view text) {
    if (isASCII(text)) return true;
    const icu::Normalizer2* n = nfcInstance();
    if (!n) return true;
    // ICU takes a 32-bit length here, so a longer text is reported as not normalised without being
    // checked.
    if (text.size() > static_cast<std::size_t>(INT32_MAX)) return false;
    UErrorCode status = U_ZERO_ERROR;
    const UBool normalized =
        n->isNormalizedUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())), status);
    return U_FAILURE(status) || normalized;
}

bool canonicallyEquivalent(std::string_view a, std::string_view b) {
    if (a == b) return true;
    // Both sides must be ASCII for this exit. One ASCII side is not enough: U+212A, the Kelvin
    // sign, decomposes to a plain "K".
    if (isASCII(a) && isASCII(b)) return false;
    return toNFD(a) == toNFD(b);
}

std::u16string toUTF16(std::string_view text) {
    std::u16string out;
    // No code point takes more UTF-16 units than UTF-8 bytes, so the string does not grow again.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = decodeUTF8(text, i);
        if (cp > 0xFFFF) {
            // The twenty bits left are split ten and ten: U+1F600 gives 0xF600, hence D800 + 3D =
            // D83D and DC00 + 200 = DE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::string fromUTF16(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // Joins the pair again: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra
            // step of i skips the low surrogate just used.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        appendUTF8(out, cp);
    }
    return out;
}

}  // namespace Platform
