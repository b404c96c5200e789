/*
 * Loads a GGUF model through llama.cpp and manages the one KV cache that its chat sessions take
 * turns using. load() finds the file, merges the folder's configuration with the GGUF metadata,
 * creates the context, tries the chat template and then fills in the description. Around a
 * generation, makeResident() puts the cache in its starting state, decode() extends it together
 * with residentTokens_, and checkIn() stores the session and names it as the cache's owner. The
 * session map, its order and residentKey_ are read and changed under mutex_, while cancelled_ is
 * atomic so that another thread can stop a decode.
 */
#include "ModelRuntime.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "GGUF.hpp"
#include "MLXRunnerProtocol/ModelConfigSummary.hpp"
#include "Platform/Llama/Llama.hpp"
#include "Platform/Llama/LlamaAPI.hpp"
#include "Platform/Text/UTF8.hpp"
#include "Platform/Text/Unicode.hpp"
#include "ProcessMemory.hpp"
#include "Threads.hpp"

namespace MLXRunner {

namespace fs = std::filesystem;
using Code = WireError::Code;
using MLXRunnerProtocol::CapabilitySupport;
using MLXRunnerProtocol::FamilyThinkingBehavior;

namespace {

// Used for both the logical and the physical batch, so one llama_decode call computes its tokens
// in a single pass. decode() steps by the size the context reports back, which is smaller when the
// context itself is shorter than this.
constexpr std::uint32_t batchTokens = 512;

// llama.cpp polls this while it computes. `data` is the runtime's own cancelled_ member,
// registered in createContext(); its address stays valid because a ModelRuntime can be neither
// copied nor moved. Returning true makes llama_decode stop and return 2, which decode() reports as
// aborted.
bool abortRequested(void* data) {
    return static_cast<std::atomic<bool>*>(data)->load();
}

WireError loadError(std::string message) {
    return WireError(Code::loadFailed, std::move(message));
}

std::string lowered(std::string s) {
    // tolower is undefined for negative values other than EOF, so a byte of a non-ASCII name has
    // to go through unsigned char first.
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The model file of a folder: "model.gguf" when present, else the first file by name ending in ".gguf"
// (in any letter case, as hubs name them) that is not a projector of a vision part.
std::optional<fs::path> modelFile(const fs::path& folder) {
    if (fs::is_regular_file(folder / "model.gguf")) return folder / "model.gguf";
    std::vector<fs::path> found;
    // With an error code the iterator does not throw on a folder it cannot open: it is at its end
    // at once, and the result is the same as for a folder without a model.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
        const auto name = lowered(e.path().filename().string());
        std::error_code fileError;
        if (e.is_regular_file(fileError) && name.ends_with(".gguf") &&
            name.find("mmproj") == std::string::npos)
            found.push_back(e.path());
    }
    if (found.empty()) return std::nullopt;
    // Directory order is unspecified, so sorting makes the choice repeatable. It also picks the
    // first part of a split model: a name with 00001-of-00003 comes before the one with
    // 00002-of-00003. The original names are compared, so upper case sorts before lower case.
    std::sort(found.begin(), found.end());
    return found.front();
}

// The folder's last path component; the root folder is named "/".
std::string folderName(const fs::path& p) {
    return p.has_filename() ? p.filename().string() : p.string();
}

// What llama.cpp logged as the reason, with the architecture sentence for a model type it lacks.
std::string loadFailureMessage(std::string reason, const std::string& file) {
    reason = Platform::UTF8::decodeLossy(reason);  // it may quote the file's own bytes
    if (reason.empty()) reason = "llama.cpp could not read \u201C" + file + "\u201D";
    // back() needs a non-empty string, which the fallback above guarantees. A reason such as "bad
    // magic" becomes "bad magic."; one that already ends a sentence or a parenthesis is left
    // alone.
    if (const char last = reason.back(); last != '.' && last != '!' && last != '?' && last != ')')
        reason += '.';
    // Only the copy is lowered for matching; the message quotes the reason in its own letter case.
    std::string lower = reason;
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower.find("unknown model architecture") != std::string::npos ||
        lower.find("unsupported model type") != std::string::npos)
        return "This model's architecture is not implemented in this version of llama.cpp (" + reason + ").";
    return "The model could not be loaded: " + reason;
}

}  // namespace

