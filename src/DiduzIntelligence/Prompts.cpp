/*
 * Builds the variable pieces of the assistant's prompts: the list of usable functions, the
 * scripting reference and the sentence that sets the answer language. The function list puts
 * common names first and then adds those whose name or summary shares words with the request. The
 * scripting part also works in the other direction, scanning code for module members outside the
 * set the assistant may use.
 */
#include "DiduzIntelligence/Prompts.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <map>

#include "DiduzIntelligence/Detail/Text.hpp"
#include "DiduzIntelligence/FormulaValidator.hpp"
#include "DiduzIntelligence/PromptData.hpp"
#include "Platform/Text/Unicode.hpp"

namespace DiduzIntelligence {

namespace FunctionCatalog {

// The order here is the order in the prompt. A name is shown only if text finds it among the
// engine forms or in the registry.
const std::vector<std::string>& common() {
    static const std::vector<std::string> names{
        "SUM", "AVERAGE", "MIN", "MAX", "COUNT", "COUNTA", "IF", "IFS", "IFERROR", "AND", "OR", "NOT", "SUMIF", "SUMIFS",
        "COUNTIF", "COUNTIFS", "AVERAGEIF", "AVERAGEIFS", "MAXIFS", "MINIFS", "SUMPRODUCT", "ROUND", "ROUNDUP", "ROUNDDOWN",
        "ABS", "INT", "MOD", "MEDIAN", "STDEV.S", "VAR.S", "LARGE", "SMALL", "RANK", "PERCENTILE", "XLOOKUP", "VLOOKUP",
        "INDEX", "MATCH", "FILTER", "SORT", "UNIQUE", "LEFT", "RIGHT", "MID", "LEN", "TRIM", "UPPER", "LOWER", "PROPER",
        "CONCAT", "TEXTJOIN", "TEXT", "VALUE", "FIND", "SEARCH", "SUBSTITUTE", "TODAY", "NOW", "DATE", "YEAR", "MONTH",
        "DAY", "WEEKDAY", "EOMONTH", "EDATE", "DATEDIF", "NETWORKDAYS", "PMT", "FV", "PV", "NPV", "IRR", "RATE", "CORREL",
        "LET"};
    return names;
}

namespace {

// Lower-cased, split at every character that is neither a letter nor a number.
std::vector<std::string> words(std::string_view text) {
    std::vector<std::string> out;
    std::u32string current;
    for (char32_t c : Detail::scalars(Platform::toLower(text))) {
        if (Detail::isLetter(c) || Detail::isNumeric(c)) {
            current.push_back(c);
        } else if (!current.empty()) {
            out.push_back(Detail::utf8(current));
            current.clear();
        }
    }
    // A word that runs to the end of the text has no separator after it and is added here.
    if (!current.empty()) out.push_back(Detail::utf8(current));
    return out;
}

// Counts the request words that find a match, at most one point for each. An exact match is tried
// first, then a prefix in either direction, for which the catalogue word needs at least 4
// characters: "average" matches "averages", but "summing" does not match "sum".
std::int64_t score(const std::set<std::string>& request, const std::string& name, const std::string& summary) {
    // Names are split like prose, so "STDEV.S" adds the words "stdev" and "s".
    const auto list = words(name + " " + summary);
    const std::set<std::string> w(list.begin(), list.end());
    std::int64_t s = 0;
    for (const std::string& r : request) {
        if (w.contains(r)) {
            ++s;
            continue;
        }
        for (const std::string& x : w) {
            if (Detail::length(x) >= 4 && (x.starts_with(r) || r.starts_with(x))) {
                ++s;
                break;
            }
        }
    }
    return s;
}

struct Candidate {
    std::string name;
    std::int64_t score;
};

}  // namespace

// Scores both function sources against the request and returns one line of names. Common functions
// are listed whatever the request says, so an empty request still gives a useful list.
std::string text(std::string_view request, const DiduzCore::FunctionRegistry& registry, std::int64_t maxCharacters) {
    std::set<std::string> req;
    // Words of one or two characters are left out, as they would match by prefix far too easily.
    for (auto& w : words(request))
        if (Detail::length(w) > 2) req.insert(w);
    std::vector<Candidate> candidates;
    for (const auto& spec : registry.all())
        if (auto s = score(req, spec.name, spec.summary); s >= 1) candidates.push_back({spec.name, s});
    for (const auto& [name, form] : FormulaValidator::engineForms())
        if (auto s = score(req, name, form.summary); s >= 1) candidates.push_back({name, s});
    // Equal scores are ordered by name, so the same request gives the same prompt.
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        return a.score != b.score ? a.score > b.score : a.name < b.name;
    });
    std::vector<std::string> names;
    for (const auto& n : common())
        if (FormulaValidator::engineForms().contains(n) || registry.lookup(n)) names.push_back(n);
    // The limit is on candidates looked at, not on names added: if 10 of the best 16 are already
    // listed, at most 6 are new. The search also catches a name that came from both sources.
    for (std::size_t i = 0; i < std::min<std::size_t>(16, candidates.size()); ++i)
        if (std::find(names.begin(), names.end(), candidates[i].name) == names.end()) names.push_back(candidates[i].name);
    std::string out = "Available functions (only these exist): ";
    for (std::size_t i = 0; i < names.size(); ++i) out += (i ? ", " : "") + names[i];
    out += ".\n";
    if (static_cast<std::int64_t>(Detail::length(out)) > maxCharacters) {
        // The 20 is the length of the truncation note, so a limit of 500 keeps 480 characters. If
        // nothing is left to keep, the note stands alone.
        const std::int64_t keep = maxCharacters - 20;
        out = (keep > 0 ? Detail::prefix(out, static_cast<std::size_t>(keep)) : std::string()) + std::string(PromptData::truncationNote);
    }
    return out;
}

}  // namespace FunctionCatalog

