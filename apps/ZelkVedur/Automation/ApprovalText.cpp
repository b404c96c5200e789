#include "Automation/ApprovalText.hpp"

#include <algorithm>

namespace ZelkVedur::Automation {

using DiduzCommands::ApprovalRequest;
using DiduzCommands::CommandActor;
using DiduzCommands::JSONValue;

namespace {

// A member of an object when it is text; nothing for a missing object, member or another kind.
std::optional<std::string> textMember(const JSONValue* object, const char* name) {
    if (!object) return std::nullopt;
    if (const std::string* text = (*object)[name].stringValue()) return *text;
    return std::nullopt;
}

std::string joined(const std::vector<std::string>& items, const char* separator) {
    std::string out;
    for (const auto& item : items) {
        if (!out.empty()) out += separator;
        out += item;
    }
    return out;
}

void analysisLines(const JSONValue& analysis, std::vector<std::string>& lines) {
    std::vector<std::string> detected;
    if (const auto* caps = analysis["capabilities"].objectValue())
        for (const auto& [name, value] : *caps)
            if (value.boolValue() == true) detected.push_back(name);
    std::sort(detected.begin(), detected.end());
    lines.push_back("Static analysis \u2014 detected: " + (detected.empty() ? std::string("nothing notable") : joined(detected, ", ")));
    std::vector<std::string> imports;
    if (const auto* list = analysis["imports"].arrayValue())
        for (const auto& item : *list)
            if (const std::string* text = item.stringValue(); text && imports.size() < maxImportsShown) imports.push_back(*text);
    if (!imports.empty()) lines.push_back("Imports: " + joined(imports, ", "));
    if (analysis["syntaxOK"].boolValue() == false)
        lines.push_back("The script has a syntax error.");
    lines.push_back("The analysis reads the text only: it can miss what the code does at run time.");
}

}  // namespace

std::string ApprovalPrompt::informativeText() const { return joined(lines, "\n"); }

std::string requesterName(const ApprovalRequest& request, const ApprovalLookups& lookups) {
    const CommandActor& actor = request.actor;
    if (actor.kind == CommandActor::Kind::cli) return consoleRequester;
    if (actor.kind == CommandActor::Kind::api && lookups.clientName)
        if (auto name = lookups.clientName(actor.id)) return *name;
    return actor.displayName;
}

ApprovalPrompt approvalPrompt(const ApprovalRequest& request, const ApprovalLookups& lookups) {
    ApprovalPrompt p;
    p.requester = requesterName(request, lookups);
    p.message = "\u201C" + p.requester + "\u201D wants to run code on this computer";
    p.lines.push_back("Command: " + request.descriptor.id);
    if (request.workbook && lookups.documentName)
        if (auto name = lookups.documentName(*request.workbook); name && !name->empty()) p.lines.push_back("Workbook: " + *name);
    const JSONValue* preview = request.previewOutput ? &*request.previewOutput : nullptr;
    if (auto script = textMember(preview, "scriptName"); script && !script->empty()) p.lines.push_back("Script: " + *script);
    const JSONValue* analysis = preview && (*preview)["analysis"].isObject() ? &(*preview)["analysis"] : nullptr;
    auto fingerprint = textMember(preview, "codeHash");
    if (!fingerprint) fingerprint = textMember(analysis, "codeHash");
    p.lines.push_back("Script fingerprint (SHA-256): " + fingerprint.value_or("not available"));
    if (analysis) analysisLines(*analysis, p.lines);
    else p.lines.push_back("No static analysis is available for this request.");
    return p;
}

}  // namespace ZelkVedur::Automation