namespace {

// Lives on load()'s stack and holds references to its arguments, so it is valid only while
// llama_model_load_from_file runs. `last` starts below zero so that a first fraction of 0 is still
// reported.
struct LoadProgress {
    const std::function<void(double)>& report;
    const std::atomic<bool>& cancelled;
    float last = -1;
};

// Returning false makes llama.cpp give up the load and return a null model, which load() then
// turns into the cancelled error. Reports of 0, 0.5, 0.5 and 1 pass on only 0 and 0.5: the final
// 1.0 is held back because load() still has the context and the template to prepare.
bool onLoadProgress(float fraction, void* user) {
    auto& p = *static_cast<LoadProgress*>(user);
    if (p.cancelled.load()) return false;
    // llama.cpp reports once per tensor; a fraction is passed on once.
    if (fraction > p.last && fraction < 1.0f) p.last = fraction, p.report(fraction);
    return true;
}

}  // namespace

std::unique_ptr<ModelRuntime> ModelRuntime::load(const WireLoad& request,
                                                 const std::function<void(double)>& progress,
                                                 const std::atomic<bool>& cancelled) {
    const std::string& given = request.directory;
    fs::path folder = fs::path(given).lexically_normal();
    // A trailing slash leaves an empty last component: "/models/a/" becomes "/models/a", so that
    // folderName() has a name to give. The root folder has no file name either and is kept as it
    // is.
    if (folder.has_filename() == false && folder != folder.root_path()) folder = folder.parent_path();
    std::error_code ec;
    // The test for an empty string must come before given[0]. A relative path is refused with the
    // same message as a missing folder.
    if (given.empty() || given[0] != '/' || !fs::is_directory(folder, ec))
        throw loadError("The model directory does not exist: " + given);
    const auto file = modelFile(folder);
    if (!file)
        throw loadError("This model is incomplete: no GGUF model file is in \u201C" + folderName(folder) +
                        "\u201D.");
    const auto started = std::chrono::steady_clock::now();
    // The metadata is read before llama.cpp is started, so a file that cannot be parsed fails
    // early with the reader's own message.
    GGUF::Metadata meta;
    try {
        meta = GGUF::read(*file);
    } catch (const GGUF::GGUFError& e) {
        throw loadError(std::string("The model could not be loaded: ") + e.what());
    }
    auto summary = MLXRunnerProtocol::ModelConfigSummary::read(folder);
    if (!summary.modelType) summary.modelType = meta.architecture;
    // The folder's configuration states the model's context; the GGUF's own figure only fills in for it.
    // A figure of no tokens states nothing: the context is unknown, as if it were not given.
    if (summary.contextLength && *summary.contextLength <= 0) summary.contextLength.reset();
    if (!summary.contextLength) summary.contextLength = meta.contextLength;
    // Here the GGUF wins over the folder, the reverse of the context length above. The two
    // capability flags are recomputed from the template that won; without one in the GGUF, the
    // summary keeps the values it was read with.
    if (meta.chatTemplate) summary.chatTemplate = meta.chatTemplate;
    if (meta.chatTemplate) {
        const std::string& t = *meta.chatTemplate;
        summary.templateSupportsTools =
            t.find("tools") != std::string::npos || t.find("tool_call") != std::string::npos;
        summary.templateSupportsThinking =
            t.find("enable_thinking") != std::string::npos || t.find("<think>") != std::string::npos;
    }
    if (!summary.quantizationBits && meta.fileType)
        if (auto bits = GGUF::quantizationBits(*meta.fileType)) summary.quantizationBits = *bits;
    if (summary.hasVision)
        std::fprintf(stderr,
                     "zelk-mlx-runner: note: %s declares a vision tower; this helper loads it as text only\n",
                     request.modelID.c_str());

    Platform::Llama::initialise();
    // A fault ends the load before any parameter struct is exchanged with the library.
    if (auto fault = Platform::Llama::checkLayout()) throw loadError(*fault);
    // From here on the runtime owns what is created: if a later step throws, its destructor frees
    // the model and the context.
    auto rt = std::unique_ptr<ModelRuntime>(new ModelRuntime());
    LoadProgress reporter{progress, cancelled};
    llama_model_params mp = llama_model_default_params();
    mp.progress_callback = &onLoadProgress;
    mp.progress_callback_user_data = &reporter;
    // Cleared so that a reason read after a failure belongs to this load and not to an earlier
    // one.
    Platform::Llama::clearLastError();
    rt->model_ = llama_model_load_from_file(file->c_str(), mp);
    // A cancelled load also returns null, so this must be tested before the general failure. A
    // cancel that comes after the model was read does not discard it here.
    if (!rt->model_ && cancelled.load()) throw WireError(Code::cancelled, "The load was cancelled.");
    if (!rt->model_)
        throw loadError(loadFailureMessage(Platform::Llama::lastError(), file->filename().string()));
    // Needs model_, and must run before describe(), which reports the contextSize_ set here.
    rt->createContext(request.contextLength, summary.contextLength);
    rt->vocab_ = llama_model_get_vocab(rt->model_);
    rt->bosToken_ = meta.bosToken.value_or("");
    rt->eosToken_ = meta.eosToken.value_or("");

    bool templateOK = false;
    std::optional<std::string> templateProblem;
    if (summary.chatTemplate) {
        // Rendering a one-message chat shows now whether the template works, rather than at the
        // first request. A template that fails to parse or to render does not fail the load: it is
        // dropped, and with templateOK false describe() marks tool calls and JSON output as
        // unsupported.
        try {
            rt->template_.emplace(*summary.chatTemplate);
            rt->templateSource_ = *summary.chatTemplate;
            TemplateDict hi{{"role", "user"}, {"content", "hi"}};
            rt->template_->render({{"messages", TemplateValue(TemplateList{TemplateValue(std::move(hi))})},
                                   {"add_generation_prompt", true},
                                   {"bos_token", rt->bosToken_},
                                   {"eos_token", rt->eosToken_}});
            templateOK = true;
        } catch (const TemplateError& e) {
            std::fprintf(stderr, "zelk-mlx-runner: the chat template cannot be used: %s\n", e.what());
            templateProblem = Platform::UTF8::decodeLossy(e.what());  // it may quote a byte of the file
            rt->template_.reset();
        }
    }
    progress(1.0);
    rt->adapter_ = MLXRunnerProtocol::ModelFamilyAdapter::resolve(
        summary.modelType, request.modelID + " " + folderName(folder), summary.chatTemplate, false);
    rt->describe(request, folder, summary, templateOK);
    rt->info_.chatTemplateProblem = std::move(templateProblem);
    rt->info_.loadSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // At least one session is kept, since with a limit of 0 checkIn() would evict the very session
    // it had just stored. Without a figure in the request the member's default stands.
    if (request.maxSessions) rt->maxSessions_ = std::max<std::int64_t>(1, *request.maxSessions);
    return rt;
}

