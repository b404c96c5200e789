// The reusable parts of the OpenAPI document that operations point to with "$ref".

#include "DiduzAutomationServer/OpenAPI.hpp"

namespace DiduzAutomationServer {

namespace {

using J = HTTPJSON;

// Gives a schema with one key, so type("string") is {"type":"string"}. The text is used as it
// stands, so it has to be a JSON Schema type name.
J type(const char* t) { return J::object({{"type", t}}); }
// Adds a description to a bare type. A property that also needs limits or an enum is written out
// with J::object instead.
J described(const char* t, const char* description) { return J::object({{"type", t}, {"description", description}}); }
// Uses the type array of JSON Schema, which OpenAPI 3.1 follows: orNull("string") gives
// {"type":["string","null"]}. It suits plain type names only; a reference has to go through
// nullable().
J orNull(const char* t) { return J::object({{"type", J::array({t, "null"})}}); }
// Admits null, so it fits fields such as `revokedAt` on a token still in use. Listing such a field
// under `required`, as Token does with `createdAt`, demands that the key is present, not that its
// value differs from null.
J time() { return J::object({{"type", J::array({"string", "null"})}, {"format", "date-time"}}); }
// The names passed here are keys of the object that schemas() returns, so renaming a key there
// means changing its references too.
J ref(const char* name) { return OpenAPIBuilder::ref(name); }
// Joins a schema with null through `oneOf`, because a reference has no type name that orNull()
// could extend. A value must match exactly one branch, so x itself must not admit null: with
// nullable(time()) a null would match twice and be rejected.
J nullable(J x) { return J::object({{"oneOf", J::array({std::move(x), type("null")})}}); }
J list(J x) { return J::object({{"type", "array"}, {"items", std::move(x)}}); }

// Takes the names from allTokenScopes(), so a scope added to that function appears in both Token
// and TokenCreate without an edit here.
J scopeEnum() {
    J::Array values;
    for (TokenScope s : AutomationHTTP::allTokenScopes()) values.emplace_back(std::string(AutomationHTTP::toString(s)));
    return J::object({{"type", "string"}, {"enum", J(std::move(values))}});
}

// Builds an object schema. With `required` set to nullopt the keyword is left out and the
// properties are optional, as for Timing; otherwise it is an array of property names. Keys that
// are not described stay permitted unless `extra` adds `additionalProperties: false`.
J schema(std::optional<J> required, std::initializer_list<std::pair<std::string, J>> properties,
         std::initializer_list<std::pair<std::string, J>> extra = {}) {
    J::Object o{{"type", J("object")}, {"properties", J::object(properties)}};
    // The array was passed by value, so it can be moved out. Its names are not compared with the
    // properties, so a misspelt one would demand a key that the schema does not describe.
    if (required) o["required"] = std::move(*required);
    // Comes last, so an extra key replaces one set above. Elements of an initializer list are
    // const and are therefore copied, not moved.
    for (const auto& [k, v] : extra) o[k] = v;
    return J(std::move(o));
}

// Collects the named schemas in one object whose keys are the targets of ref(). Entries refer to
// each other by name, so their order is free: CommandResult mentions ChangeSet, which stands after
// it, and Job mentions CommandResult, which stands before it.
J schemas() {
    const J str = type("string"), integer = type("integer"), boolean = type("boolean"), obj = type("object");
    J::Array effects;
    // These values are listed by hand, unlike the scopes in scopeEnum(). A new CommandSideEffect
    // has to be added here, or the `sideEffect` enum of CommandDescriptor will not admit it.
    for (auto e : {DiduzCommands::CommandSideEffect::readOnly, DiduzCommands::CommandSideEffect::mutatesWorkbook,
                   DiduzCommands::CommandSideEffect::writesFiles, DiduzCommands::CommandSideEffect::executesCode,
                   DiduzCommands::CommandSideEffect::network}) {
        effects.emplace_back(std::string(DiduzCommands::toString(e)));
    }
    // Only `messages` is required, with at least one entry. `model` takes two shapes told apart by
    // `oneOf`: a string, or an object with at least `provider` and `model`. Unknown keys are
    // refused at the top level and inside each `context` item, so a new request field must be
    // described here before a validating client can send it. `disclosure.acknowledged` is `const:
    // true`, so false is invalid input, not a way to decline.
    const J chatRequest = schema(
        J::array({"messages"}),
        {{"model", J::object({{"description", "A model id from /v1/ai/models (`provider|endpoint|model`), or `{provider, "
                                              "model, endpointId?}`. Default: the host's default model."},
                              {"oneOf", J::array({str, schema(J::array({"provider", "model"}),
                                                              {{"provider", str}, {"model", str}, {"endpointId", str}})})}})},
         {"system", str},
         {"messages", J::object({{"type", "array"},
                                 {"minItems", 1},
                                 {"items", schema(J::array({"role", "content"}),
                                                  {{"role", J::object({{"type", "string"}, {"enum", J::array({"user", "assistant"})}})},
                                                   {"content", str}})}})},
         {"stream", J::object({{"type", "boolean"}, {"default", false}})},
         {"temperature", type("number")},
         {"topP", type("number")},
         {"maxOutputTokens", J::object({{"type", "integer"}, {"minimum", 1}})},
         {"seed", J::object({{"type", "integer"}, {"minimum", 0}})},
         {"stop", list(str)},
         {"costBudgetUSD", described("number", "Ceiling on the cost of this request (cloud models).")},
         {"context",
          J::object({{"type", "array"},
                     {"description", "Ranges read with the token's scopes (workbook:read) and added to the prompt."},
                     {"items", schema(J::array({"range"}),
                                      {{"workbook", str},
                                       {"diduz", J::object({{"type", J::array({"string", "integer"})}})},
                                       {"range", str},
                                       {"formulas", J::object({{"type", "boolean"}, {"default", false}})}},
                                      {{"additionalProperties", false}})}})},
         {"disclosure",
          schema(J::array({"acknowledged", "destination"}),
                 {{"acknowledged", J::object({{"const", true}})},
                  {"destination", described("string", "Provider id of the destination, as in /v1/ai/models (`provider` "
                                                      "or `provider|endpoint`).")},
                  {"maxCharacters", J::object({{"type", "integer"}, {"minimum", 0}})},
                  {"maxCells", J::object({{"type", "integer"}, {"minimum", 0}})}},
                 {{"description", "Required when `context` is not empty and the model is not on-device: the explicit "
                                  "statement that workbook data may go to that provider."}})}},
        {{"additionalProperties", false}});
    // Timing, ChangeSet, AuditEntry and ChatResult pass nullopt and so promise no key, while the
    // other entries list the keys a client may rely on. Being optional and being nullable are
    // separate: `workbook` in CommandResult is both, so a reader has to cope with a missing key as
    // well as with null. `effects` is moved into its single use in CommandDescriptor and must not
    // be read again afterwards.
    return J::object({
        {"Timing", schema(std::nullopt, {{"ms", type("number")}})},
        {"Error", schema(J::array({"code", "message"}),
                         {{"code", described("string", "Stable machine-readable code.")},
                          {"message", str},
                          {"details", J::object({{"description", "Structured context: `path` of the offending input, "
                                                                 "limits, missing scopes\u2026"}})}})},
        {"ErrorEnvelope", schema(J::array({"requestId", "ok", "error", "timing"}),
                                 {{"requestId", str}, {"ok", J::object({{"const", false}})}, {"error", ref("Error")},
                                  {"timing", ref("Timing")}})},
        {"CommandResult",
         schema(J::array({"command", "version", "mode", "output", "warnings"}),
                {{"command", str},
                 {"version", integer},
                 {"mode", J::object({{"type", "string"}, {"enum", J::array({"commit", "preview"})}})},
                 {"output", J::object({{"description", "The command's output (see its outputSchema)."}})},
                 {"workbook", orNull("string")},
                 {"revisionBefore", orNull("integer")},
                 {"revisionAfter", J::object({{"type", J::array({"integer", "null"})},
                                              {"description", "Equal to revisionBefore for reads, previews and commands "
                                                              "that changed nothing."}})},
                 {"changes", nullable(ref("ChangeSet"))},
                 {"warnings", list(str)}})},
        {"ChangeSet",
         schema(std::nullopt,
                {{"cells", J::object({{"type", "array"}, {"items", obj},
                                      {"description", "Changed cells with their state before and after (capped; see cellCount)."}})},
                 {"cellCount", integer},
                 {"cellsTruncated", boolean},
                 {"structural", J::object({{"type", "array"}, {"items", obj},
                                           {"description", "Sheets, rows, columns, merges, names, tables."}})},
                 {"objects", J::object({{"type", "array"}, {"items", obj}, {"description", "Charts and other sheet objects."}})},
                 {"recalculation", described("object", "Formulas evaluated and dependents whose value changed.")}},
                {{"description", "What a mutating command changed, or would change in preview mode."}})},
        {"Job", schema(J::array({"id", "kind", "state", "progress"}),
                       {{"id", str},
                        {"kind", described("string", "The command identifier.")},
                        {"state", J::object({{"type", "string"},
                                             {"enum", J::array({"queued", "running", "succeeded", "failed", "cancelled"})}})},
                        {"progress", J::object({{"type", "number"}, {"minimum", 0}, {"maximum", 1}})},
                        {"message", orNull("string")},
                        {"result", nullable(ref("CommandResult"))},
                        {"error", nullable(ref("Error"))},
                        {"createdAt", time()},
                        {"startedAt", time()},
                        {"finishedAt", time()},
                        {"owner", orNull("string")}})},
        {"CommandDescriptor",
         schema(J::array({"id", "version", "title", "summary", "inputSchema", "outputSchema", "requiredScopes", "sideEffect"}),
                {{"id", str}, {"version", integer}, {"title", str}, {"summary", str}, {"inputSchema", obj},
                 {"outputSchema", obj}, {"requiredScopes", list(str)},
                 {"sideEffect", J::object({{"type", "string"}, {"enum", J(std::move(effects))}})},
                 {"supportsPreview", boolean}, {"supportsUndo", boolean}, {"isCancellable", boolean},
                 {"targetsWorkbook", boolean}, {"supportsTransaction", boolean}})},
        {"Token", schema(J::array({"id", "clientName", "scopes", "createdAt"}),
                         {{"id", str}, {"clientName", str}, {"scopes", list(scopeEnum())}, {"createdAt", time()},
                          {"expiresAt", time()}, {"lastUsedAt", time()}, {"revokedAt", time()}, {"rotatedAt", time()}})},
        {"TokenCreate", schema(J::array({"clientName", "scopes"}),
                               {{"clientName", J::object({{"type", "string"}, {"minLength", 1}, {"maxLength", 100}})},
                                {"scopes", J::object({{"type", "array"}, {"items", scopeEnum()}, {"minItems", 1}})},
                                {"expiresAt", J::object({{"type", "string"}, {"format", "date-time"}})},
                                {"expiresInSeconds", J::object({{"type", "integer"}, {"minimum", 1}})}},
                               {{"additionalProperties", false}})},
        {"IssuedToken", schema(J::array({"token", "record"}),
                               {{"token", described("string", "The raw bearer token. Returned once.")}, {"record", ref("Token")}})},
        {"AuditEntry", schema(std::nullopt,
                              {{"time", time()}, {"requestId", str}, {"tokenId", orNull("string")},
                               {"clientName", orNull("string")}, {"method", str},
                               {"route", J::object({{"type", J::array({"string", "null"})},
                                                    {"description", "Route template, never a concrete path."}})},
                               {"status", integer}, {"errorCode", orNull("string")}, {"durationMs", type("number")},
                               {"bytesIn", integer}, {"bytesOut", integer}})},
        {"ChatRequest", chatRequest},
        {"ChatResult", schema(std::nullopt,
                              {{"model", str}, {"provider", str}, {"local", boolean}, {"text", str},
                               {"reasoningSummary", orNull("string")}, {"stopReason", str},
                               {"usage", J::object({{"type", J::array({"object", "null"})}})}, {"notes", list(str)},
                               {"workbookData", obj}})},
    });
}

// Gives one response per error status, each with the same body, an ErrorEnvelope as JSON. The
// statuses differ in the codes their text lists, so a client reads `error.code` to tell `conflict`
// from `nothing_to_undo`, both of which are 409.
J responses() {
    // An operation can point only to a status that has a row here, so a new status needs its row
    // first. A status may occur once: a second row with the same code would replace the first when
    // `out` is filled.
    const std::pair<const char*, const char*> texts[] = {
        {"400", "The request is malformed or the input does not match the command's schema: `invalid_input` (see "
                "`details.path`), `invalid_range`, `invalid_json`, `invalid_if_match`, `invalid_limit`, `invalid_cursor`."},
        {"401", "Missing or invalid token."},
        {"403", "`insufficient_scope` (the route's scopes), `permission_denied` (scopes this input needs), "
                "`approval_denied`, `protected_diduz`, `file_access_denied`, and for AI `ai_disclosure_required`, "
                "`ai_disclosure_mismatch`, `ai_cloud_forbidden`, `ai_privacy_refused`, `ai_provider_unavailable`."},
        {"404", "`workbook_not_found`, `workbook_closed`, `diduz_not_found`, `not_found`, `file_not_found`, "
                "`unknown_command`, `job_not_found`, `token_not_found`, `route_not_found`."},
        {"409", "`revision_conflict` (see `details.expected` and `details.actual`), `conflict`, `nothing_to_undo`, "
                "`token_revoked`, `token_expired`, `ai_provider_not_configured`."},
        {"413", "`limit_exceeded`: the request or its result exceeds a limit (see `/v1/capabilities`); also a body "
                "larger than the server accepts."},
        {"415", "The body is not `application/json`."},
        {"422", "The input is well formed but cannot be processed: `formula_parse_error`, `validation_failed`, "
                "`data_error`, `analysis_error`."},
        {"429", "`rate_limited`. `Retry-After` says when to retry."},
        {"499", "`cancelled`: the command was cancelled before it finished."},
        {"500", "`internal` or `io_error`. Internal details are never returned."},
        {"501", "`unsupported`: the command cannot do this (format that cannot be written, command that cannot be "
                "previewed\u2026)."},
        {"502", "`ai_provider_error`: the model provider failed."},
        {"503", "`request_timeout` (the command exceeded the synchronous limit: use a job) or `job_queue_full`. A "
                "`request_timeout` has `details.outcome` \"unknown\" and no `Retry-After`: the command may still "
                "have committed. When its write had started, `details.workbook` and `details.revision` name the "
                "workbook and the revision the write started from; read the workbook's revision before retrying."},
    };
    J::Object out;
    for (const auto& [code, text] : texts) {
        // The key is derived from the status, so "409" becomes "E409". The std::string is needed
        // because two C strings cannot be joined with +.
        out[std::string("E") + code] = J::object(
            {{"description", text},
             {"content", J::object({{"application/json", J::object({{"schema", ref("ErrorEnvelope")}})}})}});
    }
    return J(std::move(out));
}

// `required` is fixed to false, so this helper does not fit a path parameter, which OpenAPI wants
// marked as required. In the body, `schema` is the argument and hides the schema() function above.
J parameter(const char* name, const char* in, J schema, const char* description) {
    return J::object({{"name", name}, {"in", in}, {"required", false}, {"schema", std::move(schema)}, {"description", description}});
}

// The key is the component name, and the first argument of parameter() is the name on the wire:
// IfMatch stands for the header If-Match. Two options exist both as a query parameter and as a
// header: `async` with `Prefer`, and `expectedRevision` with `If-Match`. The names preview, async
// and expectedRevision also form RouteTable::controlParameters(), so a change to one place belongs
// in the other.
J parameters() {
    return J::object({
        {"Preview", parameter("preview", "query", J::object({{"type", "boolean"}, {"default", false}}),
                              "Report what the command would change (`result.changes`) and commit nothing.")},
        {"Async", parameter("async", "query", J::object({{"type", "boolean"}, {"default", false}}),
                            "Run the command as a job and answer 202. Same as `Prefer: respond-async`.")},
        {"Prefer", parameter("Prefer", "header", J::object({{"type", "string"}, {"enum", J::array({"respond-async"})}}),
                             "`respond-async` runs the command as a job and answers 202.")},
        {"ExpectedRevision", parameter("expectedRevision", "query", J::object({{"type", "integer"}, {"minimum", 0}}),
                                       "Fail with 409 `revision_conflict` unless the workbook is at this revision. Same "
                                       "as `If-Match`.")},
        {"IfMatch", parameter("If-Match", "header", type("string"),
                              "The workbook revision the request was prepared against, as returned in `ETag` (e.g. "
                              "`\"12\"`).")},
        {"Limit", parameter("limit", "query",
                            J::object({{"type", "integer"}, {"minimum", 1}, {"maximum", 1000}, {"default", 100}}), "Page size.")},
        {"Cursor", parameter("cursor", "query", type("string"), "`nextCursor` of the previous page.")},
    });
}

}  // namespace

// Takes nothing from the route table or the registry, so the chat schemas are present even when
// the table has no AI routes. The keys are section names that OpenAPI fixes for `components`.
// `bearerFormat` is only a hint for readers of the document.
HTTPJSON OpenAPIBuilder::components() {
    return J::object({
        {"securitySchemes",
         J::object({{"bearerAuth", J::object({{"type", "http"},
                                              {"scheme", "bearer"},
                                              {"bearerFormat", "zelk_<id>_<secret>"},
                                              {"description", "A token created in the application's settings or "
                                                              "through /v1/admin/tokens."}})}})},
        {"schemas", schemas()},
        {"responses", responses()},
        {"parameters", parameters()},
    });
}

}  // namespace DiduzAutomationServer
