/*
 * Holds the state of the request being edited and turns it into something to send, copy or save.
 * Choosing or loading a route resets the edit state; the body then comes from the form or the raw
 * text, is put into a copy of the request and goes through the API's request builder. Sending and
 * token-bearing snippets copy what they need on the main thread, work on a pool thread and post
 * back. The generation counter decides whether a returning answer is still wanted. Most operations
 * look the route up again by its signature, so the selection has to be set before fields or bodies
 * are computed.
 */
#include "FeatureAutomation/Explorer/ExplorerModel.hpp"

#include "DiduzAutomationServer/Authorization.hpp"
#include "Platform/Dispatch/ThreadPool.hpp"
#include "Platform/Uuid.hpp"

namespace FeatureAutomation {

using DiduzAPIHost::ExplorerRequest;
using DiduzCommands::JSONValue;

namespace {

// Each call gets a new random id. The time is cut to whole milliseconds to fit the type of
// savedAt.
ExplorerRequest freshRequest(std::string route = {}) {
    ExplorerRequest r;
    r.id = Platform::Uuid::random();
    r.route = std::move(route);
    r.savedAt = std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
    return r;
}

std::string trimmed(const std::string& text, const char* space = " \t\r\n") {
    const auto begin = text.find_first_not_of(space);
    if (begin == std::string::npos) return {};
    return text.substr(begin, text.find_last_not_of(space) - begin + 1);
}

// Each link of the chain is dereferenced unchecked, so the service must already have an API, an
// executor and a registry.
const DiduzCommands::DiduzCommandRegistry& registryOf(const ExplorerModel::Service& service) {
    return *service.api()->executor()->registry();
}

// The live port counts only while the server runs; otherwise the service's own port is used, so a
// request can still be prepared with the server stopped.
std::uint16_t portOf(const ExplorerModel::Service& service) {
    const auto status = service.status();
    return status.isRunning() ? status.port : service.port();
}

// A token failure in the user's words.
std::string tokenProblem(const std::exception& e) { return std::string("The studio token could not be issued: ") + e.what(); }

}  // namespace

ExplorerModel::ExplorerModel(Platform::Executor& mainQueue) : request(freshRequest()), mainQueue_(mainQueue) {}

// A linear search whose result points into the service's table, so it must not be kept longer than
// that table. Null means that no route has the signature.
const ExplorerModel::Route* ExplorerModel::route(const Service& service, const std::string& signature) const {
    for (const auto& r : service.api()->table().routes())
        if (r.signature() == signature) return &r;
    return nullptr;
}

const ExplorerModel::Route* ExplorerModel::route(const Service& service) const {
    return selected.get() ? route(service, *selected.get()) : nullptr;
}

// Selecting the current route again returns at once and so keeps what the user has typed.
// Otherwise the generation moves first, which makes an answer still under way stale. Filling comes
// last because it writes into the request and form that were just reset. The sending flag is left
// alone: the pending worker clears it when it reports back.
void ExplorerModel::select(const Route& r, const Service& service, const std::optional<DiduzCommands::WorkbookID>& workbook) {
    const std::string signature = r.signature();
    if (selected.get() == signature) return;
    ++generation_;
    selected.set(signature);
    request.set(freshRequest(signature));
    form.set({});
    raw.set({});
    rawMode.set(false);
    response.set(nullptr);
    problem.set(std::nullopt);
    notice.set(std::nullopt);
    scopes.set(requiredScopes(r, service));
    if (workbook) fill(*workbook, r);
}

// Puts the workbook in the first place that takes it: the path, then the body form, then a query
// parameter. A route with none of these stays as it is. An existing value in the chosen place is
// overwritten.
void ExplorerModel::fill(const DiduzCommands::WorkbookID& workbook, const Route& r) {
    const auto params = r.pathParameters();
    // A path parameter called "id" may name something else on another route, so it counts as the
    // workbook only under this prefix.
    if (std::find(params.begin(), params.end(), "id") != params.end() && r.path.starts_with("/v1/workbooks/{id}")) {
        auto next = request.get();
        next.pathValues["id"] = workbook.rawValue;
        request.set(std::move(next));
        return;
    }
    const auto* binding = r.binding();
    if (!binding) return;
    if (binding->acceptsBody) {
        auto next = form.get();
        next["workbook"] = workbook.rawValue;
        form.set(std::move(next));
        return;
    }
    for (const auto& q : binding->query)
        if (q.name == "workbook") {
            auto next = request.get();
            next.queryValues["workbook"] = workbook.rawValue;
            request.set(std::move(next));
            return;
        }
}

// The union of the route's scopes and those its command declares. An anonymous route adds none of
// its own but still gets the command's.
std::set<TokenScope> ExplorerModel::requiredScopes(const Route& r, const Service& service) {
    std::set<TokenScope> out;
    if (!r.access.anonymous) out = r.access.scopes;
    if (const auto id = r.commandID())
        if (const auto command = registryOf(service).command(*id)) {
            const auto more = DiduzAutomationServer::tokenScopes(command->descriptor().requiredScopes);
            out.insert(more.begin(), more.end());
        }
    // A route that needs a token but names no scope asks for read access, so the set is empty only
    // for anonymous routes.
    if (out.empty() && !r.access.anonymous) out.insert(TokenScope::workbookRead);
    return out;
}

DiduzCommands::DiduzCommandPtr ExplorerModel::descriptor(const Service& service) const {
    const auto* r = route(service);
    const auto id = r ? r->commandID() : std::nullopt;
    return id ? registryOf(service).command(*id) : nullptr;
}

// Members listed by the binding as bound are left out of the form. The result is empty without a
// selection, a body or a known command, and body() then finds nothing to send in form mode.
std::vector<FormField> ExplorerModel::bodyFields(const Service& service) const {
    const auto* r = route(service);
    const auto* binding = r ? r->binding() : nullptr;
    if (!binding || !binding->acceptsBody) return {};
    const auto command = descriptor(service);
    if (!command) return {};
    return FormField::fields(command->descriptor().inputSchema, binding->boundMembers());
}

// Raw mode parses the text as it stands, with no check against the schema. Form mode converts
// field by field, and the first field that cannot be converted throws with its own path.
std::optional<JSONValue> ExplorerModel::body(const Service& service) const {
    if (rawMode.get()) {
        const std::string text = trimmed(raw.get());
        if (text.empty()) return std::nullopt;
        try {
            return JSONValue::parse(text);
        } catch (const std::exception&) {
            throw RequestBuildError("The body is not valid JSON.", "$");
        }
    }
    const auto command = descriptor(service);
    const DiduzCommands::CommandSchema* schema = command ? &command->descriptor().inputSchema : nullptr;
    JSONValue::Object members;
    for (const auto& field : bodyFields(service)) {
        const auto it = form.get().find(field.key);
        const auto value = field.value(it == form.get().end() ? std::string() : it->second, memberSchema(schema, field.key));
        // A blank field is left out altogether, not sent as null or as an empty string, and a
        // missing required field is not reported here.
        if (!value) continue;
        const auto dot = field.key.find('.');
        // Exactly one dot means a member of a flattened object; other keys are written at the top
        // level unchanged.
        if (dot != std::string::npos && field.key.find('.', dot + 1) == std::string::npos) {
            const std::string parent = field.key.substr(0, dot);
            // Starts from the object built so far, so that siblings add up: "range.from" = 1 and
            // then "range.to" = 5 give {"range":{"from":1,"to":5}}.
            JSONValue nested = members.contains(parent) && members[parent].isObject() ? members[parent] : JSONValue(JSONValue::Object{});
            (*nested.mutableObject())[field.key.substr(dot + 1)] = *value;
            members[parent] = std::move(nested);
        } else {
            members[field.key] = *value;
        }
    }
    if (members.empty()) return std::nullopt;
    return JSONValue(std::move(members));
}

JSONValue ExplorerModel::formBody(const Service& service) const {
    // body() reads the mode; the form is read here without touching the published flag.
    ExplorerModel& self = const_cast<ExplorerModel&>(*this);
    // The mode is off only while body() runs. Both the return and the rethrow put the earlier
    // value back, so a field error does not leave the user in the other mode.
    const bool was = rawMode.get();
    self.rawMode.set(false);
    try {
        auto b = body(service);
        self.rawMode.set(was);
        return b ? *b : JSONValue(JSONValue::Object{});
    } catch (...) {
        self.rawMode.set(was);
        throw;
    }
}

// A form with an invalid field leaves existing raw text untouched; only an empty editor gets the
// blank object to start from.
void ExplorerModel::syncRawFromForm(const Service* service) {
    if (!service) return;
    try {
        raw.set(formBody(*service).text(true));
    } catch (const RequestBuildError&) {
        if (raw.get().empty()) raw.set("{\n  \n}");
    }
}

// Text that does not parse, or is not an object, leaves the form as it was. Otherwise the form is
// replaced: members without a field are not carried over, and null members become blank fields.
void ExplorerModel::syncFormFromRaw(const Service& service) {
    JSONValue parsed;
    try {
        parsed = JSONValue::parse(raw.get());
    } catch (const std::exception&) {
        return;
    }
    if (!parsed.isObject()) return;
    std::map<std::string, std::string> next;
    for (const auto& field : bodyFields(service)) {
        const auto dot = field.key.find('.');
        const JSONValue* member = nullptr;
        if (dot != std::string::npos) {
            const auto& parent = parsed[std::string_view(field.key).substr(0, dot)];
            if (parent.isObject() && parent.contains(std::string_view(field.key).substr(dot + 1)))
                member = &parent[std::string_view(field.key).substr(dot + 1)];
        } else if (parsed.contains(field.key)) {
            member = &parsed[field.key];
        }
        if (!member || member->isNull()) continue;
        // Strings lose their quotes except in JSON fields, whose text is parsed again later. The
        // string A1 thus shows as A1 in a text field and as "A1" with quotes in a JSON field.
        next[field.key] = field.control.kind != FormField::Kind::json && member->isString() ? *member->stringValue()
                                                                                            : member->text(false);
    }
    form.set(std::move(next));
}

DiduzAPIHost::PreparedRequest ExplorerModel::prepared(const Service& service) const {
    const auto* r = route(service);
    if (!r) throw RequestBuildError("Choose an endpoint.", std::nullopt);
    // The body goes into a copy, so preparing never changes the request on screen.
    auto copy = request.get();
    const auto b = body(service);
    copy.body = b ? b->text(false) : std::string();
    return DiduzAPIHost::APIRequestBuilder::prepare(*r, copy, registryOf(service), portOf(service));
}

// The old problem is cleared first, so a successful attempt also removes the message of the one
// before. Only build errors are caught; others pass on to the caller.
std::optional<DiduzAPIHost::PreparedRequest> ExplorerModel::preparedOrProblem(const Service& service) {
    problem.set(std::nullopt);
    try {
        return prepared(service);
    } catch (const RequestBuildError& e) {
        problem.set(e);
        return std::nullopt;
    }
}

// One send at a time: the flag is raised here and lowered only by the posted reply. A request that
// cannot be prepared returns before the flag and the generation change, so it neither blocks later
// sends nor outdates an answer.
void ExplorerModel::send(const std::shared_ptr<Service>& service) {
    if (sending.get() || !service) return;
    notice.set(std::nullopt);
    const auto prepared = preparedOrProblem(*service);
    if (!prepared) return;
    // The request, the scopes and the running state are taken here, on the main thread, because
    // the worker must not read the model's properties.
    const DiduzAPIHost::PreparedRequest ready = *prepared;
    const std::uint64_t generation = ++generation_;
    sending.set(true);
    const bool overHTTP = service->status().isRunning();
    const auto wanted = scopes.get().empty() ? std::set<TokenScope>{TokenScope::workbookRead} : scopes.get();
    std::weak_ptr<ExplorerModel> weak = weak_from_this();
    // The worker holds this queue by reference, so the queue must outlive every exchange under
    // way.
    Platform::Executor& main = mainQueue_;
    // The exchange may run a command on a window's workbook, which needs the main thread: it never runs there.
    (void)Platform::ThreadPool::shared().submit([service, ready, overHTTP, wanted, weak, generation, &main] {
        std::optional<DiduzAPIHost::StudioResponse> answer;
        std::optional<RequestBuildError> failure;
        if (overHTTP) {
            try {
                answer = DiduzAPIHost::StudioClient::send(ready, service->studioBearer(wanted));
            } catch (const std::exception& e) {
                failure = RequestBuildError(tokenProblem(e), std::nullopt);
            }
        } else {
            answer = DiduzAPIHost::StudioClient::runInProcess(ready, service->consoleRunner(), Service::consoleActor());
        }
        main.post([weak, generation, answer = std::move(answer), failure = std::move(failure)]() mutable {
            auto self = weak.lock();
            if (!self) return;  // the window is gone
            // Lowered before the generation check: the flag belongs to the model and not to one
            // request. If a stale answer returned first, sending would stay blocked for good.
            self->sending.set(false);
            if (generation != self->generation_) return;  // the user moved on to another request
            if (failure) self->problem.set(std::move(failure));
            if (answer) self->response.set(std::make_shared<const DiduzAPIHost::StudioResponse>(std::move(*answer)));
        });
    });
}

// Preparation problems are shown as they are for a send. The generation is not touched, so copying
// does not discard an answer under way.
void ExplorerModel::copySnippet(const std::string& language, const std::shared_ptr<Service>& service, Copier copy) {
    if (!service) return;
    const auto prepared = preparedOrProblem(*service);
    if (!prepared) return;
    const DiduzAPIHost::PreparedRequest ready = *prepared;
    namespace B = DiduzAPIHost::APIRequestBuilder;
    auto write = [language](const DiduzAPIHost::PreparedRequest& p, const std::optional<std::string>& token) {
        if (language == "python") return B::python(p, token);
        if (language == "javascript") return B::javascript(p, token);
        return B::curl(p, token);
    };
    // Holds the model weakly: if the window has closed by then, neither the copier nor the notice
    // runs.
    auto finish = [weak = weak_from_this(), copy](const std::string& snippet, bool withToken) {
        auto self = weak.lock();
        if (!self) return;
        copy(snippet, withToken);
        self->notice.set(withToken ? "Copied with the Studio token: treat the clipboard as a secret."
                                   : "Copied. The token is the environment variable ZELK_DIDUZ_TOKEN.");
    };
    // Without a wanted token or a running server no worker is needed, and the copier is called
    // before this method returns.
    if (!includeToken.get() || !service->status().isRunning()) {
        finish(write(ready, std::nullopt), false);
        return;
    }
    const auto wanted = scopes.get().empty() ? std::set<TokenScope>{TokenScope::workbookRead} : scopes.get();
    Platform::Executor& main = mainQueue_;
    (void)Platform::ThreadPool::shared().submit([service, ready, wanted, write, finish, &main] {
        std::optional<std::string> token;
        try {
            token = service->studioBearer(wanted);
        } catch (const std::exception&) {
            // Without the token the snippet reads it from the environment, and says so.
        }
        // The flag follows the token actually obtained, not the user's choice, so the notice
        // matches what the snippet contains.
        main.post([snippet = write(ready, token), withToken = token.has_value(), finish] { finish(snippet, withToken); });
    });
}

void ExplorerModel::toggleSave(const Service& service) {
    // The name first, so that the row shows it as it opens.
    if (saveName.get().empty()) {
        if (const Route* r = route(service)) saveName.set(r->summary);
    }
    showSave.set(!showSave.get());
}

// A new id is given on every save, so a loaded request that is saved again does not reuse the id
// of the one it came from.
void ExplorerModel::save(const Service& service) {
    auto copy = request.get();
    copy.id = Platform::Uuid::random();
    copy.name = trimmed(saveName.get(), " \t");
    try {
        // With no body, or one that cannot be built, the raw text is kept as typed, so unfinished
        // JSON can be saved too.
        const auto b = body(service);
        copy.body = b ? b->text(true) : raw.get();
    } catch (const RequestBuildError&) {
        copy.body = raw.get();
    }
    copy.savedAt = std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
    // A name of blanks only saves nothing and leaves the save row open.
    if (copy.name.empty()) return;
    service.savedRequests()->save(copy);
    saved.set(service.savedRequests()->all());
    showSave.set(false);
    saveName.set({});
}

// An unknown route changes nothing but the notice. A saved body opens in raw mode, which keeps
// members the form has no field for; an empty one opens the blank form.
void ExplorerModel::load(const ExplorerRequest& savedRequest, const Service& service) {
    const auto* r = route(service, savedRequest.route);
    if (!r) {
        notice.set("This saved request uses an endpoint that no longer exists.");
        return;
    }
    ++generation_;
    selected.set(savedRequest.route);
    request.set(savedRequest);
    raw.set(savedRequest.body);
    rawMode.set(!savedRequest.body.empty());
    form.set({});
    // This finds its fields through the selection and reads the raw text, so both must be set
    // before it.
    if (rawMode.get()) syncFormFromRaw(service);
    scopes.set(requiredScopes(*r, service));
    response.set(nullptr);
    problem.set(std::nullopt);
}

// Marks the list as loaded and replaces it with what the store holds now.
void ExplorerModel::reloadSaved(const Service& service) {
    loaded = true;
    saved.set(service.savedRequests()->all());
}

// An answer with neither JSON nor text gives an empty string.
std::string responseText(const DiduzAPIHost::StudioResponse& response) {
    if (response.json) return response.json->text(true);
    return response.text.value_or("");
}

// The received body is preferred because the shown JSON is indented anew and may differ from it.
std::string responseCopy(const DiduzAPIHost::StudioResponse& response) {
    if (response.body) return *response.body;
    return responseText(response);
}

}  // namespace FeatureAutomation
