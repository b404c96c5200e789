#pragma once

// Python scripts that travel with a workbook: each is one attachment "python/<ID>.json" holding the script
// as a compact JSON object (code, id, modified, name), and "python/workbook-id" gives the workbook a stable
// identity that trust approvals record. No operation fails towards its caller.

#include <cstdint>
#include <string>
#include <vector>

#include "DiduzCore/Model/Workbook.hpp"

namespace DiduzAutomation {

struct PythonScript {
    std::string id;       // canonical upper-case UUID text
    std::string name;
    std::string code;
    std::int64_t modified = 0;  // seconds since 1970, UTC
    bool operator==(const PythonScript&) const = default;
};

namespace PythonScripts {

inline constexpr const char* prefix = "python/";
std::string key(const std::string& id);
// The scripts stored under any attachment "python/<name>.json", ordered by name without regard to case,
// then by id. Attachments that do not decode are skipped; a script held twice is listed once.
std::vector<PythonScript> load(const DiduzCore::Workbook& workbook);
// The stored script with this name (compared without regard to case) or id, or absent.
std::optional<PythonScript> find(const DiduzCore::Workbook& workbook, const std::string& nameOrID);
// Saving stores the script under its own key and drops other attachments that held the same id; removing
// drops every attachment that holds it.
void save(const PythonScript& script, DiduzCore::Workbook& workbook);
void remove(const std::string& id, DiduzCore::Workbook& workbook);
// The stored identity, or a new one (stored when `create`).
std::string workbookID(DiduzCore::Workbook& workbook, bool create);

}  // namespace PythonScripts

}  // namespace DiduzAutomation
