#pragma once
// The OpenAPI 3.1 description of the API, built afresh from the route table and the command registry on
// each call, so that it describes exactly the routes a server serves. Building cannot fail.

#include <set>
#include <string>

#include "DiduzAutomationServer/RouteTable.hpp"

namespace DiduzAutomationServer {

class OpenAPIBuilder {
  public:
    OpenAPIBuilder(const RouteTable& table, DiduzCommands::DiduzCommandRegistryPtr registry)
        : table_(table), registry_(std::move(registry)) {}

    HTTPJSON document() const;

    // The status codes every command operation references.
    static const std::vector<std::string>& commandErrors();
    static HTTPJSON ref(const std::string& name);
    static HTTPJSON parameterRef(const std::string& name);
    static HTTPJSON envelope(HTTPJSON result);
    static HTTPJSON json(HTTPJSON schema, const std::string& description, std::optional<HTTPJSON> headers = std::nullopt);
    static HTTPJSON page(HTTPJSON items);
    static HTTPJSON eventStream(const std::string& description);
    static HTTPJSON bodySchema(const DiduzCommands::CommandDescriptor& descriptor, const std::set<std::string>& excluding);
    // The reusable schemas, responses, parameters and the bearer scheme (OpenAPIComponents.cpp).
    static HTTPJSON components();

  private:
    HTTPJSON operation(const RouteSpec& route) const;
    void describe(const RouteSpec& route, const CommandBinding& binding, HTTPJSON::Object& op) const;
    void describe(const RouteSpec& route, NativeRoute native, HTTPJSON::Object& op) const;

    const RouteTable& table_;
    DiduzCommands::DiduzCommandRegistryPtr registry_;
};

}  // namespace DiduzAutomationServer
