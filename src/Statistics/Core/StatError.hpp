#pragma once

// The one error type of the statistics library, the direction of a test's alternative hypothesis, and the
// protocol of results that render as rows of sheet cells.

#include <array>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "DiduzCore/Model/Value.hpp"
#include "Platform/Hash.hpp"

namespace Statistics {

// Thrown by every operation of the library that can fail. The user sees description(): a fixed prefix for
// the kind followed directly by the message ("Invalid input: " + "columns must be ...").
class StatError : public std::runtime_error {
  public:
    enum class Kind : std::uint8_t { invalidInput, insufficientData, singular, notConverged, unavailable };

    StatError(Kind kind, std::string message);
    static StatError invalidInput(std::string message) { return {Kind::invalidInput, std::move(message)}; }
    static StatError insufficientData(std::string message) {
        return {Kind::insufficientData, std::move(message)};
    }
    static StatError singular(std::string message) { return {Kind::singular, std::move(message)}; }
    static StatError notConverged(std::string message) { return {Kind::notConverged, std::move(message)}; }
    // Something the computation needs is missing from this system (a library that is not installed).
    static StatError unavailable(std::string message) { return {Kind::unavailable, std::move(message)}; }

    Kind kind() const noexcept { return kind_; }
    // The message as the throwing operation wrote it, without the prefix.
    const std::string& message() const noexcept { return message_; }
    // The prefix of the kind followed by the message; also what().
    std::string description() const { return what(); }

    friend bool operator==(const StatError& a, const StatError& b) {
        return a.kind_ == b.kind_ && a.message_ == b.message_;
    }

  private:
    Kind kind_;
    std::string message_;
};

// "Invalid input: ", "Insufficient data: ", "Singular or ill-conditioned problem: ", "Did not converge: ".
std::string_view prefix(StatError::Kind kind);

enum class Alternative : std::uint8_t { twoSided, less, greater };

inline constexpr std::array<Alternative, 3> allAlternatives = {Alternative::twoSided, Alternative::less,
                                                               Alternative::greater};
// "twoSided", "less", "greater".
std::string_view toString(Alternative a);
// Exactly one of the three raw values (case-sensitive), else nothing.
std::optional<Alternative> alternativeFromString(std::string_view raw);
// "two-sided", "one-sided (less)", "one-sided (greater)".
std::string_view label(Alternative a);

void to_json(nlohmann::ordered_json& j, Alternative a);
// Throws Platform::JsonDecodeError for anything but one of the raw values.
void from_json(const nlohmann::ordered_json& j, Alternative& a);

using Row = std::vector<DiduzCore::Value>;
using Table = std::vector<Row>;

// A result that renders itself as rows of cells for a sheet.
class TableReport {
  public:
    virtual ~TableReport() = default;
    virtual Table table() const = 0;
    // Records compare field by field; the protocol itself holds nothing, so it adds nothing to compare.
    bool operator==(const TableReport&) const = default;
};

}  // namespace Statistics

// The kind's index (0 to 3), then the message.
template <>
struct std::hash<Statistics::StatError> {
    std::size_t operator()(const Statistics::StatError& e) const noexcept {
        return Platform::hashMix(std::hash<std::string>{}(e.message()), static_cast<std::uint64_t>(e.kind()));
    }
};
