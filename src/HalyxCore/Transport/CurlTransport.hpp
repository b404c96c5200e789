#pragma once

// The transport of every cloud provider, on libcurl: no cookies, no cache, no stored credentials, and a
// redirect policy that never follows a redirect to another host, to another port under the same scheme,
// or from https down to plain HTTP (a refused redirect's 3xx answer is what the caller gets). Proxies from
// the environment are used, except for loopback and local names.
//
// Each transfer runs on libcurl's multi interface, so a cancelled token wakes it at once instead of at the
// next progress tick.

#include "HalyxCore/Transport/HTTPTransport.hpp"

namespace HalyxCore {

class CurlTransport : public HTTPTransport {
  public:
    struct Configuration {
        double requestTimeout = 90;   // longest silence between two arrivals of data, seconds
        double resourceTimeout = 900; // longest a whole request may take, seconds
        double connectTimeout = 30;
        int maxRedirects = 16;
    };

    CurlTransport();
    explicit CurlTransport(Configuration configuration);

    std::pair<std::string, HTTPResponse> send(const HTTPRequest& request,
                                              std::optional<Platform::CancellationToken> token = std::nullopt) override;
    StreamedResponse stream(const HTTPRequest& request,
                            std::optional<Platform::CancellationToken> token = std::nullopt) override;

  private:
    Configuration configuration_;
};

// Whether a redirect from origin to target may be followed (same host ignoring case; a port change only
// together with a scheme change; never from https to anything else).
bool redirectAllowed(const std::string& originURL, const std::string& targetURL);

}  // namespace HalyxCore
