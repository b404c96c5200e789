/*
 * Gathers the range commands by calling each accessor in turn; the order in the braces is the
 * registration order.
 */
#include "DiduzCommands/Commands/RangeCommands.hpp"

namespace DiduzCommands::RangeCommands {

std::vector<DiduzCommandPtr> all() {
    return {read(),       write(),      clear(),         format(),        sort(),  fill(),
            insertRows(), deleteRows(), insertColumns(), deleteColumns(), merge(), unmerge()};
}

}  // namespace DiduzCommands::RangeCommands
