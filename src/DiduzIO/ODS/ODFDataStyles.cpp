#include "DiduzIO/ODS/ODFDataStyles.hpp"

#include <unicode/ucurr.h>
#include <unicode/uloc.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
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

// The scaling of "number:display-factor" as the commas that follow a code's digits, one for each thousand;
// nothing when the factor is absent or 1, none when it is no power of a thousand that codes can say.
std::optional<std::string> scalingCommas(const XMLAttributes& a) {
    const auto text = a.find("number:display-factor");
    if (!text) return std::string();
    const auto factor = Platform::parseDouble(*text);
    if (!factor || *factor <= 0) return std::nullopt;
    std::string commas;
    for (double f = *factor; f > 1.5; f /= 1000) {
        if (commas.size() == 5 || std::fabs(std::fmod(f, 1000.0)) > 1e-9 * f) return std::nullopt;
        commas += ',';
    }
    return std::fabs(*factor - std::pow(1000.0, static_cast<double>(commas.size()))) < 1e-6 * *factor
               ? std::optional<std::string>(commas)
               : std::nullopt;
}

// The digits of a number: required ones ("number:min-decimal-places", which stands for both counts when
// "number:decimal-places" is absent), then optional ones up to "number:decimal-places".
// Returns where its integer digits lie in the code, none for General.
std::optional<std::pair<std::size_t, std::size_t>> numberPiece(const XMLAttributes& a, std::string& code, bool& approximated) {
    const auto places = integerAttribute(a, "number:decimal-places");
    const auto minPlaces = integerAttribute(a, "number:min-decimal-places");
    const auto d = places ? places : minPlaces;
    const std::int64_t i = integerAttribute(a, "number:min-integer-digits").value_or(1);
    const bool grouping = a.value("number:grouping") == "true";
    const auto commas = scalingCommas(a);
    if (!commas) approximated = true;
    if (!grouping && (!d || *d < 0) && i == 1 && code.empty() && (!commas || commas->empty())) {
        code += "General";
        return std::nullopt;
    }
    const std::size_t begin = code.size();
    if (grouping) code += "#,##";
    code += i >= 1 ? zeros(std::min<std::int64_t>(i, 15)) : "#";
    const std::size_t end = code.size();
    if (d && *d >= 1) {
        const std::int64_t all = std::min<std::int64_t>(*d, 30);
        const std::int64_t required = std::clamp<std::int64_t>(minPlaces.value_or(all), 0, all);
        // LibreOffice marks decimals padded with spaces ("0.0??") by a blank decimal replacement.
        const char optional = a.value("number:decimal-replacement") == " " ? '?' : '#';
        code += "." + zeros(required) + std::string(static_cast<std::size_t>(all - required), optional);
    }
    if (commas) code += *commas;
    return std::pair{begin, end};
}

// A fraction: the integer part when "number:min-integer-digits" is given, then numerator and denominator,
// or a fixed denominator. LibreOffice's counts (told by its "loext:max-numerator-digits") are the widths of
// the parts, which it pads with spaces ("?"); other producers' counts are the digits always shown ("0"),
// with the width of the denominator given apart (Gnumeric's "gnm:max-denominator-digits"), and the
// numerator as wide as the denominator.
void fractionPiece(const XMLAttributes& a, std::string& code) {
    const auto count = [&](std::string_view name) { return std::clamp<std::int64_t>(integerAttribute(a, name).value_or(0), 0, 9); };
    const auto placeholders = [](std::int64_t width, std::int64_t required) {
        required = std::min(required, width);
        return std::string(static_cast<std::size_t>(width - required), '?') + zeros(required);
    };
    if (a.contains("number:min-integer-digits")) {
        const std::int64_t n = count("number:min-integer-digits");
        code += (n == 0 ? std::string("#") : zeros(n)) + " ";
    }
    const bool widths = a.contains("loext:max-numerator-digits");
    const std::int64_t minDenominator = count("number:min-denominator-digits");
    std::int64_t denominator = std::max<std::int64_t>({minDenominator, count("gnm:max-denominator-digits"), 1});
    if (const auto most = integerAttribute(a, "number:max-denominator-value"); most && *most >= 1)
        denominator = std::max<std::int64_t>(
            denominator, static_cast<std::int64_t>(Platform::formatInt(std::min<std::int64_t>(*most, 999'999'999)).size()));
    const std::int64_t minNumerator = count("number:min-numerator-digits");
    const std::int64_t numerator = widths ? std::max<std::int64_t>({count("loext:max-numerator-digits"), minNumerator, 1})
                                          : std::max<std::int64_t>(minNumerator, denominator);
    code += placeholders(numerator, widths ? 0 : minNumerator) + "/";
    const auto fixed = integerAttribute(a, "number:denominator-value");
    if (fixed && *fixed >= 1 && *fixed <= 999'999'999) code += Platform::formatInt(*fixed);
    else code += placeholders(denominator, widths ? 0 : minDenominator);
}

