#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "DiduzCore/Model/Value.hpp"
#include "DiduzFormat/FormatLocale.hpp"
#include "DiduzFormat/FormatSection.hpp"

namespace DiduzFormat {

// What rendering a value produces: the text, the colour the format names, and where a fill stood.
struct RenderedCell {
    std::string text;
    std::optional<RGBA> color;
    // Position in user-perceived characters of `text` at which the fill character stood in the format.
    std::optional<int> fillIndex;
    // The character to repeat at fillIndex; present exactly when fillIndex is.
    std::optional<std::string> fillCharacter;

    bool operator==(const RenderedCell&) const = default;
    std::size_t hash() const;
};

// The compiled, immutable form of one number-format code. Shared freely between threads.
class NumberFormat {
  public:
    // Compiles a code; never fails. An empty code compiles as "General" but keeps its empty text.
    explicit NumberFormat(std::string code);

    // The shared compiled format of a code, from the process-wide cache (compiled on a miss, outside any
    // lock). The cache holds at most 4,097 formats: it is emptied wholesale when it grows beyond 4,096.
    static std::shared_ptr<const NumberFormat> cached(std::string_view code);

    // Renders a value through the cached format of a code. The same result as
    // cached(code)->render(...), without taking a shared reference to the format: the cheapest way for
    // many threads to render with the same few codes.
    static RenderedCell renderCached(std::string_view code, const DiduzCore::Value& value,
                                     const FormatLocale& locale = FormatLocale::enUS(), bool date1904 = false,
                                     std::optional<int> generalMaxChars = std::nullopt);

    // The format of the code "General".
    static const std::shared_ptr<const NumberFormat>& general();
    // The General text of a number, limited to maxChars characters, with the locale's decimal separator.
    static std::string general(double x, std::optional<int> maxChars, const FormatLocale& locale);

    const std::string& code() const noexcept { return code_; }
    // The sections that render numbers (1 to 3).
    const std::vector<FormatSection>& sections() const noexcept { return sections_; }
    // The section that renders text values, when the code has one.
    const std::optional<FormatSection>& textSection() const noexcept { return textSection_; }

    bool isDateTime() const noexcept;
    bool isText() const noexcept;
    bool isPercent() const noexcept;
    bool isGeneral() const noexcept;
    std::optional<int> decimalPlaces() const noexcept;

    // Renders any value. date1904: the workbook counts dates in the 1904 system. generalMaxChars is
    // handed to the General format wherever General text is produced.
    RenderedCell render(const DiduzCore::Value& value, const FormatLocale& locale = FormatLocale::enUS(),
                        bool date1904 = false, std::optional<int> generalMaxChars = std::nullopt) const;

    // Entries in the process-wide cache, and emptying it (diagnostics and tests).
    static std::size_t cacheCount();
    static void emptyCache();

  private:
    struct Choice {
        const FormatSection* section;
        bool absolute;
    };
    std::optional<Choice> choose(double x) const noexcept;
    RenderedCell renderNumber(double x, const FormatLocale& locale, bool date1904,
                              std::optional<int> generalMaxChars) const;
    RenderedCell renderText(std::string_view s) const;

    std::string code_;
    std::vector<FormatSection> sections_;
    std::optional<FormatSection> textSection_;
    bool hasConditions_ = false;
    bool simple_ = false;
};

}  // namespace DiduzFormat

template <>
struct std::hash<DiduzFormat::RenderedCell> {
    std::size_t operator()(const DiduzFormat::RenderedCell& r) const { return r.hash(); }
};
