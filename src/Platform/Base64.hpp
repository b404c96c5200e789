#pragma once

// Standard Base64 (RFC 4648, with padding).

#include <optional>
#include <string>
#include <string_view>

namespace Platform {

std::string base64Encode(std::string_view bytes);
// Nothing for text that is not valid padded Base64 (white space is not accepted).
std::optional<std::string> base64Decode(std::string_view text);

}  // namespace Platform
