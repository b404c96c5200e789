#pragma once

// A token-level difference between two formulas: which tokens were removed and which were added, read in
// order so that the equal and removed tokens rebuild the old list and the equal and added ones the new
// list; with the changed stretches and a one-line summary. Pure values.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace Audit {

struct FormulaDiff {
    enum class Kind : std::uint8_t { equal, removed, added };
    struct Segment {
        Kind kind = Kind::equal;
        std::string token;
        friend bool operator==(const Segment&, const Segment&) = default;
    };
    struct Change {
        std::string old;
        std::string added;  // the new text of the stretch
        friend bool operator==(const Change&, const Change&) = default;
    };

    // The longest-common-subsequence diff; at a mismatch the old token goes first unless keeping it gives a
    // strictly longer common subsequence. The common prefix and suffix are matched directly and only the
    // middle goes through the table; a middle whose table would exceed `maxTableCells` cells is reported as
    // one change (all its old tokens removed, then all its new ones added), so two long formulas of a crafted
    // file cannot exhaust memory.
    FormulaDiff(const std::vector<std::string>& old, const std::vector<std::string>& added);
    FormulaDiff() = default;

    static constexpr std::int64_t maxTableCells = 4'000'000;

    std::vector<Segment> segments;

    std::vector<Change> changes() const;
    bool isIdentical() const;
    // "identical", or each change as "<old> → <new>" ("(nothing)" for an empty side), joined with "; ".
    std::string summary() const;

    friend bool operator==(const FormulaDiff&, const FormulaDiff&) = default;
};

std::string_view toString(FormulaDiff::Kind k);
// {"segments": [{"kind", "token"}...]}; reading throws DiduzCore::DecodingError for a missing key or an
// unknown kind.
nlohmann::ordered_json toJSON(const FormulaDiff& d);
FormulaDiff formulaDiffFromJSON(const nlohmann::ordered_json& j, std::string_view path = {});

}  // namespace Audit
