/*
 * Orders UTF-8 strings with ICU. The constructor builds and fully configures a prototype, then
 * gives it an id; from then on the prototype is only cloned. Each comparison fetches the calling
 * thread's clone by that id and maps ICU's result to -1, 0 or 1. If ICU reports a failure, the
 * comparison falls back to the strings' own order.
 */
#include "Platform/Text/Collator.hpp"

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/tblcoll.h>
#include <unicode/unistr.h>

namespace Platform {

namespace {
// Ids only count up, so a later collator does not find a clone that a thread made for an earlier
// one, as could happen if the map were keyed by address.
std::atomic<std::uint64_t> nextCollatorId{1};

icu::Collator::ECollationStrength toICU(Collator::Strength s) {
    switch (s) {
        case Collator::Strength::primary:
            return icu::Collator::PRIMARY;
        case Collator::Strength::secondary:
            return icu::Collator::SECONDARY;
        case Collator::Strength::tertiary:
            return icu::Collator::TERTIARY;
        case Collator::Strength::quaternary:
            return icu::Collator::QUATERNARY;
        case Collator::Strength::identical:
            return icu::Collator::IDENTICAL;
    }
    return icu::Collator::TERTIARY;
}
}  // namespace

struct Collator::Impl {
    std::unique_ptr<icu::Collator> prototype;
    std::uint64_t id = 0;
};

Collator::Collator(const std::string& locale, const std::string& extraRules, Strength strength)
    : impl_(std::make_unique<Impl>()) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> base(icu::Collator::createInstance(icu::Locale(locale.c_str()), status));
    if (U_FAILURE(status) || !base)
        throw std::runtime_error("The collator for " + locale + " is unavailable.");
    if (!extraRules.empty()) {
        // getRules gives only the locale's own tailoring, and the new collator applies the joined
        // text on top of ICU's root order. The extra rules come last, so they win where both place
        // the same character.
        auto* rbc = dynamic_cast<icu::RuleBasedCollator*>(base.get());
        icu::UnicodeString rules = rbc ? rbc->getRules() : icu::UnicodeString();
        rules += icu::UnicodeString::fromUTF8(extraRules);
        status = U_ZERO_ERROR;
        auto tailored = std::make_unique<icu::RuleBasedCollator>(rules, status);
        if (U_FAILURE(status))
            throw std::runtime_error(std::string("The collation rules are invalid: ") + u_errorName(status));
        base = std::move(tailored);
    }
    // This has to follow the tailoring step, because a collator built from rules replaces base and
    // would not carry over settings made earlier.
    base->setStrength(toICU(strength));
    status = U_ZERO_ERROR;
    base->setAttribute(UCOL_NORMALIZATION_MODE, UCOL_ON, status);
    impl_->prototype = std::move(base);
    impl_->id = nextCollatorId.fetch_add(1);
}

Collator::~Collator() = default;

namespace {
// Per-thread clones keyed by collator id; a clone shares the prototype's tables.
icu::Collator& threadClone(std::uint64_t id, const icu::Collator& prototype) {
    thread_local std::unordered_map<std::uint64_t, std::unique_ptr<icu::Collator>> clones;
    // The lookup inserts a null entry for an unknown id, and the next line fills it. No lock is
    // needed because the map belongs to one thread.
    auto& clone = clones[id];
    if (!clone) clone.reset(prototype.clone());
    return *clone;
}
}  // namespace

int Collator::compareCaseFolded(std::string_view a, std::string_view b) const {
    icu::Collator& clone = threadClone(impl_->id, *impl_->prototype);
    icu::UnicodeString ua =
        icu::UnicodeString::fromUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())));
    icu::UnicodeString ub =
        icu::UnicodeString::fromUTF8(icu::StringPiece(b.data(), static_cast<int32_t>(b.size())));
    // Folding can change a text's length: "Straße" and "STRASSE" both become "strasse" and so
    // compare equal. It works on UTF-16 strings, hence the conversion that compare does without.
    ua.foldCase(U_FOLD_CASE_DEFAULT);
    ub.foldCase(U_FOLD_CASE_DEFAULT);
    UErrorCode status = U_ZERO_ERROR;
    UCollationResult r = clone.compare(ua, ub, status);
    if (U_FAILURE(status)) return ua < ub ? -1 : (ub < ua ? 1 : 0);
    return r == UCOL_LESS ? -1 : (r == UCOL_GREATER ? 1 : 0);
}

int Collator::compare(std::string_view a, std::string_view b) const {
    icu::Collator& clone = threadClone(impl_->id, *impl_->prototype);
    UErrorCode status = U_ZERO_ERROR;
    UCollationResult r =
        clone.compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                          icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
    // Without a result from ICU, the order is that of the raw bytes.
    if (U_FAILURE(status)) return a < b ? -1 : (a > b ? 1 : 0);
    return r == UCOL_LESS ? -1 : (r == UCOL_GREATER ? 1 : 0);
}

}  // namespace Platform
