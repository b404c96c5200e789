/*
 * Carries out HTTP requests as spreadsheet commands. router() turns the route table into handlers;
 * a command route goes to handleCommand, which reads the controls, merges body, query and path
 * into one input and passes it to run. There the way splits: a direct request runs on the calling
 * thread and is answered by response, while an asynchronous one is checked by preflight, queued as
 * a job and answered with 202. make() checks the executor's policy before the API object exists,
 * because the scopes of each request are enforced through that policy.
 */
#include "DiduzAutomationServer/DiduzAPI.hpp"

#include <algorithm>
#include <cctype>
#include <mutex>

#include "AutomationHTTP/Time.hpp"

namespace DiduzAutomationServer {

using AutomationHTTP::HTTPHeaders;
using AutomationHTTP::HTTPStatus;
using DiduzCommands::CommandActor;
using DiduzCommands::CommandRequest;
using DiduzCommands::DiduzCommandError;
using DiduzCommands::DiduzCommandResult;
using DiduzCommands::ExecutionMode;
using Code = DiduzCommandError::Code;

std::string Timestamp::string(AutomationHTTP::Timestamp t) { return AutomationHTTP::ISO8601::string(t); }

// The length test comes first, since back() and text[10] need those characters. The shortest form,
// YYYY-MM-DDThh:mm:ssZ, has 20 characters with the T at index 10.
std::optional<AutomationHTTP::Timestamp> Timestamp::parse(std::string_view text) {
    // Only the API's own form: UTC with "Z", with or without fractional seconds.
    if (text.size() < 20 || text.back() != 'Z' || text[10] != 'T') return std::nullopt;
    return AutomationHTTP::ISO8601::parse(text);
}

// Hands out a copy made under the lock, so the caller can go through it while another thread
// saves.
std::vector<AutomationHTTP::TokenRecord> EphemeralTokenStore::load() {
    std::lock_guard lock(mutex_);
    return records_;
}

// Replaces the whole list: records missing from the argument are gone afterwards. The list is kept
// in memory and ends with the store.
void EphemeralTokenStore::save(const std::vector<AutomationHTTP::TokenRecord>& records) {
    std::lock_guard lock(mutex_);
    records_ = records;
}

// Members are initialised in the order of their declaration, whatever the order here, so executor_
// must be declared before run_ and table_, and services_ before table_. Those initialisers read
// the members because the parameters have been moved from. The default run function captures the
// executor pointer, not `this`, so copies of it do not depend on this object.
DiduzAPI::DiduzAPI(DiduzCommands::DiduzCommandExecutorPtr executor, std::shared_ptr<AutomationHTTP::TokenManager> tokens,
                   std::shared_ptr<AutomationHTTP::AuditLog> audit, std::shared_ptr<AutomationHTTP::JobManager> jobs,
                   DiduzAPIConfiguration configuration, CommandRun run, DiduzAPIServices services)
    : executor_(std::move(executor)),
      tokens_(std::move(tokens)),
      audit_(audit ? std::move(audit)
                   : std::make_shared<AutomationHTTP::AuditLog>(std::nullopt, AutomationHTTP::AuditConfiguration{})),
      jobs_(std::move(jobs)),
      configuration_(std::move(configuration)),
      run_(run ? std::move(run) : CommandRun([executor = executor_](DiduzCommands::CommandRequest r) {
          return executor->run(std::move(r));
      })),
      services_(std::move(services)),
      table_(*executor_->registry(), (services_.ai ? RouteFeatures::ai : RouteFeatures::none) |
                                         (services_.agents ? RouteFeatures::agents : RouteFeatures::none)) {}

std::shared_ptr<DiduzAPI> DiduzAPI::make(DiduzCommands::DiduzCommandExecutorPtr executor,
                                         std::shared_ptr<AutomationHTTP::TokenManager> tokens,
                                         std::shared_ptr<AutomationHTTP::AuditLog> audit,
                                         std::shared_ptr<AutomationHTTP::JobManager> jobs,
                                         DiduzAPIConfiguration configuration, CommandRun run,
                                         DiduzAPIServices services) {
    // Refuses an executor that would not grant exactly the scopes of each request. The pointer is
    // dereferenced here, so it must not be null.
    if (!DiduzAPIAuthorization::honoursPermissionContext(executor->policy())) throw DiduzAPIError();
    return std::make_shared<DiduzAPI>(std::move(executor), std::move(tokens), std::move(audit), std::move(jobs),
                                      std::move(configuration), std::move(run), std::move(services));
}

DiduzCommands::DiduzCommandExecutorPtr DiduzAPI::makeExecutor(DiduzCommands::DiduzCommandRegistryPtr registry,
                                                              DiduzCommands::WorkbookDirectoryPtr directory,
                                                              DiduzCommands::FileAccessPolicy files,
                                                              DiduzCommands::CommandLimits limits,
                                                              DiduzCommands::DiduzPermissionPolicy otherActors,
                                                              std::int64_t historyCapacity) {
    // The policy is wrapped here, which is what lets the executor pass the check in make().
    return DiduzCommands::DiduzCommandExecutor::make(std::move(registry), std::move(directory),
                                                     DiduzAPIAuthorization::policy(std::move(otherActors)),
                                                     std::move(files), limits, historyCapacity);
}

// Each handler owns a shared pointer to this API and a copy of its binding or route, so it does
// not depend on the table or on other owners of the API. shared_from_this needs an object already
// held by a shared_ptr, as make() creates it. A spec without a binding must name a native route,
// which is dereferenced unchecked.
AutomationHTTP::RouteHandler DiduzAPI::handler(const RouteSpec& spec) {
    auto self = shared_from_this();
    if (const auto* binding = spec.binding()) {
        return [self, binding = *binding](RequestContext& c) { return self->handleCommand(binding, c); };
    }
    return [self, route = *spec.native()](RequestContext& c) { return self->handleNative(route, c); };
}

AutomationHTTP::Router DiduzAPI::router() {
    AutomationHTTP::Router r;
    r.errorMapper = DiduzAPIErrors::map;
    for (const auto& spec : table_.routes()) {
        // Stays empty for routes that neither run a command nor call a model.
        std::optional<Duration> timeout;
        const auto native = spec.native();
        if (spec.binding() || native == NativeRoute::commandRun) timeout = configuration_.commandTimeout;
        if (native == NativeRoute::aiModels || native == NativeRoute::aiChat) timeout = configuration_.aiTimeout;
        // A failure here is a fault of the fixed table, not of any input.
        r.tryAdd(spec.method, spec.path, spec.access, handler(spec), timeout);
    }
    return r;
}

std::shared_ptr<AutomationHTTP::AutomationServer> DiduzAPI::makeServer(
    AutomationHTTP::ServerConfiguration configuration, std::shared_ptr<AutomationHTTP::ConnectionIDs> ids) {
    auto server = std::make_shared<AutomationHTTP::AutomationServer>(std::move(configuration), router(),
                                                                     tokens_, audit_, std::move(ids));
    attach(server);
    return server;
}

void DiduzAPI::attach(std::shared_ptr<AutomationHTTP::AutomationServer> server) {
    std::lock_guard lock(serverLock_);
    server_ = std::move(server);  // held weakly: the server's handlers hold this API
}

namespace {

// The casts to unsigned char are required, since isspace is undefined for negative values other
// than EOF. Text of nothing but white space gives an empty string.
std::string trimmed(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return std::string(s);
}

// A non-negative decimal revision that fits 64 bits; longer digit strings are refused, never wrapped.
std::optional<std::int64_t> revisionNumber(std::string_view text) {
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    if (text.empty() || text.size() > 19) return std::nullopt;
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        // Tests before multiplying, because signed overflow is undefined. At the last digit of
        // 9223372036854775807 both value and bound are 922337203685477580, so it passes; with a
        // final 8 the bound is one lower and the text is refused.
        if (value > (INT64_MAX - (c - '0')) / 10) return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

}  // namespace

// Reads the options a command route takes beside its input. handleCommand calls this first, so an
// unreadable control ends the request before its body is parsed.
DiduzAPI::Controls DiduzAPI::Controls::read(const RequestContext& context) {
    Controls c;
    const auto& query = context.query();
    if (auto v = query["preview"]) c.preview = *convert(ScalarKind::boolean, *v, "$query.preview").boolValue();
    bool asyncQuery = false;
    if (auto v = query["async"]) asyncQuery = *convert(ScalarKind::boolean, *v, "$query.async").boolValue();
    bool prefer = false;
    // Prefer may come in several header lines, each holding a comma-separated list, so the entries
    // are compared one by one without regard to case or outer spaces. "wait=5, Respond-Async"
    // turns it on; an entry with parameters of its own does not match.
    for (const auto& value : context.request.headers.all("Prefer")) {
        std::string_view rest = value;
        while (true) {
            auto at = rest.find(',');
            if (AutomationHTTP::asciiLower(trimmed(rest.substr(0, at))) == "respond-async") prefer = true;
            if (at == std::string_view::npos) break;
            rest.remove_prefix(at + 1);
        }
    }
    // Either way of asking is enough: async=false in the query does not cancel a respond-async
    // header.
    c.async = prefer || asyncQuery;
    std::optional<std::int64_t> queryRevision;
    if (auto v = query["expectedRevision"]) {
        queryRevision = revisionNumber(*v);
        if (!queryRevision) {
            throw DiduzAPIErrors::invalid("must be a revision number; got \u201C" + *v + "\u201D", "$query.expectedRevision");
        }
    }
    std::optional<std::int64_t> headerRevision;
    if (auto v = context.request.headers["If-Match"]) {
        std::string text = trimmed(*v);
        // An asterisk names no particular revision, so it sets no expectation and a revision from
        // the query still counts.
        if (text != "*") {
            std::string_view t = text;
            // Peels an entity tag down to its digits: W/"12" loses the weak mark, then the quotes,
            // and gives 12. The size test keeps a lone quote from being taken for both ends. A
            // list such as "12", "13" loses just its outer quotes and is refused at the inner
            // ones.
            if (t.starts_with("W/")) t.remove_prefix(2);
            if (t.size() > 1 && t.front() == '"' && t.back() == '"') t = t.substr(1, t.size() - 2);
            // "+" is a sign the query accepts; an entity tag holds digits only.
            headerRevision = t.starts_with('+') ? std::nullopt : revisionNumber(t);
            if (!headerRevision) {
                throw APIError::badRequest("If-Match must carry a workbook revision, e.g. \"12\"", "invalid_if_match");
            }
        }
    }
    if (headerRevision && queryRevision && *headerRevision != *queryRevision) {
        throw APIError::badRequest("If-Match and expectedRevision disagree", "invalid_if_match");
    }
    c.expectedRevision = headerRevision ? headerRevision : queryRevision;
    return c;
}

CommandJSON::Object DiduzAPI::bodyObject(const RequestContext& context) {
    // A missing body counts as an empty object, so a route can take its whole input from path and
    // query.
    if (context.request.body.empty()) return {};
    // Straight into the command layer's tree: a plain text through the plain reader, any other through the
    // command layer's reader; all three readers take the same texts to the same values, with the same
    // nesting limit. A text the command reader refuses goes the HTTP reader's way, so that the answer stays
    // that reader's own.
    CommandJSON body;
    const auto bytes = context.jsonBodyBytes();
    if (auto plain = readPlainJSON(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))) {
        body = std::move(*plain);
    } else {
        try {
            body = CommandJSON::parse(bytes);
        } catch (const DiduzCommands::JSONDecodingError&) {
            // If the HTTP reader accepts the text after all, its tree is converted and the request
            // goes on; otherwise its exception leaves this function.
            body = commandJSON(context.jsonBody());
        }
    }
    auto* o = body.mutableObject();
    if (!o) throw DiduzAPIErrors::invalid("the request body must be a JSON object", "$");
    return std::move(*o);
}

DiduzAPI::Caller DiduzAPI::caller(const RequestContext& context) {
    // Without a client there are no scopes to run with, so the request ends here instead of going
    // on with an empty grant.
    if (!context.client) throw APIError::internal("Internal error");
    return {commandScopes(context.client->scopes), CommandActor::api(context.client->tokenID)};
}

// The order of merging decides which source wins: body members come first, query values overwrite
// members of the same name, and path values come last but may not contradict what is already
// there. Unknown query parameters are refused before the merge, so a misspelt name does not pass
// unnoticed.
HTTPResponse DiduzAPI::handleCommand(const CommandBinding& binding, RequestContext& context) {
    const Controls controls = Controls::read(context);
    CommandJSON::Object input;
    if (binding.acceptsBody) {
        input = bodyObject(context);
    } else if (!context.request.body.empty()) {
        throw DiduzAPIErrors::invalid("this route takes no request body", "$");
    }
    const auto isKnown = [&](const std::string& name) {
        return RouteTable::controlParameters().contains(name) ||
               std::any_of(binding.query.begin(), binding.query.end(), [&](const auto& m) { return m.name == name; });
    };
    for (const auto& item : context.query().items) {
        if (isKnown(item.name)) continue;
        std::set<std::string> known = RouteTable::controlParameters();
        for (const auto& m : binding.query) known.insert(m.name);
        std::string list;
        for (const auto& k : known) list += (list.empty() ? "" : ", ") + k;  // std::set: ascending
        throw DiduzAPIErrors::invalid("is not a known query parameter (known: " + list + ")", "$query." + item.name);
    }
    for (const auto& m : binding.query) {
        if (auto v = context.query()[m.name]) input.insert_or_assign(m.member, convert(m.kind, *v, "$query." + m.name));
    }
    for (const auto& m : binding.path) {
        CommandJSON value = convert(m.kind, context.parameter(m.name), "$path." + m.name);
        auto it = input.find(m.member);
        // A repeated value is accepted when equal: a path value of 3 passes beside a body member 3
        // and is refused beside 2. The comparison follows convert, so typed values are compared,
        // not the path's text.
        if (it != input.end() && !(it->second == value)) {
            throw DiduzAPIErrors::invalid("differs from the path parameter {" + m.name + "}", "$." + m.member);
        }
        input.insert_or_assign(m.member, std::move(value));
    }
    return run(binding.command, CommandJSON(std::move(input)), context, controls, binding.created);
}

// Makes the checks whose failure the client should get as the answer to this request and not from
// a job that fails later. The order counts: the schema first, then its defaults, then the
// command's own validation on the completed input. The defaulted copy is dropped at the end; the
// job receives the input as it was sent.
void DiduzAPI::preflight(const std::string& id, const CommandJSON& input, const Caller& caller) const {
    const auto command = executor_->registry()->command(id);
    if (!command) {
        throw DiduzCommandError(Code::unknownCommand, "There is no command named \u201C" + id + "\u201D.",
                                CommandJSON::object({{"command", id}}));
    }
    const auto& schema = command->descriptor().inputSchema;
    schema.validate(input, "$");
    const CommandJSON defaulted = schema.applyingDefaults(input);
    command->validate(defaulted);
    std::vector<std::string> missing;
    // Asks with the defaulted input, as the scopes needed may depend on it. The missing ones are
    // all collected, so one answer names the full list.
    for (CommandScope s : command->requiredScopes(defaulted)) {
        if (!caller.scopes.contains(s)) missing.emplace_back(DiduzCommands::toString(s));
    }
    if (missing.empty()) return;
    std::sort(missing.begin(), missing.end());
    std::string list;
    for (const auto& m : missing) list += (list.empty() ? "" : ", ") + m;
    throw DiduzCommandError(Code::permissionDenied, caller.actor.displayName + " lacks " + list + " for " + id + ".",
                            CommandJSON::object({{"command", id},
                                                 {"missingScopes", CommandJSON(CommandJSON::Array(missing.begin(), missing.end()))}}));
}

namespace {

// Runs one request on the calling thread with `cancel` as the command's own token: whoever fires it (the
// request's deadline or client, the job's cancel or time limit) stops a write before it commits.
DiduzCommandResult runCancellable(const CommandRun& run, CommandRequest request, const Platform::CancellationToken& cancel) {
    // Each run gets a fresh token, which the hook ties to the outer one. The lambda holds its own
    // shared pointer because the request is moved away in the next statement, and the hook stays
    // in a local so that it lives until the run ends.
    request.cancellation = std::make_shared<DiduzCommands::CancellationToken>();
    const auto hook = cancel.onCancel([token = request.cancellation] { token->cancel(); });
    return run(std::move(request));
}

}  // namespace

// Exceptions from a direct run pass through to the router's error mapper, while a job converts its
// own because it ends outside the router.
HTTPResponse DiduzAPI::run(const std::string& command, CommandJSON input, RequestContext& context,
                           const Controls& controls, std::optional<CommandBinding::Created> created) {
    Caller who = caller(context);
    CommandRequest request;
    request.command = command;
    request.input = std::move(input);
    request.mode = controls.preview ? ExecutionMode::preview : ExecutionMode::commit;
    request.expectedRevision = controls.expectedRevision;
    request.requestID = context.requestID;
    if (controls.async) {  // the job's preflight reads the caller too
        request.actor = who.actor;
        request.permissions = who.scopes;
    } else {
        request.actor = std::move(who.actor);
        request.permissions = std::move(who.scopes);
    }
    if (!controls.async && context.timeoutDetails) {
        // Should the deadline pass while the write commits, the client checks this revision. The write
        // reports it inside the workbook's serial section, so it only stores it; the details are built
        // if a time-out answer asks for them.
        struct Written {
            std::mutex mutex;
            std::optional<std::pair<std::string, std::int64_t>> at;
        };
        // Owned jointly by the two callbacks below, which may outlive this frame. The provider is
        // registered before the command starts, so a deadline passing midway finds it in place;
        // until a write is reported it adds nothing.
        auto written = std::make_shared<Written>();
        context.timeoutDetails->provide([written](AutomationHTTP::JSONValue::Object& members) {
            std::lock_guard lock(written->mutex);
            if (!written->at) return;
            members.insert_or_assign("workbook", written->at->first);
            members.insert_or_assign("revision", written->at->second);
        });
        request.onWrite = [written](const DiduzCommands::WorkbookID& id, std::int64_t revision) {
            std::lock_guard lock(written->mutex);
            // emplace replaces an earlier pair, so the last write reported counts.
            written->at.emplace(id.rawValue, revision);
        };
    }
    if (!controls.async) {
        // A code approval this run waits for ends once the client has closed its side of the connection.
        request.callerClosed = context.peerClosed;
        return response(runCancellable(run_, std::move(request), context.cancellation), created);
    }

    preflight(command, request.input, who);
    auto snapshot = jobs_->submit(command, who.actor.id,
                                  AutomationHTTP::JobManager::Timeout(configuration_.jobTimeout),
                                  [run = run_, request](const AutomationHTTP::JobContext& job) mutable {
        // Remembers the last known fraction, as an update may carry a message alone: after 0.4,
        // one without a fraction is reported as 0.4 again.
        auto last = std::make_shared<double>(0);
        request.progress = [&job, last](const DiduzCommands::CommandProgress& p) {
            if (p.fraction) *last = *p.fraction;
            job.report(*last, p.message);
        };
        try {
            // The captured request is moved out, so this body can do its work once; a second call
            // would find the request emptied.
            return resultJSON(runCancellable(run, std::move(request), job.token));
        } catch (...) {
            // wrap makes a command error of whatever was thrown, so foreign exceptions also get a
            // status and a code, and internal ones lose their wording in apiError.
            throw DiduzAPIErrors::apiError(DiduzCommandError::wrap(std::current_exception()));
        }
    });
    // The body shows the job as it stood at submission; Location tells the client where to ask
    // again. Preference-Applied is sent even when the query asked for the job.
    HTTPHeaders headers;
    headers.set("Location", "/v1/jobs/" + snapshot.id);
    headers.set("Preference-Applied", "respond-async");
    return HTTPResponse::ok(snapshot.json(), std::nullopt, HTTPStatus(202), std::move(headers));
}

// Serves job results, while resultText serves direct answers. Both must hold the same members, so
// one added here belongs there too. Absent values are written as null and not left out, which
// keeps the shape constant.
HTTPJSON DiduzAPI::resultJSON(const DiduzCommandResult& r) {
    HTTPJSON::Array warnings(r.warnings.begin(), r.warnings.end());
    auto optionalInt = [](const std::optional<std::int64_t>& v) { return v ? HTTPJSON(*v) : HTTPJSON(); };
    return HTTPJSON::object({{"command", r.command},
                             {"version", r.version},
                             {"mode", std::string(DiduzCommands::toString(r.mode))},
                             {"output", httpJSON(r.output)},
                             {"workbook", r.workbook ? HTTPJSON(r.workbook->rawValue) : HTTPJSON()},
                             {"revisionBefore", optionalInt(r.revisionBefore)},
                             {"revisionAfter", optionalInt(r.revisionAfter)},
                             {"changes", r.changes ? httpJSON(r.changes->json()) : HTTPJSON()},
                             {"warnings", HTTPJSON(std::move(warnings))}});
}

// The member names are literals, so their order is kept by hand: a new member must go in at its
// sorted place, as revisionAfter stands before revisionBefore because A precedes B. Text goes
// through writeString, which quotes and escapes it.
std::string DiduzAPI::resultText(const DiduzCommandResult& r) {
    // The members in the order the tree's writer puts them: ascending byte order of their names.
    std::string out;
    out.reserve(r.changes ? 1024 : 512);  // a one-cell write's result with its change set is about 600 bytes
    const auto optionalInt = [&out](const std::optional<std::int64_t>& v) {
        if (v) out += std::to_string(*v);
        else out += "null";
    };
    out += "{\"changes\":";
    if (r.changes) writeHTTPJSON(*r.changes, out);
    else out += "null";
    out += ",\"command\":";
    HTTPJSON::writeString(r.command, out);
    out += ",\"mode\":";
    HTTPJSON::writeString(DiduzCommands::toString(r.mode), out);
    out += ",\"output\":";
    writeHTTPJSON(r.output, out);
    out += ",\"revisionAfter\":";
    optionalInt(r.revisionAfter);
    out += ",\"revisionBefore\":";
    optionalInt(r.revisionBefore);
    out += ",\"version\":";
    out += std::to_string(r.version);
    out += ",\"warnings\":[";
    for (std::size_t i = 0; i < r.warnings.size(); ++i) {
        if (i) out.push_back(',');
        HTTPJSON::writeString(r.warnings[i], out);
    }
    out += "],\"workbook\":";
    if (r.workbook) HTTPJSON::writeString(r.workbook->rawValue, out);
    else out += "null";
    out.push_back('}');
    return out;
}

namespace {

// Letters, digits and marks (any script), "-", ".", "_" and "~" stay; every other byte is encoded.
std::string encoded(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c >= 0x80) {
            out.push_back(static_cast<char>(c));
        } else {
            // Writes the byte as two hex digits, high half first. A space, 0x20, becomes %20 and a
            // slash, 0x2F, becomes %2F, so an identifier containing a slash stays one path
            // segment.
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

// Gives the path of the thing just created; an empty result means the answer goes out without a
// Location. A new workbook is named by the command's output, whereas sheets and charts also need
// the workbook the result itself reports.
std::optional<std::string> location(CommandBinding::Created created, const DiduzCommandResult& r) {
    const auto& out = r.output;
    switch (created) {
        case CommandBinding::Created::workbook:
            if (const auto* id = out["workbook"].stringValue()) return "/v1/workbooks/" + encoded(*id);
            return std::nullopt;
        case CommandBinding::Created::sheet:
            if (!r.workbook) return std::nullopt;
            if (auto sheet = out["diduz"]["diduzId"].intValue()) {
                return "/v1/workbooks/" + encoded(r.workbook->rawValue) + "/sheets/" + std::to_string(*sheet);
            }
            return std::nullopt;
        case CommandBinding::Created::chart:
            if (!r.workbook) return std::nullopt;
            if (const auto* id = out["chart"]["id"].stringValue()) {
                return "/v1/workbooks/" + encoded(r.workbook->rawValue) + "/charts/" + encoded(*id);
            }
            return std::nullopt;
        case CommandBinding::Created::other: return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

HTTPResponse DiduzAPI::response(const DiduzCommandResult& result, std::optional<CommandBinding::Created> created) {
    std::optional<std::int64_t> revision = result.revisionAfter;
    // When creating a workbook yields no revisionAfter, the revision is taken from the command's
    // output, so the answer can still carry an ETag.
    if (!revision && created == CommandBinding::Created::workbook) revision = result.output["revision"].intValue();
    HTTPHeaders headers;
    // The quoted form is what Controls::read takes back: ETag "12" returned in If-Match makes 12
    // the expected revision.
    if (revision) headers.set("ETag", "\"" + std::to_string(*revision) + "\"");
    HTTPStatus status(200);
    // A preview of a creating command answers 200 without a Location; 201 is kept for a committed
    // run.
    if (created && result.mode == ExecutionMode::commit) {
        status = HTTPStatus(201);
        if (auto where = location(*created, result)) headers.set("Location", *where);
    }
    return HTTPResponse::okText(resultText(result), revision, status, std::move(headers));
}

// The keys are what clients read, so renaming a field of CommandLimits must leave its key here
// unchanged.
HTTPJSON DiduzAPI::limitsJSON(const DiduzCommands::CommandLimits& l) {
    return HTTPJSON::object({{"maxReadCells", l.maxReadCells},
                             {"maxWriteCells", l.maxWriteCells},
                             {"maxChangeCells", l.maxChangeCells},
                             {"maxResultRows", l.maxResultRows},
                             {"maxMaterializedRows", l.maxMaterializedRows},
                             {"maxAnalysisCells", l.maxAnalysisCells},
                             {"maxTransactionSteps", l.maxTransactionSteps},
                             {"maxListItems", l.maxListItems}});
}

}  // namespace DiduzAutomationServer