// The context and its KV cache, sized once: the smallest of the load's request (or the default grant),
// the model's context (as its configuration states it, else as trained) and the largest grant.
void ModelRuntime::createContext(std::optional<std::int64_t> requested,
                                 std::optional<std::int64_t> modelContext) {
    // A missing or non-positive figure falls back to the trained length. With no request and a
    // model of 4096 tokens the grant is min(8192, 4096) = 4096; a request of 200000 on a model of
    // 262144 is cut to 131072.
    const std::int64_t trained =
        modelContext && *modelContext > 0 ? *modelContext : llama_model_n_ctx_train(model_);
    std::int64_t grant = requested && *requested > 0 ? *requested : defaultContextGrant;
    grant = std::min(grant, maxContextGrant);
    if (trained > 0) grant = std::min(grant, trained);
    // llama.cpp gives no context beyond the trained one: a model trained on fewer tokens than the
    // smallest context leaves no room for a prompt.
    if (trained > 0 && trained < 64)
        throw loadError("The model could not be loaded: its context of " + std::to_string(trained) +
                        " tokens is shorter than the 64 tokens this helper needs.");
    llama_context_params cp = llama_context_default_params();
    // A request below 64 is raised to 64. This cannot exceed the model's context, because shorter
    // models were refused above.
    cp.n_ctx = static_cast<std::uint32_t>(std::max<std::int64_t>(grant, 64));
    cp.n_batch = batchTokens;
    cp.n_ubatch = batchTokens;
    cp.n_seq_max = 1;
    ctx_ = llama_init_from_model(model_, cp);
    if (!ctx_)
        throw loadError("The model could not be loaded: llama.cpp could not create a context of " +
                        std::to_string(cp.n_ctx) + " tokens.");
    // llama.cpp never makes a batch longer than the context; anything else differing means the
    // parameter struct was read from other offsets than ours.
    if (llama_n_batch(ctx_) != std::min(batchTokens, llama_n_ctx(ctx_)) || llama_n_seq_max(ctx_) != 1 ||
        llama_n_ctx(ctx_) < cp.n_ctx / 2)
        throw loadError(
            "The llama.cpp library does not match this helper: the context was not created as asked.");
    // llama.cpp rounds the context up to its padding; the room given is what was granted, never more
    // than the model's context.
    contextSize_ = std::min<std::int64_t>(llama_n_ctx(ctx_), cp.n_ctx);
    batchSize_ = llama_n_batch(ctx_);
    // Keys and values in F16 for every position, layer and key-value head.
    const std::int64_t heads = std::max(1, llama_model_n_head(model_));
    const std::int64_t kvWidth = llama_model_n_embd(model_) / heads * llama_model_n_head_kv(model_);
    // The two factors of 2 are keys plus values, and two bytes per F16 number. For width 4096, 32
    // heads, 8 key-value heads, 32 layers and 8192 tokens: kvWidth is 4096 / 32 * 8 = 1024, giving
    // 8192 * 32 * 1024 * 4 bytes = 1 GiB. The figure is calculated, not asked of llama.cpp.
    cacheBytes_ =
        static_cast<std::int64_t>(llama_n_ctx(ctx_)) * llama_model_n_layer(model_) * kvWidth * 2 * 2;
    const ThreadChoice threads = chooseThreads(llama_model_size(model_), Platform::Llama::physicalCores());
    generationThreads_ = threads.generation;
    promptThreads_ = threads.prompt;
    llama_set_n_threads(ctx_, generationThreads_, promptThreads_);
    llama_set_abort_callback(ctx_, &abortRequested, &cancelled_);
}

