#pragma once

// Messages that a backend hands back (a D-Bus error text, say) are not ours to trust: before one goes into a
// SecretStoreError, every occurrence of the secret in flight is masked.

#include <string>
#include <string_view>

namespace Platform::Detail {

inline std::string withoutSecret(std::string text, std::string_view secret) {
    if (secret.empty()) return text;
    for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3))
        text.replace(at, secret.size(), "***");
    return text;
}

}  // namespace Platform::Detail
