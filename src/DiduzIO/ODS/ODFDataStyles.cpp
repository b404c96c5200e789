#include "DiduzIO/ODS/ODFDataStyles.hpp"

#include <unicode/uloc.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>

#include "DiduzIO/ODS/Detail/NumberStyleSections.hpp"
#include "DiduzIO/ODS/Detail/ODFValues.hpp"
#include "DiduzIO/Support/NumberFormats.hpp"
#include "DiduzIO/XML/XMLText.hpp"
#include "Platform/Text/NumberText.hpp"

namespace DiduzIO {

namespace {

bool isLong(const XMLAttributes& a) {
    return a.value("number:style") == "long";
}

std::optional<std::int64_t> integerAttribute(const XMLAttributes& a, std::string_view name) {
    const auto text = a.find(name);
    if (!text) return std::nullopt;
    return ODF::integer(*text);
}

std::string zeros(std::int64_t n) {
    return std::string(static_cast<std::size_t>(std::max<std::int64_t>(n, 0)), '0');
}

std::string decimal(std::int64_t n) {
    return Platform::formatInt(n);
}

void numberPiece(const XMLAttributes& a, std::string& code) {
    const auto d = integerAttribute(a, "number:decimal-places");
    const std::int64_t i = integerAttribute(a, "number:min-integer-digits").value_or(1);
    const bool grouping = a.value("number:grouping") == "true";
    if (!grouping && (!d || *d < 0) && i == 1 && code.empty()) {
        code += "General";
        return;
    }
    if (grouping) code += "#,##";
    code += i >= 1 ? zeros(std::min<std::int64_t>(i, 15)) : "#";
    if (d && *d >= 1) code += "." + zeros(std::min<std::int64_t>(*d, 30));
}

void scientificPiece(const XMLAttributes& a, std::string& code) {
    const std::int64_t d = integerAttribute(a, "number:decimal-places").value_or(2);
    const std::int64_t e = std::clamp<std::int64_t>(integerAttribute(a, "number:min-exponent-digits").value_or(2), 1, 4);
    code += "0";
    if (d >= 1) code += "." + zeros(std::min<std::int64_t>(d, 30));
    code += "E+" + zeros(e);
}

// ---- writing ----

bool isSeparator(char c) {
    return std::string_view(" /-:.,()").find(c) != std::string_view::npos;
}

char lower(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool isDateLetter(char c) {
    const char l = lower(c);
    return l == 'y' || l == 'm' || l == 'd' || l == 'h' || l == 's';
}

// The tokenizer of date and time sections: the body of the element, and whether an elapsed-hours
// bracket was met; nothing for characters outside the grammar.
struct DateBody {
    std::string body;
    bool elapsed = false;
    std::string language, country;  // of a locale bracket ("[$-409]": en, US), empty without one
};

// The language and country of a Windows locale number ("409" in "[$-409]", hexadecimal), as ICU knows
// them; false for a number it does not know or one of the system's own date and time formats ("F800").
bool localeOf(std::string_view hex, std::string& language, std::string& country) {
    std::uint32_t id = 0;
    const auto [end, ec] = std::from_chars(hex.data(), hex.data() + hex.size(), id, 16);
    if (ec != std::errc() || end != hex.data() + hex.size() || hex.empty() || id == 0 || id > 0xFFFF) return false;
    if ((id & 0xFF00) == 0xF800 || (id & 0xFF00) == 0xF400) return false;
    char name[ULOC_FULLNAME_CAPACITY] = {};
    UErrorCode status = U_ZERO_ERROR;
    uloc_getLocaleForLCID(id, name, sizeof name, &status);
    if (U_FAILURE(status) || name[0] == 0) return false;
    char part[ULOC_LANG_CAPACITY] = {};
    status = U_ZERO_ERROR;
    uloc_getLanguage(name, part, sizeof part, &status);
    if (U_FAILURE(status) || part[0] == 0) return false;
    language = part;
    char region[ULOC_COUNTRY_CAPACITY] = {};
    status = U_ZERO_ERROR;
    uloc_getCountry(name, region, sizeof region, &status);
    country = U_SUCCESS(status) ? region : "";
    return true;
}

class DateTokenizer {
  public:
    explicit DateTokenizer(std::string_view s) : s_(s) {}

    std::optional<DateBody> run() {
        std::size_t i = 0;
        while (i < s_.size()) {
            const char c = s_[i];
            bool ok = true;
            if (isDateLetter(c)) letterRun(i);
            else if (c == '[') ok = elapsedHours(i);
            else if (c == 'A' || c == 'a') ok = amPm(i);
            else if (c == '"') quoted(i);
            else if (c == '\\') escaped(i);
            else if (isSeparator(c)) pending_.push_back(s_[i++]);
            else ok = false;
            if (!ok) return std::nullopt;
        }
        flush();
        return std::move(out_);
    }

  private:
    using Attrs = std::initializer_list<std::pair<std::string_view, std::string>>;

    void flush() {
        if (pending_.empty()) return;
        out_.body += "<number:text>" + XMLText::escape(pending_) + "</number:text>";
        pending_.clear();
    }
    void element(std::string_view name, Attrs attrs = {}) {
        flush();
        out_.body += "<";
        out_.body += name;
        for (const auto& [k, v] : attrs) {
            out_.body += " ";
            out_.body += k;
            out_.body += "=\"" + v + "\"";
        }
        out_.body += "/>";
    }
    // The letter of the next date or time run at or after `from`, quoted text included.
    char nextSignificant(std::size_t from) const {
        for (std::size_t j = from; j < s_.size(); ++j)
            if (isDateLetter(s_[j])) return lower(s_[j]);
        return 0;
    }

    void letterRun(std::size_t& i) {
        const char l = lower(s_[i]);
        std::size_t j = i;
        while (j < s_.size() && lower(s_[j]) == l) ++j;
        const std::size_t n = j - i;
        const std::pair<std::string_view, std::string> longStyle{"number:style", "long"};
        switch (l) {
            case 'y':
                n <= 2 ? element("number:year") : element("number:year", {longStyle});
                break;
            case 'd':
                if (n <= 2) n == 1 ? element("number:day") : element("number:day", {longStyle});
                else n == 3 ? element("number:day-of-week") : element("number:day-of-week", {longStyle});
                break;
            case 'h':
                n == 1 ? element("number:hours") : element("number:hours", {longStyle});
                break;
            case 'm':
                if (afterHours_ || nextSignificant(j) == 's') n == 1 ? element("number:minutes") : element("number:minutes", {longStyle});
                else if (n == 1) element("number:month");
                else if (n == 2) element("number:month", {longStyle});
                else if (n == 3) element("number:month", {{"number:textual", "true"}});
                else element("number:month", {longStyle, {"number:textual", "true"}});
                break;
            default:
                seconds(n, j);
                break;
        }
        afterHours_ = l == 'h';
        i = j;
    }
    // Seconds, with the decimals of a directly following "." and zeros (consumed).
    void seconds(std::size_t n, std::size_t& j) {
        std::size_t z = 0;
        if (j + 1 < s_.size() && s_[j] == '.' && s_[j + 1] == '0') {
            ++j;
            while (j < s_.size() && s_[j] == '0') ++j, ++z;
        }
        const std::pair<std::string_view, std::string> places{"number:decimal-places", decimal(static_cast<std::int64_t>(z))};
        if (n >= 2 && z > 0) element("number:seconds", {{"number:style", "long"}, places});
        else if (n >= 2) element("number:seconds", {{"number:style", "long"}});
        else if (z > 0) element("number:seconds", {places});
        else element("number:seconds");
    }
    bool elapsedHours(std::size_t& i) {
        const std::size_t close = s_.find(']', i + 1);
        if (close == std::string_view::npos) return false;
        // A locale bracket without a currency symbol ("[$-409]"): the language of month and day names.
        if (s_.substr(i + 1).starts_with("$-") && out_.language.empty()) {
            if (!localeOf(s_.substr(i + 3, close - i - 3), out_.language, out_.country)) return false;
            i = close + 1;
            return true;
        }
        std::string inside(s_.substr(i + 1, close - i - 1));
        for (char& ch : inside) ch = lower(ch);
        if (inside != "h" && inside != "hh") return false;
        element("number:hours", {{"number:style", "long"}});
        out_.elapsed = true;
        afterHours_ = true;
        i = close + 1;
        return true;
    }
    bool amPm(std::size_t& i) {
        std::string rest(s_.substr(i, 5));
        for (char& ch : rest) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        if (rest.starts_with("AM/PM")) i += 5;
        else if (rest.starts_with("A/P")) i += 3;
        else return false;
        flush();
        out_.body += "<number:am-pm/>";
        return true;
    }
    void quoted(std::size_t& i) {
        const std::size_t close = s_.find('"', i + 1);
        const std::size_t end = close == std::string_view::npos ? s_.size() : close;
        pending_.append(s_.substr(i + 1, end - i - 1));
        i = close == std::string_view::npos ? s_.size() : close + 1;
    }
    // The character after a backslash (possibly several UTF-8 bytes) joins the literal text.
    void escaped(std::size_t& i) {
        std::size_t k = i + 2;
        while (k < s_.size() && (static_cast<unsigned char>(s_[k]) & 0xC0) == 0x80) ++k;
        if (i + 1 < s_.size()) pending_.append(s_.substr(i + 1, std::min(k, s_.size()) - i - 1));
        i = std::min(k, s_.size());
    }

    std::string_view s_;
    DateBody out_;
    std::string pending_;
    bool afterHours_ = false;
};

std::optional<DateBody> dateBody(std::string_view s) {
    return DateTokenizer(s).run();
}

}  // namespace

void ODFDataStyleBuilder::element(std::string_view name, const XMLAttributes& a) {
    if (name == "number:number") {
        numberPiece(a, code);
    } else if (name == "number:scientific-number") {
        scientificPiece(a, code);
    } else if (name == "number:fraction") {
        code += "# ?/?";
    } else if (name == "number:year") {
        code += isLong(a) ? "yyyy" : "yy";
    } else if (name == "number:month") {
        const bool textual = a.value("number:textual") == "true";
        code += textual ? (isLong(a) ? "mmmm" : "mmm") : (isLong(a) ? "mm" : "m");
    } else if (name == "number:day") {
        code += isLong(a) ? "dd" : "d";
    } else if (name == "number:day-of-week") {
        code += isLong(a) ? "dddd" : "ddd";
    } else if (name == "number:hours") {
        code += truncateOverflow ? (isLong(a) ? "hh" : "h") : "[h]";
    } else if (name == "number:minutes") {
        code += isLong(a) ? "mm" : "m";
    } else if (name == "number:seconds") {
        code += isLong(a) ? "ss" : "s";
        const auto d = integerAttribute(a, "number:decimal-places");
        if (d && *d >= 1) code += "." + zeros(std::min<std::int64_t>(*d, 3));
    } else if (name == "number:am-pm") {
        code += "AM/PM";
    } else if (name == "number:text-content") {
        code += "@";
    } else if (name == "number:boolean") {
        code += "General";
    }
}

std::string ODFDataStyleBuilder::literal(std::string_view t) const {
    if (t.empty()) return {};
    bool bare = true;
    std::string replaced;
    for (std::size_t i = 0; i < t.size(); ++i) {
        const char c = t[i];
        if (isSeparator(c) || (isPercent && c == '%')) {
            replaced.push_back(c);
        } else if (static_cast<unsigned char>(c) == 0xC2 && i + 1 < t.size() &&
                   static_cast<unsigned char>(t[i + 1]) == 0xA0) {
            replaced.push_back(' ');  // the no-break space between separators
            ++i;
        } else {
            bare = false;
            break;
        }
    }
    if (bare) return replaced;
    std::string quoted = "\"";
    for (char c : t)
        if (c != '"') quoted.push_back(c);
    quoted.push_back('"');
    return quoted;
}

std::optional<std::string> ODFDataStyleWriter::xml(std::string_view name, std::string_view code) {
    using NumberFormats::Kind;
    const Kind kind = NumberFormats::kind(code);
    const std::string_view section = code.substr(0, code.find(';'));
    switch (kind) {
        case Kind::general: {
            // General itself is the cell's display without a data style; General with a colour, a
            // condition or other sections ("[Red]General", "[>=100]\"big\";General") is written.
            std::string plain(code);
            for (char& c : plain) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (plain.empty() || plain == "general") return std::nullopt;
            return NumberStyleSections::xml(name, code);
        }
        case Kind::fraction:
            return std::nullopt;
        case Kind::text:
        case Kind::number:
        case Kind::percent:
        case Kind::scientific:
            return NumberStyleSections::xml(name, code);
        case Kind::date:
        case Kind::dateTime:
        case Kind::time: {
            // A section for texts after the date ("m/d/yy;@", as Excel writes its date formats) makes the
            // text style the style of the name, which takes the date style for every number. A date's other
            // sections (for negative serials, or a colour) have no form here.
            const std::vector<std::string_view> sections = NumberStyleSections::split(code);
            const bool texts = sections.size() == 2 && NumberStyleSections::isTextSection(sections[1]);
            if (sections.size() > 1 && !texts) return std::nullopt;
            const auto body = dateBody(section);
            if (!body) return std::nullopt;
            const std::string dateName = texts ? std::string(name) + "P0" : std::string(name);
            const std::string_view element = kind == Kind::time ? "number:time-style" : "number:date-style";
            std::string out = "<" + std::string(element) + " style:name=\"" + dateName + "\"";
            if (!body->language.empty()) out += " number:language=\"" + body->language + "\"";
            if (!body->country.empty()) out += " number:country=\"" + body->country + "\"";
            if (body->elapsed) out += " number:truncate-on-overflow=\"false\"";
            out += ">" + body->body + "</" + std::string(element) + ">";
            if (!texts) return out;
            const auto text = NumberStyleSections::textSection(
                name, sections[1], NumberStyleSections::map(std::string(NumberStyleSections::everyNumber), dateName));
            if (!text) return std::nullopt;
            return out + *text;
        }
    }
    return std::nullopt;
}

}  // namespace DiduzIO