// Reads adapter_, contextSize_ and model_, so load() calls it after all three are set.
void ModelRuntime::describe(const WireLoad& request, const std::filesystem::path& folder,
                            const MLXRunnerProtocol::ModelConfigSummary& summary, bool templateOK) {
    WireLoadedModel& m = info_;
    m.modelID = request.modelID;
    m.directory = folder.string();
    m.revision = request.revision;
    m.architecture = summary.modelType;
    m.family = adapter_.family;
    // This is what the model can take, while grantedContextLength is what was allocated: a model
    // of 32768 tokens loaded without a request shows 32768 and 8192.
    m.contextLength = summary.contextLength;
    if (!m.contextLength && llama_model_n_ctx_train(model_) > 0)
        m.contextLength = llama_model_n_ctx_train(model_);
    m.grantedContextLength = contextSize_;
    if (summary.quantizationBits) m.quantization = std::to_string(*summary.quantizationBits) + "-bit";
    m.hasChatTemplate = templateOK;
    m.thinking = adapter_.thinking;
    m.toolCalling = templateOK && summary.templateSupportsTools ? CapabilitySupport::supported
                                                                : CapabilitySupport::unsupported;
    m.jsonInstructed = templateOK ? CapabilitySupport::bestEffort : CapabilitySupport::unsupported;
    m.jsonConstrained = templateOK && adapter_.thinking != FamilyThinkingBehavior::alwaysOn
                            ? CapabilitySupport::supported
                            : CapabilitySupport::unsupported;
    m.vision = CapabilitySupport::unsupported;
    m.weightsMemoryBytes = static_cast<std::int64_t>(llama_model_size(model_));
}

// The context refers to the model and so is freed first. Either pointer is null when a load failed
// before creating it.
ModelRuntime::~ModelRuntime() {
    if (ctx_) llama_free(ctx_);
    if (model_) llama_model_free(model_);
}

