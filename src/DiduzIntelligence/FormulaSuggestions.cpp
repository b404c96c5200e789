// Formula suggestions for the active cell: the model proposes, the formula validator decides. One repair pass
// tells the model why its proposals were rejected when none of them is valid.

#include <algorithm>

#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzIntelligence/Detail/Text.hpp"
#include "DiduzIntelligence/FormulaValidator.hpp"
#include "DiduzIntelligence/Intelligence.hpp"
#include "DiduzIntelligence/PromptData.hpp"
#include "Platform/Text/Unicode.hpp"

namespace DiduzIntelligence {

namespace {

// parseSuggestions reads the FORMULA and WHY labels asked for here, and suggestFormulas takes up
// to three pairs, which is one plus the "two more" allowed. Changes to the form or the number have
// to be made in both places.
const std::string& firstPassTask() {
    static const std::string text =
        "Give the spreadsheet formula that answers the request for the active cell. Prefer the simplest formula that does "
        "the job; one or two functions are usually enough. Rules: the formula starts with \"=\"; English function names, "
        "comma-separated arguments; text and criteria go in double quotes, as in \"North\" or \">20\"; write dates with "
        "DATE(year, month, day); refer only to cells, columns, names and tables that appear in the context, using the "
        "exact data ranges listed; never refer to the active cell itself; use only functions from the list of available "
        "functions. Answer in exactly this form, nothing else:\n"
        "FORMULA: =…\n"
        "WHY: one sentence\n"
        "You may add at most two more FORMULA/WHY pairs, only for formulas that answer the same request in another way. "
        "The app checks every formula with its real parser and engine before showing it.";
    return text;
}

// Built on the first task so that the same rules and the same answer form hold in the repair pass,
// and one parser serves both.
const std::string& repairTask() {
    static const std::string text = firstPassTask() +
                                    " The app checked your formulas with its real parser and engine and rejected them for the "
                                    "reasons given. Give one corrected formula, in the same FORMULA/WHY form, that avoids those "
                                    "problems.";
    return text;
}

std::string upper(std::string_view s) { return Platform::toUpper(s); }

// Removes list markers at the start of a line: "-", "*", "•", ">", "`", and a digit followed by "." or ")".
std::string stripMarkers(std::string line) {
    line = Detail::trim(line);
    // Each pass removes one marker and trims, so stacked markers go one after another: "- 1. =A1"
    // becomes "1. =A1", then "=A1". Every repeated pass shortens the line, so the loop ends.
    while (!line.empty()) {
        const std::string_view first = Platform::firstGrapheme(line);
        if (first == "-" || first == "*" || first == "•" || first == ">" || first == "`") {
            line = Detail::trim(std::string_view(line).substr(first.size()));
            continue;
        }
        // After decoding, i is the byte offset behind the first character, so the test looks at
        // the character right after a single digit. "1." and "2)" are removed; "10." stays,
        // because a "0" follows the "1".
        std::size_t i = 0;
        const char32_t c = Platform::decodeUTF8(line, i);
        if (Detail::isNumeric(c) && i < line.size() && (line[i] == '.' || line[i] == ')')) {
            line = Detail::trim(std::string_view(line).substr(i + 1));
            continue;
        }
        break;
    }
    return line;
}

// Needed after stripMarkers as well, because cutting off the FORMULA label can uncover a new
// backtick at the front, as in "FORMULA: `=A1`".
std::string trimTicks(std::string s) {
    while (!s.empty() && s.front() == '`') s.erase(s.begin());
    while (!s.empty() && s.back() == '`') s.pop_back();
    return s;
}

// Valid suggestions move to the front and the model's order is kept within both groups. The ids
// are then set to the positions, so this has to run after the last suggestion was added.
void finalOrder(std::vector<FormulaSuggestion>& list) {
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.validation.isValid() && !b.validation.isValid(); });
    for (std::size_t i = 0; i < list.size(); ++i) list[i].id = static_cast<std::int64_t>(i);
}

}  // namespace

