#pragma once

// The editing state behind the conditional-format rule editor: one flat value with a field for everything
// any rule type needs, so switching the type back and forth loses nothing typed. It loads a stored rule,
// validates itself and builds the stored rule, reporting the first problem found. `RulePresets` holds the
// one-click rules and the highlight styles they use. Qt-free; main thread (messages are looked up).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "DiduzCore/Model/Address.hpp"
#include "DiduzCore/Model/ConditionalFormat.hpp"

namespace FeatureAudit {

class RuleEditorModel {
  public:
    enum class RuleType {
        cellValue, formula, colorScale2, colorScale3, dataBar, iconSet, duplicates, unique, topBottom, average,
        containsText, blanks, errors
    };
    static constexpr std::array<RuleType, 13> allTypes{
        RuleType::cellValue, RuleType::formula, RuleType::colorScale2, RuleType::colorScale3, RuleType::dataBar,
        RuleType::iconSet, RuleType::duplicates, RuleType::unique, RuleType::topBottom, RuleType::average,
        RuleType::containsText, RuleType::blanks, RuleType::errors};
    // The English title (a key of the string table).
    static std::string_view titleKey(RuleType type);
    // Whether rules of the type carry the highlight style (the scales, bars and icons paint their own).
    static bool usesStyle(RuleType type);

    enum class ProblemKind { invalidRange, missingValue, missingSecondValue, invalidFormula, invalidRank, missingText,
                             invalidThreshold };
    struct Problem {
        ProblemKind kind;
        std::string formula;  // the text that failed to parse, for invalidFormula
        std::string_view messageKey() const;
        friend bool operator==(const Problem&, const Problem&) = default;
    };

    static const std::vector<std::string>& comparisonOperators();
    static const std::vector<std::string>& pointKinds();

    RuleType type = RuleType::cellValue;
    std::string rangeText;
    bool stopIfTrue = false;
    std::int64_t priority = 1;
    std::string op = "greaterThan";
    std::string value1, value2, formula;
    std::vector<DiduzCore::ScalePoint> points = defaultPoints();
    DiduzCore::ScalePoint barMin{"min"}, barMax{"max"};
    DiduzCore::RGBA barColor = DiduzCore::RGBA(0x0891B2FFu);
    std::string iconSet = "3TrafficLights1";
    std::vector<DiduzCore::ScalePoint> iconThresholds = defaultThresholds("3TrafficLights1");
    bool iconsReversed = false;
    std::int64_t rank = 10;
    bool rankPercent = false, rankBottom = false;
    bool aboveAverage = true, includeEqual = false;
    std::string text;
    bool matchPresence = true;
    DiduzCore::DiffStyle style = defaultStyle();

    RuleEditorModel() = default;
    RuleEditorModel(RuleType type, const std::vector<DiduzCore::RangeRef>& ranges, std::int64_t priority);
    explicit RuleEditorModel(const DiduzCore::ConditionalFormat& rule);

    // The stored rule, or the first problem in the order the editor reports them (ranges first).
    std::variant<DiduzCore::ConditionalFormat, Problem> build() const;
    std::optional<Problem> problem() const;
    bool needsSecondValue() const { return op == "between" || op == "notBetween"; }
    // Changing to a set with another icon count resets the thresholds to that set's defaults.
    void setIconSet(const std::string& name);

    // n − 1 "percent" points at i × 100 / n, rounded half away from zero, for a set of n icons.
    static std::vector<DiduzCore::ScalePoint> defaultThresholds(std::string_view name);
    static std::vector<DiduzCore::ScalePoint> defaultPoints();
    static DiduzCore::DiffStyle defaultStyle();

    friend bool operator==(const RuleEditorModel&, const RuleEditorModel&) = default;
};

namespace RulePresets {
enum class Preset { duplicates, colorScale, dataBars, top10, aboveAverage, iconSet, blanks, errors };
inline constexpr std::array<Preset, 8> allPresets{Preset::duplicates, Preset::colorScale, Preset::dataBars,
                                                  Preset::top10,      Preset::aboveAverage, Preset::iconSet,
                                                  Preset::blanks,     Preset::errors};
std::string_view titleKey(Preset preset);
std::string_view systemImage(Preset preset);
DiduzCore::ConditionalFormat rule(Preset preset, const std::vector<DiduzCore::RangeRef>& ranges, std::int64_t priority);
DiduzCore::DiffStyle redStyle();
DiduzCore::DiffStyle greenStyle();
DiduzCore::DiffStyle amberStyle();
}  // namespace RulePresets

}  // namespace FeatureAudit