std::vector<std::int32_t> ModelRuntime::tokenize(std::string_view text, bool parseSpecial) const {
    // A first guess that usually avoids a second call. When the buffer is too short,
    // llama_tokenize returns the needed count as a negative number, and the text is tokenized
    // again at exactly that size. No BOS token is added in either call.
    std::vector<std::int32_t> out(text.size() + 8);
    auto n = llama_tokenize(vocab_, text.data(), static_cast<std::int32_t>(text.size()), out.data(),
                            static_cast<std::int32_t>(out.size()), false, parseSpecial);
    if (n < 0) {
        out.resize(static_cast<std::size_t>(-n));
        n = llama_tokenize(vocab_, text.data(), static_cast<std::int32_t>(text.size()), out.data(),
                           static_cast<std::int32_t>(out.size()), false, parseSpecial);
    }
    out.resize(static_cast<std::size_t>(std::max(n, 0)));
    return out;
}

// Control tokens give an empty string, since special tokens are not rendered. A piece of 300 bytes
// does not fit the stack buffer: the call returns -300, and the second call writes into a string
// of that length.
std::string ModelRuntime::piece(std::int32_t token) const {
    char buf[256];
    const auto n = llama_token_to_piece(vocab_, token, buf, sizeof buf, 0, false);
    if (n >= 0) return std::string(buf, static_cast<std::size_t>(n));
    std::string big(static_cast<std::size_t>(-n), '\0');
    const auto m =
        llama_token_to_piece(vocab_, token, big.data(), static_cast<std::int32_t>(big.size()), 0, false);
    big.resize(static_cast<std::size_t>(std::max(m, 0)));
    return big;
}

std::int64_t ModelRuntime::countTokens(std::string_view text) const {
    // Special-token parsing is off, so a marker such as "<|im_end|>" inside the text is counted as
    // ordinary characters.
    return static_cast<std::int64_t>(tokenize(text, false).size());
}

// Forgets stored sessions but leaves residentKey_ and the cache alone. makeResident() copes with
// that: it finds no stored session to save under the old key, and clears the cache when it is
// given no session.
void ModelRuntime::resetSession(const std::optional<std::string>& key) {
    std::lock_guard lock(mutex_);
    if (!key) {
        sessions_.clear(), sessionOrder_.clear();
        return;
    }
    // Normalised so that a key typed with a combining accent and one with the composed letter name
    // the same session.
    const std::string nfc = Platform::toNFC(*key);
    sessions_.erase(nfc);
    std::erase(sessionOrder_, nfc);
}

std::int64_t ModelRuntime::liveSessions() const {
    std::lock_guard lock(mutex_);
    return static_cast<std::int64_t>(sessionOrder_.size());
}

std::pair<std::int64_t, std::int64_t> ModelRuntime::bufferBytes() const {
    std::lock_guard lock(mutex_);
    std::int64_t saved = cacheBytes_;
    // A session whose tokens are only in the live cache has an empty state and adds nothing here;
    // its memory is already part of cacheBytes_.
    for (const auto& [k, s] : sessions_) saved += static_cast<std::int64_t>(s.state.size());
    return {static_cast<std::int64_t>(llama_model_size(model_)), saved};
}

// Goes through bufferBytes(), which locks mutex_, so it must not be called with that mutex held.
WireMemory ModelRuntime::memorySnapshot(const ModelRuntime* runtime) {
    WireMemory m = ProcessMemory::snapshot();
    const auto [model, cache] =
        runtime ? runtime->bufferBytes() : std::pair<std::int64_t, std::int64_t>{0, 0};
    m.mlxActiveBytes = model;
    m.mlxCacheBytes = cache;
    m.mlxPeakBytes = model + cache;
    return m;
}

void ModelRuntime::checkIn(const std::string& key, Session session) {
    std::lock_guard lock(mutex_);
    sessions_.insert_or_assign(key, std::move(session));
    // Moving the key to the end keeps the order from least to most recently stored. With a limit
    // of 2, [a, b] becomes [b, a] when a is stored again, and [b, c] when c is, with a's saved
    // state dropped. The limit is at least 1, so the new key itself is never evicted.
    std::erase(sessionOrder_, key);
    sessionOrder_.push_back(key);
    while (static_cast<std::int64_t>(sessionOrder_.size()) > maxSessions_) {
        const std::string oldest = sessionOrder_.front();
        sessionOrder_.erase(sessionOrder_.begin());
        sessions_.erase(oldest);
        if (residentKey_ == oldest) residentKey_.reset();
    }
    residentKey_ = key;
}

