/*
 * Replaces {{name.modifier}} references in step texts with values, and builds the date and time
 * values and two of the workflow error messages. substitute passes each braced span to references,
 * which splits it, then to value, which looks the name up and runs the modifiers from left to
 * right through applyModifier. Nothing is kept between calls, and a reference that cannot be
 * resolved ends the substitution with a WorkflowError of kind step.
 */
#include "DiduzAutomation/Model/WorkflowVariables.hpp"

#include <algorithm>

#include <unicode/uchar.h>

#include "DiduzAutomation/Model/WorkflowError.hpp"
#include "DiduzData/Engine/SQL.hpp"
#include "Platform/Text/Unicode.hpp"

namespace DiduzAutomation {

WorkflowError WorkflowError::invalid(const std::vector<std::string>& texts) {
    std::string out = "The workflow cannot run:";
    for (const auto& t : texts) out += " " + t;
    return WorkflowError(Kind::invalid, out);
}

WorkflowError WorkflowError::notAuthorized(const std::string& path, bool writing) {
    return WorkflowError(Kind::notAuthorized, std::string(writing ? "Writing to" : "Reading") + " \u201C" + path +
                                                  "\u201D is not allowed: the location is outside the folders this workflow was given access to.");
}

namespace WorkflowVariables {
namespace {

// Line breaks are not blanks: a reference with one inside its braces fails wordy and is refused.
bool isBlank(char32_t c) { return c == U'\t' || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR; }

std::string trimmed(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e) {
        std::size_t i = b;
        if (!isBlank(Platform::decodeUTF8(s, i))) break;
        b = i;
    }
    while (e > b) {
        // Steps back over continuation bytes to the first byte of the last character, so that a
        // no-break space (C2 A0) is tested whole.
        std::size_t start = e - 1;
        while (start > b && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
        std::size_t i = start;
        if (!isBlank(Platform::decodeUTF8(s, i))) break;
        e = start;
    }
    return std::string(s.substr(b, e - b));
}

// Accepts letters, marks and numbers of any script. An empty part fails, which turns down "a..b"
// and a trailing dot.
bool wordy(std::string_view part) {
    if (part.empty()) return false;
    for (std::size_t i = 0; i < part.size();) {
        const char32_t c = Platform::decodeUTF8(part, i);
        const auto mask = U_GET_GC_MASK(static_cast<UChar32>(c));
        if (c != U'_' && (mask & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) == 0) return false;
    }
    return true;
}

std::string lastComponent(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    const auto slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

// Each modifier works on the result of the one before: for /data/in/a.csv, folder and then name
// give /data/in, then in.
std::string applyModifier(const Reference& r, const std::string& m, const std::string& v) {
    if (m == "name") return lastComponent(v);
    if (m == "basename" || m == "ext") {
        const std::string last = lastComponent(v);
        const auto dot = last.rfind('.');
        // A leading dot does not start an extension, so .profile is all basename. Only the last
        // dot counts: a.tar.gz splits into a.tar and gz.
        const bool has = dot != std::string::npos && dot > 0;
        if (m == "ext") return has ? last.substr(dot + 1) : "";
        return has ? last.substr(0, dot) : last;
    }
    if (m == "folder") {
        std::string p = v;
        while (p.size() > 1 && p.back() == '/') p.pop_back();
        const auto slash = p.rfind('/');
        // A bare name such as a.csv has the folder ".", and /a.csv has "/" rather than an empty
        // text.
        if (slash == std::string::npos) return ".";
        return slash == 0 ? "/" : p.substr(0, slash);
    }
    if (m == "sqlIdentifier") return DiduzData::SQL::ident(v);
    if (m == "sqlString") return DiduzData::SQL::string(v);
    throw WorkflowError::step("\u201C" + r.text + "\u201D: unknown modifier \u201C." + m +
                              "\u201D (use .basename, .name, .folder, .ext, .sqlIdentifier or .sqlString).");
}

}  // namespace

// A malformed reference is still returned, with its text and an empty name, so that callers can
// quote it. "{{ last.file.name }}" gives the name last and the modifiers file and name. An
// unclosed "{{" ends the scan.
std::vector<Reference> references(std::string_view text) {
    std::vector<Reference> out;
    std::size_t at = 0;
    while (true) {
        const auto open = text.find("{{", at);
        if (open == std::string_view::npos) break;
        const auto close = text.find("}}", open + 2);
        if (close == std::string_view::npos) break;
        const std::string inside = trimmed(text.substr(open + 2, close - open - 2));
        std::vector<std::string> parts;
        std::size_t s = 0;
        while (true) {
            const auto dot = inside.find('.', s);
            parts.push_back(inside.substr(s, dot == std::string::npos ? std::string::npos : dot - s));
            if (dot == std::string::npos) break;
            s = dot + 1;
        }
        Reference r;
        r.text = std::string(text.substr(open, close + 2 - open));
        if (std::all_of(parts.begin(), parts.end(), [](const std::string& p) { return wordy(p); })) {
            r.name = parts[0];
            r.modifiers.assign(parts.begin() + 1, parts.end());
        }
        out.push_back(std::move(r));
        at = close + 2;
    }
    return out;
}

std::string value(const Reference& r, const Values& values) {
    std::size_t used = 0;
    std::string v;
    // After last, the first modifier belongs to the key: {{last.file.basename}} looks up
    // "last.file", and used = 1 keeps applyModifier from seeing file, which it would refuse as
    // unknown.
    if (r.name == "last" && !r.modifiers.empty()) {
        const auto it = values.find("last." + r.modifiers[0]);
        if (it == values.end()) throw WorkflowError::step("\u201C" + r.text + "\u201D is not available: no earlier step produced it.");
        v = it->second;
        used = 1;
    } else {
        const auto it = values.find(r.name);
        if (it == values.end()) {
            if (r.name == "last") throw WorkflowError::step("\u201C" + r.text + "\u201D is not available: no earlier step produced it.");
            if (r.name == "input" || r.name == "index")
                throw WorkflowError::step("\u201C" + r.text + "\u201D is only available inside a \u201CFor each file\u201D step.");
            throw WorkflowError::step("Unknown parameter \u201C" + r.text + "\u201D.");
        }
        v = it->second;
    }
    for (std::size_t i = used; i < r.modifiers.size(); ++i) v = applyModifier(r, r.modifiers[i], v);
    return v;
}

// Counts the bytes that start a character, which in valid UTF-8 gives code points: é stored as C3
// A9 counts 1, but e with a combining accent counts 2.
std::size_t characterCount(std::string_view text) noexcept {
    std::size_t n = 0;
    for (const char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

std::string substitute(std::string_view text, const Values& values, std::size_t maxBytes) {
    // Returned as it is; maxBytes applies only to texts that hold "{{".
    if (text.find("{{") == std::string_view::npos) return std::string(text);
    // One pass over the original text: a value is never scanned again, so a value holding "{{…}}" stays
    // text and expansion cannot compound.
    std::string out;
    std::size_t at = 0;
    while (true) {
        const auto open = text.find("{{", at);
        // No "{{" and an unclosed one both end as npos here, and the rest is copied unchanged.
        const auto close = open == std::string_view::npos ? open : text.find("}}", open + 2);
        if (close == std::string_view::npos) {
            out.append(text.substr(at));
            break;
        }
        out.append(text.substr(at, open - at));
        // The span ends at the first "}}" after its "{{", so references finds exactly one and
        // front() is valid.
        const std::vector<Reference> found = references(text.substr(open, close + 2 - open));
        const Reference& r = found.front();
        if (r.name.empty()) throw WorkflowError::step("\u201C" + r.text + "\u201D is not a valid parameter reference.");
        out += value(r, values);
        // Checked after every value so that growth stops at the first excess; the check after the
        // loop covers the plain text behind the last reference.
        if (out.size() > maxBytes) throw WorkflowError::step("The settings of this step expand to more than " + std::to_string(maxBytes) + " bytes.");
        at = close + 2;
    }
    if (out.size() > maxBytes) throw WorkflowError::step("The settings of this step expand to more than " + std::to_string(maxBytes) + " bytes.");
    return out;
}

Values clock(Platform::Instant moment) { return clock(moment, Platform::defaultTimeZoneID()); }

Values clock(Platform::Instant moment, std::string_view timeZoneID) {
    const auto f = Platform::civilFields(moment, timeZoneID);
    // The map is then empty, so value finds none of the four names in it.
    if (!f) return {};
    // Years are years of the era, as a date formatter writes "yyyy": 1 BC (astronomical 0) is 0001.
    const std::int64_t year = f->year > 0 ? f->year : 1 - f->year;
    const auto two = [](std::int64_t v) { return std::string(v < 10 ? "0" : "") + std::to_string(v); };
    std::string y = std::to_string(year);
    // Pads the year to four digits, 987 to 0987; longer years stay as they are. The time below has
    // no separators: 08:30:15 becomes 083015.
    if (y.size() < 4) y.insert(0, 4 - y.size(), '0');
    const std::string month = y + "-" + two(f->month);
    return {{"date", month + "-" + two(f->day)},
            {"time", two(f->hour) + two(f->minute) + two(f->second)},
            {"month", month},
            {"year", y}};
}

}  // namespace WorkflowVariables
}  // namespace DiduzAutomation
