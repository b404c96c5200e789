/*
 * Turns the route table into the explorer's endpoint list and the short texts of a row. Endpoint
 * filtering normalises the search text once, wraps the match in a predicate and hands it to the
 * grouping pass, which any other list can call with its own predicate. The groups hold addresses
 * of elements of the caller's vector, so that vector must outlive them and must not be changed
 * while they are in use.
 */
#include "FeatureAutomation/Explorer/EndpointGroups.hpp"

#include <algorithm>
#include <map>

#include "FeatureAutomation/Workflows/AutomationStrings.hpp"

namespace FeatureAutomation {

namespace {
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}
std::string trimmedBlanks(const std::string& text) {
    const auto begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) return {};
    return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}
}  // namespace

std::string routeFilter(const std::string& search) {
    return lower(trimmedBlanks(search));
}

std::vector<EndpointGroup> groupedByTag(
    const std::vector<DiduzAutomationServer::RouteSpec>& routes,
    const std::function<bool(const DiduzAutomationServer::RouteSpec&)>& passes) {
    std::vector<EndpointGroup> groups;
    std::map<std::string, std::size_t> at;
    for (const auto& r : routes) {
        if (!passes(r)) continue;
        // The size before the push is the index a new group will get. With tags A, B, A the map
        // holds A=0 and B=1, and the third route joins group 0.
        auto [it, fresh] = at.try_emplace(r.tag, groups.size());
        if (fresh) groups.push_back({r.tag, {}});
        groups[it->second].routes.push_back(&r);
    }
    return groups;
}

std::vector<EndpointGroup> endpointGroups(const std::vector<DiduzAutomationServer::RouteSpec>& routes,
                                          const std::string& search) {
    const std::string filter = routeFilter(search);
    return groupedByTag(routes, [&](const DiduzAutomationServer::RouteSpec& r) {
        if (filter.empty()) return true;
        const auto* binding = r.binding();
        // The method must match whole: "get" finds the GET routes by method, while "ge" finds them
        // only through their other texts.
        return lower(r.path).contains(filter) || lower(r.summary).contains(filter) ||
               (binding && lower(binding->command).contains(filter)) || lower(r.method.rawValue) == filter ||
               lower(r.tag).contains(filter);
    });
}

// For example "/v1/workbooks" is shown as "/workbooks".
std::string displayPath(const std::string& path) { return path.starts_with("/v1") ? path.substr(3) : path; }

std::string scopeText(const DiduzAutomationServer::RouteSpec& route) {
    if (route.access.anonymous) return AT("none (anonymous)");
    if (route.access.scopes.empty()) return AT("any valid token");
    // Alphabetical by name, which is not the order the scopes are declared in.
    std::vector<std::string> names;
    for (const auto& s : route.access.scopes) names.emplace_back(AutomationHTTP::toString(s));
    std::sort(names.begin(), names.end());
    std::string out;
    for (const auto& name : names) out += (out.empty() ? "" : ", ") + name;
    return out;
}

}  // namespace FeatureAutomation
