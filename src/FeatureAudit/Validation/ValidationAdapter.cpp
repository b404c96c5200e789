/*
 * Answers the workspace's questions about an entry before it is stored: may this text go into the
 * cell, and which items does its drop-down offer. Both calls first check the sheet index, then
 * look for the workbook's live session, but only on the thread that created the adapter; other
 * threads work from the workbook and engine alone. Rule reading happens inside the engine's read
 * section, and engine outcomes are then mapped to localised alerts.
 */
#include "FeatureAudit/Validation/ValidationAdapter.hpp"

#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Engine/InputParser.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "FeatureAudit/Support/AuditLocalization.hpp"
#include "FeatureAudit/Support/CurrentValues.hpp"
#include "FeatureAudit/Support/SessionRegistry.hpp"
#include "FeatureAudit/Validation/ValidationActions.hpp"

namespace FeatureAudit {

namespace {

// The sign is tested first because the index is later cast to an unsigned type, where -1 would
// become a huge position.
bool hasSheet(const DiduzCore::Workbook& workbook, std::int64_t sheet) {
    return sheet >= 0 && sheet < static_cast<std::int64_t>(workbook.sheets.size());
}

}  // namespace

DiduzUI::ValidationOutcome ValidationAdapter::map(const Audit::ValidationOutcome& outcome) {
    if (outcome.isValid) return DiduzUI::ValidationOutcome::valid();
    const std::string title = T(outcome.title.value_or("Invalid entry"));
    // The fallback is chosen before T is applied, so default texts are translated as well. The
    // rule's own message goes ahead of the engine's reason.
    const std::string message = T(outcome.message ? *outcome.message : outcome.reason.value_or("The value is not allowed here."));
    const bool blocking = !outcome.style || *outcome.style == Audit::ValidationAlertStyle::stop;
    return DiduzUI::ValidationOutcome::invalid(title, message, blocking);
}

std::string ValidationAdapter::statusText(const DiduzUI::ValidationOutcome& outcome) {
    if (outcome.title.empty()) return outcome.message;
    // Matching the prefix also covers regional codes such as "fr-CA".
    const bool french = AuditLocalization::language().starts_with("fr");
    return outcome.title + (french ? "\u202F: " : ": ") + outcome.message;
}

DiduzUI::ValidationOutcome ValidationAdapter::validate(const DiduzCore::Workbook& workbook, DiduzCore::CalcEngine& engine,
                                                       std::int64_t sheet, const DiduzCore::CellRef& cell,
                                                       const std::string& input) {
    if (!hasSheet(workbook, sheet)) return DiduzUI::ValidationOutcome::valid();
    const bool onMain = std::this_thread::get_id() == mainThread_;
    // Off the main thread the session stays null, and the branches below rely on that to leave its
    // parser and status message alone.
    const auto session = onMain ? SessionRegistry::shared().session(workbook) : nullptr;
    // An empty result means there was nothing to check, either no rules or an alert that is
    // switched off; it becomes a valid answer after the read.
    const auto outcome = engine.read([&]() -> std::optional<Audit::ValidationOutcome> {
        const auto& rules = workbook.sheets[static_cast<std::size_t>(sheet)]->meta().validations;
        if (rules.empty()) return std::nullopt;
        // A rule whose alert is off takes any entry, as the program that made the file takes it.
        if (const auto* rule = DiduzCore::DataValidation::applying(rules, cell.row, cell.col);
            rule && !rule->showErrorMessage)
            return std::nullopt;
        Audit::Validator validator(engine);
        if (session) return validator.validate(input, sheet, cell.row, cell.col, session->parser());
        // Without a session, the text is read with the current input locale and the workbook's own
        // date system, so typed dates get serials that fit its cells.
        const DiduzCore::InputParser parser(DiduzCore::InputLocale::current(), workbook.date1904);
        return validator.validate(input, sheet, cell.row, cell.col, parser);
    });
    if (!outcome) return DiduzUI::ValidationOutcome::valid();
    DiduzUI::ValidationOutcome out = map(*outcome);
    // Posted once the read section has ended, so nothing that reacts to the message runs inside
    // it. Blocking outcomes are left to the caller.
    if (!out.ok && !out.blocking && session) session->statusMessage.set(statusText(out));
    return out;
}

std::optional<std::vector<DiduzUI::DropdownItem>> ValidationAdapter::dropdownItems(const DiduzCore::Workbook& workbook,
                                                                                   DiduzCore::CalcEngine& engine,
                                                                                   std::int64_t sheet,
                                                                                   const DiduzCore::CellRef& cell) {
    if (!hasSheet(workbook, sheet)) return std::nullopt;
    // listItems expects its caller to hold the read section, so this lambda is only run through
    // withCurrentValues or engine.read.
    auto items = [&] { return ValidationActions::listItems(engine, sheet, cell, workbook.date1904); };
    if (std::this_thread::get_id() == mainThread_)
        if (const auto session = SessionRegistry::shared().session(workbook)) {
            auto read = withCurrentValues(*session, items);
            // An unavailable read and a cell without a list rule both come out as no drop-down.
            return read ? *read : std::nullopt;
        }
    return engine.read(items);
}

}  // namespace FeatureAudit
