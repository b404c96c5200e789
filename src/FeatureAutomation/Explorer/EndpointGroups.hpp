#pragma once

// The explorer's endpoint list: the routes of the API's table that pass the filter, grouped by tag in the
// order tags first occur, table order kept inside a group; and the texts a row shows.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "DiduzAutomationServer/RouteTable.hpp"

namespace FeatureAutomation {

struct EndpointGroup {
    std::string tag;
    std::vector<const DiduzAutomationServer::RouteSpec*> routes;
};

// The filter is trimmed of blanks and tabs and compared lower-cased with the path, the summary, the
// command id, the whole method and the tag.
std::vector<EndpointGroup> endpointGroups(const std::vector<DiduzAutomationServer::RouteSpec>& routes, const std::string& search);
// The routes that pass, grouped by tag as above.
std::vector<EndpointGroup> groupedByTag(
    const std::vector<DiduzAutomationServer::RouteSpec>& routes,
    const std::function<bool(const DiduzAutomationServer::RouteSpec&)>& passes);
// The filter as the lists compare it: trimmed of blanks and tabs, lower-cased (ASCII).
std::string routeFilter(const std::string& search);
// The path without a leading "/v1".
std::string displayPath(const std::string& path);
// "none (anonymous)", "any valid token", or the scopes by name in alphabetical order joined by ", ".
std::string scopeText(const DiduzAutomationServer::RouteSpec& route);

}  // namespace FeatureAutomation
