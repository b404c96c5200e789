#pragma once

// One HTTP exchange on libcurl, redirects included, run on the calling thread.

#include <functional>
#include <string_view>

#include "HalyxCore/Transport/CurlTransport.hpp"

namespace HalyxCore::Detail {

struct TransferCallbacks {
    // The head of the answer that the caller gets (not of a redirect that is followed).
    std::function<void(const HTTPResponse&)> onHead;
    // Body bytes of that answer; false stops the transfer (the caller has gone).
    std::function<bool(std::string_view)> onBody;
};

// Throws TransportError for transfer failures, HalyxError::cancelled when the token was cancelled (or a
// callback asked to stop), and rethrows what a callback threw.
void runTransfer(const HTTPRequest& request, const CurlTransport::Configuration& configuration,
                 const Platform::CancellationToken& token, const TransferCallbacks& callbacks);

}  // namespace HalyxCore::Detail
