#pragma once
// The two documentation files of the API, generated from a route table with every optional route group and
// from the command descriptors: the Markdown reference and the OpenAPI contract in YAML. Pure functions of
// the registry; the `zelk-sheet-apid docs` tool writes them and a test fails when the checked-in copies
// are stale.

#include <string>

#include "DiduzAutomationServer/RouteTable.hpp"

namespace DiduzAutomationServer::DiduzAPIDocumentation {

inline constexpr std::string_view openAPIFileName = "OPENAPI.yaml";
inline constexpr std::string_view referenceFileName = "API_REFERENCE.md";

RouteTable table(const DiduzCommands::DiduzCommandRegistryPtr& registry);
HTTPJSON openAPI(const DiduzCommands::DiduzCommandRegistryPtr& registry);
std::string openAPIYAML(const DiduzCommands::DiduzCommandRegistryPtr& registry);
std::string referenceMarkdown(const DiduzCommands::DiduzCommandRegistryPtr& registry);

// Block-style YAML of a JSON tree: keys of the outermost object in `order` first, every other key sorted.
std::string yaml(const HTTPJSON& value, const std::vector<std::string>& order = {});

}  // namespace DiduzAutomationServer::DiduzAPIDocumentation
