#pragma once
// The bridge between the HTTP layer and the command layer of the spreadsheet API: token scopes become
// command scopes, JSON crosses between the two trees, and command, token and job errors become the API's
// error answers.
//
// A caller's scopes reach the executor only as the explicit permission context of its CommandRequest
// (never through thread state): a window's command runs on the main thread, not on the request's.

#include <exception>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "AutomationHTTP/JSONValue.hpp"
#include "AutomationHTTP/Response.hpp"
#include "AutomationHTTP/Tokens.hpp"
#include "DiduzCommands/Core/Actors.hpp"
#include "DiduzCommands/Core/ChangeSet.hpp"
#include "DiduzCommands/Core/DiduzCommandError.hpp"

namespace DiduzAutomationServer {

using AutomationHTTP::APIError;
using AutomationHTTP::TokenScope;
using DiduzCommands::CommandScope;
using DiduzCommands::ScopeSet;
using HTTPJSON = AutomationHTTP::JSONValue;
using CommandJSON = DiduzCommands::JSONValue;

namespace DiduzAPIAuthorization {
// The API executor's policy: a request's permission context is granted exactly, whatever the actor; an
// API actor without one is granted nothing; other actors get what `otherActors` grants them. Approval
// and the approver are those of `otherActors`.
DiduzCommands::DiduzPermissionPolicy policy(DiduzCommands::DiduzPermissionPolicy otherActors);
// Whether a policy behaves as policy() makes it (the API refuses an executor whose policy does not).
bool honoursPermissionContext(const DiduzCommands::DiduzPermissionPolicy& policy);
}  // namespace DiduzAPIAuthorization

ScopeSet commandScopes(const std::set<TokenScope>& scopes);  // ai:run contributes nothing
std::set<TokenScope> tokenScopes(const ScopeSet& scopes);
std::string_view summary(TokenScope scope);

CommandJSON commandJSON(const HTTPJSON& value);
HTTPJSON httpJSON(const CommandJSON& value);
// Appends httpJSON(value).text() to `out` without building the HTTP tree.
void writeHTTPJSON(const CommandJSON& value, std::string& out);
// Appends the text of writeHTTPJSON(changes.json(), out) without building either tree.
void writeHTTPJSON(const DiduzCommands::ChangeSet& changes, std::string& out);
// The value of a plain JSON text, as CommandJSON::parse would read it, without the general reader: objects,
// arrays, true, false, null, integers of at most 15 digits and strings of printable ASCII without escapes,
// nested at most 64 deep. Nothing for any other text (the general reader then decides), never an error.
std::optional<CommandJSON> readPlainJSON(std::string_view text);
// A number as the HTTP layer writes it: an integer when it is whole and below 2^53 in magnitude.
HTTPJSON httpNumber(double d);

namespace DiduzAPIErrors {
AutomationHTTP::HTTPStatus status(DiduzCommands::DiduzCommandError::Code code);
APIError apiError(const DiduzCommands::DiduzCommandError& error);
APIError tokenError(AutomationHTTP::TokenError error);
// The router's error mapper: command errors, a full job queue and token errors; nothing for the rest.
std::optional<APIError> map(std::exception_ptr error);
// 400 "invalid_input", the path in front of the text, details {"path": path}.
APIError invalid(std::string_view text, std::string_view path);
}  // namespace DiduzAPIErrors

}  // namespace DiduzAutomationServer
