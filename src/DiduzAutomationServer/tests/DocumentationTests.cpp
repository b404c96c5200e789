// The generated reference and contract: their shape. That the checked-in copies are current, for every
// command the application serves, is the ApiDocs.CheckedInReferenceIsCurrent test of zelk-sheet-apid.

#include <gtest/gtest.h>

#include "DiduzAutomationServer/Documentation.hpp"

using namespace DiduzAutomationServer;
namespace Docs = DiduzAutomationServer::DiduzAPIDocumentation;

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
