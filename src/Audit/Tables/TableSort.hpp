#pragma once

// Sort specifications and duplicate rows: the keys a sort dialog builds, the engine keys they become, the
// row order they give (computed without changing anything) and the rows that repeat an earlier row.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Model/Address.hpp"
#include "DiduzCore/Model/Sheet.hpp"

namespace Audit {

struct SortColumn {
    std::int64_t column = 0;  // offset from the range's first column
    bool ascending = true;
    bool caseSensitive = false;  // texts differing only in case are ordered (lower case first) rather than tied
    friend bool operator==(const SortColumn&, const SortColumn&) = default;
};

struct SortSpec {
    std::vector<SortColumn> keys;  // the first key decides first

    SortSpec() = default;
    explicit SortSpec(std::vector<SortColumn> keys) : keys(std::move(keys)) {}

    // One engine key per key, column = range.c0 + offset. Offsets are not checked here, and case sensitivity
    // is not carried: the engine's keys have no such field.
    std::vector<DiduzCore::CalcEngine::SortKey> engineKeys(const DiduzCore::RangeRef& range) const;

    friend bool operator==(const SortSpec&, const SortSpec&) = default;
};

// {"column","ascending","caseSensitive"} and {"keys":[...]}, every member required on reading (throws
// DiduzCore::DecodingError).
nlohmann::ordered_json toJSON(const SortColumn& c);
nlohmann::ordered_json toJSON(const SortSpec& s);
SortColumn sortColumnFromJSON(const nlohmann::ordered_json& j, std::string_view path = {});
SortSpec sortSpecFromJSON(const nlohmann::ordered_json& j, std::string_view path = {});

}  // namespace Audit

namespace Audit::TableOps {

// The rows r0...r1 in the order the specification gives: empties last in either direction, then numbers,
// texts, Booleans, errors (reversed when descending); ties keep their order. Keys outside the range are
// ignored.
std::vector<std::int64_t> sortedRowOrder(const DiduzCore::Sheet& sheet, const DiduzCore::RangeRef& range,
                                         const SortSpec& spec);
bool isSorted(const DiduzCore::Sheet& sheet, const DiduzCore::RangeRef& range, const SortSpec& spec);
// The rows (ascending) that repeat an earlier row on the given column offsets (every column when none are
// given): texts ignore case but not spaces, numbers compare exactly, empties are equal.
std::vector<std::int64_t> duplicateRows(const DiduzCore::Sheet& sheet, const DiduzCore::RangeRef& range,
                                        const std::optional<std::vector<std::int64_t>>& columns);

}  // namespace Audit::TableOps
