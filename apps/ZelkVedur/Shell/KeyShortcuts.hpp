#pragma once

// The default shortcut of a menu action, as portable key text ("Ctrl+S"), read from the key table
// that the grid's key handling reads too; nothing for an action without one.

#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace ZelkVedur {

std::optional<std::string> keyShortcut(std::string_view actionID);
// Every key the window binds (the key table's window and grid rows, with their alternates): taken
// before any workspace action claims one.
std::set<std::string> boundKeys();

}  // namespace ZelkVedur
