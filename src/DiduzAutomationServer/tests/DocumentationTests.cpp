// The generated reference and contract: their shape, and that the checked-in copies are current.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "DiduzAutomationServer/Documentation.hpp"

using namespace DiduzAutomationServer;
namespace Docs = DiduzAutomationServer::DiduzAPIDocumentation;

namespace {

std::string checkedIn(std::string_view name) {
    const auto root = std::filesystem::path(ZELK_TEST_FIXTURES).parent_path().parent_path().parent_path().parent_path();
    std::ifstream in(root / "docs" / "api" / std::string(name), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

TEST(Documentation, TheCheckedInReferenceAndContractAreCurrent) {
    const auto registry = DiduzCommands::DiduzCommandRegistry::standard();
    // When this fails: cmake --build build/default --target api-docs, and commit docs/api.
    EXPECT_TRUE(checkedIn(Docs::referenceFileName) == Docs::referenceMarkdown(registry)) << "docs/api/API_REFERENCE.md is stale";
    EXPECT_TRUE(checkedIn(Docs::openAPIFileName) == Docs::openAPIYAML(registry)) << "docs/api/OPENAPI.yaml is stale";
}

TEST(Documentation, TheReferenceDocumentsEveryGroupAndEscapesCells) {
    const auto reference = Docs::referenceMarkdown(DiduzCommands::DiduzCommandRegistry::standard());
    for (const char* heading : {"\n## Service\n", "\n## Ranges\n", "\n## AI\n", "\n## Administration\n", "\n## Scopes\n"}) {
        EXPECT_NE(reference.find(heading), std::string::npos) << heading;
    }
    EXPECT_EQ(reference.find("\n## Workflows\n"), std::string::npos);  // no workflow commands are registered
    EXPECT_NE(reference.find("| `range.read` | `workbook:read` |"), std::string::npos);
    EXPECT_NE(reference.find("| `limit` | integer | Cells per page. Default: `2000`. |"), std::string::npos);
    EXPECT_NE(reference.find("| `invalid_input` | 400 |"), std::string::npos);
}

TEST(Documentation, YAMLBlocksQuoteKeysAndKeepTheTopLevelOrder) {
    const auto doc = HTTPJSON::object({{"b", HTTPJSON::object({})},
                                       {"a", HTTPJSON::array({HTTPJSON::object({{"y", 1}, {"x", "/v1"}}), 2})},
                                       {"c", HTTPJSON::object({{"z", HTTPJSON()}, {"m", HTTPJSON::array({})}})}});
    EXPECT_EQ(Docs::yaml(doc, {"c", "b"}),
              "\"c\":\n  \"m\": []\n  \"z\": null\n\"b\": {}\n\"a\":\n  - \"x\": \"/v1\"\n    \"y\": 1\n  - 2\n");
}
