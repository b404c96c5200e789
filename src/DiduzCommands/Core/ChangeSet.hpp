#pragma once

// What one command changed in one workbook (or would change, in a preview): changed cells with their
// states before and after, structural and object changes, and a summary of the recalculation that
// followed. Built by ChangeSetBuilder, merged by the command context when a command writes several times.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "DiduzCommands/Core/JSONSink.hpp"
#include "DiduzCommands/Core/JSONValue.hpp"

namespace DiduzCommands {

struct ChangeSet {
    struct CellState {
        std::string input;  // as a user would type it; "" for an empty cell
        JSONValue value;    // null for an empty cell
        friend bool operator==(const CellState&, const CellState&) = default;
    };
    struct CellChange {
        std::string sheet;
        std::int64_t sheetId = 0;
        std::string cell;  // A1 address without sheet or "$"
        CellState before;
        CellState after;
        bool contentChanged = false;
        bool styleChanged = false;
        std::optional<std::string> spill;
        friend bool operator==(const CellChange&, const CellChange&) = default;
    };
    struct StructuralChange {
        std::string kind;
        std::optional<std::string> sheet;
        std::optional<std::int64_t> sheetId;
        std::string description;
        JSONValue detail;
        friend bool operator==(const StructuralChange&, const StructuralChange&) = default;
    };
    struct ObjectChange {
        std::string change;  // "added", "removed", "modified"
        std::string sheet;
        std::int64_t sheetId = 0;
        std::string id;
        std::string kind;
        std::string name;
        friend bool operator==(const ObjectChange&, const ObjectChange&) = default;
    };
    struct DependentChange {
        std::string sheet;
        std::int64_t sheetId = 0;
        std::string cell;
        JSONValue before;
        JSONValue after;
        friend bool operator==(const DependentChange&, const DependentChange&) = default;
    };
    struct Recalculation {
        std::int64_t evaluated = 0;
        std::int64_t dependentsChanged = 0;
        std::vector<DependentChange> sample;  // at most 20
        std::int64_t errorsBefore = 0;
        std::int64_t errorsAfter = 0;
        friend bool operator==(const Recalculation&, const Recalculation&) = default;
    };

    static constexpr std::size_t maxSample = 20;

    std::vector<CellChange> cells;
    std::int64_t cellCount = 0;
    bool cellsTruncated = false;
    std::vector<StructuralChange> structural;
    std::vector<ObjectChange> objects;
    Recalculation recalculation;

    static ChangeSet empty() { return {}; }
    // No cells, no structural and no object change (the recalculation is not considered).
    bool isEmpty() const { return cellCount == 0 && structural.empty() && objects.empty(); }
    // "3 cells; diduzAdded, names; 1 object; 2 dependents recalculated", or "no change".
    std::string summary() const;
    // Appends another change set, listing at most `cellLimit` cells in all.
    void merge(const ChangeSet& other, std::int64_t cellLimit);

    // The JSON form, written member by member (keys in ascending byte order): the one writer of that form,
    // for text straight into a caller's buffer; json() is its tree.
    void write(JSONSink& out) const;
    JSONValue json() const;
    // Reads the JSON form; throws JSONDecodingError naming the missing or mistyped member.
    static ChangeSet fromJSON(const JSONValue& json);

    friend bool operator==(const ChangeSet&, const ChangeSet&) = default;
    std::size_t hash() const { return json().hash(); }
};

}  // namespace DiduzCommands
