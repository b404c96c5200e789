#pragma once

// The workspace's input validator: checks typed text against the cell's data-validation rule before the
// session stores it, and offers the items of a list rule's drop-down to the grid. Checks are the rule
// engine's; this adapter picks the parser, turns outcomes into the alerts the user sees, and posts the
// status message of an accepted warning. Create it on the main thread (it remembers that thread).

#include <thread>

#include "Audit/Rules/Validator.hpp"
#include "DiduzUI/Session/Providers.hpp"

namespace FeatureAudit {

class ValidationAdapter final : public DiduzUI::InputValidator {
  public:
    ValidationAdapter() : mainThread_(std::this_thread::get_id()) {}

    // Any thread. A sheet without validations answers valid without parsing; on the main thread the
    // workbook's live session lends its parser and shows a non-blocking alert as its status message.
    DiduzUI::ValidationOutcome validate(const DiduzCore::Workbook& workbook, DiduzCore::CalcEngine& engine,
                                        std::int64_t sheet, const DiduzCore::CellRef& cell,
                                        const std::string& input) override;
    // Items with the values a pick stores (ValidationActions::listItems), read inside the engine's read
    // section; nothing while the workbook's session shows a background pass.
    std::optional<std::vector<DiduzUI::DropdownItem>> dropdownItems(const DiduzCore::Workbook& workbook,
                                                                    DiduzCore::CalcEngine& engine, std::int64_t sheet,
                                                                    const DiduzCore::CellRef& cell) override;

    // The alert of an engine outcome: "Invalid entry" without a title, the reason without a message,
    // "The value is not allowed here." without either; a missing style blocks as a stop does.
    static DiduzUI::ValidationOutcome map(const Audit::ValidationOutcome& outcome);
    // The status bar's line of a warning: its title, a colon and its message, with the narrow no-break
    // space French writes before the colon; the message alone without a title.
    static std::string statusText(const DiduzUI::ValidationOutcome& outcome);

  private:
    std::thread::id mainThread_;
};

}  // namespace FeatureAudit
