#pragma once

// The assistant in the application: the "Zelk Intelligence" pane and its menu actions, answering with
// the local model of this computer. For the application's own end-to-end tests, ZELK_ASSISTANT_SCRIPT may
// name a script of answers that replaces the model; the pane then shows a red marker saying so.

namespace DiduzUI {
class Workspace;
}

namespace ZelkVedur {

void registerIntelligence(DiduzUI::Workspace& workspace);

}  // namespace ZelkVedur
