#pragma once

// A web fetcher over libcurl for the web fetch tool: HTTPS only, anonymous (no cookie, netrc, HSTS or
// alt-svc files), proxy settings of the environment ignored, redirects followed one hop at a time after
// the request's check, and the idle time-out as a low-speed limit. Every address a connection is about
// to use is vetted as it is opened, so a public name that resolves, or rebinds, to a loopback, private,
// link-local, shared, multicast or unspecified address is refused whatever the name looked like.

#include <string>
#include <vector>

#include "HalyxAgents/Builtin/WebFetch.hpp"

namespace HalyxAgents {

class CurlWebFetcher final : public WebFetching {
  public:
    static constexpr int maxRedirects = 10;

    WebFetchResponse fetch(const WebFetchRequest& request) override;

  private:
    // Tests route a name to a local fake server and trust its certificate; shipping code has no way in.
    friend struct CurlWebFetcherTestHook;
    std::vector<std::string> resolveEntries_;     // "host:port:address"
    std::vector<std::string> exemptAddresses_;    // addresses the vetting lets through
    std::string extraCertificateFile_;
};

}  // namespace HalyxAgents