// Puts the cache in the state a generation starts from: the given session's tokens (restored from its
// saved state when another session was resident) or, without one, empty. A stored session that was
// resident is saved first, so that switching between keys loses nothing.
void ModelRuntime::makeResident(const std::optional<std::string>& key, const Session* session) {
    std::lock_guard lock(mutex_);
    // This has to happen before the cache is cleared below, as the cache is the only copy of that
    // state. A key no longer in the map was reset or evicted and is not saved; a non-empty state
    // has been saved already.
    if (residentKey_ && residentKey_ != key)
        if (auto it = sessions_.find(*residentKey_); it != sessions_.end() && it->second.state.empty()) {
            auto& s = it->second;
            s.state.resize(llama_state_seq_get_size(ctx_, 0));
            // The first size is what llama.cpp asks for; the second call to resize trims the
            // buffer to the bytes it wrote.
            s.state.resize(llama_state_seq_get_data(ctx_, s.state.data(), s.state.size(), 0));
        }
    const bool alreadyResident = key && residentKey_ == key;
    // The coming generation changes the cache, so it belongs to no stored session until checkIn()
    // names one. If the generation fails before that, no stale content can be taken for the old
    // session.
    residentKey_.reset();
    if (alreadyResident && session) return;  // the cache holds exactly this session's tokens
    llama_memory_clear(llama_get_memory(ctx_), true);
    residentTokens_.clear();
    // llama_state_seq_set_data returns 0 on failure. residentTokens_ then stays empty, so the
    // cache is not credited with tokens it lacks.
    if (session && !session->state.empty() &&
        llama_state_seq_set_data(ctx_, session->state.data(), session->state.size(), 0) != 0)
        residentTokens_ = session->tokens;
}

// The cache must already hold exactly tokens[0, from), because llama_batch_get_one lets positions
// continue from the cache's end. Each successful batch is appended to residentTokens_ to keep the
// two in step. With nothing after `from` it returns true without decoding.
bool ModelRuntime::decode(const std::vector<std::int32_t>& tokens, std::size_t from, bool& aborted) {
    aborted = false;
    if (tokens.size() == from + 1) {  // one generated token: no copies
        std::int32_t token = tokens[from];
        const auto rc = llama_decode(ctx_, llama_batch_get_one(&token, 1));
        if (rc == 0) {
            residentTokens_.push_back(token);
            return true;
        }
        // 2 is llama.cpp's code for an abort by callback. The flag is read as well, so a failure
        // that coincides with a cancel counts as cancelled.
        aborted = rc == 2 || cancelled_.load();
        return false;
    }
    std::vector<std::int32_t> chunk;
    // With a batch size of 512, 1200 tokens from position 0 go in as 512, 512 and 176.
    for (std::size_t i = from; i < tokens.size(); i += static_cast<std::size_t>(batchSize_)) {
        if (cancelled_.load()) {
            aborted = true;
            return false;
        }
        const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(batchSize_), tokens.size() - i);
        chunk.assign(tokens.begin() + static_cast<std::ptrdiff_t>(i),
                     tokens.begin() + static_cast<std::ptrdiff_t>(i + n));
        const auto rc = llama_decode(ctx_, llama_batch_get_one(chunk.data(), static_cast<std::int32_t>(n)));
        if (rc != 0) {
            aborted = rc == 2 || cancelled_.load();
            // A batch that failed part-way leaves the cache unknown past what was kept.
            const auto kept = llama_memory_seq_pos_max(llama_get_memory(ctx_), 0) + 1;
            residentTokens_.assign(
                tokens.begin(),
                tokens.begin() + std::min<std::ptrdiff_t>(kept, static_cast<std::ptrdiff_t>(i)));
            // Removes everything from the cut to the end (-1 means no upper limit), so that the
            // cache again matches residentTokens_ and a later request can reuse that prefix.
            llama_memory_seq_rm(llama_get_memory(ctx_), 0, static_cast<std::int32_t>(residentTokens_.size()),
                                -1);
            return false;
        }
        residentTokens_.insert(residentTokens_.end(), chunk.begin(), chunk.end());
    }
    return true;
}

}  // namespace MLXRunner
