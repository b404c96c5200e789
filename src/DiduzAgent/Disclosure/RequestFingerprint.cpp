// GCC 12 reports the moves of the JSON variants inside these records as possibly uninitialised; they are not.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include "DiduzAgent/Disclosure/RequestFingerprint.hpp"

#include <deque>
#include <functional>

#include "HalyxCore/Budget/Budget.hpp"
#include "Platform/Crypto.hpp"
#include "Platform/Text/Unicode.hpp"

namespace DiduzAgent {

using HalyxCore::JSONValue;

std::string_view rawValue(AgentPrivacyMode mode) {
    return mode == AgentPrivacyMode::localOnly ? "localOnly" : "cloudWithDisclosure";
}

// The match is exact and case-sensitive; other text gives nullopt, so the caller decides how to
// treat an unknown mode.
std::optional<AgentPrivacyMode> privacyModeFromRaw(std::string_view text) {
    if (text == "localOnly") return AgentPrivacyMode::localOnly;
    if (text == "cloudWithDisclosure") return AgentPrivacyMode::cloudWithDisclosure;
    return std::nullopt;
}

Json toJSON(AgentPrivacyMode mode) { return std::string(rawValue(mode)); }

AgentPrivacyMode decodePrivacyMode(const Json& j) {
    return Platform::Json::getEnum<AgentPrivacyMode>(j, privacyModeFromRaw, "AgentPrivacyMode");
}

namespace {

// Role and text are always written, the other members only when they carry something. A plain
// message therefore has two members, and setting any further one changes the fingerprint.
JSONValue canonicalMessage(const HalyxCore::PromptMessage& m) {
    JSONValue::Object msg;
    msg["role"] = JSONValue(std::string(HalyxCore::rawValue(m.role)));
    msg["text"] = JSONValue(m.text);
    if (!m.toolCalls.empty()) {
        JSONValue::Array calls;
        // Call order is kept. A call without provider state gets a null member, unlike the
        // optional members of the message itself, which are left out.
        for (const auto& c : m.toolCalls)
            calls.push_back(JSONValue::object({{"id", c.id},
                                               {"name", c.name},
                                               {"arguments", c.arguments},
                                               {"providerState", c.providerState.value_or(JSONValue())}}));
        msg["toolCalls"] = JSONValue(std::move(calls));
    }
    if (m.toolCallID) msg["toolCallID"] = JSONValue(*m.toolCallID);
    if (m.toolName) msg["toolName"] = JSONValue(*m.toolName);
    if (m.toolIsError) msg["toolIsError"] = JSONValue(true);
    if (!m.images.empty()) {
        JSONValue::Array images;
        // An image is represented by the hash of its data, which keeps the canonical text short
        // while different image data still gives a different fingerprint.
        for (const auto& i : m.images) images.push_back(JSONValue(RequestFingerprint::sha256(i.data)));
        msg["images"] = JSONValue(std::move(images));
    }
    return JSONValue(std::move(msg));
}

// The tools stay in the order given, so the same tools in another order give another text and
// another fingerprint.
JSONValue canonicalTools(const std::vector<HalyxCore::ToolDefinition>& list) {
    JSONValue::Array tools;
    for (const auto& t : list)
        tools.push_back(JSONValue::object({{"name", t.name}, {"summary", t.summary}, {"parameters", t.parameters}}));
    return JSONValue(std::move(tools));
}

// Parameters that are not set are left out, so a request without any yields an empty object. An
// explicitly set value is written even if it equals a provider's default, and so changes the
// fingerprint.
JSONValue canonicalParameters(const HalyxCore::GenerationRequest& request) {
    JSONValue::Object parameters;
    const auto& p = request.parameters;
    if (p.temperature) parameters["temperature"] = JSONValue(*p.temperature);
    if (p.topP) parameters["topP"] = JSONValue(*p.topP);
    if (p.maxOutputTokens) parameters["maxOutputTokens"] = JSONValue(static_cast<double>(*p.maxOutputTokens));
    if (p.reasoning) parameters["reasoning"] = JSONValue(std::string(HalyxCore::rawValue(*p.reasoning)));
    if (p.seed) parameters["seed"] = JSONValue(static_cast<double>(*p.seed));
    if (!p.stop.empty()) {
        JSONValue::Array stop;
        for (const auto& s : p.stop) stop.push_back(JSONValue(s));
        parameters["stop"] = JSONValue(std::move(stop));
    }
    return JSONValue(std::move(parameters));
}

}  // namespace

// Builds the whole document as one value. Pieces writes the same document by hand from separate
// texts, so a member added, renamed or removed here must be changed there too, at its place in
// name order; otherwise the two ways of fingerprinting a request disagree. A missing system text
// is written as an empty string, not left out.
JSONValue RequestFingerprint::canonical(const HalyxCore::GenerationRequest& request) {
    JSONValue::Array messages;
    for (const auto& m : request.messages) messages.push_back(canonicalMessage(m));
    return JSONValue::object({{"model", request.model.id()},
                              {"system", request.system.value_or("")},
                              {"messages", JSONValue(std::move(messages))},
                              {"tools", canonicalTools(request.tools)},
                              {"parameters", canonicalParameters(request)}});
}

namespace {

using PartPtr = RequestFingerprint::CanonicalParts::PartPtr;

PartPtr makePart(std::string text, std::int64_t toolTokens = 0) {
    auto part = std::make_shared<RequestFingerprint::CanonicalParts::Part>();
    // The count has to come before the next line, which moves the text away.
    part->graphemes = static_cast<std::int64_t>(Platform::graphemeCount(text));
    part->text = std::move(text);
    part->toolTokens = toolTokens;
    return part;
}

// Shared by the joined text, the grapheme count and the digest's starting state, so the three
// cannot drift apart in how the document begins.
constexpr std::string_view opening = "{\"messages\":[";

// A request's canonical text in pieces: its members in name order (messages, model, parameters, system,
// tools), the array's items joined by commas. Every part begins and ends with an ASCII mark (a bracket,
// brace, quote or comma) and JSON text holds no raw line break, so a grapheme cluster never spans two
// pieces: the text's count is the sum of its pieces' counts.
struct Pieces {
    std::vector<PartPtr> messages;
    std::string middle;  // from the messages' closing bracket to the system text
    PartPtr system;
    PartPtr tools;
    std::int64_t graphemes = 0;

