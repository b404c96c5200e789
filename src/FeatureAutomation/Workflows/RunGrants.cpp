// Which locations a run from the pane may touch: the user's grants for the workflow's exact content,
// every fixed path the workflow names, and for each path decided while running the folder written before
// its first run-time part. That folder is never the home folder, the root, the support folder or an
// ancestor of one of them, and inside it a run may only touch direct children: the run-time part of the
// path must come out as one file name, never a sub-path or "..".

#include <algorithm>
#include <chrono>

#include "DiduzAutomation/Model/WorkflowVariables.hpp"
#include "DiduzAutomation/Store/WorkflowStore.hpp"
#include "FeatureAutomation/Workflows/AutomationModel.hpp"
#include "Platform/Folders.hpp"

namespace FeatureAutomation {

namespace DA = DiduzAutomation;
using DA::FileAccess;
namespace fs = std::filesystem;

namespace {

class PaneRunHost final : public DA::WorkflowHost {
  public:
    PaneRunHost(DA::StandardWorkflowHost granted, std::vector<fs::path> dynamicWritable)
        : granted_(std::move(granted)), dynamic_(std::move(dynamicWritable)) {}
    fs::path baseDirectory() const override { return granted_.baseDirectory(); }
    bool isAuthorized(const fs::path& location, FileAccess access) const override {
        if (granted_.isAuthorized(location, access)) return true;
        const fs::path canonical = DA::WorkflowPaths::canonical(location);
        return std::any_of(dynamic_.begin(), dynamic_.end(), [&](const fs::path& folder) {
            return canonical.parent_path() == folder && canonical.filename() != ".." && !canonical.filename().empty();
        });
    }
    DA::RenderedPDF renderPDF(const DiduzCore::WorkbookPtr& workbook, const std::vector<std::int64_t>& sheets,
                              const std::string& fileName) const override {
        return granted_.renderPDF(workbook, sheets, fileName);
    }

  private:
    DA::StandardWorkflowHost granted_;
    std::vector<fs::path> dynamic_;
};

bool isRunTimeOnly(const DA::WorkflowVariables::Reference& ref, const AutomationModel::Values& resolved) {
    static const std::vector<std::string_view> loopNames = {"input", "last", "index", "workbook"};
    if (!resolved.contains(ref.name)) return true;
    return !ref.modifiers.empty() && std::find(loopNames.begin(), loopNames.end(), ref.name) != loopNames.end();
}

AutomationModel::Values nonEmptyResolved(const Workflow& workflow, const AutomationModel::Values& values) {
    auto resolved = DA::WorkflowValidator::resolvedParameters(workflow, values, std::chrono::system_clock::now());
    std::erase_if(resolved, [](const auto& kv) { return kv.second.empty(); });
    return resolved;
}

// Folders a grant may never be: writing there would reach the user's whole account or this program's
// own store of approvals.
std::vector<fs::path> protectedFolders() {
    std::vector<fs::path> out{fs::path("/")};
    try {
        out.push_back(DA::WorkflowPaths::canonical(Platform::Folders::home()));
    } catch (const std::exception&) {
        // Without a home folder there is one folder fewer to protect.
    }
    out.push_back(DA::WorkflowPaths::canonical(DA::WorkflowPaths::supportDirectory()));
    return out;
}

}  // namespace

std::optional<fs::path> AutomationModel::dynamicFolder(const std::string& path, const Values& resolved) const {
    const auto refs = DA::WorkflowVariables::references(path);
    std::string cut = path;
    for (const auto& ref : refs)
        if (isRunTimeOnly(ref, resolved)) {
            if (const auto at = path.find(ref.text); at != std::string::npos) cut = path.substr(0, at);
            break;
        }
    std::string fixed;
    try {
        fixed = DA::WorkflowVariables::substitute(cut, resolved);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (fixed.size() < 2 || fixed.back() != '/') return std::nullopt;
    const fs::path folder = DA::WorkflowPaths::resolve(fixed, baseDirectory);
    for (const auto& guarded : protectedFolders())
        if (DA::WorkflowPaths::contains(folder, guarded)) return std::nullopt;  // the folder or an ancestor of it
    return folder;
}

std::vector<ConsentAccess> AutomationModel::consentAccesses(const Workflow& workflow, const Values& values) const {
    const DA::StandardWorkflowHost check(baseDirectory, {}, {}, true);
    const auto resolved = nonEmptyResolved(workflow, values);
    std::vector<ConsentAccess> out;
    for (const auto& access : DA::WorkflowValidator::fileAccesses(workflow, values, check)) {
        ConsentAccess entry{access, std::nullopt};
        if (access.isDynamic)
            if (const auto folder = dynamicFolder(access.path, resolved)) entry.grantedFolder = folder->string();
        out.push_back(std::move(entry));
    }
    return out;
}

DA::WorkflowHostPtr AutomationModel::runHost(const Workflow& workflow, const Values& values) const {
    std::vector<fs::path> readable, writable, dynamic;
    if (const auto it = grants_.find(grantKey(workflow)); it != grants_.end()) {
        if (it->second.contains(FileAccess::read)) readable = it->second.at(FileAccess::read);
        if (it->second.contains(FileAccess::write)) writable = it->second.at(FileAccess::write);
    }
    for (const auto& entry : consentAccesses(workflow, values)) {
        if (!entry.access.isDynamic) {
            (entry.access.access == FileAccess::write ? writable : readable).push_back(fs::path(entry.access.path));
        } else if (entry.grantedFolder) {
            dynamic.push_back(DA::WorkflowPaths::canonical(*entry.grantedFolder));
        }
    }
    DA::StandardWorkflowHost granted(baseDirectory, std::move(readable), std::move(writable), false, env_.pdfRenderer);
    return std::make_shared<PaneRunHost>(std::move(granted), std::move(dynamic));
}

}  // namespace FeatureAutomation