// An exponent interval of 3 is the engineering form ("##0.0E+0"): the mantissa's integer digits reach
// the interval, the ones past the required digits optional. An exponent sign that is not forced shows
// only for negative exponents ("E-").
void scientificPiece(const XMLAttributes& a, std::string& code) {
    const std::int64_t d = integerAttribute(a, "number:decimal-places").value_or(2);
    const std::int64_t e = std::clamp<std::int64_t>(integerAttribute(a, "number:min-exponent-digits").value_or(2), 1, 4);
    const std::int64_t i = std::clamp<std::int64_t>(integerAttribute(a, "number:min-integer-digits").value_or(1), 0, 15);
    const std::int64_t interval = std::clamp<std::int64_t>(integerAttribute(a, "number:exponent-interval").value_or(1), 1, 15);
    const std::int64_t required = std::max<std::int64_t>(std::min(i, interval), 1);
    code += std::string(static_cast<std::size_t>(std::max<std::int64_t>(interval - required, 0)), '#') + zeros(required);
    if (d >= 1) code += "." + zeros(std::min<std::int64_t>(d, 30));
    code += (a.value("number:forced-exponent-sign") == "false" ? "E-" : "E+") + zeros(e);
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
            if (isDateLetter(c)) ok = letterRun(i);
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

    // False for a run no data style says: the month's initial ("mmmmm") has no element.
    bool letterRun(std::size_t& i) {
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
                else if (n == 4) element("number:month", {longStyle, {"number:textual", "true"}});
                else return false;
                break;
            default:
                seconds(n, j);
                break;
        }
        afterHours_ = l == 'h';
        i = j;
        return true;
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
        // Elapsed hours, minutes or seconds: the unit that counts the whole time, which a time style that
        // does not truncate shows in its first element.
        const bool elapsedUnit = !inside.empty() && inside.size() <= 2 && (inside == std::string(inside.size(), 'h') ||
                                 inside == std::string(inside.size(), 'm') || inside == std::string(inside.size(), 's'));
        if (!elapsedUnit || (inside[0] != 'h' && (out_.elapsed || !out_.body.empty()))) return false;
        const std::pair<std::string_view, std::string> longStyle{"number:style", "long"};
        // Long hours pad to two digits ([hh]: 03:00:00), as the other programs that write the bracket read them.
        if (inside[0] == 'h') inside.size() == 2 ? element("number:hours", {longStyle}) : element("number:hours");
        else if (inside[0] == 'm') inside.size() == 2 ? element("number:minutes", {longStyle}) : element("number:minutes");
        else inside.size() == 2 ? element("number:seconds", {longStyle}) : element("number:seconds");
        out_.elapsed = true;
        afterHours_ = inside[0] == 'h';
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

// A fraction code of one section ("# ?/?", "0 ??/??", "?/8", "# ??0/??0") as a number style. A code of
// "?" placeholders is written as LibreOffice writes its own (each count the width of the part), one with
// required digits as Gnumeric does (the counts are the required digits, the width given apart), which
// is how the reader tells the two apart.
std::optional<std::string> fractionXML(std::string_view name, std::string_view code) {
    if (code.find(';') != std::string_view::npos) return std::nullopt;
    std::size_t i = 0;
    const auto run = [&](std::string_view of) {
        const std::size_t from = i;
        while (i < code.size() && of.find(code[i]) != std::string_view::npos) ++i;
        return code.substr(from, i - from);
    };
    const auto required = [](std::string_view digits) {
        return static_cast<std::int64_t>(std::count(digits.begin(), digits.end(), '0'));
    };
    std::optional<std::string_view> integer;
    std::string_view numerator = run("#0?");
    if (i < code.size() && code[i] == ' ') {
        run(" ");
        integer = numerator;
        numerator = run("#0?");
    }
    if (numerator.empty() || i >= code.size() || code[i] != '/') return std::nullopt;
    ++i;
    const std::string_view fixed = run("0123456789");
    const std::string_view denominator = fixed.empty() ? run("#0?") : std::string_view();
    if (i != code.size() || (fixed.empty() && denominator.empty()) || numerator.size() > 9 || denominator.size() > 9 ||
        fixed.size() > 9 || (!fixed.empty() && fixed.front() == '0') ||
        (integer && (integer->empty() || integer->find('?') != std::string_view::npos)))
        return std::nullopt;
    const bool lo = required(numerator) == 0 && required(denominator) == 0;
    const auto count = [](std::int64_t n) { return Platform::formatInt(n); };
    std::string out = "<number:number-style style:name=\"" + std::string(name) + "\"><number:fraction";
    if (integer) out += " number:min-integer-digits=\"" + count(required(*integer)) + "\"";
    const auto width = [](std::string_view digits) { return static_cast<std::int64_t>(digits.size()); };
    out += " number:min-numerator-digits=\"" + count(lo ? width(numerator) : required(numerator)) + "\"";
    if (lo) out += " loext:max-numerator-digits=\"" + count(width(numerator)) + "\"";
    if (!fixed.empty()) {
        out += " number:min-denominator-digits=\"" + count(width(fixed)) + "\" number:denominator-value=\"" +
               std::string(fixed) + "\"";
    } else {
        out += " number:min-denominator-digits=\"" + count(lo ? width(denominator) : required(denominator)) + "\"";
        if (!lo) out += " gnm:max-denominator-digits=\"" + count(width(denominator)) + "\"";
        out += " number:max-denominator-value=\"" + std::string(static_cast<std::size_t>(width(denominator)), '9') + "\"";
    }
    return out + "/></number:number-style>";
}

}  // namespace

