#include "Shell/KeyShortcuts.hpp"

namespace ZelkVedur {

std::optional<std::string> keyShortcut(std::string_view) { return std::nullopt; }

}  // namespace ZelkVedur
