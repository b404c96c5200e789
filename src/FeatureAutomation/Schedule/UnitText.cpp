/*
 * Writes and reads the text of systemd unit files. quote and joinCommand turn an argument list
 * into a command value and splitCommand takes it apart again; literal and unliteral do the same
 * for values that stand without quotes. parse only divides a file into sections of key and value
 * pairs and leaves the values escaped, so they still have to go through the matching reader. The
 * writers throw UnitTextError for what they cannot express, while the readers return nothing for
 * text they do not accept. An escape added on one side needs its counterpart on the other.
 */
#include "FeatureAutomation/Schedule/UnitText.hpp"

#include <cstdint>

namespace FeatureAutomation::UnitText {

namespace {

constexpr char hexDigits[] = "0123456789abcdef";

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// The length of the UTF-8 sequence that starts at `i`, or 0 when the bytes there are not well formed.
std::size_t utf8Length(std::string_view s, std::size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t n = b >= 0xF0 && b <= 0xF4 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b < 0xE0 ? 2 : 0;
    if (b < 0x80) return 1;
    // A sequence cut off by the end of the string counts as malformed; this test also keeps the
    // reads below within bounds.
    if (n == 0 || i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
    const auto b1 = static_cast<unsigned char>(s[i + 1]);
    // The second byte rules out what the bit pattern alone lets through: overlong forms (after E0
    // and F0), surrogates (ED A0 80 would be U+D800) and values above U+10FFFF (after F4).
    if ((b == 0xE0 && b1 < 0xA0) || (b == 0xED && b1 >= 0xA0) || (b == 0xF0 && b1 < 0x90) || (b == 0xF4 && b1 >= 0x90))
        return 0;
    return n;
}

void hexEscape(std::string& out, unsigned char c) {
    out += "\\x";
    out += hexDigits[c >> 4];
    out += hexDigits[c & 15];
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// The word is put in quotes even when it looks harmless, so an empty word, one with blanks or a
// lone ";" stays a single argument. For example, 50% "x" becomes "50%% \"x\"".
std::string quote(std::string_view word, Context context) {
    std::string out = "\"";
    out.reserve(word.size() + 2);
    for (std::size_t i = 0; i < word.size();) {
        const char c = word[i];
        const auto u = static_cast<unsigned char>(c);
        // Program arguments are NUL-terminated, so text after a NUL could not reach the program.
        if (c == '\0') throw UnitTextError("A schedule cannot pass a NUL character.");
        if (u >= 0x80) {
            // Well-formed UTF-8 stays readable; any other byte is escaped, since systemd refuses unit files
            // that are not valid UTF-8.
            const std::size_t n = utf8Length(word, i);
            if (n == 0) {
                // Only this one byte is escaped and the scan resumes at the next, so a valid
                // character after a stray byte stays readable.
                hexEscape(out, u);
                ++i;
            } else {
                out.append(word.substr(i, n));
                i += n;
            }
            continue;
        }
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '"': out += "\\\""; break;
            case '%': out += "%%"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '$':
                // systemd expands variables in command lines, so the sign is doubled there and
                // stays single in other contexts.
                out += context == Context::command ? "$$" : "$";
                break;
            default:
                if (u < 0x20 || u == 0x7F) {
                    hexEscape(out, u);
                } else {
                    out += c;
                }
        }
        ++i;
    }
    out += '"';
    return out;
}

std::string joinCommand(const std::vector<std::string>& words) {
    std::string line;
    for (const std::string& w : words) {
        // quote returns at least its two quote marks, so an empty line here means the first word,
        // even when that word is empty.
        if (!line.empty()) line += ' ';
        line += quote(w, Context::command);
        if (line.size() > maxLine) throw UnitTextError("The scheduled command is longer than a unit file allows (1 MiB).");
    }
    return line;
}

// Undoes joinCommand and also takes unquoted and single-quoted words. It is all or nothing: the
// first thing it cannot decode refuses the whole line instead of giving a partial list. A blank
// line gives an empty list, which is not the same as nothing.
std::optional<std::vector<std::string>> splitCommand(std::string_view line) {
    std::vector<std::string> words;
    std::size_t i = 0;
    const std::size_t n = line.size();
    while (true) {
        while (i < n && isBlank(line[i])) ++i;
        if (i == n) break;
        std::string word;
        bool quotedAny = false;
        char quoteChar = 0;
        for (; i < n; ++i) {
            const char c = line[i];
            if (!quoteChar && isBlank(c)) break;
            // A quote may open in the middle of a word, and only the same sign closes it: a"b c"d
            // reads as the one word ab cd.
            if (!quoteChar && (c == '"' || c == '\'')) {
                quoteChar = c;
                quotedAny = true;
                continue;
            }
            if (quoteChar && c == quoteChar) {
                quoteChar = 0;
                continue;
            }
            // This applies inside both kinds of quotes too, so '$HOME' is refused, while "50%%"
            // reads as 50%.
            if (c == '%' || c == '$') {
                // Specifiers and variables other than the doubled forms would be expanded by systemd.
                if (i + 1 < n && line[i + 1] == c) {
                    word += c;
                    ++i;
                    continue;
                }
                return std::nullopt;
            }
            if (c == '\\') {
                if (++i == n) return std::nullopt;
                switch (line[i]) {
                    case '\\': word += '\\'; break;
                    case '"': word += '"'; break;
                    case '\'': word += '\''; break;
                    case 'n': word += '\n'; break;
                    case 't': word += '\t'; break;
                    case 'x': {
                        // Both digits must lie within the line. \x41 gives A; i then rests on the
                        // second digit and the loop steps past it. \x00 is refused because an
                        // argument cannot hold a NUL.
                        if (i + 2 >= n) return std::nullopt;
                        const int hi = hexValue(line[i + 1]), lo = hexValue(line[i + 2]);
                        if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) return std::nullopt;
                        word += static_cast<char>(hi * 16 + lo);
                        i += 2;
                        break;
                    }
                    default:
                        return std::nullopt;
                }
                continue;
            }
            if (c == '\n' || c == '\0') return std::nullopt;
            word += c;
        }
        // The line ended inside a quote.
        if (quoteChar) return std::nullopt;
        // systemd reads an unquoted lone ";" as the start of the next command.
        if (!quotedAny && word == ";") return std::nullopt;
        words.push_back(std::move(word));
    }
    return words;
}

// Nothing marks where an unquoted value begins or ends, so blanks at its edges are refused: parse
// strips them there. Only the percent sign needs an escape: /srv/50% is written as /srv/50%%.
std::string literal(std::string_view value) {
    if (value.empty()) throw UnitTextError("An empty value cannot be written into a unit file.");
    if (isBlank(value.front()) || isBlank(value.back()))
        throw UnitTextError("A unit file cannot hold a path that begins or ends with a blank.");
    std::string out;
    for (char c : value) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) throw UnitTextError("A unit file cannot hold a path with a control character.");
        if (c == '%') out += '%';
        out += c;
    }
    // Measured after doubling, since the written length is what counts.
    if (out.size() > maxLine) throw UnitTextError("The path is longer than a unit file allows (1 MiB).");
    return out;
}

