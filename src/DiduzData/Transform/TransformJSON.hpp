#pragma once

// The stored JSON form of transform pipelines, their sources, steps and step options. Reading is strict:
// no member has a default, an enumeration object needs exactly one case member ("Invalid number of keys
// found, expected one."), and any failure throws Platform::JsonDecodeError for the whole document.

#include <nlohmann/json.hpp>

#include "DiduzData/Transform/TransformPipeline.hpp"

namespace DiduzData::Transform::JSON {

using Json = nlohmann::json;

Json encode(const TransformSource& s);
TransformSource decodeSource(const Json& j);
Json encode(const TransformStep& s);
TransformStep decodeStep(const Json& j);
Json encode(const TransformPipeline& p);
TransformPipeline decodePipeline(const Json& j);

}  // namespace DiduzData::Transform::JSON
