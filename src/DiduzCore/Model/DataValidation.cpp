/*
 * Turns validation rules for cells into text and back, finds the rule that covers a cell, and
 * hashes rules. The tables at the top tie each kind to its spelling: toString looks it up for hash
 * and toJSON, and fromJSON reads it back through kindFromString. Literal lists have a pair of
 * their own, in which literalListItems undoes the quoting done by literalList. Apart from the
 * constant tables no state is shared, so the calls need no fixed order.
 */
#include "DiduzCore/Model/DataValidation.hpp"

#include "DiduzCore/Model/RecordHash.hpp"
#include "DiduzCore/Model/RecordJSON.hpp"

namespace DiduzCore {

using namespace RecordJSON;

namespace {

// Parallel to kKindTexts: kindFromString finds a text at index i and returns the kind at the same
// i, so the two arrays must change together.
constexpr std::array<DataValidation::Kind, 8> kKinds = {
    DataValidation::Kind::any,        DataValidation::Kind::whole, DataValidation::Kind::decimal,
    DataValidation::Kind::list,       DataValidation::Kind::date,  DataValidation::Kind::time,
    DataValidation::Kind::textLength, DataValidation::Kind::custom};

// toString indexes this by the numeric value of Kind, so the order must be that of the enum: list
// has the value 3 and its text stands at index 3.
constexpr std::array<std::string_view, 8> kKindTexts = {"any",  "whole", "decimal",    "list",
                                                        "date", "time",  "textLength", "custom"};

constexpr std::array<std::string_view, 8> kComparisonWords = {
    "between",  "notBetween",         "equal",          "notEqual", "greaterThan",
    "lessThan", "greaterThanOrEqual", "lessThanOrEqual"};

constexpr std::array<std::string_view, 3> kErrorStyles = {"stop", "warning", "information"};

}  // namespace

std::string_view DataValidation::toString(Kind k) {
    return kKindTexts[static_cast<std::size_t>(k)];
}

std::optional<DataValidation::Kind> DataValidation::kindFromString(std::string_view text) {
    for (std::size_t i = 0; i < kKindTexts.size(); ++i)
        if (kKindTexts[i] == text) return kKinds[i];
    return std::nullopt;
}

std::span<const DataValidation::Kind> DataValidation::allKinds() {
    return kKinds;
}
std::span<const std::string_view> DataValidation::comparisonWords() {
    return kComparisonWords;
}
std::span<const std::string_view> DataValidation::errorStyles() {
    return kErrorStyles;
}

std::string DataValidation::literalList(const std::vector<std::string>& items) {
    std::string out = "\"";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += ',';
        for (char c : items[i]) {
            // A quote inside an item is doubled so that it can't be taken for the closing one: the
            // items a and b"c become "a,b""c".
            if (c == '"') out += '"';
            out += c;
        }
    }
    out += '"';
    return out;
}

std::optional<std::vector<std::string>> DataValidation::literalListItems(std::string_view formula1) {
    // The length test comes first because a lone quote character would pass as both front and
    // back, and size() - 2 would then wrap round to a huge count.
    if (formula1.size() < 2 || formula1.front() != '"' || formula1.back() != '"') return std::nullopt;
    std::string_view inner = formula1.substr(1, formula1.size() - 2);
    // Starts with one empty item, since a comma opens the next item rather than closing the
    // current one: "" gives one empty item, and "a," gives a and an empty one.
    std::vector<std::string> items(1);
    for (std::size_t i = 0; i < inner.size(); ++i) {
        char c = inner[i];
        if (c == '"') {
            // A quote counts only as the first of a pair; the pair yields one quote, and the extra
            // ++i steps over its second half.
            if (i + 1 >= inner.size() || inner[i + 1] != '"') return std::nullopt;
            items.back() += '"';
            ++i;
        } else if (c == ',') {
            items.emplace_back();
        } else {
            items.back() += c;
        }
    }
    return items;
}

