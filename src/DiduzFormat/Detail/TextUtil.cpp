/*
 * Splits, counts, trims, upper-cases and compares UTF-8 text by what a reader sees as characters
 * rather than by bytes. Splitting and counting repair ill-formed input and then walk it with
 * forEachCharacter, which relies on one ICU break iterator per thread. Comparison and hashing both
 * go through the same normalization, so they agree with each other. Pure ASCII text skips ICU on
 * these routes.
 */
#include "DiduzFormat/Detail/TextUtil.hpp"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>

#include "Platform/Text/UTF8.hpp"

namespace DiduzFormat::detail {

namespace {

// One character break iterator per thread: ICU iterators must not be shared between threads.
icu::BreakIterator* characterIterator() {
    // If ICU cannot create the iterator, the null result is kept for the life of the thread and is
    // not tried again, so callers must handle null.
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> it(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) it.reset();
        return it;
    }();
    return iterator.get();
}

// Calls `visit(begin, end)` with the byte range of every character of well-formed UTF-8 text.
template <typename Visit>
void forEachCharacter(std::string_view text, Visit&& visit) {
    if (isASCII(text)) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            // CR LF is the only ASCII pair that forms one character.
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                visit(i, i + 2);
                ++i;
            } else {
                visit(i, i + 1);
            }
        }
        return;
    }
    // The iterator is shared by all walks on this thread, so visit must not start another walk
    // over non-ASCII text.
    icu::BreakIterator* it = characterIterator();
    UErrorCode status = U_ZERO_ERROR;
    UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    if (it == nullptr || U_FAILURE(status)) {
        if (ut != nullptr) utext_close(ut);
        // Without ICU's iterator fall back to code points.
        std::size_t i = 0;
        while (i < text.size()) {
            // Continuation bytes (binary 10xxxxxx) are taken along with their lead byte, so a
            // sequence is never cut. Combining marks do become separate characters here.
            std::size_t j = i + 1;
            while (j < text.size() && (static_cast<unsigned char>(text[j]) & 0xC0) == 0x80) ++j;
            visit(i, j);
            i = j;
        }
        return;
    }
    it->setText(ut, status);
    // Over a UTF-8 UText the boundaries are byte offsets into the original text, so they can be
    // handed to visit without conversion.
    int32_t start = it->first();
    for (int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next()) {
        visit(static_cast<std::size_t>(start), static_cast<std::size_t>(end));
    }
    // Detach the iterator from the UText before closing it.
    static const icu::UnicodeString empty;
    // The iterator goes on referring to the string it is given, which is why the empty one is
    // static and outlives this call.
    it->setText(empty);
    utext_close(ut);
}

}  // namespace

bool isASCII(std::string_view text) noexcept {
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        // Copying into a word avoids an unaligned read; the mask then tests the top bit of eight
        // bytes at once.
        std::memcpy(&word, text.data() + i, 8);
        if (word & 0x8080808080808080ULL) return false;
    }
    for (; i < text.size(); ++i) {
        if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
    }
    return true;
}

// Well-formed input is moved through without a copy. Otherwise the round trip through UTF-16 does
// the repair, and the length in bytes may change.
std::string repairedUTF8(std::string&& bytes) {
    if (Platform::UTF8::isValid(bytes)) return std::move(bytes);
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(bytes.data(), bytes.size()));
    std::string out;
    u.toUTF8String(out);
    return out;
}

std::vector<std::string> characters(std::string_view text) {
    // Declared outside the branch because text may become a view into it and is used until the end
    // of the function.
    std::string repaired;
    if (!Platform::UTF8::isValid(text)) {
        repaired = repairedUTF8(std::string(text));
        text = repaired;
    }
    std::vector<std::string> out;
    out.reserve(text.size());
    forEachCharacter(text, [&](std::size_t b, std::size_t e) { out.emplace_back(text.substr(b, e - b)); });
    return out;
}

std::size_t characterCount(std::string_view text) {
    if (isASCII(text)) {
        // Starts from one character per byte and takes one off for each CR LF pair, so "a\r\nb"
        // has 4 bytes and 3 characters.
        std::size_t n = text.size();
        for (std::size_t i = 0; i + 1 < text.size(); ++i) {
            if (text[i] == '\r' && text[i + 1] == '\n') --n;
        }
        return n;
    }
    std::string repaired;
    if (!Platform::UTF8::isValid(text)) {
        repaired = repairedUTF8(std::string(text));
        text = repaired;
    }
    std::size_t n = 0;
    forEachCharacter(text, [&](std::size_t, std::size_t) { ++n; });
    return n;
}

std::string firstCharacter(std::string_view text) {
    if (text.empty()) return {};
    if (static_cast<unsigned char>(text[0]) < 0x80 && (text.size() == 1 || text[0] != '\r')) {
        return std::string(text.substr(0, 1));
    }
    auto chars = characters(text);
    return chars.empty() ? std::string() : chars.front();
}

std::string upperCased(std::string_view text) {
    if (isASCII(text)) {
        std::string out(text);
        for (char& c : out) {
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        }
        return out;
    }
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), text.size()));
    // The result can be longer than the input: "ß" becomes "SS". The root locale keeps the outcome
    // independent of the user's language, so i maps to plain I.
    u.toUpper(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

// Every code point must qualify, and an empty string does not. A no-break space counts; a line
// feed does not.
bool isHorizontalSpace(std::string_view character) {
    if (character.size() == 1) return character[0] == ' ' || character[0] == '\t';
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(character.data(), character.size()));
    if (u.length() == 0) return false;
    for (int32_t i = 0; i < u.length();) {
        UChar32 c = u.char32At(i);
        if (!(c == '\t' || u_charType(c) == U_SPACE_SEPARATOR)) return false;
        i += U16_LENGTH(c);
    }
    return true;
}

// Works on the half-open range from..to, where to must not exceed the list size. A range of spaces
// only gives an empty string.
std::string trimmedJoin(const std::vector<std::string>& chars, std::size_t from, std::size_t to) {
    while (from < to && isHorizontalSpace(chars[from])) ++from;
    while (to > from && isHorizontalSpace(chars[to - 1])) --to;
    std::string out;
    for (std::size_t i = from; i < to; ++i) out += chars[i];
    return out;
}

namespace {

// If ICU fails, the text comes back unnormalized, so comparison falls back to plain bytes.
std::string nfc(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status) || n == nullptr) return std::string(text);
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), text.size()));
    icu::UnicodeString out = n->normalize(u, status);
    if (U_FAILURE(status)) return std::string(text);
    std::string s;
    out.toUTF8String(s);
    return s;
}

}  // namespace

bool canonicallyEqual(std::string_view a, std::string_view b) {
    if (a == b) return true;
    // Normalization leaves ASCII alone, so two different ASCII texts cannot be equivalent. One
    // ASCII side is not enough to decide: the Kelvin sign U+212A normalizes to the letter K.
    if (isASCII(a) && isASCII(b)) return false;
    return nfc(a) == nfc(b);
}

std::size_t canonicalHash(std::string_view text) {
    // The standard gives a string and a string_view of the same content the same hash, so this
    // shortcut agrees with the normalized route below.
    if (isASCII(text)) return std::hash<std::string_view>{}(text);
    return std::hash<std::string>{}(nfc(text));
}

}  // namespace DiduzFormat::detail
