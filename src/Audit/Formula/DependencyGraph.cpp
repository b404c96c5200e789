/*
 * Looks up nodes and neighbours in a finished dependency graph and converts the graph, its nodes,
 * edges and layout to and from JSON. Lookups scan the vectors on each call, as no index is kept.
 * Converting a graph converts its nodes, edges and layout through the overloads for their types,
 * and the direction travels as text through a pair of functions that must stay inverse to each
 * other. Decoding mirrors encoding key by key, so a key changed on one side has to change on the
 * other.
 */
#include "Audit/Formula/DependencyGraph.hpp"

namespace Audit {

using Json = nlohmann::ordered_json;

// The pointer refers into `nodes`, so it lasts only until that vector is changed; an unknown id
// gives null.
const DependencyNode* DependencyGraph::node(std::string_view id) const {
    for (const auto& n : nodes)
        if (n.id == id) return &n;
    return nullptr;
}

// Follows edges backwards, from `to` to `from`. An unknown id gives an empty list, the same as a
// node without inputs.
std::vector<std::string> DependencyGraph::predecessors(std::string_view id) const {
    std::vector<std::string> out;
    for (const auto& e : edges)
        if (e.to == id) out.push_back(e.from);
    return out;
}

std::vector<std::string> DependencyGraph::successors(std::string_view id) const {
    std::vector<std::string> out;
    for (const auto& e : edges)
        if (e.from == id) out.push_back(e.to);
    return out;
}

std::string_view toString(DependencyGraph::Direction d) {
    switch (d) {
        case DependencyGraph::Direction::precedents: return "precedents";
        case DependencyGraph::Direction::dependents: return "dependents";
        case DependencyGraph::Direction::both: return "both";
    }
    // Reached only when `d` holds a value outside the enumerators.
    return "precedents";
}

std::optional<DependencyGraph::Direction> dependencyDirectionFromString(std::string_view text) {
    if (text == "precedents") return DependencyGraph::Direction::precedents;
    if (text == "dependents") return DependencyGraph::Direction::dependents;
    if (text == "both") return DependencyGraph::Direction::both;
    return std::nullopt;
}

void to_json(Json& j, const DependencyNodePosition& p) {
    j = Json{{"layer", p.layer}, {"order", p.order}, {"x", p.x}, {"y", p.y}};
}

void from_json(const Json& j, DependencyNodePosition& p) {
    p.layer = j.at("layer").get<std::int64_t>();
    p.order = j.at("order").get<std::int64_t>();
    p.x = j.at("x").get<double>();
    p.y = j.at("y").get<double>();
}

void to_json(Json& j, const DependencyEdge& e) { j = Json{{"from", e.from}, {"to", e.to}}; }

void from_json(const Json& j, DependencyEdge& e) {
    e.from = j.at("from").get<std::string>();
    e.to = j.at("to").get<std::string>();
}

void to_json(Json& j, const DependencyLayout& l) {
    Json positions = Json::object();
    // The map iterates in id order, so the keys come out sorted whatever order the nodes were
    // placed in.
    for (const auto& [id, p] : l.positions) positions[id] = p;
    j = Json{{"positions", positions}, {"layers", l.layers}, {"width", l.width}, {"height", l.height},
             {"backEdges", l.backEdges}};
}

void from_json(const Json& j, DependencyLayout& l) {
    // The loop below only adds or overwrites, so without this the ids of an earlier layout would
    // survive.
    l.positions.clear();
    for (const auto& [id, p] : j.at("positions").items()) l.positions[id] = p.get<DependencyNodePosition>();
    l.layers = j.at("layers").get<std::vector<std::vector<std::string>>>();
    l.width = j.at("width").get<double>();
    l.height = j.at("height").get<double>();
    l.backEdges = j.at("backEdges").get<std::vector<DependencyEdge>>();
}

void to_json(Json& j, const DependencyNode& n) {
    j = Json{{"id", n.id}, {"diduz", n.sheet}, {"diduzIndex", n.sheetIndex}, {"range", n.range},
             {"isRange", n.isRange}, {"valuePreview", n.valuePreview}};
    // Added after the first keys and before the rest because ordered_json keeps insertion order; a
    // node without a formula has no such key at all.
    if (n.formula) j["formula"] = *n.formula;
    j["isError"] = n.isError;
    j["depth"] = n.depth;
    j["isTruncated"] = n.isTruncated;
}

void from_json(const Json& j, DependencyNode& n) {
    n.id = j.at("id").get<std::string>();
    n.sheet = j.at("diduz").get<std::string>();
    n.sheetIndex = j.at("diduzIndex").get<std::int64_t>();
    n.range = j.at("range").get<DiduzCore::RangeRef>();
    n.isRange = j.at("isRange").get<bool>();
    n.valuePreview = j.at("valuePreview").get<std::string>();
    // Uses find where the other keys use at(), which throws when the key is missing. An absent key
    // and an explicit null both decode to no formula.
    auto f = j.find("formula");
    n.formula = f == j.end() || f->is_null() ? std::nullopt : std::optional<std::string>(f->get<std::string>());
    n.isError = j.at("isError").get<bool>();
    n.depth = j.at("depth").get<std::int64_t>();
    n.isTruncated = j.at("isTruncated").get<bool>();
}

void to_json(Json& j, const DependencyGraph& g) {
    j = Json{{"root", g.root},         {"direction", toString(g.direction)}, {"nodes", g.nodes},
             {"edges", g.edges},       {"hasCycle", g.hasCycle},             {"isTruncated", g.isTruncated},
             {"layout", g.layout}};
}

void from_json(const Json& j, DependencyGraph& g) {
    g.root = j.at("root").get<std::string>();
    const auto d = dependencyDirectionFromString(j.at("direction").get<std::string>());
    // Raised as one of nlohmann's own exceptions, so a caller handles an unknown direction like a
    // missing key.
    if (!d) throw Json::other_error::create(501, "unknown dependency direction", &j);
    g.direction = *d;
    g.nodes = j.at("nodes").get<std::vector<DependencyNode>>();
    g.edges = j.at("edges").get<std::vector<DependencyEdge>>();
    g.hasCycle = j.at("hasCycle").get<bool>();
    g.isTruncated = j.at("isTruncated").get<bool>();
    g.layout = j.at("layout").get<DependencyLayout>();
}

}  // namespace Audit
