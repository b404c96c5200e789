#pragma once

// What the data transform operations share beyond the public engine: precomputed sort keys (one per
// cell, so a sort reads no number twice and decomposes no text twice), hashed keys of grouping and
// uniqueness, and the trimming of names and numbers.

#include <string>
#include <string_view>
#include <vector>

#include "HalyxAgents/Builtin/DataTransform.hpp"

namespace HalyxAgents::DataTransform {

struct SortKey {
    enum Kind { numeric = 0, textual = 1, blank = 2 } kind;
    double number = 0;
    std::string text;
};
SortKey sortKey(const Cell& value);

// tableFromCSV that keeps only the listed columns, in that order, when they are all columns and all
// different (setting *kept): a leading "select" then types only what it keeps. Otherwise the whole table.
Table tableFromCSV(std::string_view text, std::string_view delimiter, const std::vector<std::string>& keep, bool* kept);
int compareKeys(const SortKey& a, const SortKey& b);

// Cells of some columns, absent cells as null; equal as JSON values (numbers by value, -0 = +0).
using RowKey = std::vector<HalyxCore::JSONValue>;
struct RowKeyHash {
    std::size_t operator()(const RowKey& key) const noexcept;
};
RowKey rowKey(const Row& row, const std::vector<std::size_t>& columns);

}  // namespace HalyxAgents::DataTransform
