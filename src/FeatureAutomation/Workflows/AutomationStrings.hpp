#pragma once

// The texts of the workflow editor and its run views: English keys looked up in one language's table,
// filled printf-style (%@ a text, %d an integer) after the lookup. A key without a translation shows as
// written, so the feature is complete in English without any table. Tables come from a source the
// toolkit layer installs; forcing a language swaps the table in use, which is shared immutably, so a view
// that holds the table it read keeps a valid one while another thread swaps it.
//
// Also the shared formats of durations and run and step statuses.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DiduzAutomation/Model/WorkflowRun.hpp"
#include "DiduzUI/Design/Localization.hpp"

namespace FeatureAutomation {

class AutomationStrings {
  public:
    struct Table {
        std::string language;
        std::map<std::string, std::string, std::less<>> strings;
    };
    using TablePtr = std::shared_ptr<const Table>;
    using Source = std::function<TablePtr(std::string_view language)>;

    AutomationStrings() = delete;
    static void install(Source source);
    // A language with a table forces it; none, or a language without a table, clears the forced one.
    static void forceLanguage(std::optional<std::string_view> language);
    // The table in use (none for English).
    static TablePtr current();
    static std::string string(std::string_view key);
    static std::string format(std::string_view key, const std::vector<DiduzUI::FormatArgument>& args);
};

inline std::string AT(std::string_view key) { return AutomationStrings::string(key); }
inline std::string AT(std::string_view key, const std::vector<DiduzUI::FormatArgument>& args) {
    return AutomationStrings::format(key, args);
}

namespace Auto {
// "< 1 ms", "%d ms", "%@ s" (one decimal), "%d min %d s"; "—" for a duration that is not finite or
// negative. Seconds past what an integer holds saturate.
std::string duration(double seconds);
std::string label(std::optional<DiduzAutomation::StepStatus> status);
std::string label(DiduzAutomation::RunStatus status);
// The readable text of a choice's raw value: "Automatic" for an empty one, otherwise the text of the key
// "choice." + raw (the English texts are built in); a raw value without a text shows its key.
std::string choiceLabel(std::string_view raw);
// Medium date and short time of the process's locale, from milliseconds since 1970.
std::string dateTime(std::int64_t millis);
}  // namespace Auto

}  // namespace FeatureAutomation
