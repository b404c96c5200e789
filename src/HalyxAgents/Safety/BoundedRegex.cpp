/*
 * Compiles ICU patterns and runs them with a fresh matcher per call, turning ICU's status codes
 * into a null pattern, a SearchEnd or the unchanged text. The bounded loop in searchAll shares one
 * Deadline on its stack with two ICU callbacks, and findAny is that loop stopped at the first
 * match. Replacement takes no deadline and installs no callbacks.
 */
#include "HalyxAgents/Safety/BoundedRegex.hpp"

namespace HalyxAgents {

namespace {

// ICU hands the callbacks a raw pointer to this, so it must outlive the last find. Once hit is
// set, both callbacks keep returning false.
struct Deadline {
    Clock::time_point at;
    bool hit = false;
    unsigned calls = 0;
};

// ICU reports find progress at every start position; reading the clock at each would cost more than the
// search itself, so the find callback looks at it only every so many positions.
constexpr unsigned findChecksEvery = 256;

UBool checkMatch(const void* context, int32_t /*steps*/) {
    auto* d = static_cast<Deadline*>(const_cast<void*>(context));
    if (Clock::now() >= d->at) d->hit = true;
    return !d->hit;
}

UBool checkFind(const void* context, int64_t /*index*/) {
    auto* d = static_cast<Deadline*>(const_cast<void*>(context));
    // The counter is raised before the test, so the clock is first read at the 256th call.
    if (++d->calls % findChecksEvery == 0 && Clock::now() >= d->at) d->hit = true;
    return !d->hit;
}

}  // namespace

CompiledRegex compileRegex(std::string_view pattern, uint32_t flags) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    std::unique_ptr<icu::RegexPattern> p(icu::RegexPattern::compile(
        icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), int32_t(pattern.size()))), flags, parseError,
        status));
    if (U_FAILURE(status)) return nullptr;
    return CompiledRegex(std::move(p));
}

SearchEnd searchAll(const icu::RegexPattern& pattern, const icu::UnicodeString& text, Clock::time_point deadline,
                    const std::function<bool(const icu::RegexMatcher&)>& onMatch) {
    UErrorCode status = U_ZERO_ERROR;
    // The matcher refers to the text without copying it, so the text must stay unchanged until the
    // search ends.
    std::unique_ptr<icu::RegexMatcher> m(pattern.matcher(text, status));
    if (U_FAILURE(status)) return SearchEnd::failed;
    Deadline d{deadline};
    // A short text can be finished before a callback reads the clock, so a deadline already past
    // is caught here.
    if (Clock::now() >= deadline) return SearchEnd::timedOut;
    m->setMatchCallback(checkMatch, &d, status);
    m->setFindProgressCallback(checkFind, &d, status);
    if (U_FAILURE(status)) return SearchEnd::failed;
    while (true) {
        status = U_ZERO_ERROR;
        const bool found = m->find(status);
        // Tested before the general failure, because ICU reports a stop by a callback as an error
        // status too.
        if (d.hit || status == U_REGEX_STOPPED_BY_CALLER) return SearchEnd::timedOut;
        if (U_FAILURE(status)) return SearchEnd::failed;
        if (!found || !onMatch(*m)) return SearchEnd::finished;
    }
}

SearchEnd findAny(const icu::RegexPattern& pattern, const icu::UnicodeString& text, Clock::time_point deadline,
                  bool& found) {
    // Cleared first, so that a time-out or a failure leaves false.
    found = false;
    return searchAll(pattern, text, deadline, [&](const icu::RegexMatcher&) {
        found = true;
        return false;
    });
}

icu::UnicodeString replaceAll(const icu::RegexPattern& pattern, const icu::UnicodeString& text,
                              const icu::UnicodeString& replacement) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(pattern.matcher(text, status));
    if (U_FAILURE(status)) return text;
    icu::UnicodeString out = m->replaceAll(replacement, status);
    return U_FAILURE(status) ? text : out;
}

}  // namespace HalyxAgents
