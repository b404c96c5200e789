#pragma once

// The uncertain inputs of a Monte Carlo simulation: one binding per input cell (its reference text, a
// display name and a distribution with its parameters), kept by the tool as one text, the JSON array of
// the bindings, in its hidden form field "bindings". Also the text form of the inputs' correlation matrix.
//
// Everything but fromSelection is a pure function of its arguments, callable from any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Uuid.hpp"
#include "Statistics/Random/InputDistribution.hpp"

namespace DiduzUI {
class WorkbookSession;
}

namespace WhatIfTools {

struct MCBinding {
    enum class Kind { normal, lognormal, uniform, triangular, pert, discrete };
    static constexpr Kind allKinds[] = {Kind::normal, Kind::lognormal, Kind::uniform, Kind::triangular, Kind::pert, Kind::discrete};
    static std::string_view rawValue(Kind k);
    static std::optional<Kind> kindFromRaw(std::string_view raw);
    static std::string title(Kind k);                     // looked up: "Normal", ...
    static std::vector<std::string> parameters(Kind k);   // looked up: "Mean", "Std. deviation", ...

    Platform::Uuid id = Platform::Uuid::random();
    std::string cell;  // as typed or as made from the selection ("Model!B4")
    std::string name;  // empty: the tool names the input from the sheet
    Kind kind = Kind::normal;
    double p1 = 0, p2 = 1, p3 = 2;
    std::string valuesText, probabilitiesText;  // discrete only

    // The distribution, in `locale` for the discrete number lists. Throws ToolError naming the cell text
    // (or "(no cell)").
    Statistics::InputDistribution distribution(std::string_view locale) const;
    // Changes the kind, carrying the centre and spread across; the other fields keep their values. Throws
    // ToolError, changing nothing, when the new parameters would not be finite numbers.
    void convert(Kind target);

    // Every field's parameters finite (they have a JSON form).
    bool isFinite() const;

    // The list, or none when the text is not exactly such a list (one bad element refuses the whole text).
    static std::optional<std::vector<MCBinding>> tryDecode(std::string_view text);
    // The list, or the empty list for any text that does not decode.
    static std::vector<MCBinding> decode(std::string_view text) { return tryDecode(text).value_or(std::vector<MCBinding>{}); }
    // Compact JSON, keys sorted. Throws ToolError for a parameter that is not finite (JSON has no form for it).
    static std::string encode(const std::vector<MCBinding>& list);

    // New normal bindings for the selected constant number cells not bound yet, at most 50, row by row over
    // each selected range. Reads the live workbook under the session's value lock. Main thread.
    static std::vector<MCBinding> fromSelection(DiduzUI::WorkbookSession& session, const std::vector<MCBinding>& existing);

    friend bool operator==(const MCBinding&, const MCBinding&) = default;
};

namespace MCCorrelation {
// Rows separated by ";" or line feeds, numbers by blanks (and commas unless the locale's decimal mark is a
// comma). Throws ToolError for a wrong shape, a non-number, or a matrix that is not a symmetric correlation.
std::vector<std::vector<double>> parse(std::string_view text, std::int64_t count, std::string_view locale);
// 1 on the diagonal and rho elsewhere.
std::vector<std::vector<double>> common(double rho, std::int64_t count);
}  // namespace MCCorrelation

}  // namespace WhatIfTools
