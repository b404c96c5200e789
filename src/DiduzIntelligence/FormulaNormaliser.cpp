// The text side of the formula validator: finding the formula in a model's answer, the argument-count
// message, the value preview and the table of engine forms.

#include <vector>

#include "DiduzCore/Engine/LambdaValue.hpp"
#include "DiduzIntelligence/Detail/Text.hpp"
#include "DiduzIntelligence/FormulaValidator.hpp"
#include "Platform/Text/Unicode.hpp"

namespace DiduzIntelligence {

std::string_view toString(FormulaValidation::Status status) { return status == FormulaValidation::Status::valid ? "valid" : "invalid"; }

namespace {
// The order here has to match the enumerators of Stage, because both conversions go by index:
// Stage::references is 3 and so is "references". A new stage needs its name at the same position
// and a higher loop limit in stageFromString.
constexpr std::string_view stageNames[] = {"normalise", "parse", "functions", "references", "safety", "evaluate"};
}

std::string_view toString(FormulaValidation::Stage stage) { return stageNames[static_cast<int>(stage)]; }

// The match is exact and case-sensitive; any other text gives nullopt rather than a default stage.
std::optional<FormulaValidation::Stage> stageFromString(std::string_view raw) {
    for (int i = 0; i < 6; ++i)
        if (stageNames[i] == raw) return static_cast<FormulaValidation::Stage>(i);
    return std::nullopt;
}

namespace FormulaValidator {

// Built on the first call and shared afterwards. The function check looks here before it asks the
// registry, so the argument limits in this table decide for these names.
const std::map<std::string, EngineForm>& engineForms() {
    static const std::map<std::string, EngineForm> forms{
        {"IF", {"IF(condition, value_if_true, [value_if_false])", "Returns one value when a condition is true and another when it is false.", 2, 3}},
        {"IFERROR", {"IFERROR(value, value_if_error)", "Returns a fallback when the value is an error.", 2, 2}},
        {"IFNA", {"IFNA(value, value_if_na)", "Returns a fallback when the value is #N/A.", 2, 2}},
        {"IFS", {"IFS(condition1, value1, [condition2, value2], …)", "Returns the value of the first true condition.", 2, 254}},
        {"SWITCH", {"SWITCH(expression, value1, result1, …, [default])", "Compares an expression with a list of values and returns the matching result.", 3, 255}},
        {"CHOOSE", {"CHOOSE(index, value1, [value2], …)", "Returns the value at a position in a list.", 2, 255}},
        {"LET", {"LET(name1, value1, …, calculation)", "Names intermediate results inside a formula.", 3, 255}},
        {"LAMBDA", {"LAMBDA([parameter], …, calculation)", "Defines a reusable function.", 1, 255}},
    };
    return forms;
}

// An upper limit of 254 or more is shown as open-ended. IF with limits 2 and 3 and one argument
// gives "IF expects 2 to 3 arguments but got 1.", while IFS with its limit of 254 reads "at least
// 2".
std::string arityMessage(std::string_view name, int minArgs, int maxArgs, std::int64_t got) {
    std::string range;
    if (minArgs == maxArgs) range = std::to_string(minArgs);
    else if (maxArgs < 254) range = std::to_string(minArgs) + " to " + std::to_string(maxArgs);
    else range = "at least " + std::to_string(minArgs);
    std::string out = std::string(name) + " expects " + range + " argument";
    if (!(minArgs == 1 && maxArgs == 1)) out += "s";
    return out + " but got " + std::to_string(got) + ".";
}

namespace {

// The search goes on behind the inserted text, so a replacement that contains the searched text is
// not replaced again. `from` must not be empty, or the loop would not end.
void replaceAll(std::string& s, std::string_view from, std::string_view to) {
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
}

// The piece after the last line break counts as a line too: "a\n" gives "a" and "" when empty
// lines are kept. Without keepEmpty only zero-length lines are dropped; lines of blanks stay and
// are left to clean().
std::vector<std::string> splitLines(const std::string& s, bool keepEmpty) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        const std::size_t nl = s.find('\n', start);
        std::string line = s.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        if (keepEmpty || !line.empty()) out.push_back(std::move(line));
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    return out;
}

bool startsWithNumeric(std::string_view s) {
    if (s.empty()) return false;
    std::size_t i = 0;
    return Detail::isNumeric(Platform::decodeUTF8(s, i));
}

// Strips one leading Markdown mark per pass, then the closing backticks and asterisks: "* `=A1`"
// becomes "`=A1`", then "=A1`", then "=A1". A line of a single character is not stripped at the
// front.
std::string clean(std::string line) {
    line = Detail::trim(line);
    while (Detail::length(line) >= 2) {
        const std::string_view first = Platform::firstGrapheme(line);
        if (first != "`" && first != "*" && first != ">" && first != "-" && first != "•") break;
        // A minus directly before a digit is a sign and not a bullet, so "-5+A1" keeps it while "-
        // =A1" loses it.
        if (first == "-" && startsWithNumeric(std::string_view(line).substr(1))) break;
        line = Detail::trim(std::string_view(line).substr(first.size()));
    }
    while (!line.empty() && (line.back() == '`' || line.back() == '*')) line.pop_back();
    return Detail::trim(line);
}

// Tries the clearest form first: a line that starts with "=", then text inside a line, and last a
// lone line without "=", so "SUM(A1:A3)" becomes "=SUM(A1:A3)". Several lines with no formula
// among them give nullopt, since nothing tells which one is meant.
std::optional<std::string> candidate(const std::vector<std::string>& lines) {
    for (const auto& l : lines)
        if (l.starts_with("=")) return l;
    for (const auto& l : lines) {
        const std::size_t tick = l.find("`=");
        if (tick != std::string::npos) {
            // The search for the closing backtick starts behind the opening one, so "Try `=A1`
            // here" yields "=A1". Without a closing backtick the line can still match the colon
            // form below.
            const std::size_t close = l.find('`', tick + 1);
            if (close != std::string::npos) return l.substr(tick + 1, close - tick - 1);
        }
        const std::size_t colon = l.find(": =");
        if (colon != std::string::npos) return l.substr(colon + 2);
    }
    if (lines.size() == 1) return "=" + lines[0];
    return std::nullopt;
}

}  // namespace

std::optional<std::string> normalise(std::string_view input) {
    // This limit counts bytes and comes before the copy and the replacements, so an oversized
    // answer costs nothing further.
    if (input.size() > 8000) return std::nullopt;
    std::string text(input);
    replaceAll(text, "\u201C", "\"");
    replaceAll(text, "\u201D", "\"");
    replaceAll(text, "\u2018", "'");
    replaceAll(text, "\u2019", "'");
    replaceAll(text, "\u00A0", " ");
    replaceAll(text, "\u202F", " ");
    replaceAll(text, "\u200B", "");
    replaceAll(text, "\uFEFF", "");
    // The pair has to go before the lone "\r"; the other way round, each "\r\n" would turn into
    // two line breaks.
    replaceAll(text, "\r\n", "\n");
    replaceAll(text, "\r", "\n");
    // Once there is a code fence, only the content of the first one counts and the text around it
    // is ignored. A fence that is never closed runs to the end of the text.
    if (const std::size_t fence = text.find("```"); fence != std::string::npos) {
        const std::size_t from = fence + 3;
        const std::size_t to = text.find("```", from);
        std::vector<std::string> lines = splitLines(text.substr(from, to == std::string::npos ? std::string::npos : to - from), true);
        // A short first line without "=" is taken for the language tag after the opening fence, as
        // in "excel". The empty rest of a bare fence line goes the same way.
        if (!lines.empty() && !Detail::trim(lines[0]).starts_with("=") && Detail::length(lines[0]) <= 16) lines.erase(lines.begin());
        text.clear();
        for (std::size_t i = 0; i < lines.size(); ++i) text += (i ? "\n" : "") + lines[i];
    }
    std::vector<std::string> lines;
    for (auto& l : splitLines(text, false)) {
        std::string c = clean(l);
        if (!c.empty()) lines.push_back(std::move(c));
    }
    if (lines.empty()) return std::nullopt;
    auto found = candidate(lines);
    if (!found) return std::nullopt;
    std::string f = Detail::trim(*found);
    if (Detail::length(f) < 2) return std::nullopt;
    while (!f.empty() && (f.back() == '`' || f.back() == ';')) f.pop_back();
    // A final full stop is dropped as the end of a sentence unless a digit stands before it:
    // "=SUM(A1:A3)." loses it, "=A1*2." keeps it because "2." can be a number.
    if (!f.empty() && f.back() == '.') {
        const bool numericBefore = f.size() >= 2 && f[f.size() - 2] >= '0' && f[f.size() - 2] <= '9';
        if (!numericBefore) f.pop_back();
    }
    // Checked again because the stripping above can leave a bare "=", as it does for "=;".
    if (Detail::length(f) <= 1) return std::nullopt;
    return f;
}

// An array shows its size and, through a recursive call, only its first item. Text is cut after 60
// characters, so a long cell cannot flood the message.
std::string preview(const DiduzCore::Value& value) {
    if (value.isText()) {
        const std::string_view t = value.textView();
        return "\"" + (Detail::length(t) > 60 ? Detail::prefix(t, 60) + "…" : std::string(t)) + "\"";
    }
    if (const auto* arr = value.arrayValue()) {
        return "array " + std::to_string(arr->rows()) + "×" + std::to_string(arr->cols()) + " starting with " +
               (arr->items().empty() ? std::string("(empty)") : preview(arr->items().front()));
    }
    if (value.isLambda()) return "a function (LAMBDA)";
    if (value.isBlank()) return "(empty)";
    return value.description();
}

}  // namespace FormulaValidator

}  // namespace DiduzIntelligence
