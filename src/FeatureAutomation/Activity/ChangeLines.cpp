/*
 * Turns the activity feed into display rows and cell texts. ChangeLine::lines copies command and
 * API-change items into one flat row type, taking the author text from ActorNames::name, which
 * builds on ActorNames::kind. workbookActivity picks one workbook's items, passes them through the
 * same conversion, and reverses the result because the feed runs oldest first. The functions keep
 * no state between calls, so a caller gets fresh rows from whatever feed it passes.
 */
#include "FeatureAutomation/Activity/ChangeLines.hpp"

#include <set>

namespace FeatureAutomation {

using DiduzAPIHost::ActivityItem;
using Kind = DiduzCommands::CommandActor::Kind;

std::vector<ChangeLine> ChangeLine::lines(const DiduzAPIHost::ActivityFeed& items) {
    std::vector<ChangeLine> out;
    for (const auto& item : items) {
        if (const auto* c = std::get_if<ActivityItem::Command>(&item.source)) {
            const auto& e = c->event;
            ChangeLine l;
            l.id = item.id;
            l.time = e.time;
            l.actor = e.actor;
            // A command event is given no client name here, so an actor of kind api shows as plain
            // "API".
            l.actorName = ActorNames::name(e.actor, std::nullopt);
            l.command = e.command;
            l.workbook = e.workbook;
            l.summary = e.summary;
            l.revisionBefore = e.revisionBefore;
            l.revisionAfter = e.revisionAfter;
            l.failed = e.outcome == DiduzHost::CommandEvent::Outcome::failed;
            l.errorCode = e.errorCode;
            l.preview = e.mode == DiduzCommands::ExecutionMode::preview;
            l.durationMs = e.durationMs;
            out.push_back(std::move(l));
        } else if (const auto* a = std::get_if<ActivityItem::APIChange>(&item.source)) {
            const auto& r = a->record;
            // The fields not set below keep their defaults: failed and preview stay false,
            // errorCode and durationMs stay empty. A failures filter therefore drops these rows.
            ChangeLine l;
            l.id = item.id;
            l.time = r.time;
            l.actor = r.actor;
            // An empty client name becomes no name, which gives "API" rather than "API" followed
            // by a dangling separator.
            l.actorName = ActorNames::name(r.actor, a->clientName.empty() ? std::nullopt : std::optional(a->clientName));
            l.command = r.command;
            l.workbook = a->workbook;
            l.summary = r.summary;
            l.revisionBefore = r.revisionBefore;
            l.revisionAfter = r.revisionAfter;
            out.push_back(std::move(l));
        }
    }
    return out;
}

std::string ActorNames::kind(Kind kind) {
    switch (kind) {
        case Kind::ui: return "Interface";
        case Kind::cli: return "Console";
        case Kind::api: return "API";
        case Kind::agent: return "Agent";
        // The two kinds of D-Bus calls: the script commands and the workbook actions.
        case Kind::applescript: return "D-Bus";
        case Kind::shortcuts: return "D-Bus action";
        case Kind::workflow: return "Workflow";
    }
    // Reached only by a value outside the enumerators; the switch has no default, so a compiler
    // can warn when a new kind is not handled.
    return "Interface";
}

std::string ActorNames::name(const DiduzCommands::CommandActor& actor, const std::optional<std::string>& client) {
    // The bytes are the UTF-8 form of the middle dot, with a space on each side.
    static const std::string separator = " \xC2\xB7 ";
    const std::string k = kind(actor.kind);
    if (actor.kind == Kind::api) return client ? k + separator + *client : k;
    if ((actor.kind == Kind::agent || actor.kind == Kind::workflow) && !actor.id.empty()) return k + separator + actor.id;
    // A D-Bus caller is named by the program that called (its executable, as the bus peer gave it).
    if ((actor.kind == Kind::applescript || actor.kind == Kind::shortcuts) && !actor.displayName.empty())
        return k + separator + actor.displayName;
    return k;
}

std::string revisionText(const ChangeLine& line) {
    // One known revision is not enough to tell a change, so a single missing side gives the dash
    // too.
    if (!line.revisionBefore || !line.revisionAfter) return "\xE2\x80\x94";
    if (*line.revisionBefore == *line.revisionAfter) return "r" + std::to_string(*line.revisionAfter);
    return "r" + std::to_string(*line.revisionBefore) + " \xE2\x86\x92 r" + std::to_string(*line.revisionAfter);
}

WorkbookActivity workbookActivity(const DiduzAPIHost::ActivityFeed& feed,
                                  const std::optional<DiduzCommands::WorkbookID>& workbook, std::size_t maxRequests) {
    WorkbookActivity out;
    // A set, so that a request which made three changes to the workbook counts once.
    std::set<std::string> changing;
    std::vector<ActivityItem> mine;
    for (const auto& item : feed) {
        // Without a workbook nothing is counted, though the lines below may still hold items that
        // have no workbook.
        if (const auto* a = std::get_if<ActivityItem::APIChange>(&item.source); a && workbook && a->workbook == *workbook)
            changing.insert(item.requestID());
        if (std::holds_alternative<ActivityItem::Request>(item.source)) continue;
        // Both sides may be empty: with no workbook given, the items that belong to none are the
        // ones kept.
        if (item.workbook() == workbook) mine.push_back(item);
    }
    out.lines = ChangeLine::lines(DiduzAPIHost::ActivityFeed(std::move(mine)));
    std::reverse(out.lines.begin(), out.lines.end());
    // Requests are taken from the whole feed, whatever the workbook, and walking backwards makes
    // the limit keep the newest ones.
    for (auto it = feed.rbegin(); it != feed.rend() && out.requests.size() < maxRequests; ++it)
        if (const auto* r = std::get_if<ActivityItem::Request>(&it->source)) out.requests.push_back(r->entry);
    out.changingRequests = changing.size();
    return out;
}

}  // namespace FeatureAutomation
