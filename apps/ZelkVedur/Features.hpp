#pragma once

// What the desktop window takes from the features around it until they register themselves: the formula
// assist over the formula intelligence engine. (The audit feature installs the conditional effects and
// the input validator.)

namespace DiduzUI {
class Workspace;
}

namespace ZelkVedur {

// Sets the workspace's formula-assist hook, where none is set yet.
void registerWindowProviders(DiduzUI::Workspace& workspace);

}  // namespace ZelkVedur
