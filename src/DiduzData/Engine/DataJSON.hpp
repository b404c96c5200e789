#pragma once

// The stored JSON forms of the data engine's records: other features keep them inside their documents
// (dataset descriptors, pivot definitions, transform pipelines, workflow steps), so every key and value
// form here is a stored format. Reading is strict: a missing required member, a value of the wrong kind,
// an integer that does not fit or has a fraction, an unknown stored name, all throw
// Platform::JsonDecodeError with a sentence naming the problem. A double that is not finite is written as
// the text "nan", "inf" or "-inf" and read back from it, so no record loses a value on its way to disk.

#include <nlohmann/json.hpp>

#include "DiduzData/Engine/DataTable.hpp"
#include "DiduzData/Engine/DatasetInfo.hpp"
#include "DiduzData/Engine/Filters.hpp"
#include "DiduzData/Import/ImportOptions.hpp"

namespace DiduzData::JSON {

using Json = nlohmann::json;

Json encode(const DataValue& v);
DataValue decodeDataValue(const Json& j);

Json encode(const ColumnInfo& c);
ColumnInfo decodeColumnInfo(const Json& j);

Json encode(const DatasetInfo& d);
DatasetInfo decodeDatasetInfo(const Json& j);

Json encode(const FilterCondition& c);
FilterCondition decodeFilterCondition(const Json& j);
Json encode(const FilterGroup& g);
FilterGroup decodeFilterGroup(const Json& j);
Json encode(const SortSpec& s);
SortSpec decodeSortSpec(const Json& j);

Json encode(const ColumnType& t);
ColumnType decodeColumnType(const Json& j);
Json encode(const ImportOptions& o);
ImportOptions decodeImportOptions(const Json& j);
Json encode(const ExportOptions& o);
ExportOptions decodeExportOptions(const Json& j);

}  // namespace DiduzData::JSON