namespace ZelkAPI {

// Names are compared with case, so "sheet" and "Sheet" are separate entries. A member added to the
// reference text must be added here too, or unknownCalls will report it.
const std::set<std::string>& moduleMembers() {
    // The names the assistant may use: what its reference teaches. The run's module has these and keeps a
    // few older ones for scripts already written; code the assistant writes is held to these alone.
    static const std::set<std::string> members{"active_sheet", "sheet",     "sheets",   "selection", "show",
                                               "Sheet",        "Range",     "CellError", "ZelkError", "MAX_ROWS",
                                               "MAX_COLS",     "to_serial", "from_serial"};
    return members;
}

// The returned view stays valid because the string is static.
std::string_view reference() {
    // Each "#" comment starts in the 36th column.
    static const std::string text =
        "zelk API (complete):\n"
        "import zelk\n"
        "sheet = zelk.active_sheet()        # the active sheet; zelk.sheet(\"Name\") gets another; zelk.sheets() lists all\n"
        "rng = sheet.range(\"A1:D100\")       # a range by A1 address; sheet.used_range(); zelk.selection()\n"
        "rng.values                         # list of rows (each a list of cell values); rng.value for one cell\n"
        "df = rng.to_dataframe()            # pandas DataFrame, first row as header (header=False to disable)\n"
        "rng.to_numpy()                     # numpy array\n"
        "sheet.range(\"F1\").write(obj)       # writes a value, a list of rows, a DataFrame or a Series starting at F1\n"
        "sheet.range(\"F1\").write_formula(\"=SUM(A1:A10)\")\n"
        "zelk.show(obj)                     # shows a DataFrame preview or a matplotlib figure in the studio\n"
        "Writes are applied as one undoable step when the script ends.";
    return text;
}

// Returns the names used after "zelk." that are not in moduleMembers, once each in order of
// appearance. The scan is purely textual, so mentions in strings and comments count as well.
std::vector<std::string> unknownCalls(std::string_view code) {
    std::vector<std::string> out;
    const std::u32string s = Detail::scalars(code);
    const std::u32string prefix = U"zelk.";
    const auto nameChar = [](char32_t c) { return Detail::isLetter(c) || Detail::isNumeric(c) || c == U'_'; };
    std::size_t rest = 0;
    while (true) {
        const std::size_t at = s.find(prefix, rest);
        if (at == std::u32string::npos) return out;
        // Skips matches inside a longer name or path, such as "myzelk.foo" or "a.zelk.foo". The
        // test at > rest also keeps the index from going below zero at the start of the text.
        const bool partOfLonger = at > rest && (nameChar(s[at - 1]) || s[at - 1] == U'.');
        const std::size_t dot = at + 4;
        if (!partOfLonger) {
            std::size_t end = dot + 1;
            while (end < s.size() && nameChar(s[end])) ++end;
            // For "zelk.foo(1)" at 0, dot is 4 and end stops at 8, which gives "foo". A dot with
            // no name after it gives an empty string and is ignored.
            const std::string name = Detail::utf8(std::u32string_view(s).substr(dot + 1, end - dot - 1));
            if (!name.empty() && !moduleMembers().contains(name) && std::find(out.begin(), out.end(), name) == out.end())
                out.push_back(name);
        }
        rest = dot + 1;
    }
}

}  // namespace ZelkAPI

namespace Prompts {

std::string languageCode(std::string_view localeIdentifier) {
    const icu::Locale locale(std::string(localeIdentifier).c_str());
    // getLanguage points into the locale object; the conversion to std::string copies the code
    // before that object is destroyed.
    return locale.getLanguage();
}

// The sentence starts with a space so that it can be appended directly to other text. English is
// used for any kind other than appLanguage; otherwise the language is named in English, with its
// region if the identifier has one, as in "German (Austria)" for de_AT.
std::string language(const AnswerLanguage& answer, std::string_view localeIdentifier) {
    if (answer.kind != AnswerLanguage::Kind::appLanguage || answer.code == "en") return " Write your answer in English.";
    const icu::Locale english("en");
    icu::UnicodeString display;
    std::string name;
    icu::Locale(std::string(localeIdentifier).c_str()).getDisplayName(english, display);
    display.toUTF8String(name);
    // ICU can hand back the identifier itself when it has no name for it. The language name of
    // answer.code is tried next, then the bare code.
    if (name.empty() || name == localeIdentifier) {
        icu::UnicodeString lang;
        // toUTF8String appends, so the first attempt has to be cleared.
        name.clear();
        icu::Locale(answer.code.c_str()).getDisplayLanguage(english, lang);
        lang.toUTF8String(name);
        if (name.empty()) name = answer.code;
    }
    return " Write your answer in " + name + ". Keep function names, formulas and cell addresses unchanged.";
}

}  // namespace Prompts

}  // namespace DiduzIntelligence
