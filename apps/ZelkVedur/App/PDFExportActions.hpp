#pragma once

// Printing a window's sheets to a PDF file from the command palette: the same export as the File menu's
// PDF items (a save dialog, then the print renderer of commands and the tool), listed under Tools in the
// palette only, since the File menu already carries them. Main thread only.

namespace DiduzUI {
class Workspace;
}

namespace ZelkVedur {

class Application;

// Registers "Export as PDF…" (the active sheet) and "Export All Sheets as PDF…"; `app` outlives the
// registry's use of them.
void registerPDFExportActions(Application& app, DiduzUI::Workspace& workspace);

}  // namespace ZelkVedur
