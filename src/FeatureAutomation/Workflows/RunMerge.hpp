#pragma once

// Applies to the open workbook what a run changed in its private copy, and only that: the run's result is
// compared with the copy it started from, so cells, sheets, layouts, names and attachments (the
// workbook's stored workflows among them) that the user changed meanwhile stay as the user left them.
// Where the run and the user changed the same place differently, the user's version stays and the place
// is reported as a conflict. The whole application is one undoable step under `label`; attachments
// change outside the undo history, as every attachment edit does.
//
// Main thread (it takes the session's engine for one transaction).

#include <string>
#include <vector>

#include "DiduzAutomation/Engine/WorkbookMerge.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "FeatureAutomation/Workflows/AutomationModel.hpp"

namespace FeatureAutomation::RunMerge {

struct Outcome {
    DiduzAutomation::WorkbookMerge::Summary summary;
    std::vector<MergeConflict> conflicts;
};

Outcome apply(const DiduzCore::Workbook& start, const DiduzCore::WorkbookPtr& result, DiduzUI::WorkbookSession& session,
              const std::string& label);

}  // namespace FeatureAutomation::RunMerge
