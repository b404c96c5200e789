/*
 * Tracks the workbooks open in the host and serves the command layer's requests to list, find,
 * create, open and close them. Those requests hop to the main executor and wait there for the
 * result. Registration, removal and the handle lookups touch the shared containers without hopping
 * or locking, so they belong on that executor. Creating and opening are delegated to the
 * controller, and neither registers the result here.
 */
#include "DiduzHost/AppWorkbookDirectory.hpp"

#include <algorithm>

#include "DiduzCommands/Core/DiduzCommandError.hpp"
#include "DiduzCommands/Core/HeadlessWorkbook.hpp"
#include "DiduzIO/FileFormat.hpp"
#include "Platform/Dispatch/Hop.hpp"

namespace DiduzHost {

using DiduzCommands::DiduzCommandError;
using DiduzCommands::JSONValue;
using Code = DiduzCommandError::Code;

AppWorkbookDirectory::AppWorkbookDirectory(Platform::Executor& mainQueue) : main_(mainQueue) {}

// Blocks until the work has run, which is why callers can capture their reference parameters by
// reference.
template <class F>
auto AppWorkbookDirectory::onMain(F&& work) {
    return Platform::callAndWait(main_, std::forward<F>(work));
}

std::shared_ptr<SessionWorkbookHandle> AppWorkbookDirectory::registerSession(std::shared_ptr<WorkbookSession> session,
                                                                             DocumentHooks hooks) {
    auto handle = SessionWorkbookHandle::make(std::move(session), std::move(hooks), WorkbookID::make(), main_);
    handles_.emplace(handle->id(), handle);
    order_.push_back(handle->id());
    // Listeners are told after both containers are updated, so one that looks the handle up finds
    // it. The flag is true for opening and false for closing.
    if (onChange) onChange(handle, true);
    return handle;
}

void AppWorkbookDirectory::unregister(const WorkbookID& id) {
    auto it = handles_.find(id);
    // An unknown or already removed identifier does nothing, so listeners hear of each removal
    // once.
    if (it == handles_.end()) return;
    // This copy keeps the handle alive after the map entry is erased; it is still needed for
    // markClosed and for the listener.
    auto handle = it->second;
    handles_.erase(it);
    order_.erase(std::remove(order_.begin(), order_.end(), id), order_.end());
    handle->markClosed();
    // Closed identifiers are remembered so that lookup can tell closed from never known. Past
    // closedCapacity the oldest is forgotten and then reported as not found. Queueing only newly
    // inserted ones keeps set and queue in step.
    if (closedIDs_.insert(id).second) {
        closedOrder_.push_back(id);
        if (closedOrder_.size() > closedCapacity) {
            closedIDs_.erase(closedOrder_.front());
            closedOrder_.pop_front();
        }
    }
    if (onChange) onChange(handle, false);
}

std::shared_ptr<SessionWorkbookHandle> AppWorkbookDirectory::handle(const WorkbookSession& session) const {
    for (const auto& id : order_) {
        // Relies on order_ and handles_ holding the same identifiers, since at throws for a
        // missing one.
        const auto& h = handles_.at(id);
        if (h->session().get() == &session) return h;
    }
    return nullptr;
}

std::shared_ptr<SessionWorkbookHandle> AppWorkbookDirectory::handle(const WorkbookID& id) const {
    auto it = handles_.find(id);
    return it == handles_.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<SessionWorkbookHandle>> AppWorkbookDirectory::openHandles() const {
    std::vector<std::shared_ptr<SessionWorkbookHandle>> out;
    for (const auto& id : order_) {
        if (auto it = handles_.find(id); it != handles_.end()) out.push_back(it->second);
    }
    return out;
}

// Unlike handle, which returns null, this throws, with the identifier in the error details.
std::shared_ptr<SessionWorkbookHandle> AppWorkbookDirectory::lookup(const WorkbookID& id) const {
    if (auto h = handle(id)) return h;
    const JSONValue details = JSONValue::object({{"workbook", id.rawValue}});
    if (closedIDs_.contains(id)) throw DiduzCommandError(Code::workbookClosed, "The workbook " + id.rawValue + " is closed.", details);
    throw DiduzCommandError(Code::workbookNotFound, "There is no open workbook with the identifier " + id.rawValue + ".",
                            details);
}

std::vector<DiduzCommands::WorkbookHandlePtr> AppWorkbookDirectory::openWorkbooks() {
    return onMain([this] {
        std::vector<DiduzCommands::WorkbookHandlePtr> out;
        for (auto& h : openHandles()) out.push_back(h);
        return out;
    });
}

DiduzCommands::WorkbookHandlePtr AppWorkbookDirectory::workbook(const WorkbookID& id) {
    return onMain([this, &id]() -> DiduzCommands::WorkbookHandlePtr { return lookup(id); });
}

DiduzCommands::WorkbookHandlePtr AppWorkbookDirectory::create(const DiduzCommands::NewWorkbookRequest& request) {
    return onMain([this, &request]() -> DiduzCommands::WorkbookHandlePtr {
        if (!controller || !controller->create) {
            throw DiduzCommandError(Code::unsupported, "This host does not create documents through commands.");
        }
        // Sheet names are checked before the controller sees the request, so a rejected request
        // creates nothing.
        DiduzCommands::checkNewSheetNames(request.sheetNames);
        return controller->create(request);
    });
}

DiduzCommands::OpenedWorkbook AppWorkbookDirectory::open(const std::filesystem::path& url) {
    return onMain([this, &url] {
        if (!controller || !controller->open) {
            throw DiduzCommandError(Code::unsupported, "This host does not open documents through commands.");
        }
        // With an error code, exists returns false on a filesystem error instead of throwing, so
        // such a path is reported as not found.
        std::error_code ec;
        if (!std::filesystem::exists(url, ec)) throw DiduzCommandError(Code::fileNotFound, "File not found: " + url.string());
        // Detection comes first and the folder test only picks the message, so a folder that
        // detect recognises is still opened.
        if (!DiduzIO::FileFormats::detect(url)) {
            if (std::filesystem::is_directory(url, ec))
                throw DiduzCommandError(Code::unsupported,
                                        "\u201C" + url.filename().string() + "\u201D is a folder, not a workbook file.");
            throw DiduzCommandError(Code::unsupported,
                                    "The format of \u201C" + url.filename().string() + "\u201D is not recognised.");
        }
        return controller->open(url);
    });
}

void AppWorkbookDirectory::close(const WorkbookID& id, bool discardChanges) {
    onMain([this, &id, discardChanges] {
        auto h = lookup(id);
        // A missing hook counts as no unsaved changes. Checking before the close hook runs means a
        // refusal leaves the workbook open and registered.
        if (!discardChanges && h->hooks.hasUnsavedChanges && h->hooks.hasUnsavedChanges()) {
            throw DiduzCommandError(Code::conflict, "The workbook has unsaved changes: save it, or close with discardChanges.",
                                    JSONValue::object({{"workbook", id.rawValue}}));
        }
        // The local h keeps the handle and its hooks alive even if the hook unregisters the
        // workbook itself; the call after it then does nothing.
        if (h->hooks.close) h->hooks.close();
        unregister(id);
    });
}

}  // namespace DiduzHost
