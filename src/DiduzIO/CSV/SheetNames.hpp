#pragma once

#include <string>
#include <string_view>

namespace DiduzIO::SheetNames {

// A valid sheet name made from any text (a file name): the characters : \ / ? * [ ] become "_",
// apostrophes and spaces are trimmed from both ends, the result is cut to 31 characters, and an
// empty result is "Sheet1".
std::string sanitize(std::string_view name);

}  // namespace DiduzIO::SheetNames