// A single percent sign is a specifier that only systemd can expand, so %h gives nothing, while
// a%%b gives a%b.
std::optional<std::string> unliteral(std::string_view value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '%') {
            if (i + 1 >= value.size() || value[i + 1] != '%') return std::nullopt;
            ++i;
        }
        out += value[i];
    }
    return out;
}

// Values come in file order, which matters for keys that may be repeated, such as OnCalendar. An
// absent section and an absent key both give an empty list.
std::vector<std::string> UnitFile::values(const std::string& section, std::string_view key) const {
    std::vector<std::string> out;
    const auto it = sections.find(section);
    if (it == sections.end()) return out;
    for (const auto& [k, v] : it->second)
        if (k == key) out.push_back(v);
    return out;
}

std::optional<std::string> UnitFile::value(const std::string& section, std::string_view key) const {
    auto all = values(section, key);
    if (all.empty()) return std::nullopt;
    // The last assignment wins when a key is repeated.
    return all.back();
}

std::optional<UnitFile> parse(std::string_view text) {
    UnitFile file;
    std::string current;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (line.size() > maxLine) return std::nullopt;
        while (!line.empty() && (isBlank(line.front()) || line.front() == '\r')) line.remove_prefix(1);
        while (!line.empty() && (isBlank(line.back()) || line.back() == '\r')) line.remove_suffix(1);
        if (line.empty() || line.front() == '#' || line.front() == ';') continue;
        // A trailing backslash continues the line in systemd. Lines are not joined here, so the
        // file is refused rather than read with half a value.
        if (line.back() == '\\') return std::nullopt;
        if (line.front() == '[') {
            if (line.back() != ']' || line.size() < 3) return std::nullopt;
            current = std::string(line.substr(1, line.size() - 2));
            // Creates the section even when no key follows; a header that appears again adds to
            // the same section.
            file.sections[current];
            continue;
        }
        // Only the first "=" divides, so a value may contain more: Environment=A=b has the key
        // Environment and the value A=b. A pair ahead of any section header refuses the file.
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos || current.empty()) return std::nullopt;
        std::string_view key = line.substr(0, eq), value = line.substr(eq + 1);
        while (!key.empty() && isBlank(key.back())) key.remove_suffix(1);
        while (!value.empty() && isBlank(value.front())) value.remove_prefix(1);
        if (key.empty()) return std::nullopt;
        file.sections[current].emplace_back(std::string(key), std::string(value));
    }
    return file;
}

}  // namespace FeatureAutomation::UnitText
