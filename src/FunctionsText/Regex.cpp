/*
 * Compiles patterns with ICU and runs find and replace operations over UTF-16 text under a
 * caller's guard. An operation builds a `Session` on its own stack, which installs the budget and
 * callback on a new matcher. It then drives that matcher and hands the engine's status to `settle`
 * before it trusts what was found. No match is an ordinary empty result, while a stopped match is
 * a failure, so the two never look alike. The compiled pattern is only read after construction.
 */
#include "FunctionsText/Regex.hpp"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include "Platform/Text/Unicode.hpp"

namespace FunctionsText {

namespace {

// One matching operation: its own matcher over the text, with the guard's budget and callback installed.
class Session {
  public:
    // The tighter of the two budgets wins: with `timeLimit` 1000 and 300 units left in the shared
    // budget, the matcher gets 300. The matcher refers to `text` and `pattern` without copying
    // them, so both must outlive the session.
    Session(const icu::RegexPattern& pattern, const icu::UnicodeString& text, MatchGuard& guard)
        : guard_(guard) {
        std::int32_t limit = guard.timeLimit;
        if (guard.sharedBudget) {
            if (*guard.sharedBudget <= 0) return;  // no matcher: the operation reports timedOut
            if (limit <= 0 || *guard.sharedBudget < limit) limit = static_cast<std::int32_t>(*guard.sharedBudget);
        }
        UErrorCode status = U_ZERO_ERROR;
        matcher_.reset(pattern.matcher(text, status));
        if (U_FAILURE(status)) matcher_.reset();
        if (!matcher_) return;
        matcher_->setTimeLimit(limit, status);
        // The matcher keeps `this` as the callback's context, so the session must stay at one
        // address while matching runs.
        matcher_->setMatchCallback(&Session::callback, this, status);
    }

    // Null when the shared budget was already spent or ICU could not make a matcher. Callers test
    // it and still go on to `settle`, which reports the failure.
    icu::RegexMatcher* matcher() { return matcher_.get(); }

    // Settles the status of an engine call: rethrows a failure of the guard's poll, maps any other engine
    // failure (budget used up, backtracking stack exhausted) to timedOut.
    std::expected<void, MatchFailure> settle(UErrorCode status) {
        // Comes before the status test because a poll that threw also stops the engine with an
        // error status, and the caller must see the exception, not `timedOut`. The field is
        // cleared first so that it is thrown once.
        if (failure_) {
            std::exception_ptr f = failure_;
            failure_ = nullptr;
            std::rethrow_exception(f);
        }
        if (!matcher_ || U_FAILURE(status)) return std::unexpected(MatchFailure::timedOut);
        return {};
    }

    // Valid only after a successful `find`. For `(a)|(b)` over "b" the ranges are [0,1), none,
    // [0,1), so a group's number is also its index.
    RegexMatch current() {
        UErrorCode status = U_ZERO_ERROR;
        RegexMatch m;
        const int32_t groups = matcher_->groupCount();
        m.ranges.reserve(static_cast<std::size_t>(groups) + 1);
        for (int32_t g = 0; g <= groups; ++g) {
            const int32_t s = matcher_->start(g, status);
            const int32_t e = matcher_->end(g, status);
            // ICU gives -1 for a group that took no part in the match.
            if (U_FAILURE(status) || s < 0 || e < 0)
                m.ranges.emplace_back(std::nullopt);
            else
                m.ranges.emplace_back(
                    std::make_pair(static_cast<std::size_t>(s), static_cast<std::size_t>(e)));
            // ICU calls do nothing once the status holds an error, so it is reset to keep one
            // group from blanking those after it.
            status = U_ZERO_ERROR;
        }
        return m;
    }

  private:
    // Called by the matcher once per unit of its time limit.
    static UBool U_CALLCONV callback(const void* context, int32_t) {
        auto* self = static_cast<Session*>(const_cast<void*>(context));
        // One unit is spent per call, before the poll. With 1 left the count drops to 0 and the
        // match stops.
        if (std::int64_t* shared = self->guard_.sharedBudget; shared && --*shared <= 0) return false;
        if (!self->guard_.poll) return true;
        try {
            self->guard_.poll();
        } catch (...) {
            // An exception must not unwind through ICU's frames, so it is parked here and `settle`
            // throws it after the engine returns.
            self->failure_ = std::current_exception();
            return false;
        }
        return true;
    }

    MatchGuard& guard_;
    std::unique_ptr<icu::RegexMatcher> matcher_;
    std::exception_ptr failure_;
};

}  // namespace

Regex::Regex(std::unique_ptr<icu::RegexPattern> pattern) : pattern_(std::move(pattern)) {}
Regex::~Regex() = default;

std::shared_ptr<const Regex> Regex::compile(std::string_view pattern, unsigned options) {
    uint32_t flags = 0;
    // Each known bit is translated separately, so options 9 sets both flags; other bits have no
    // effect.
    if (options & caseInsensitive) flags |= UREGEX_CASE_INSENSITIVE;
    if (options & dotMatchesLineSeparators) flags |= UREGEX_DOTALL;
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    const icu::UnicodeString source =
        icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size())));
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(source, flags, parseError, status));
    if (U_FAILURE(status) || !compiled) return nullptr;
    // The constructor is private, which rules out `std::make_shared`.
    return std::shared_ptr<const Regex>(new Regex(std::move(compiled)));
}

