#pragma once

// A token-level difference between two formulas: the segments of a longest common subsequence, the changed
// stretches and a one-line summary.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace Audit {

class FormulaDiff {
  public:
    enum class Kind : std::uint8_t { equal, removed, added };

    struct Segment {
        Kind kind = Kind::equal;
        std::string token;

        friend bool operator==(const Segment&, const Segment&) = default;
    };

    // One changed stretch: the old and the new tokens, each side concatenated without blanks.
    struct Change {
        std::string old;
        std::string new_;

        friend bool operator==(const Change&, const Change&) = default;
    };

    // The longest comparison table the diff builds, in cells. Beyond it (after the common prefix and
    // suffix are trimmed) the middle of both lists is reported as one change, so that two crafted long
    // formulas cannot exhaust memory: 4M 32-bit cells are 16 MB.
    static constexpr std::int64_t maxTableCells = 4'000'000;

    FormulaDiff() = default;
    explicit FormulaDiff(std::vector<Segment> segments) : segments(std::move(segments)) {}
    // The diff of two token lists. Tokens compare as Unicode texts (canonical equivalence, case
    // significant). At a mismatch the old token is removed before the new one is added unless keeping it
    // gives a strictly longer common subsequence.
    FormulaDiff(const std::vector<std::string>& old, const std::vector<std::string>& now);

    std::vector<Segment> segments;

    std::vector<Change> changes() const;
    bool isIdentical() const;
    // "identical", or every change as "old → new" ("(nothing)" for an empty side), joined with "; ".
    std::string summary() const;

    friend bool operator==(const FormulaDiff&, const FormulaDiff&) = default;
    std::size_t hash() const;
};

std::string_view toString(FormulaDiff::Kind kind);
std::optional<FormulaDiff::Kind> formulaDiffKindFromString(std::string_view text);

// JSON forms: {"kind","token"}, {"old","new"}, {"segments"}. Decoding requires every key and throws
// nlohmann's error for a missing key or an unknown kind.
void to_json(nlohmann::ordered_json& j, const FormulaDiff::Segment& s);
void from_json(const nlohmann::ordered_json& j, FormulaDiff::Segment& s);
void to_json(nlohmann::ordered_json& j, const FormulaDiff::Change& c);
void from_json(const nlohmann::ordered_json& j, FormulaDiff::Change& c);
void to_json(nlohmann::ordered_json& j, const FormulaDiff& d);
void from_json(const nlohmann::ordered_json& j, FormulaDiff& d);

}  // namespace Audit
