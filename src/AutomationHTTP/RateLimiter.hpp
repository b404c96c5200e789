#pragma once
// Token buckets (one per access-token id, and the "global" one that every request without a valid token
// draws from) and the damper of failed bearer authentications.
// Both read an injected clock of seconds; each operation runs whole under the object's lock, clock reading
// included, so a refill and a take never interleave with another request's.

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "AutomationHTTP/Time.hpp"

namespace AutomationHTTP {

struct RateLimit {
    std::int64_t burst = 1;
    double perSecond = 1;
    // A burst below 1 becomes 1; a rate not above 0.000001 (NaN included) becomes 0.000001.
    RateLimit(std::int64_t burst, double perSecond);
    friend bool operator==(const RateLimit&, const RateLimit&) = default;
};

struct TokenBucket {
    RateLimit limit;
    double tokens;
    double updatedAt;
    // Refills to `now` and takes one token: nothing when taken, else the seconds until one is available.
    std::optional<double> take(double now);
    void refill(double now);
};

struct RateDecision {
    bool allowed = true;
    std::int64_t retryAfter = 0;  // whole seconds, at least 1, when limited
    static RateDecision allow() { return {}; }
    static RateDecision limited(std::int64_t s) { return {false, s}; }
    friend bool operator==(const RateDecision&, const RateDecision&) = default;
};

// ceil(wait), at least 1.
std::int64_t retrySeconds(double wait);

class RateLimiter {
  public:
    using Clock = std::function<double()>;
    RateLimiter(std::optional<RateLimit> global, std::optional<RateLimit> perToken, Clock now = monotonicSeconds);

    // One draw from the bucket of requests that hold no valid token.
    RateDecision checkGlobal();
    // A new id arriving at 1024 buckets or more first sheds every bucket that has refilled to full.
    RateDecision check(const std::string& tokenID);
    std::size_t bucketCount() const;

  private:
    std::optional<RateLimit> perTokenLimit_;
    Clock now_;
    mutable std::mutex mutex_;
    std::optional<TokenBucket> global_;
    std::unordered_map<std::string, TokenBucket> perToken_;
};

struct AuthDamping {
    std::int64_t threshold = 10;
    double window = 60.0;
    double baseDelay = 0.05;
    double maxDelay = 1.0;
    friend bool operator==(const AuthDamping&, const AuthDamping&) = default;
};

class AuthFailureDamper {
  public:
    using Clock = std::function<double()>;
    explicit AuthFailureDamper(AuthDamping policy, Clock now = monotonicSeconds);

    // Seconds until the key is unlocked, when it is locked.
    std::optional<std::int64_t> lockedRetryAfter(const std::string& key);
    // Records one failure and answers the delay (seconds) to wait before answering it. At 4096 keys a
    // new id's failure is recorded under the empty key, so invented ids cannot grow the map.
    double registerFailure(const std::string& key);
    std::int64_t recentFailureCount(const std::string& key);

  private:
    std::deque<double>* prune(const std::string& key, double now);

    AuthDamping policy_;
    Clock now_;
    std::mutex mutex_;
    std::unordered_map<std::string, std::deque<double>> failures_;
};

}  // namespace AutomationHTTP
