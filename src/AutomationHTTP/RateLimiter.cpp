/*
 * Limits request rates with token buckets, one global and one per token id, and slows repeated
 * authentication failures with a sliding window per key. Buckets are refilled from the elapsed
 * time when they are used, and old failures are pruned on access, so no timer is needed. Each
 * class guards its state with its own mutex.
 */
#include "AutomationHTTP/RateLimiter.hpp"

#include <algorithm>
#include <cmath>

namespace AutomationHTTP {

// A burst below 1 would never hold the whole token that take needs. The rate's floor keeps the
// division in take finite, and NaN falls to it as well.
RateLimit::RateLimit(std::int64_t b, double r) : burst(std::max<std::int64_t>(1, b)), perSecond(r > 0.000001 ? r : 0.000001) {}

void TokenBucket::refill(double now) {
    double elapsed = now - updatedAt;
    // A clock that steps back, or a NaN, adds nothing.
    if (!(elapsed > 0)) elapsed = 0;
    tokens = std::min(tokens + elapsed * limit.perSecond, static_cast<double>(limit.burst));
    updatedAt = now;
}

std::optional<double> TokenBucket::take(double now) {
    refill(now);
    if (tokens >= 1) {
        tokens -= 1;
        return std::nullopt;
    }
    // With 0.5 tokens at 2 per second the wait is 0.25 seconds; a refused take uses up nothing.
    return (1 - tokens) / limit.perSecond;
}

// Rounds up to whole seconds, at least 1: 0.25 gives 1 and 2.1 gives 3. The upper bound keeps the
// cast within range.
std::int64_t retrySeconds(double wait) {
    if (!(wait > 1)) return 1;
    if (wait > 1e15) return static_cast<std::int64_t>(1e15);
    return static_cast<std::int64_t>(std::ceil(wait));
}

RateLimiter::RateLimiter(std::optional<RateLimit> global, std::optional<RateLimit> perToken, Clock now)
    : perTokenLimit_(perToken), now_(std::move(now)) {
    if (global) global_ = TokenBucket{*global, static_cast<double>(global->burst), now_()};
}

RateDecision RateLimiter::checkGlobal() {
    std::lock_guard lock(mutex_);
    if (!global_) return RateDecision::allow();
    if (auto wait = global_->take(now_())) return RateDecision::limited(retrySeconds(*wait));
    return RateDecision::allow();
}

RateDecision RateLimiter::check(const std::string& tokenID) {
    std::lock_guard lock(mutex_);
    if (!perTokenLimit_) return RateDecision::allow();
    double now = now_();
    auto it = perToken_.find(tokenID);
    if (it == perToken_.end()) {
        if (perToken_.size() >= 1024) {
            for (auto b = perToken_.begin(); b != perToken_.end();) {
                b->second.refill(now);
                // A full bucket behaves like a new one, so dropping it loses nothing; partly used
                // ones stay.
                b = b->second.tokens >= static_cast<double>(b->second.limit.burst) ? perToken_.erase(b) : std::next(b);
            }
        }
        it = perToken_.emplace(tokenID, TokenBucket{*perTokenLimit_, static_cast<double>(perTokenLimit_->burst), now}).first;
    }
    if (auto wait = it->second.take(now)) return RateDecision::limited(retrySeconds(*wait));
    return RateDecision::allow();
}

std::size_t RateLimiter::bucketCount() const {
    std::lock_guard lock(mutex_);
    return perToken_.size();
}

AuthFailureDamper::AuthFailureDamper(AuthDamping policy, Clock now) : policy_(policy), now_(std::move(now)) {}

// The returned pointer is valid only under the lock and until the key is pruned again.
std::deque<double>* AuthFailureDamper::prune(const std::string& key, double now) {
    auto it = failures_.find(key);
    if (it == failures_.end()) return nullptr;
    auto& list = it->second;
    while (!list.empty() && now - list.front() >= policy_.window) list.pop_front();
    if (list.empty()) {
        failures_.erase(it);
        return nullptr;
    }
    return &list;
}

std::optional<std::int64_t> AuthFailureDamper::lockedRetryAfter(const std::string& key) {
    std::lock_guard lock(mutex_);
    double now = now_();
    auto* list = prune(key, now);
    if (!list || static_cast<std::int64_t>(list->size()) < policy_.threshold) return std::nullopt;
    // With a window of 60 and the oldest failure 45 seconds ago, the answer is 15.
    return retrySeconds(policy_.window - (now - list->front()));
}

double AuthFailureDamper::registerFailure(const std::string& key) {
    std::lock_guard lock(mutex_);
    double now = now_();
    std::string target = key;
    prune(target, now);
    if (!failures_.empty() && !failures_.contains(target) && failures_.size() >= 4096) {
        // The keys are copied because prune erases from the map being walked.
        std::vector<std::string> keys;
        for (auto& [k, v] : failures_) keys.push_back(k);
        for (auto& k : keys) prune(k, now);
        if (failures_.size() >= 4096 && !target.empty()) {
            // With 4096 live keys, failures of new keys are counted together under one shared
            // entry.
            target.clear();
            prune(target, now);
        }
    }
    auto& list = failures_[target];
    list.push_back(now);
    // The delay doubles with each recent failure: a base of 0.1 gives 0.4 at the third. The
    // exponent stops at 20, and maxDelay caps the result.
    auto k = std::min<std::size_t>(list.size(), 21);
    double delay = policy_.baseDelay * std::ldexp(1.0, static_cast<int>(k) - 1);
    return std::min(delay, policy_.maxDelay);
}

std::int64_t AuthFailureDamper::recentFailureCount(const std::string& key) {
    std::lock_guard lock(mutex_);
    auto* list = prune(key, now_());
    return list ? static_cast<std::int64_t>(list->size()) : 0;
}

}  // namespace AutomationHTTP
