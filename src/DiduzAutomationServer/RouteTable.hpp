#pragma once
// The one declaration of the spreadsheet API's HTTP surface: every route with its method, path template,
// access, documentation group, operation id and texts, and how it is served (a command binding that fills
// the command's input from path, query and body, or one of the API's own native handlers). Built once from
// the command registry and the optional route groups; routes that cannot be served are kept as skipped
// entries with their reason, so the documents generated from the table list exactly what exists.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "AutomationHTTP/HTTPTypes.hpp"
#include "AutomationHTTP/Router.hpp"
#include "DiduzAutomationServer/Authorization.hpp"
#include "DiduzCommands/Core/DiduzCommand.hpp"

namespace DiduzAutomationServer {

enum class RouteFeatures : unsigned { none = 0, ai = 1, agents = 2, all = 3 };
inline RouteFeatures operator|(RouteFeatures a, RouteFeatures b) {
    return static_cast<RouteFeatures>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
inline bool contains(RouteFeatures set, RouteFeatures f) { return (static_cast<unsigned>(set) & static_cast<unsigned>(f)) != 0; }

enum class NativeRoute {
    health, capabilities, application, openAPI, commandList, commandGet, commandRun, jobList, jobGet, jobCancel,
    jobEvents, aiModels, aiChat, agentRunStart, agentRunGet, agentRunCancel, agentRunEvents, adminTokenList,
    adminTokenCreate, adminTokenRotate, adminTokenRevoke, adminClients, adminRequests,
};
std::string_view toString(NativeRoute route);
std::optional<NativeRoute> nativeRouteFromString(std::string_view text);

enum class ScalarKind { string, integer, number, boolean, stringOrInteger };
std::string_view toString(ScalarKind kind);
// The kind a URL text can carry for a schema; none for objects, arrays, null, any and other one-ofs.
std::optional<ScalarKind> scalarKind(const DiduzCommands::CommandSchema& schema);
// Throws the invalid-input APIError at `location` ("$path.x", "$query.x").
CommandJSON convert(ScalarKind kind, const std::string& text, const std::string& location);

struct CommandBinding {
    enum class Created { workbook, sheet, chart, other };
    struct Member {
        std::string name;    // the path or query parameter
        std::string member;  // the input member it fills
        ScalarKind kind = ScalarKind::string;
        std::optional<std::string> summary;
        friend bool operator==(const Member&, const Member&) = default;
    };
    std::string command;
    std::vector<Member> path;
    std::vector<Member> query;  // empty on routes that take a body
    bool acceptsBody = false;
    std::optional<Created> created;

    std::set<std::string> boundMembers() const;
    friend bool operator==(const CommandBinding&, const CommandBinding&) = default;
};
std::string_view toString(CommandBinding::Created created);

struct RouteSpec {
    using Action = std::variant<CommandBinding, NativeRoute>;
    AutomationHTTP::HTTPMethod method;
    std::string path;
    Action action;
    AutomationHTTP::RouteAccess access;
    std::string tag;
    std::string operationID;
    std::string summary;
    std::string details;

    std::optional<std::string> commandID() const;
    std::optional<std::set<TokenScope>> scopes() const;
    std::string signature() const;
    std::vector<std::string> pathParameters() const;
    const CommandBinding* binding() const { return std::get_if<CommandBinding>(&action); }
    std::optional<NativeRoute> native() const;
};

class RouteTable {
  public:
    struct Skipped {
        std::string route;
        std::string reason;
        friend bool operator==(const Skipped&, const Skipped&) = default;
    };

    RouteTable(const DiduzCommands::DiduzCommandRegistry& registry, RouteFeatures features);

    const std::vector<RouteSpec>& routes() const { return routes_; }
    const std::vector<Skipped>& skipped() const { return skipped_; }
    std::vector<const RouteSpec*> routesFor(std::string_view commandID) const;

    // Query names read as request controls, never as command input.
    static const std::set<std::string>& controlParameters();

  private:
    struct CommandRow;
    void command(const DiduzCommands::DiduzCommandRegistry& registry, const CommandRow& row,
                 std::map<std::string, std::string> bind);
    void native(NativeRoute route, AutomationHTTP::HTTPMethod method, std::string path, std::string tag,
                AutomationHTTP::RouteAccess access, std::string summary);

    std::vector<RouteSpec> routes_;
    std::vector<Skipped> skipped_;
};

}  // namespace DiduzAutomationServer
