/*
 * Gives hosts the shared parts of workbook handling: new identifiers, the JSON form of a
 * workbook's state, file URLs, and the choice of the workbook a command works on. A command that
 * names no workbook goes through resolve, which succeeds without a name only when exactly one is
 * open. Failures leave as DiduzCommandError with JSON details that a client can act on.
 */
#include "DiduzCommands/Core/WorkbookHosting.hpp"

#include <cctype>

#include "DiduzCommands/Core/DiduzCommandError.hpp"
#include "Platform/Text/Unicode.hpp"
#include "Platform/Uuid.hpp"

namespace DiduzCommands {

// The message gives the actual revision first, the reverse of the parameter order: expected 4 and
// actual 6 read "at revision 6, not 4".
void throwRevisionConflict(std::int64_t expected, std::int64_t actual) {
    throw DiduzCommandError(DiduzCommandError::Code::revisionConflict,
                            "The workbook is at revision " + std::to_string(actual) + ", not " + std::to_string(expected) + ".",
                            JSONValue::object({{"expected", JSONValue(expected)}, {"actual", JSONValue(actual)}}));
}

WorkbookID WorkbookID::make() { return {"wb_" + Platform::toLower(Platform::Uuid::random().string())}; }

std::string fileURLText(const std::filesystem::path& path) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out = "file://";
    for (unsigned char c : path.string()) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

JSONValue WorkbookInfo::json() const {
    JSONValue::Object o{{"id", JSONValue(id.rawValue)},
                        {"displayName", JSONValue(displayName)},
                        {"revision", JSONValue(revision)},
                        {"hasUnsavedChanges", JSONValue(hasUnsavedChanges)},
                        {"canUndo", JSONValue(canUndo)},
                        {"canRedo", JSONValue(canRedo)}};
    if (fileURL) o.emplace("fileURL", JSONValue(fileURLText(*fileURL)));
    if (undoLabel) o.emplace("undoLabel", JSONValue(*undoLabel));
    if (redoLabel) o.emplace("redoLabel", JSONValue(*redoLabel));
    // Has three states for a client: no key when the value is unset, otherwise true or false.
    if (changedOnDisk) o.emplace("changedOnDisk", JSONValue(*changedOnDisk));
    return JSONValue(std::move(o));
}

// Virtual but not pure, so a handle class without its own save can still be instantiated and fails
// only when called.
WorkbookSaveResult WorkbookHandle::save(const std::optional<std::filesystem::path>&,
                                        std::optional<DiduzIO::FileFormat>) {
    throw DiduzCommandError(DiduzCommandError::Code::unsupported, "This host does not save workbooks through commands.");
}

WorkbookHandlePtr WorkbookDirectory::resolve(const std::optional<WorkbookID>& id) {
    if (id) return workbook(*id);
    auto open = openWorkbooks();
    if (open.size() == 1) return open.front();
    // Reached with none or several open; the identifiers go into the details, as an empty array
    // when none is.
    JSONValue::Array ids;
    for (const auto& h : open) ids.emplace_back(h->id().rawValue);
    const std::string message = open.empty() ? std::string("No workbook is open.")
                                             : std::to_string(open.size()) +
                                                   " workbooks are open: say which one with \u201Cworkbook\u201D.";
    throw DiduzCommandError(DiduzCommandError::Code::invalidInput, message,
                            JSONValue::object({{"path", "$.workbook"}, {"open", JSONValue(std::move(ids))}}));
}

}  // namespace DiduzCommands
