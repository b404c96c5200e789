#pragma once

// The one URL check of catalogue cards and downloads, made with libcurl's URL parser so that what is
// accepted here is exactly what the transport will fetch.

#include <string_view>

namespace LocalModelRuntime::Detail {

// An absolute URL whose scheme is exactly "https" and which names a host.
bool isHTTPSURL(std::string_view text);

}  // namespace LocalModelRuntime::Detail