    static constexpr std::string_view beforeTools = ",\"tools\":";
    static constexpr std::string_view closing = "}";

    // Gathers the texts and counts that canonicalCounted and digestCounted both need. The fixed
    // marks are counted by their size: the opening has 13, the text before the tools 9 and the
    // closing 1, so three messages with two commas between them give 25 before the parts
    // themselves are added. With no messages the comma term is set to 0, since subtracting 1 from
    // an unsigned zero would wrap.
    Pieces(const HalyxCore::GenerationRequest& request, RequestFingerprint::CanonicalParts& memo,
           const RequestFingerprint::CanonicalParts::SharedTools& sharedTools) {
        messages.reserve(request.messages.size());
        for (std::size_t i = 0; i < request.messages.size(); ++i) messages.push_back(memo.message(i, request.messages[i]));
        // Written anew for each request and not kept in the memo. It starts with the bracket that
        // closes the messages and stops right before the system text, whose part brings its own
        // quotes.
        middle = "],\"model\":" + JSONValue(request.model.id()).serialized(false) +
                 ",\"parameters\":" + canonicalParameters(request).serialized(false) + ",\"system\":";
        system = memo.system(request.system.value_or(""));
        tools = memo.tools(request.tools, sharedTools);
        // The ASCII marks count one each; the commas between messages too.
        graphemes = static_cast<std::int64_t>(opening.size() + (messages.empty() ? 0 : messages.size() - 1) +
                                              beforeTools.size() + closing.size()) +
                    static_cast<std::int64_t>(Platform::graphemeCount(middle)) + system->graphemes + tools->graphemes;
        for (const auto& m : messages) graphemes += m->graphemes;
    }
};

// The parts of the last few tool lists written in the process: runs over one catalogue offer the same
// tools, so each run's first request finds its tools' part here.
PartPtr recentToolsPart(const std::vector<HalyxCore::ToolDefinition>& tools) {
    // A fifth list pushes out the one added first. A hit does not move its entry forward, so age
    // since adding decides, not last use. A part that is pushed out lives on while someone still
    // holds its pointer.
    static constexpr std::size_t kept = 4;
    static std::mutex lock;
    static std::deque<std::pair<std::vector<HalyxCore::ToolDefinition>, PartPtr>> recent;  // the latest first
    {
        std::lock_guard guard(lock);
        for (const auto& [list, part] : recent)
            if (HalyxCore::sameText(list, tools)) return part;
    }
    // Built without the lock, so two threads that miss at once may each add an entry for the same
    // list. That costs a slot but leaves the lookup correct.
    auto part = makePart(canonicalTools(tools).serialized(false), RequestFingerprint::toolTokens(tools));
    std::lock_guard guard(lock);
    recent.emplace_front(tools, part);
    if (recent.size() > kept) recent.pop_back();
    return part;
}

}  // namespace

// The position is the key and the message itself the check. A message that changes replaces its
// slot, and removing one early in the conversation shifts those after it, so they are generally
// written again.
PartPtr RequestFingerprint::CanonicalParts::message(std::size_t position, const HalyxCore::PromptMessage& message) {
    // Messages the same byte for byte have the same texts (`==` would also take a text in another Unicode
    // normal form as equal, whose canonical text differs).
    {
        std::lock_guard guard(lock_);
        // Slots opened by a resize have no part yet. Without the test of the pointer, a message
        // equal to a default-constructed one could match such a slot and get a null part.
        if (position < kept_.size() && kept_[position].second && HalyxCore::sameText(kept_[position].first, message))
            return kept_[position].second;
    }
    // Outside the lock: it is the slow part.
    auto part = std::make_shared<Part>();
    part->text = canonicalMessage(message).serialized(false);
    part->graphemes = static_cast<std::int64_t>(Platform::graphemeCount(part->text));
    // Counts the raw message text, not its JSON form: a text of a single quotation mark counts 1
    // here, while the part's full count includes the escape, the quotes and the other members.
    part->textGraphemes = static_cast<std::int64_t>(Platform::graphemeCount(message.text));
    std::lock_guard guard(lock_);
    if (kept_.size() <= position) kept_.resize(position + 1);
    kept_[position] = {message, part};
    return part;
}

// Tries the cheapest match first: the address of the shared list, then the contents of the last
// list, then the process-wide recent lists, and only then writes the part.
PartPtr RequestFingerprint::CanonicalParts::tools(const std::vector<HalyxCore::ToolDefinition>& tools,
                                                  const SharedTools& shared) {
    {
        std::lock_guard guard(lock_);
        if (tools_) {
            auto& [kept, part] = *tools_;
            if (shared && kept == shared) return part;
            // The kept pointer can be dereferenced without a test because the store below always
            // puts a list behind it.
            if (HalyxCore::sameText(*kept, tools)) {
                if (shared) kept = shared;  // known by its address from now on
                return part;
            }
        }
    }
    auto part = recentToolsPart(tools);
    // Without a shared list a private copy is kept, since the caller's reference need not outlive
    // this call.
    auto kept = shared ? shared : std::make_shared<const std::vector<HalyxCore::ToolDefinition>>(tools);
    std::lock_guard guard(lock_);
    tools_.emplace(std::move(kept), part);
    return part;
}

PartPtr RequestFingerprint::CanonicalParts::system(const std::string& system) {
    {
        std::lock_guard guard(lock_);
        // Comparing std::string is byte for byte, so two Unicode forms of one text count as
        // different here. Only the latest system text is remembered.
        if (system_ && system_->first == system) return system_->second;
    }
    auto part = makePart(JSONValue(system).serialized(false));
    std::lock_guard guard(lock_);
    system_.emplace(system, part);
    return part;
}

// Returns a digest that is still open: the message array is not closed yet, and the caller has to
// feed the rest of the document before finishing it.
Platform::Digest RequestFingerprint::CanonicalParts::messagesDigest(const std::vector<PartPtr>& parts) {
    std::optional<Platform::Digest> digest;
    std::size_t from = 0;
    {
        std::lock_guard guard(lock_);
        // The size test must come first, as std::equal would otherwise read past the end of a
        // shorter list. The elements are pointers, so this compares addresses and not texts.
        if (prefix_ && prefix_->parts.size() <= parts.size() &&
            std::equal(prefix_->parts.begin(), prefix_->parts.end(), parts.begin())) {
            // A copy is taken so that feeding the result leaves the kept state as it was for the
            // next request.
            digest = prefix_->state.copy();
            from = prefix_->parts.size();
        }
    }
    // Tests the digest and not the index, because a state kept for a request without messages has
    // index 0 and has already been fed the opening.
    if (!digest) {
        digest.emplace(Platform::Digest::Algorithm::sha256);
        digest->update(opening);
    }
    for (std::size_t i = from; i < parts.size(); ++i) {
        // The index counts from the start of the conversation. With 3 parts already hashed and 5
        // given, the loop feeds a comma, part 3, a comma and part 4.
        if (i) digest->update(",");
        digest->update(parts[i]->text);
    }
    if (from < parts.size() || from == 0) {  // the kept state is of these parts already otherwise
        // Copied before returning, since the caller goes on to feed and finish the returned
        // digest.
        auto kept = digest->copy();
        std::lock_guard guard(lock_);
        prefix_.emplace(Prefix{parts, std::move(kept)});
    }
    return std::move(*digest);
}

std::string RequestFingerprint::canonicalText(const HalyxCore::GenerationRequest& request, CanonicalParts& memo,
                                              const CanonicalParts::SharedTools& sharedTools) {
    return canonicalCounted(request, memo, sharedTools).text;
}

RequestFingerprint::CountedText RequestFingerprint::canonicalCounted(const HalyxCore::GenerationRequest& request,
                                                                     CanonicalParts& memo,
                                                                     const CanonicalParts::SharedTools& sharedTools) {
    const Pieces pieces(request, memo, sharedTools);
    CountedText out;
    // Reserves the space up front so that the appends need not regrow the string. One comma is
    // allowed for per message, which is one more than gets written when there are messages.
    std::size_t size = opening.size() + pieces.middle.size() + pieces.system->text.size() + Pieces::beforeTools.size() +
                       pieces.tools->text.size() + Pieces::closing.size();
    for (const auto& m : pieces.messages) size += m->text.size() + 1;
    out.text.reserve(size);
    out.text += opening;
    for (std::size_t i = 0; i < pieces.messages.size(); ++i) {
        if (i) out.text += ',';
        out.text += pieces.messages[i]->text;
    }
    out.text += pieces.middle;
    out.text += pieces.system->text;
    out.text += Pieces::beforeTools;
    out.text += pieces.tools->text;
    out.text += Pieces::closing;
    out.graphemes = pieces.graphemes;
    out.toolTokens = pieces.tools->toolTokens;
    return out;
}

// Hashes the pieces in the order in which canonicalCounted appends them. The two orders must stay
// the same, or this digest no longer equals the SHA-256 of that text.
RequestFingerprint::CountedDigest RequestFingerprint::digestCounted(const HalyxCore::GenerationRequest& request,
                                                                    CanonicalParts& memo,
                                                                    const CanonicalParts::SharedTools& sharedTools) {
    const Pieces pieces(request, memo, sharedTools);
    auto digest = memo.messagesDigest(pieces.messages);
    digest.update(pieces.middle).update(pieces.system->text).update(Pieces::beforeTools).update(pieces.tools->text).update(Pieces::closing);
    return {digest.finishHex(), pieces.graphemes, pieces.tools->toolTokens};
}

// A tool whose name, summary and parameters are estimated at 5, 20 and 40 adds 77, and an empty
// list gives 0. The parameters are measured in the same compact form that the canonical text uses.
std::int64_t RequestFingerprint::toolTokens(const std::vector<HalyxCore::ToolDefinition>& tools) {
    std::int64_t total = 0;
    for (const auto& t : tools)
        total += HalyxCore::TokenEstimator::estimate(t.name) + HalyxCore::TokenEstimator::estimate(t.summary) + 12 +
                 HalyxCore::TokenEstimator::estimate(t.parameters.serialized(false));
    return total;
}

// The route without a memo: the whole document is built and written again on each call.
std::string RequestFingerprint::canonicalText(const HalyxCore::GenerationRequest& request) {
    return canonical(request).serialized(false);
}

std::string RequestFingerprint::sha256(std::string_view text) { return Platform::sha256Hex(text); }

std::string RequestFingerprint::sha256(const HalyxCore::GenerationRequest& request) {
    return sha256(canonicalText(request));
}

namespace {

// The caller supplies how a text is counted, so both public versions share one set of rules.
// Assistant messages are skipped and other roles count in full. With a goal of 20 characters, a
// user message of 120 that begins with it adds 100, and a tool message of 300 brings the total to
// 400.
template <class Count>
std::int64_t countWorkbookCharacters(const HalyxCore::GenerationRequest& request, std::string_view goal, Count&& count) {
    const auto goalCount = static_cast<std::int64_t>(Platform::graphemeCount(goal));
    std::int64_t total = 0;
    for (std::size_t i = 0; i < request.messages.size(); ++i) {
        const auto& m = request.messages[i];
        if (m.role == HalyxCore::PromptMessage::Role::assistant) continue;
        total += count(i, m.text);
        // The goal is taken off each user message that begins with it, not just the first. The
        // comparison is by bytes, so a goal repeated in another Unicode form stays in the count.
        if (m.role == HalyxCore::PromptMessage::Role::user && !goal.empty() && m.text.starts_with(goal))
            total -= goalCount;
    }
    return total > 0 ? total : 0;
}

}  // namespace

std::int64_t RequestFingerprint::workbookCharacters(const HalyxCore::GenerationRequest& request, std::string_view goal) {
    return countWorkbookCharacters(request, goal, [](std::size_t, const std::string& text) {
        return static_cast<std::int64_t>(Platform::graphemeCount(text));
    });
}

// On a miss, asking the memo for the count writes the message's whole canonical part. The index is
// the one Pieces uses, which is how the later canonical text or digest of the same request finds
// that part.
std::int64_t RequestFingerprint::workbookCharacters(const HalyxCore::GenerationRequest& request, std::string_view goal,
                                                    CanonicalParts& memo) {
    return countWorkbookCharacters(request, goal, [&](std::size_t position, const std::string&) {
        return memo.message(position, request.messages[position])->textGraphemes;
    });
}

}  // namespace DiduzAgent