void ODFDataStyleBuilder::element(std::string_view name, const XMLAttributes& a) {
    // In a time style that does not truncate, the first unit shown counts the whole elapsed time.
    const auto elapsed = [&](std::string_view letters) {
        if (truncateOverflow || elapsedSeen_) return std::string(letters);
        elapsedSeen_ = true;
        return "[" + std::string(letters) + "]";
    };
    if (name == "number:number") {
        embeddedCount_ = 0;
        if (const auto digits = numberPiece(a, code, approximated)) {
            integerBegin_ = digits->first;
            integerEnd_ = digits->second;
        } else {
            integerBegin_ = std::string::npos;
        }
    } else if (name == "number:scientific-number") {
        scientificPiece(a, code);
    } else if (name == "number:fraction") {
        fractionPiece(a, code);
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
        code += elapsed(isLong(a) ? "hh" : "h");
    } else if (name == "number:minutes") {
        code += elapsed(isLong(a) ? "mm" : "m");
    } else if (name == "number:seconds") {
        code += elapsed(isLong(a) ? "ss" : "s");
        const auto d = integerAttribute(a, "number:decimal-places");
        if (d && *d >= 1) code += "." + zeros(std::min<std::int64_t>(*d, 3));
    } else if (name == "number:am-pm") {
        code += "AM/PM";
    } else if (name == "number:text-content") {
        code += "@";
    } else if (name == "number:boolean") {
        code += "General";
    } else if (name == "number:quarter" || name == "number:week-of-year" || name == "number:era") {
        approximated = true;
    }
}

