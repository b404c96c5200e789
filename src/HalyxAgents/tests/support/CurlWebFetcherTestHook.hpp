#pragma once

// The tests' way to point the web fetcher at a fake server on the loopback interface.

#include <string>

#include "HalyxAgents/Builtin/CurlWebFetcher.hpp"

namespace HalyxAgents {

struct CurlWebFetcherTestHook {
    // Answers the name with the address, as a resolver would.
    static void resolve(CurlWebFetcher& f, const std::string& host, int port, const std::string& address) {
        f.resolveEntries_.push_back(host + ":" + std::to_string(port) + ":" + address);
    }
    // Lets connections to the address through the vetting.
    static void exempt(CurlWebFetcher& f, const std::string& address) { f.exemptAddresses_.push_back(address); }
    static void trust(CurlWebFetcher& f, const std::string& pemFile) { f.extraCertificateFile_ = pemFile; }
};

}  // namespace HalyxAgents