bool DataValidation::covers(std::int64_t row, std::int64_t col) const {
    for (const auto& r : ranges)
        if (r.contains(row, col)) return true;
    return false;
}

const DataValidation* DataValidation::applying(const std::vector<DataValidation>& list, std::int64_t row,
                                               std::int64_t col) {
    // List order decides between overlapping rules. The result points into the list, so it holds
    // only while the vector is neither changed nor destroyed.
    for (const auto& v : list)
        if (v.covers(row, col)) return &v;
    return nullptr;
}

std::size_t DataValidation::hash() const {
    // Takes in every member that operator== compares. Rules that differ only in a member left out
    // here would collide.
    return RecordHasher()
        .add(ranges)
        .add(toString(kind))
        .add(op)
        .add(formula1)
        .add(formula2)
        .add(allowBlank)
        .add(showDropdown)
        .add(errorTitle)
        .add(errorMessage)
        .add(promptTitle)
        .add(promptMessage)
        .add(errorStyle)
        .add(showInputMessage)
        .add(showErrorMessage)
        .value();
}

nlohmann::ordered_json DataValidation::toJSON() const {
    // The returned ordered_json keeps insertion order, so the order of these assignments is the
    // order of the output.
    Json j = Json::object();
    Json rs = Json::array();
    for (const auto& r : ranges) rs.push_back(writeRange(r));
    j["ranges"] = std::move(rs);
    j["kind"] = toString(kind);
    j["op"] = op;
    if (formula1) j["formula1"] = *formula1;
    if (formula2) j["formula2"] = *formula2;
    j["allowBlank"] = allowBlank;
    j["showDropdown"] = showDropdown;
    if (errorTitle) j["errorTitle"] = *errorTitle;
    if (errorMessage) j["errorMessage"] = *errorMessage;
    if (promptTitle) j["promptTitle"] = *promptTitle;
    if (promptMessage) j["promptMessage"] = *promptMessage;
    j["errorStyle"] = errorStyle;
    // fromJSON reads an absent flag as true, so leaving out the default loses nothing; both sides
    // must keep the same default.
    if (!showInputMessage) j["showInputMessage"] = false;
    if (!showErrorMessage) j["showErrorMessage"] = false;
    return j;
}

DataValidation DataValidation::fromJSON(const nlohmann::ordered_json& j, std::string_view path) {
    DataValidation v;
    v.ranges = arrayMember<RangeRef>(j, "ranges", path,
                                     [](const Json& e, const std::string& p) { return readRange(e, p); });
    std::string kindText = stringMember(j, "kind", path);
    auto kind = kindFromString(kindText);
    // fail has to leave by throwing, because *kind is read right after it and needs a value.
    if (!kind)
        fail(DecodingError::Kind::dataCorrupted, child(path, "kind"),
             "Cannot initialize Kind from invalid String value " + kindText);
    v.kind = *kind;
    v.op = stringMember(j, "op", path);
    v.formula1 = optionalString(j, "formula1", path);
    v.formula2 = optionalString(j, "formula2", path);
    v.allowBlank = boolMember(j, "allowBlank", path);
    v.showDropdown = boolMember(j, "showDropdown", path);
    v.errorTitle = optionalString(j, "errorTitle", path);
    v.errorMessage = optionalString(j, "errorMessage", path);
    v.promptTitle = optionalString(j, "promptTitle", path);
    v.promptMessage = optionalString(j, "promptMessage", path);
    v.errorStyle = stringMember(j, "errorStyle", path);
    v.showInputMessage = optionalBool(j, "showInputMessage", path).value_or(true);
    v.showErrorMessage = optionalBool(j, "showErrorMessage", path).value_or(true);
    return v;
}

void to_json(nlohmann::ordered_json& j, const DataValidation& v) {
    j = v.toJSON();
}
void from_json(const nlohmann::ordered_json& j, DataValidation& v) {
    v = DataValidation::fromJSON(j);
}

}  // namespace DiduzCore
