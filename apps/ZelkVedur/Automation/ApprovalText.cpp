/*
 * Builds the texts of the approval alert from a request to run code. approvalPrompt gathers the
 * requester, the command, the workbook, the script's name and fingerprint and the static analysis
 * into one list of lines, which informativeText later joins. The preview is read through checks on
 * each member's kind, so odd input costs a line or changes its wording. The code itself comes from
 * the request's input and passes through visibleCode before it is stored.
 */
#include "Automation/ApprovalText.hpp"

#include <algorithm>
#include <cstdio>

#include "Platform/Text/Unicode.hpp"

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
    // Only a member that is exactly true counts as detected; false or a value of another kind is
    // passed over.
    if (const auto* caps = analysis["capabilities"].objectValue())
        for (const auto& [name, value] : *caps)
            if (value.boolValue() == true) detected.push_back(name);
    // Sorted so that the line does not depend on the order in which the object yields its members.
    std::sort(detected.begin(), detected.end());
    lines.push_back("Static analysis \u2014 detected: " + (detected.empty() ? std::string("nothing notable") : joined(detected, ", ")));
    std::vector<std::string> imports;
    // Items that are not text are skipped and do not use up the limit: of 25 text imports the
    // first 20 are listed, and nothing tells the reader that more exist.
    if (const auto* list = analysis["imports"].arrayValue())
        for (const auto& item : *list)
            if (const std::string* text = item.stringValue(); text && imports.size() < maxImportsShown) imports.push_back(*text);
    if (!imports.empty()) lines.push_back("Imports: " + joined(imports, ", "));
    // Only an explicit false adds the warning; a missing member says nothing about the syntax.
    if (analysis["syntaxOK"].boolValue() == false)
        lines.push_back("The script has a syntax error.");
    lines.push_back("The analysis reads the text only: it can miss what the code does at run time.");
}

}  // namespace

std::string visibleCode(std::string_view code) {
    std::string out;
    out.reserve(code.size());
    for (std::size_t i = 0; i < code.size();) {
        const std::size_t start = i;
        // decodeUTF8 moves i past the character, so start to i are its original bytes, copied
        // unchanged below when no escape is needed.
        const char32_t c = Platform::decodeUTF8(code, i);
        const bool control = (c < 0x20 && c != '\t' && c != '\n') || (c >= 0x7F && c < 0xA0);
        const bool direction = (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E ||
                               c == 0x200F || c == 0x061C;
        if (control || direction) {
            char escaped[16];
            std::snprintf(escaped, sizeof escaped, "\\u{%04X}", static_cast<unsigned>(c));
            out += escaped;
        } else {
            out.append(code, start, i - start);
        }
    }
    return out;
}

std::string ApprovalPrompt::informativeText() const { return joined(lines, "\n"); }

std::string requesterName(const ApprovalRequest& request, const ApprovalLookups& lookups) {
    const CommandActor& actor = request.actor;
    if (actor.kind == CommandActor::Kind::cli) return consoleRequester;
    // An unknown token, or no lookup at all, falls through to the actor's display name.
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
    // An analysis that is not an object is treated as absent, which leads to the fallback line
    // below.
    const JSONValue* analysis = preview && (*preview)["analysis"].isObject() ? &(*preview)["analysis"] : nullptr;
    // The preview's own hash wins; the one inside the analysis is read only when the first is
    // missing or not text.
    auto fingerprint = textMember(preview, "codeHash");
    if (!fingerprint) fingerprint = textMember(analysis, "codeHash");
    p.lines.push_back("Script fingerprint (SHA-256): " + fingerprint.value_or("not available"));
    if (analysis) analysisLines(*analysis, p.lines);
    else p.lines.push_back("No static analysis is available for this request.");
    if (const std::string* code = request.input["code"].stringValue()) {
        p.code = visibleCode(*code);
        p.lines.push_back("The code is shown below.");
    }
    return p;
}

}  // namespace ZelkVedur::Automation
