#pragma once

// The Documentation section of the studio, generated from the live route table and command registry:
// which page is shown (a guide or an endpoint by its route signature), the sidebar's search, the notice
// of the last OpenAPI export; the member tables of an endpoint page; example values and requests built
// from the schemas; and the OpenAPI document as the export writes it.
//
// Main thread only (the builders keep no state).

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "DiduzAPIHost/ExplorerRequest.hpp"
#include "DiduzAutomationServer/RouteTable.hpp"
#include "DiduzCommands/Core/CommandDescriptor.hpp"
#include "DiduzUI/Design/Property.hpp"
#include "FeatureAutomation/Explorer/EndpointGroups.hpp"

namespace DiduzAutomationServer {
class DiduzAPI;
}
namespace DiduzCommands {
class DiduzCommandRegistry;
}

namespace FeatureAutomation {

struct DocsGuide {
    std::string id, title, symbol;
};
// Overview, Scopes, Errors, Console grammar, in sidebar order.
const std::vector<DocsGuide>& docsGuides();

class DocsModel {
  public:
    DiduzUI::Property<std::string> selected{std::string("overview")};
    DiduzUI::Property<std::string> search;
    DiduzUI::Property<std::optional<std::string>> notice;

    // The endpoint page's route for `selected`, or null (a guide, or a signature no route has).
    static const DiduzAutomationServer::RouteSpec* route(const DiduzAutomationServer::RouteTable& table, const std::string& id);
    // Writes the API's OpenAPI document (indented, keys sorted, "/" unescaped) to `file` in one step and
    // sets the notice to what happened.
    void exportOpenAPI(const DiduzAutomationServer::DiduzAPI& api, const std::filesystem::path& file);

    // The sidebar's routes for `search`, grouped by tag. The query is the search trimmed of blanks and
    // tabs, lower-cased; a route passes when its search text holds it: the path, the summary, the
    // details, the command id, the tag, the method and the names of the command's input members (as the
    // input schema declares them), joined by single blanks, so that a query may run from one into the
    // next ("workbooks get"). A command `registry` does not know (or none given) is searched on its other
    // texts. An empty query passes every route and looks up nothing.
    static std::vector<EndpointGroup> filtered(const std::vector<DiduzAutomationServer::RouteSpec>& routes,
                                               const std::string& search,
                                               const DiduzCommands::DiduzCommandRegistry* registry);
};

struct SchemaRow {
    std::string name, type;
    bool required = false;
    std::string summary;
    friend bool operator==(const SchemaRow&, const SchemaRow&) = default;

    // Members depth first, nested object members as "parent.child" and array items' as "parent[].child",
    // down to four levels.
    static std::vector<SchemaRow> rows(const std::vector<DiduzCommands::CommandSchema::Property>& properties,
                                       const std::string& prefix = {}, int depth = 0);
};

namespace DocsExamples {
DiduzCommands::JSONValue value(const DiduzCommands::CommandSchema& schema, const std::string& name);
// The required members not excluded, each with its example value.
DiduzCommands::JSONValue body(const DiduzCommands::CommandSchema& schema, const std::set<std::string>& excluding);
DiduzAPIHost::ExplorerRequest request(const DiduzAutomationServer::RouteSpec& route,
                                      const DiduzCommands::CommandDescriptor* descriptor);
}  // namespace DocsExamples

}  // namespace FeatureAutomation
