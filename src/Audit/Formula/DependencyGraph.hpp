#pragma once

// The graph of a cell's precedents and dependents as the tracer returns it, with its layered layout. Plain
// values with JSON forms (field names as keys, in field order).

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "DiduzCore/Model/Address.hpp"

namespace Audit {

// Where one node stands in the drawing.
struct DependencyNodePosition {
    std::int64_t layer = 0;  // 0 for the leftmost
    std::int64_t order = 0;  // 0 for the topmost of its layer
    double x = 0;
    double y = 0;

    friend bool operator==(const DependencyNodePosition&, const DependencyNodePosition&) = default;
};

// An edge always runs from an input to the cell whose formula uses it.
struct DependencyEdge {
    std::string from;
    std::string to;

    friend bool operator==(const DependencyEdge&, const DependencyEdge&) = default;
    friend auto operator<=>(const DependencyEdge&, const DependencyEdge&) = default;
};

struct DependencyLayout {
    std::map<std::string, DependencyNodePosition> positions;  // by node id
    std::vector<std::vector<std::string>> layers;              // layer 0 first, each top to bottom
    double width = 0;
    double height = 0;
    std::vector<DependencyEdge> backEdges;  // set aside to break cycles, in input order

    friend bool operator==(const DependencyLayout&, const DependencyLayout&) = default;
};

struct DependencyNode {
    std::string id;  // quoted sheet name, "!", the rectangle's A1 text
    std::string sheet;
    std::int64_t sheetIndex = 0;
    DiduzCore::RangeRef range;
    bool isRange = false;
    std::string valuePreview;
    std::optional<std::string> formula;
    bool isError = false;
    std::int64_t depth = 0;
    bool isTruncated = false;

    friend bool operator==(const DependencyNode&, const DependencyNode&) = default;
};

struct DependencyGraph {
    enum class Direction : std::uint8_t { precedents, dependents, both };

    std::string root;  // empty in the empty graph
    Direction direction = Direction::precedents;
    std::vector<DependencyNode> nodes;  // in the order first reached; the root first
    std::vector<DependencyEdge> edges;  // in the order first found, each pair once
    bool hasCycle = false;
    bool isTruncated = false;
    DependencyLayout layout;

    const DependencyNode* node(std::string_view id) const;
    // The inputs of a node, and the cells that use it, in edge order.
    std::vector<std::string> predecessors(std::string_view id) const;
    std::vector<std::string> successors(std::string_view id) const;

    friend bool operator==(const DependencyGraph&, const DependencyGraph&) = default;
};

std::string_view toString(DependencyGraph::Direction d);
std::optional<DependencyGraph::Direction> dependencyDirectionFromString(std::string_view text);

// Decoding requires every key except a node's "formula", and throws nlohmann's error otherwise (also for
// an unknown direction).
void to_json(nlohmann::ordered_json& j, const DependencyNodePosition& p);
void from_json(const nlohmann::ordered_json& j, DependencyNodePosition& p);
void to_json(nlohmann::ordered_json& j, const DependencyEdge& e);
void from_json(const nlohmann::ordered_json& j, DependencyEdge& e);
void to_json(nlohmann::ordered_json& j, const DependencyLayout& l);
void from_json(const nlohmann::ordered_json& j, DependencyLayout& l);
void to_json(nlohmann::ordered_json& j, const DependencyNode& n);
void from_json(const nlohmann::ordered_json& j, DependencyNode& n);
void to_json(nlohmann::ordered_json& j, const DependencyGraph& g);
void from_json(const nlohmann::ordered_json& j, DependencyGraph& g);

}  // namespace Audit