// Reads the answer line by line and attaches each explanation to the formula before it. The labels
// are matched in upper case, but the text is taken from the original line, so its case survives.
std::vector<std::pair<std::string, std::string>> Intelligence::parseSuggestions(const std::string& answer) {
    std::string text = answer;
    std::erase(text, '\r');
    std::vector<std::pair<std::string, std::string>> pairs;
    std::size_t start = 0;
    // The last line sets start to one past the size, which ends the loop. An empty answer gives
    // one empty line, which is skipped, and so an empty result.
    while (start <= text.size()) {
        const std::size_t nl = text.find('\n', start);
        std::string line = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        start = nl == std::string::npos ? text.size() + 1 : nl + 1;
        line = stripMarkers(line);
        if (line.empty()) continue;
        const std::string up = upper(line);
        if (up.starts_with("WHY:") || up.starts_with("EXPLANATION:")) {
            const std::string rest = Detail::trim(std::string_view(line).substr(line.find(':') + 1));
            // The first explanation wins: a second WHY for the same formula is dropped, and so is
            // one that comes before any formula.
            if (!pairs.empty() && pairs.back().second.empty()) pairs.back().second = rest;
            continue;
        }
        std::string body = line;
        if (up.starts_with("FORMULA:")) body = Detail::trim(std::string_view(line).substr(8));
        body = trimTicks(body);
        // The label is optional, so a bare line that starts with "=" also opens a new pair. Any
        // other line becomes the explanation if the latest formula still lacks one.
        if (body.starts_with("=")) pairs.emplace_back(body, "");
        else if (!pairs.empty() && pairs.back().second.empty()) pairs.back().second = body;
    }
    return pairs;
}

// Asks once, validates up to three proposals and returns if at least one is valid. Otherwise it
// asks once more with the reasons for rejection. Failures of the first request are thrown, while
// rejected formulas are returned with their verdicts.
std::vector<FormulaSuggestion> Intelligence::suggestFormulas(const std::string& request, const SheetContext& context) const {
    if (!context.engine) throw IntelligenceError::other("the sheet context has no calculation engine");
    const Request req = SuggestFormulas{request, context};
    const std::string first = instructions(firstPassTask());
    requireAvailable();
    // Sends the request with the full context budget and, only if the context window was exceeded,
    // once more with the reduced one. Any other error, or any error of the second attempt, reaches
    // the caller as an IntelligenceError.
    const auto ask = [&](const std::string& instr, std::int64_t tokens, const std::optional<std::string>& rejected) {
        const GenerationOptions options{0.0, tokens, std::nullopt};
        try {
            return backend_->respond(instr, prompt(req, *registry_, firstBudget, rejected), options);
        } catch (...) {
            const IntelligenceError e = normalise(std::current_exception());
            if (e.kind() != IntelligenceError::Kind::contextWindowExceeded) throw e;
        }
        try {
            return backend_->respond(instr, prompt(req, *registry_, reducedBudget, rejected), options);
        } catch (...) {
            throw normalise(std::current_exception());
        }
    };
    const auto pairs = parseSuggestions(ask(first, 400, std::nullopt));
    if (pairs.empty()) throw IntelligenceError::invalidResponse("no formula in the answer");

    std::vector<FormulaSuggestion> list;
    const auto accept = [&](const std::pair<std::string, std::string>& p, bool repair) {
        FormulaValidation v = FormulaValidator::validate(p.first, *context.engine, context.sheetIndex, context.active);
        // Duplicates are found by the formula the validator printed, not by the raw text. A
        // proposal that did not parse has no such formula and is kept, so that its reason can go
        // into the repair request.
        if (v.formula && std::any_of(list.begin(), list.end(), [&](const auto& s) { return s.validation.formula == v.formula; })) return;
        list.push_back({static_cast<std::int64_t>(list.size()), p.first, p.second, std::move(v), repair});
    };
    for (std::size_t i = 0; i < std::min<std::size_t>(3, pairs.size()); ++i) accept(pairs[i], false);
    if (std::any_of(list.begin(), list.end(), [](const auto& s) { return s.validation.isValid(); })) {
        finalOrder(list);
        return list;
    }
    std::string rejected;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const auto& s = list[i];
        // Formula and reason go back into a prompt, so both are flattened, neutralised and cut to
        // 200 to keep each rejection on a short line of its own.
        const auto prep = [](std::string_view t) { return Detail::clip(PromptData::neutralise(PromptData::flatten(t)), 200); };
        rejected += (i ? "\n" : "") + std::string("- ") + prep(s.rawText) + " → " + prep(s.validation.reason.value_or("invalid"));
    }
    try {
        const std::string repairInstr = instructions(repairTask());
        // Asked again because the backend may have become unavailable since the first answer. Here
        // that returns the rejected suggestions, where requireAvailable would be the wrong tool
        // since it reports by failing.
        if (!backend_->availability().isAvailable()) {
            finalOrder(list);
            return list;
        }
        const auto repaired = parseSuggestions(ask(repairInstr, 250, rejected));
        // Only the first repaired formula is used, and accept drops it if it equals one that was
        // already rejected.
        if (!repaired.empty()) accept(repaired.front(), true);
    } catch (const IntelligenceError&) {
        // No failure of the repair pass reaches the caller: the first suggestions stand.
    }
    // All earlier suggestions are invalid at this point, so a valid repaired formula ends up first
    // with id 0.
    finalOrder(list);
    return list;
}

}  // namespace DiduzIntelligence
