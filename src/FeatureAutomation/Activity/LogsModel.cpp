/*
 * Filters the activity feed into the two log lists, newest first. Both lists lower-case the shared
 * search text and drop an item at the first filter it fails; an empty text filter lets everything
 * through. The filter values are read from the model's properties on each call and no result is
 * cached, so a changed filter shows once the caller asks again.
 */
#include "FeatureAutomation/Activity/LogsModel.hpp"

#include <algorithm>

namespace FeatureAutomation {

namespace {
std::string lower(std::string text) {
    // The parameter is unsigned char because tolower is undefined for negative char values, which
    // bytes of non-ASCII UTF-8 text can be.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}
}  // namespace

bool LogsModel::passes(StatusFilter filter, std::int64_t status) {
    switch (filter) {
        case StatusFilter::all: return true;
        // Anything below 400 counts as success, so a 304 passes here as well as a 200.
        case StatusFilter::success: return status < 400;
        case StatusFilter::clientError: return status >= 400 && status <= 499;
        case StatusFilter::serverError: return status >= 500;
    }
    return true;
}

std::vector<AutomationHTTP::AuditEntry> LogsModel::requests(const DiduzAPIHost::ActivityFeed& feed) const {
    const std::string query = lower(search.get());
    std::vector<AutomationHTTP::AuditEntry> out;
    for (auto it = feed.rbegin(); it != feed.rend(); ++it) {
        const auto* r = std::get_if<DiduzAPIHost::ActivityItem::Request>(&it->source);
        if (!r) continue;
        const auto& e = r->entry;
        if (!passes(status.get(), e.status)) continue;
        if (!client.get().empty() && e.tokenID != client.get()) continue;
        // The search text must occur in at least one field, except that the status must equal it
        // whole: "404" finds status 404, while "40" does not match it.
        if (!query.empty() && !lower(e.route.value_or("")).contains(query) && !lower(e.method).contains(query) &&
            !lower(e.clientName.value_or("")).contains(query) && !e.errorCode.value_or("").contains(query) &&
            std::to_string(e.status) != query && !lower(e.requestID).contains(query))
            continue;
        out.push_back(e);
    }
    return out;
}

std::vector<ChangeLine> LogsModel::changes(const DiduzAPIHost::ActivityFeed& feed,
                                           const std::optional<DiduzCommands::WorkbookID>& workbook) const {
    const std::string query = lower(search.get());
    // This is a local copy of the rows, which is why the loop may move the accepted ones out.
    auto lines = ChangeLine::lines(feed);
    std::vector<ChangeLine> out;
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        if (!actor.get().empty() && DiduzCommands::CommandActor::toString(it->actor.kind) != actor.get()) continue;
        // With no workbook given, this keeps the rows that have no workbook.
        if (thisWorkbookOnly.get() && it->workbook != workbook) continue;
        if (failuresOnly.get() && !it->failed) continue;
        if (!query.empty() && !lower(it->command).contains(query) && !lower(it->summary).contains(query) &&
            !lower(it->actorName).contains(query))
            continue;
        out.push_back(std::move(*it));
    }
    return out;
}

}  // namespace FeatureAutomation
