#pragma once

// The one writer and reader through which every chart and figure is stored.
//
// Writing is compact JSON with the members of every object sorted by key (byte order), so a
// definition always produces the same bytes; non-finite reals are written as "inf", "-inf" and
// "nan". Reading completes a partial definition from defaults before the strict record readers
// run: stored members are merged over the JSON of a default value, and list elements and optional
// sub-records that the defaults cannot supply are completed from per-key templates.

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "DiduzCore/Model/RecordJSON.hpp"

namespace DiduzCharts::SpecCoding {

using Json = nlohmann::ordered_json;

// Stored text nested deeper than this is refused when parsed, before any tree is built: deep
// trees would otherwise exhaust the stack in the recursive merge and writer.
inline constexpr std::size_t maxDepth = 256;

// The stored form of a tree. Non-finite numbers left in the tree are written as the strings too.
std::string encode(const Json& tree);

// Parses stored text whose top level is an object or an array. Throws DiduzCore::DecodingError
// (dataCorrupted) for text that is not JSON, a scalar top level, or nesting beyond maxDepth.
Json parse(std::string_view bytes);

// `stored` merged over `defaults`: objects merge member by member, recursively; any other stored
// value replaces the default whole after passing through the template of its key (see templates()).
Json merge(const Json& defaults, const Json& stored);

// The element templates, keyed by member name: "series", "annotations", "panels", "y2Axis",
// "trendline" and "errorBars". Built once; the identifiers inside stay the same for the process.
const Json& templates();

// Parses `bytes`, merges them over `defaults`' JSON and reads the record with T::fromJSON.
// Throws DiduzCore::DecodingError.
template <class T>
T decode(std::string_view bytes, const T& defaults) {
    Json stored = parse(bytes);
    return T::fromJSON(merge(defaults.toJSON(), stored));
}

}  // namespace DiduzCharts::SpecCoding
