#pragma once

// Chart objects in XLSX files: a chart whose kind has a DrawingML counterpart (column and bar, line and
// time series, area, scatter, pie, donut) is described with its series, references, colours, titles,
// legend and stacking, and written by the XLSX writer as a chart part; other kinds are left out and the
// save report names them.

#include <expected>
#include <string>

#include "DiduzIO/XLSX/XLSXCharts.hpp"

namespace FeatureCharts::ChartXLSX {

std::expected<DiduzIO::XLSXChart, std::string> describe(const DiduzCore::SheetObject& object, const DiduzCore::Workbook& workbook);
// Makes the XLSX writer write chart objects (once per process; later calls do nothing).
void install();

}  // namespace FeatureCharts::ChartXLSX
