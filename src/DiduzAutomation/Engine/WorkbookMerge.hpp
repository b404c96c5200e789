#pragma once

// Replays what a workflow run changed in its private copy of a workbook into the open workbook, through
// the open workbook's calculation engine, so that the whole run is one undo step: sheets added, removed,
// renamed and reordered (matched by their stable ids), cell inputs and styles, sheet layout, and defined
// names. Only differences are applied; a run that changed nothing changes nothing.

#include <cstdint>
#include <string>

#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Model/Workbook.hpp"

namespace DiduzAutomation::WorkbookMerge {

struct Summary {
    std::int64_t cellsChanged = 0, sheetsAdded = 0, sheetsRemoved = 0, sheetsRenamed = 0, metadataChanged = 0, namesChanged = 0;
    std::int64_t total() const { return cellsChanged + sheetsAdded + sheetsRemoved + sheetsRenamed + metadataChanged + namesChanged; }
};

// Applies `result` to the engine's workbook in one transaction labelled `label` (the caller may already
// hold a transaction: the edits join it). Attachments are copied outside the undo step when asked.
Summary apply(const DiduzCore::WorkbookPtr& result, DiduzCore::CalcEngine& to, const std::string& label, bool copyAttachments);

}  // namespace DiduzAutomation::WorkbookMerge
