#pragma once

// The provider settings model's way to its texts and number formats: the English text is the key, and
// placeholders ("%@" for a text, "%d" for a whole number) are filled in order. Included by the model's
// own source files only.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace AIModelsUI::Detail {

// The user-interface text of an English key.
std::string text(std::string_view english);
// The text of the key with each placeholder replaced by the next argument, in order.
std::string fill(std::string_view english, std::initializer_list<std::string_view> arguments);
// A whole number with the locale's grouping ("1,204").
std::string grouped(std::int64_t value);
// US dollars: four decimals for a non-zero amount below one cent, else two; "—" when not finite.
std::string usd(double amount);
// "N context" or "Context unknown".
std::string contextText(const std::optional<std::int64_t>& tokens);
// The page's sentence for a settings file that could not be read and was kept aside.
std::string unreadableFileMessage(const std::string& fileName);
// Tells the application that providers, keys, endpoints, model lists or the default model changed.
void announceModelsChanged();

}  // namespace AIModelsUI::Detail
