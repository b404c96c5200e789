#pragma once

// The alert that asks the person at the computer before code that a program sent is run: a critical,
// application-modal message box over `parent` with "Deny" (the default and the Escape button) and "Run
// Once" (never the default and out of the keyboard's reach, so that no key approves: only a click or a
// screen reader's press does; the keyboard starts on Deny). Every text is shown as plain
// text, since it comes from the caller; the code of the request, when it has some, in the box's details,
// shown open. The alert closes itself as a denial once `cancelled` answers
// true (the caller gave up), checked ten times a second.
//
// Main thread.

#include <functional>

#include "Automation/ApprovalText.hpp"

class QWidget;

namespace ZelkVedur::Automation {

inline constexpr const char* approvalAlertName = "approval-alert";

// True only when the person chose "Run Once" and the caller is still waiting.
bool presentApprovalAlert(QWidget* parent, const ApprovalPrompt& prompt, const std::function<bool()>& cancelled);

}  // namespace ZelkVedur::Automation
