#pragma once

// The request explorer of a window's studio: the chosen route, the request being edited (path, query,
// body as a form or as raw JSON), the scopes the studio token is asked for, the last answer, the saved
// requests, and the operations on them. Preparing goes through the API's request builder, so what is
// sent, what runs in process and what a copied snippet does are the same request.
//
// Threads. The model lives on the main thread. send() and copySnippet() never wait there: the studio
// token, the HTTP exchange and the in-process run happen on a worker, and the answer is posted back to
// the main queue through a weak reference (a closed window drops it). Every select(), load() and send()
// starts a new generation, and an answer of an older generation is dropped, so a late answer never lands
// in a request the user has since switched to.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "DiduzAPIHost/APIRequestBuilder.hpp"
#include "DiduzAPIHost/AutomationAPIService.hpp"
#include "DiduzAPIHost/StudioClient.hpp"
#include "DiduzUI/Design/Property.hpp"
#include "FeatureAutomation/Explorer/FormField.hpp"
#include "Platform/Dispatch/Executor.hpp"

namespace FeatureAutomation {

using DiduzAPIHost::RequestBuildError;
using AutomationHTTP::TokenScope;

class ExplorerModel : public std::enable_shared_from_this<ExplorerModel> {
  public:
    using Service = DiduzAPIHost::AutomationAPIService;
    using Route = DiduzAutomationServer::RouteSpec;
    // Where a worker's answer is delivered; the main queue in the application.
    explicit ExplorerModel(Platform::Executor& mainQueue);

    DiduzUI::Property<std::string> search;
    DiduzUI::Property<std::optional<std::string>> selected;  // the route's signature
    DiduzUI::Property<DiduzAPIHost::ExplorerRequest> request;
    DiduzUI::Property<std::map<std::string, std::string>> form;
    DiduzUI::Property<bool> rawMode{false};
    DiduzUI::Property<std::string> raw;
    DiduzUI::Property<std::set<TokenScope>> scopes;
    DiduzUI::Property<std::shared_ptr<const DiduzAPIHost::StudioResponse>> response;  // the last answer, or null
    DiduzUI::Property<bool> sending{false};
    DiduzUI::Property<std::optional<RequestBuildError>> problem;
    DiduzUI::Property<bool> includeToken{false};
    DiduzUI::Property<std::vector<DiduzAPIHost::ExplorerRequest>> saved;
    DiduzUI::Property<std::string> saveName;
    DiduzUI::Property<bool> showSave{false};
    DiduzUI::Property<std::optional<std::string>> notice;
    bool loaded = false;

    // The selected route of the service's table, or null.
    const Route* route(const Service& service) const;
    const Route* route(const Service& service, const std::string& signature) const;

    void select(const Route& route, const Service& service, const std::optional<DiduzCommands::WorkbookID>& workbook);
    void fill(const DiduzCommands::WorkbookID& workbook, const Route& route);
    static std::set<TokenScope> requiredScopes(const Route& route, const Service& service);
    DiduzCommands::DiduzCommandPtr descriptor(const Service& service) const;
    std::vector<FormField> bodyFields(const Service& service) const;

    // The body as JSON: none when there is nothing to send. Throws RequestBuildError.
    std::optional<DiduzCommands::JSONValue> body(const Service& service) const;
    // The form's body whatever the mode (an empty object when blank).
    DiduzCommands::JSONValue formBody(const Service& service) const;
    void syncRawFromForm(const Service* service);
    void syncFormFromRaw(const Service& service);
    // Throws RequestBuildError.
    DiduzAPIHost::PreparedRequest prepared(const Service& service) const;

    // Sends over HTTP with the studio token while the server runs, else runs the command in process.
    // Nothing while a send is under way.
    void send(const std::shared_ptr<Service>& service);
    // Prepares the snippet ("curl", "python" or "javascript"; anything else is curl) and hands it to
    // `copy` on the main thread with whether it carries the studio token.
    using Copier = std::function<void(const std::string& snippet, bool secret)>;
    void copySnippet(const std::string& language, const std::shared_ptr<Service>& service, Copier copy);
    // The Save button of the action row: opens the save row, or closes an open one; either way an empty
    // name becomes the selected route's summary (a name already there, typed or left, stays).
    void toggleSave(const Service& service);
    void save(const Service& service);
    void load(const DiduzAPIHost::ExplorerRequest& savedRequest, const Service& service);
    void reloadSaved(const Service& service);

    // The generation that answers must carry to be stored.
    std::uint64_t generation() const { return generation_; }

  private:
    // Clears the problem and prepares; a refusal becomes the problem.
    std::optional<DiduzAPIHost::PreparedRequest> preparedOrProblem(const Service& service);

    Platform::Executor& mainQueue_;
    std::uint64_t generation_ = 0;
};

// The answer as the response pane shows it: JSON indented with ": " after each key, other text as it came.
std::string responseText(const DiduzAPIHost::StudioResponse& response);
// What "Copy the response" hands out: the bytes received, else the shown text.
std::string responseCopy(const DiduzAPIHost::StudioResponse& response);

}  // namespace FeatureAutomation
