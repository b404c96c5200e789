/*
 * Sends the keyed requests of a Chat Completions service: plain GETs for model lists and a POST
 * whose answer is streamed. Addresses are formed by appending to baseURL, which must end in a
 * slash. Service differences come in through the dialect.
 */
#include "HalyxProviders/ChatCompletions/KeyedChatCompletions.hpp"

namespace HalyxProviders {

JSONValue KeyedChatCompletions::get(const std::string& url, const std::optional<std::string>& key) const {
    // The key is also passed as a secret beside the request; without a key the list is empty.
    const std::vector<std::string> secrets = key ? std::vector<std::string>{*key} : std::vector<std::string>{};
    HalyxCore::HeaderList headers{{"Accept", "application/json"}};
    if (key) headers.emplace_back("Authorization", "Bearer " + *key);
    return fetchJSON(http, buildRequest(url, "GET", headers), secrets, dialect.normalize);
}

JSONValue::Array KeyedChatCompletions::modelEntries(const std::optional<std::string>& key) const {
    const JSONValue answer = get(baseURL + "models", key);
    // Accepts both {"data": [...]} and a bare array; any other shape is a decoding error, not an
    // empty list.
    if (const auto* data = answer["data"]; data && data->arrayValue()) return *data->arrayValue();
    if (const auto* list = answer.arrayValue()) return *list;
    throw HalyxError::decoding("the model list has no data array");
}

HalyxCore::EventStream KeyedChatCompletions::stream(const HalyxCore::GenerationRequest& request,
                                                    std::optional<Platform::CancellationToken> parent) const {
    // Shared by both functions below, because the key is resolved only in the second while the
    // first reports the stored secrets.
    auto box = std::make_shared<SecretBox>();
    return makeEventStream(
        [box] { return box->stored(); },
        [self = *this, request, box](const HalyxCore::EventStream::Continuation& out) {
            const auto key = resolveKey(self.apiKey, self.kind, true);
            box->add(key);
            // Captures by reference, so it must not be kept beyond this call.
            const MakeRequest make = [&](const JSONValue::Object& body) {
                HalyxCore::HTTPRequest r;
                r.method = "POST";
                r.url = self.baseURL + "chat/completions";
                r.setHeader("Authorization", "Bearer " + *key);
                r.setHeader("Accept", "text/event-stream");
                r.setHeader("Content-Type", "application/json");
                r.body = JSONValue(body).data();
                return r;
            };
            runChatCompletionsStream(self.http, request, self.dialect, {*key}, make, out);
        },
        std::move(parent));
}

}  // namespace HalyxProviders
