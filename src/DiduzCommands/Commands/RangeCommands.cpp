#include "DiduzCommands/Commands/RangeCommands.hpp"

namespace DiduzCommands::RangeCommands {

std::vector<DiduzCommandPtr> all() { return {read(), write(), clear(), format()}; }

}  // namespace DiduzCommands::RangeCommands
