#pragma once

// The statistical portrait of one dataset column.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "DiduzData/Engine/DataType.hpp"
#include "DiduzData/Engine/DataValue.hpp"

namespace DiduzData {

struct ColumnProfile {
    struct TopValue {
        DataValue value;
        std::int64_t count = 0;
        friend bool operator==(const TopValue&, const TopValue&) = default;
    };

    std::string name;
    DataType type = DataType::string;
    std::string declaredType;
    std::int64_t count = 0;      // rows of the dataset
    std::int64_t nullCount = 0;  // rows whose value is null
    std::int64_t distinctApprox = 0;
    DataValue min;  // null when there is none, and for blobs
    DataValue max;
    std::optional<double> mean;  // numeric and boolean columns only
    std::optional<double> stddev;
    std::optional<double> q25;
    std::optional<double> median;
    std::optional<double> q75;
    std::vector<TopValue> topValues;  // most frequent first, ties by value
};

}  // namespace DiduzData
