/*
 * Builds the JSON view of the open workbooks by nesting: workbooks() calls workbook() for each
 * open handle, and that calls sheets() for its sheet list. The handles are only read.
 * commandNames() stands apart and reads the registry alone.
 */
#include "Scripting/ScriptObjects.hpp"

#include <algorithm>

namespace ZelkVedur::Scripting::ScriptObjects {

using DiduzCommands::JSONValue;

JSONValue sheets(const DiduzHost::SessionWorkbookHandle& handle) {
    JSONValue::Array out;
    // Tested before the session is dereferenced below; a closed workbook therefore still yields an
    // object, with an empty sheet list.
    if (!handle.session() || handle.isClosed()) return JSONValue(std::move(out));
    const auto& list = handle.session()->workbook().sheets;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const auto& sheet = *list[i];
        const auto used = sheet.cells().usedRange(true);
        out.push_back(JSONValue::object({{"name", sheet.name()},
                                         {"index", static_cast<std::int64_t>(i + 1)},
                                         {"usedRange", used ? used->a1() : std::string()},
                                         {"isHidden", sheet.meta().isHidden},
                                         {"isProtected", sheet.meta().isProtected}}));
    }
    return JSONValue(std::move(out));
}

JSONValue workbook(const DiduzHost::SessionWorkbookHandle& handle) {
    // Either hook may be unset, and calling an empty std::function throws, so each is tested
    // before its call. A missing hook and a workbook without a file both give an empty path.
    const auto& hooks = handle.hooks;
    const auto file = hooks.fileURL ? hooks.fileURL() : std::nullopt;
    return JSONValue::object({{"id", handle.id().rawValue},
                              {"name", hooks.displayName ? hooks.displayName() : std::string()},
                              {"path", file ? file->string() : std::string()},
                              {"revision", handle.revision()},
                              {"sheets", sheets(handle)}});
}

JSONValue workbooks(const DiduzHost::AppWorkbookDirectory& directory) {
    JSONValue::Array out;
    for (const auto& handle : directory.openHandles()) out.push_back(workbook(*handle));
    return JSONValue(std::move(out));
}

std::vector<std::string> commandNames(const DiduzCommands::DiduzCommandRegistry& registry) {
    std::vector<std::string> names;
    for (const auto& d : registry.descriptors()) names.push_back(d.id);
    // Sorting makes the list independent of the order in which commands were registered.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace ZelkVedur::Scripting::ScriptObjects
