#pragma once

// What the desktop window takes from the features around it until they register themselves: the formula
// assist over the formula intelligence engine, and the conditional-format effects the grid paints.

namespace DiduzUI {
class Workspace;
}

namespace ZelkVedur {

// Sets the workspace's formula-assist and cell-effects providers, where none is set yet.
void registerWindowProviders(DiduzUI::Workspace& workspace);

}  // namespace ZelkVedur
