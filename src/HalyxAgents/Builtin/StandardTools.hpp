#pragma once

// What a host hands the standard tool registry: the services that the document, file and web tools
// need (each optional: a tool whose service is missing is not registered), the web policy, the clock
// and the default time zone of the date and time tool.

#include <functional>
#include <memory>

#include "HalyxAgents/Builtin/DateTime.hpp"
#include "HalyxAgents/Builtin/DocumentTools.hpp"
#include "HalyxAgents/Builtin/WebFetch.hpp"
#include "HalyxAgents/Tools/ToolRuntime.hpp"

namespace HalyxAgents {

struct StandardToolHosts {
    std::shared_ptr<DocumentSearching> documents;
    std::shared_ptr<FileAccessing> files;
    std::shared_ptr<WebFetching> web;
    WebHostPolicy webPolicy;
    std::function<Instant()> now = systemNow;
    TimeZoneRef defaultTimeZone = TimeZoneRef::current();
};

inline constexpr std::int64_t standardWebMaxBytes = 2000000;
inline constexpr std::int64_t standardWebMaxCharacters = 20000;
inline constexpr double standardWebTimeout = 20;

}  // namespace HalyxAgents