std::string ODFDataStyleBuilder::literal(std::string_view t) const {
    if (t.empty()) return {};
    // In a percentage style the sign scales the number wherever it stands ("% up" is the sign, then
    // the text), so it is never quoted with the text around it.
    if (isPercent) {
        if (const auto sign = t.find('%'); sign != std::string_view::npos && t.size() > 1) {
            ODFDataStyleBuilder plain;
            return plain.literal(t.substr(0, sign)) + "%" + literal(t.substr(sign + 1));
        }
    }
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

void ODFDataStyleBuilder::embeddedText(std::int64_t position, std::string_view text) {
    if (integerBegin_ == std::string::npos || integerEnd_ > code.size() || position < 0 || text.empty()) return;
    // A crafted style repeating texts would grow the code without end: a number holds a few.
    if (++embeddedCount_ > 16 || text.size() > 256) {
        approximated = true;
        return;
    }
    position = std::min<std::int64_t>(position, 30);
    const auto placeholder = [](char c) { return c == '#' || c == '0' || c == '?'; };
    // The place with `position` digits to its right, skipping the texts put in before.
    const auto place = [&](std::int64_t digits, std::int64_t& seen) {
        std::size_t i = integerEnd_;
        seen = 0;
        while (i > integerBegin_ && seen < digits) {
            --i;
            if (code[i] == '"') {
                while (i > integerBegin_ && code[i - 1] != '"') --i;
                if (i > integerBegin_) --i;
            } else if (placeholder(code[i])) {
                ++seen;
            }
        }
        return i;
    };
    std::int64_t seen = 0;
    place(position + 1, seen);
    if (seen < position + 1) {
        const std::string more(static_cast<std::size_t>(position + 1 - seen), '#');
        code.insert(integerBegin_, more);
        integerEnd_ += more.size();
    }
    std::string piece;
    if (text.find_first_not_of(" -()/:") == std::string_view::npos) {
        piece = text;
    } else {
        piece = "\"";
        for (char c : text)
            if (c != '"') piece.push_back(c);
        piece.push_back('"');
    }
    const std::size_t at = position == 0 ? integerEnd_ : place(position, seen);
    code.insert(at, piece);
    integerEnd_ += piece.size();
}

std::string ODFDataStyleBuilder::currency(std::string_view symbol, std::string_view language, std::string_view country) {
    std::string text(symbol);
    if (text.empty() && !language.empty()) {
        const std::string locale = std::string(language) + (country.empty() ? "" : "_" + std::string(country));
        UChar iso[4] = {};
        UErrorCode status = U_ZERO_ERROR;
        ucurr_forLocale(locale.c_str(), iso, 4, &status);
        if (U_SUCCESS(status) && iso[0] != 0) {
            UBool plural = false;
            int32_t length = 0;
            status = U_ZERO_ERROR;
            const UChar* name = ucurr_getName(iso, locale.c_str(), UCURR_SYMBOL_NAME, &plural, &length, &status);
            if (U_SUCCESS(status) && name && length > 0) {
                std::string utf8;
                int32_t needed = 0;
                status = U_ZERO_ERROR;
                u_strToUTF8(nullptr, 0, &needed, name, length, &status);
                utf8.resize(static_cast<std::size_t>(needed));
                status = U_ZERO_ERROR;
                u_strToUTF8(utf8.data(), needed, nullptr, name, length, &status);
                if (U_SUCCESS(status)) text = utf8;
            }
        }
    }
    if (text.empty()) return {};
    // The dollar stands bare in a code, as the toolbar's currency format writes it.
    return text == "$" ? "$" : "[$" + text + "]";
}

std::optional<std::string> ODFDataStyleWriter::xml(std::string_view name, std::string_view code, bool* unpadded) {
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
            return NumberStyleSections::xml(name, code, unpadded);
        }
        case Kind::fraction:
            return fractionXML(name, code);
        case Kind::text:
        case Kind::number:
        case Kind::percent:
        case Kind::scientific:
            return NumberStyleSections::xml(name, code, unpadded);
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
