#include "FeatureData/Core/NaturalOrder.hpp"

#include <memory>
#include <string>

#include <unicode/coll.h>
#include <unicode/locid.h>

namespace FeatureData {

bool naturalLess(const std::string& a, const std::string& b) {
    // One collator per thread: creating one costs far more than a comparison.
    thread_local std::unique_ptr<icu::Collator> collator = [] {
        UErrorCode status = U_ZERO_ERROR;
        // The C locale reads as "en_US_POSIX", whose collation is code-point order: use the root order there.
        icu::Locale locale = icu::Locale::getDefault();
        if (std::string(locale.getName()).find("POSIX") != std::string::npos) locale = icu::Locale::getRoot();
        std::unique_ptr<icu::Collator> c(icu::Collator::createInstance(locale, status));
        if (U_FAILURE(status) || !c) return std::unique_ptr<icu::Collator>();
        c->setStrength(icu::Collator::SECONDARY);
        c->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
        return c;
    }();
    if (!collator) return a < b;
    UErrorCode status = U_ZERO_ERROR;
    const auto order = collator->compareUTF8(a, b, status);
    return U_SUCCESS(status) ? order == UCOL_LESS : a < b;
}

}  // namespace FeatureData
