/*
 * Compares names without regard to case, using a byte-wise path for ASCII and Unicode folding for
 * the rest.
 */
#include "DiduzCore/Model/NameMatch.hpp"

#include "Platform/Text/Unicode.hpp"

namespace DiduzCore {

namespace {
char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
}  // namespace

std::string nameMatchKey(std::string_view name) {
    // Lowercase is also what case folding gives for ASCII, so keys from both branches can be
    // compared with each other.
    if (!Platform::isASCII(name)) return Platform::caseFold(name);
    std::string key(name);
    for (char& c : key) c = asciiLower(c);
    return key;
}

bool namesMatch(std::string_view a, std::string_view b) {
    if (Platform::isASCII(a) && Platform::isASCII(b)) {
        // Without allocating: the common case of every sheet and table lookup.
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (asciiLower(a[i]) != asciiLower(b[i])) return false;
        return true;
    }
    // Reached even when just one name is ASCII, since folding can map a non-ASCII character to an
    // ASCII one: the Kelvin sign folds to "k".
    return Platform::caseFold(a) == Platform::caseFold(b);
}

std::string upperCaseName(std::string_view name) {
    return Platform::toUpper(name);
}

int64_t userCharacterCount(std::string_view text) {
    return static_cast<int64_t>(Platform::graphemeCount(text));
}

}  // namespace DiduzCore
