#pragma once

// A data validation: what may be typed into the cells of some rectangles, with its prompt and alert.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "DiduzCore/Model/Address.hpp"

namespace DiduzCore {

struct DataValidation {
    // What an entry must be; the raw value is its text, matched exactly.
    enum class Kind : std::uint8_t { any, whole, decimal, list, date, time, textLength, custom };

    static std::string_view toString(Kind k);
    // Exact, case-sensitive; any other text gives no kind.
    static std::optional<Kind> kindFromString(std::string_view text);
    // Every kind in the order editors list them.
    static std::span<const Kind> allKinds();

    // Comparison words in the order editors list them (shared with conditional formats).
    static std::span<const std::string_view> comparisonWords();
    // Alert styles in the order editors list them.
    static std::span<const std::string_view> errorStyles();

    // The literal-list form of formula1: the items joined by ",", each double quote doubled,
    // the whole wrapped in double quotes.
    static std::string literalList(const std::vector<std::string>& items);
    // The items of a literal list (the reverse of literalList); nothing when the text is not wrapped
    // in double quotes or holds an undoubled quote inside.
    static std::optional<std::vector<std::string>> literalListItems(std::string_view formula1);

    std::vector<RangeRef> ranges;
    Kind kind = Kind::any;
    std::string op = "between";
    std::optional<std::string> formula1;  // first bound, list source or custom condition
    std::optional<std::string> formula2;  // second bound ("between" and "notBetween")
    bool allowBlank = true;
    bool showDropdown = true;
    std::optional<std::string> errorTitle;
    std::optional<std::string> errorMessage;
    std::optional<std::string> promptTitle;
    std::optional<std::string> promptMessage;
    std::string errorStyle = "stop";
    // Whether the prompt is shown when a covered cell is chosen, and whether an entry the rule refuses
    // brings up the alert (off: any entry is taken, as the file's own program takes it). The JSON form names
    // each only when it is off.
    bool showInputMessage = true;
    bool showErrorMessage = true;

    DataValidation() = default;
    DataValidation(std::vector<RangeRef> ranges, Kind kind, std::string op = "between",
                   std::optional<std::string> formula1 = std::nullopt,
                   std::optional<std::string> formula2 = std::nullopt)
        : ranges(std::move(ranges)),
          kind(kind),
          op(std::move(op)),
          formula1(std::move(formula1)),
          formula2(std::move(formula2)) {}

    // Whether any of the ranges contains the cell.
    bool covers(std::int64_t row, std::int64_t col) const;

    friend bool operator==(const DataValidation&, const DataValidation&) = default;
    std::size_t hash() const;

    // Members in declaration order, optional texts left out when absent. Throws DecodingError
    // (dataCorrupted for a "kind" text that names no kind).
    nlohmann::ordered_json toJSON() const;
    static DataValidation fromJSON(const nlohmann::ordered_json& j, std::string_view path = {});

    // The validation that applies to a cell: the first in the list that covers it.
    static const DataValidation* applying(const std::vector<DataValidation>& list, std::int64_t row,
                                          std::int64_t col);
};

void to_json(nlohmann::ordered_json& j, const DataValidation& v);
void from_json(const nlohmann::ordered_json& j, DataValidation& v);

}  // namespace DiduzCore

template <>
struct std::hash<DiduzCore::DataValidation> {
    std::size_t operator()(const DiduzCore::DataValidation& v) const { return v.hash(); }
};
