#pragma once

// document.exportPDF: chosen sheets of an open workbook as PDF, through the host's PDF renderer (the
// print pipeline of File ▸ Print), written to a file the caller may write or returned inline as base64.
// The open workbook is never changed: page-setup adjustments and print-area widening happen on a copy.

#include "DiduzCommands/Core/DiduzCommand.hpp"
#include "DiduzCommandsPlus/Host.hpp"

namespace DiduzCommandsPlus::DocumentCommands {

DiduzCommands::DiduzCommandPtr exportPDF(PlusStatePtr state);

}  // namespace DiduzCommandsPlus::DocumentCommands
