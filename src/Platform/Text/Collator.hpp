#pragma once

// Locale-aware text comparison (ICU collation). One shared, immutable prototype per configuration;
// each thread compares through its own clone, so a Collator is safe to use from any thread.

#include <memory>
#include <string>
#include <string_view>

namespace Platform {

class Collator {
  public:
    enum class Strength { primary, secondary, tertiary, quaternary, identical };

    // A collator for the locale ("en", "de", ...) with extra tailoring rules in ICU syntax appended to the
    // locale's own (empty for none). Throws std::runtime_error when ICU cannot build it.
    Collator(const std::string& locale, const std::string& extraRules, Strength strength);
    ~Collator();
    Collator(const Collator&) = delete;
    Collator& operator=(const Collator&) = delete;

    // -1, 0 or 1.
    int compare(std::string_view a, std::string_view b) const;
    // As compare, on the locale-independent case foldings of both texts (so letter case never counts).
    int compareCaseFolded(std::string_view a, std::string_view b) const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace Platform
