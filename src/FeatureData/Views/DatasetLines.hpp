#pragma once

// The lines a dataset's row shows in the Data Studio's list and the window's Datasets sidebar.

#include <string>
#include <string_view>

#include <QIcon>

#include "FeatureData/Core/DataWorkspace.hpp"

namespace FeatureData::DatasetLines {

// Where the dataset comes from ("CSV · 1.2 MB · sales.csv", "Worksheet range A1:C9", "Saved query
// result"), or what stops it: the missing file's name, the reason of a failure, what waits for approval.
std::string source(const DatasetEntry& e);
// "1,200 rows · 4 cols" ("counting…" until the rows are counted); empty before the dataset is read.
std::string size(const DatasetEntry& e, const DataWorkspace& ws);
// The row's symbol: the status when it is not ready or loading, else the kind of origin.
std::string_view symbol(const DatasetEntry& e);
// The symbol as an icon, from the icon theme or else drawn by the chrome in the colour of the status
// (the theme has no icon for a missing source, a failure, approval or a query).
QIcon icon(const DatasetEntry& e);
// The short count of the sidebar: the rows, "…" while counting, "!" when the dataset could not be read.
std::string count(const DatasetEntry& e, const DataWorkspace& ws);

}  // namespace FeatureData::DatasetLines
