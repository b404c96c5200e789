#pragma once

// The Open Packaging Conventions layer of XLSX and XLSM packages: relationship parts, the content-type
// part, and the path arithmetic between part names, relationship-part names and relationship targets.
// Part names are package-relative paths without a leading slash (xl/workbook.xml). No state, no I/O.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace DiduzIO {

/// One relationship read from a relationship part.
struct Relationship {
    std::string id;      // the Id attribute as written
    std::string kind;    // last non-empty segment of the type ("worksheet", "styles"); may be empty
    std::string type;    // the full relationship-type URI
    std::string target;  // internal: the resolved part name; external: the Target as written
    bool external = false;

    friend bool operator==(const Relationship&, const Relationship&) = default;
};

/// One relationship to write.
struct RelationshipOut {
    std::string id;
    std::string type;
    std::string target;
    bool external = false;
};

struct ContentTypes {
    std::map<std::string, std::string> defaults;   // lower-case extension -> content type
    std::map<std::string, std::string> overrides;  // part name without "/" -> content type
};

namespace OPC {

inline constexpr std::string_view declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

/// The relationship part of a part; the empty name stands for the package ("_rels/.rels").
std::string relsPath(std::string_view part);
/// The part a target designates relative to its source part. Nothing when it climbs above the root
/// or when a segment, once percent-decoded, is ".", ".." or holds "/", "\" or NUL (an encoded
/// traversal is refused, never turned into a real one).
std::optional<std::string> resolve(std::string_view target, std::string_view relativeTo);
/// The relative target text from `from` to `to`.
std::string relativeTarget(std::string_view from, std::string_view to);
/// Relationships in document order. Elements without Id, Type or Target, and internal targets that
/// do not resolve, are dropped. Throws the SAX reader's DiduzIOError on malformed XML.
std::vector<Relationship> parseRels(std::span<const std::uint8_t> data, std::string_view sourcePart);
/// Throws the SAX reader's DiduzIOError on malformed XML; later entries replace earlier ones.
ContentTypes parseContentTypes(std::span<const std::uint8_t> data);
/// The bytes of a relationship part holding the given relationships in order.
std::string relsXML(const std::vector<RelationshipOut>& rels);

}  // namespace OPC

}  // namespace DiduzIO