// "a.b" becomes `a\x{2E}b`. Only ASCII letters and digits stay as they are, so "é" is written
// `\x{E9}`. `decodeUTF8` moves `i` forward, which is why the loop header has no step.
std::string Regex::escapedPattern(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 2);
    for (std::size_t i = 0; i < text.size();) {
        const char32_t cp = Platform::decodeUTF8(text, i);
        if ((cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9')) {
            out.push_back(static_cast<char>(cp));
            continue;
        }
        out += "\\x{";
        std::string digits;
        char32_t v = cp;
        // Digits come out lowest first and are put in front: 0x2E yields "E", then "2E". The body
        // runs at least once so that code point 0 gives "0".
        do {
            digits.insert(digits.begin(), hex[v & 0xF]);
            v >>= 4;
        } while (v);
        out += digits;
        out.push_back('}');
    }
    return out;
}

// The count is read through a matcher without text. A failure to make one gives 0, the same as a
// pattern without groups.
std::size_t Regex::captureGroupCount() const {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(pattern_->matcher(status));
    if (U_FAILURE(status) || !m) return 0;
    return static_cast<std::size_t>(m->groupCount());
}

std::expected<std::optional<RegexMatch>, MatchFailure> Regex::firstMatch(const icu::UnicodeString& text,
                                                                         std::size_t from, std::size_t to,
                                                                         MatchGuard& guard) const {
    Session session(*pattern_, text, guard);
    UErrorCode status = U_ZERO_ERROR;
    bool found = false;
    if (auto* m = session.matcher()) {
        // By ICU's defaults `^` and `$` match at the region's edges and lookaround cannot see past
        // them. The ranges found still count from the start of the whole text.
        m->region(static_cast<int64_t>(from), static_cast<int64_t>(to), status);
        if (U_SUCCESS(status)) found = m->find(status);
    }
    if (auto ok = session.settle(status); !ok) return std::unexpected(ok.error());
    if (!found) return std::optional<RegexMatch>();
    return std::optional<RegexMatch>(session.current());
}

// ICU steps forward after an empty match, so the loop ends: `x*` over "ab" gives three empty
// matches, at 0, 1 and 2. If the engine stops midway, the matches already collected are dropped.
std::expected<std::vector<RegexMatch>, MatchFailure> Regex::allMatches(const icu::UnicodeString& text,
                                                                       MatchGuard& guard) const {
    Session session(*pattern_, text, guard);
    std::vector<RegexMatch> out;
    UErrorCode status = U_ZERO_ERROR;
    if (auto* m = session.matcher()) {
        while (m->find(status) && U_SUCCESS(status)) out.push_back(session.current());
    }
    if (auto ok = session.settle(status); !ok) return std::unexpected(ok.error());
    return out;
}

std::expected<std::optional<icu::UnicodeString>, MatchFailure> Regex::replaceAll(
    const icu::UnicodeString& text, const icu::UnicodeString& replacement,
    std::optional<std::size_t> maxLength, MatchGuard& guard) const {
    Session session(*pattern_, text, guard);
    icu::UnicodeString out;
    UErrorCode status = U_ZERO_ERROR;
    bool tooLong = false;
    if (auto* m = session.matcher()) {
        while (m->find(status) && U_SUCCESS(status)) {
            // Appends the text since the previous match, then the expanded template. An error here
            // concerns the template, not the search, hence `badTemplate`.
            m->appendReplacement(out, replacement, status);
            if (U_FAILURE(status)) {
                (void)session.settle(U_ZERO_ERROR);
                return std::unexpected(MatchFailure::badTemplate);
            }
            // Testing after each match stops a growing result early, before the rest of the text
            // is searched.
            if (maxLength && static_cast<std::size_t>(out.length()) > *maxLength) {
                tooLong = true;
                break;
            }
        }
        if (!tooLong && U_SUCCESS(status)) m->appendTail(out);
    }
    if (auto ok = session.settle(status); !ok) return std::unexpected(ok.error());
    // The tail can also cross the limit. With `maxLength` 5, replacing "X" by "Y" in "aXbbbbb" has
    // 2 units after the match but 7 with the tail.
    if (tooLong || (maxLength && static_cast<std::size_t>(out.length()) > *maxLength))
        return std::optional<icu::UnicodeString>();
    return std::optional<icu::UnicodeString>(std::move(out));
}

std::expected<icu::UnicodeString, MatchFailure> Regex::replaceOne(const icu::UnicodeString& text,
                                                                  const icu::UnicodeString& replacement,
                                                                  std::size_t index,
                                                                  MatchGuard& guard) const {
    Session session(*pattern_, text, guard);
    UErrorCode status = U_ZERO_ERROR;
    bool found = false;
    icu::RegexMatcher* m = session.matcher();
    if (m) {
        // Match number `index` takes `index` + 1 finds, since each continues after the one before.
        for (std::size_t k = 0; k <= index; ++k) {
            found = m->find(status) && U_SUCCESS(status);
            if (!found) break;
        }
    }
    // Settled before `found` is read, so that a stopped search is not taken for a missing match.
    // It also returns when `m` is null, which makes the uses of `m` below valid.
    if (auto ok = session.settle(status); !ok) return std::unexpected(ok.error());
    if (!found) return text;
    icu::UnicodeString out;
    // The template is first parsed here, so a malformed one goes unreported when the match does
    // not exist.
    m->appendReplacement(out, replacement, status);
    if (U_FAILURE(status)) return std::unexpected(MatchFailure::badTemplate);
    m->appendTail(out);
    return out;
}

}  // namespace FunctionsText
