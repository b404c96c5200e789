#pragma once

// The data feature's texts as Qt strings: every fixed text a data widget shows is its English key,
// looked up in the feature's strings bundle (Support/Strings).

#include <string_view>
#include <vector>

#include <QString>

#include "FeatureData/Support/Strings.hpp"

namespace FeatureData {
inline QString tx(std::string_view key) { return QString::fromStdString(L(key)); }
inline QString tx(std::string_view key, const std::vector<DiduzUI::FormatArgument>& args) {
    return QString::fromStdString(L(key, args));
}
}  // namespace FeatureData
