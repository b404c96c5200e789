#pragma once

// Three small pieces of prompt text that keep the model to what the application offers: the line of
// worksheet functions that exist (FunctionCatalog), the reference of the `zelk` scripting module with a scan
// for names it does not have (ZelkAPI), and the answer-language sentence (Prompts::language).

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "DiduzCore/Engine/Registry.hpp"
#include "DiduzIntelligence/Models.hpp"

namespace DiduzIntelligence::FunctionCatalog {
// The 75 common functions, always offered when they exist.
const std::vector<std::string>& common();
// "Available functions (only these exist): " + the common names that exist and the 16 best matches of the
// request, cut to maxCharacters with the truncation note.
std::string text(std::string_view request, const DiduzCore::FunctionRegistry& registry, std::int64_t maxCharacters);
}  // namespace DiduzIntelligence::FunctionCatalog

namespace DiduzIntelligence::ZelkAPI {
// The 13 names of the module that the assistant's code may use; exact and case-sensitive.
const std::set<std::string>& moduleMembers();
// The module reference (11 lines, no final line feed, each comment starting in the 36th column), every name
// in it one the module has.
std::string_view reference();
// Names used after "zelk." that the module does not have, each once, in order of first appearance.
std::vector<std::string> unknownCalls(std::string_view code);
}  // namespace DiduzIntelligence::ZelkAPI

namespace DiduzIntelligence::Prompts {
// The language code of an ICU locale identifier ("fr" for "fr_FR"); empty when it has none.
std::string languageCode(std::string_view localeIdentifier);
// " Write your answer in English." or " Write your answer in <English name of the locale>. Keep ..."
std::string language(const AnswerLanguage& answer, std::string_view localeIdentifier);
}  // namespace DiduzIntelligence::Prompts
