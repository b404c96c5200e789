#pragma once

// The stored JSON form of pivot definitions. Reading is strict: every member without "may be absent" is
// required, an enumeration object needs exactly one case member ("Invalid number of keys found, expected
// one."), integers must be whole and in range, and any failure throws Platform::JsonDecodeError for the
// whole definition with the path of the offending member. Writing refuses numbers JSON cannot hold.

#include <string_view>

#include <nlohmann/json.hpp>

#include "DiduzData/Pivot/PivotSpec.hpp"

namespace DiduzData::Pivot::JSON {

using Json = nlohmann::json;

Json encode(const PivotSpec& spec);
PivotSpec decodeSpec(const Json& j);
Json encode(const PivotField& f);
PivotField decodeField(const Json& j);
Json encode(const PivotValue& v);
PivotValue decodeValue(const Json& j);
Json encode(const PivotFilter& f);
PivotFilter decodeFilter(const Json& j);

// Parses a document, refusing invalid JSON and nesting deeper than 256 levels.
Json parse(std::string_view text);

}  // namespace DiduzData::Pivot::JSON
