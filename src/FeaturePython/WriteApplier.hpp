#pragma once

// Writes a run's buffered blocks into the window's workbook as one undoable step. Every block is checked
// and converted first (DiduzAutomation::PythonWritePlan); only when all are sound are they written, so a
// refusal leaves the workbook untouched and its message ends "Nothing was written." Blocks without a
// sheet go to the sheet that was active when the run started, found again by its stable id: a user who
// switched sheets during the run does not have the other sheet overwritten.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzPython/PythonModel.hpp"
#include "FeaturePython/StudioTypes.hpp"

namespace DiduzUI {
class WorkbookSession;
}

namespace FeaturePython::WriteApplier {

class ApplyError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The sheet unnamed writes go to: the stable id and the name it had when recorded.
struct ActiveSheet {
    std::int64_t id = 0;
    std::string name;
};
ActiveSheet activeSheet(const DiduzUI::WorkbookSession& session);

struct Applied {
    std::vector<WriteTarget> targets;
    std::optional<UndoToken> undo;  // absent when nothing was written
};

// Plans and writes under `label` ("Run Python Script" when absent), then, with `select`, selects on the
// last block's sheet the smallest rectangle covering that sheet's blocks. Throws ApplyError. Main thread.
Applied apply(const std::vector<DiduzPython::PythonWrite>& writes, DiduzUI::WorkbookSession& session,
              const std::optional<std::string>& label, bool select, const ActiveSheet& active);

// Where the blocks would land, without writing. Throws ApplyError.
std::vector<WriteTarget> targets(const std::vector<DiduzPython::PythonWrite>& writes, const DiduzCore::Workbook& workbook,
                                 const ActiveSheet& active);

// The token of the newest undo step of the session, for comparing with the one a run recorded.
UndoToken currentUndo(const DiduzUI::WorkbookSession& session);
// Whether the newest undo step is still the one `token` names.
bool isNextUndo(const DiduzUI::WorkbookSession& session, const UndoToken& token);

}  // namespace FeaturePython::WriteApplier
