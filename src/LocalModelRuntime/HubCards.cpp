// Whether an inspected hub repository can run here, and the experimental card that downloads it.

#include <algorithm>
#include <set>

#include "LocalModelRuntime/Detail/HubJSON.hpp"
#include "LocalModelRuntime/HubDiscovery.hpp"
#include "LocalModelRuntime/ModelCatalog.hpp"
#include "LocalModelRuntime/Detail/Quoted.hpp"

namespace LocalModelRuntime {

using Detail::contains;
using Detail::lower;

namespace {

using Detail::quoted;

// Weights of other formats, which the helper cannot load.
constexpr const char* foreignWeights[] = {".safetensors", ".npz", ".bin", ".pt", ".pth", ".ckpt", ".onnx", ".mlmodel", ".mlpackage"};
// Must stay in ascending order: card() takes the first tier that is large enough and falls back to
// 192 when even 128 is too small.
constexpr int memoryTiers[] = {8, 16, 24, 32, 48, 64, 96, 128};
// 1 GiB, inclusive. card() compares it with the size of all files on the card, not of the weights
// alone.
constexpr std::int64_t lightweightBytes = std::int64_t{1} << 30;
// Serves twice in card(): as the context length when the repository states none, and as the cap on
// the context for which memory is estimated.
constexpr std::int64_t defaultContext = 4096;

// llama.cpp's quantisation names in a GGUF file name: "…-Q4_K_M.gguf", "…-IQ3_XS.gguf", "…-Q8_0.gguf".
std::optional<int> bitsInGGUFName(const std::string& lowerName) {
    // Expects a name already in lower case. Widths are tried from small to large and the first hit
    // wins, so a name holding both "q4_0" and "q8_0" gives 4. The underscore after the digit is
    // part of the match: "model-q4.gguf" gives nothing here and is left to the caller's other
    // sources.
    for (int width : {2, 3, 4, 5, 6, 8}) {
        const std::string w = std::to_string(width) + "_";
        // The character before the match must not be a letter or digit. In "model-iq3_xs" the text
        // "q3_" follows an "i" and is rejected, which is why "iq" has to be a prefix of its own.
        for (const std::string& prefix : {std::string("q"), std::string("iq")})
            for (std::size_t at = lowerName.find(prefix + w); at != std::string::npos; at = lowerName.find(prefix + w, at + 1))
                if (at == 0 || !std::isalnum(static_cast<unsigned char>(lowerName[at - 1]))) return width;
    }
    return std::nullopt;
}

}  // namespace

// Checks run in a fixed order and the first that fails supplies the only reason the user sees.
// Later checks lean on earlier ones: the architecture is dereferenced only after the test that it
// is present. card() calls this first and throws the same reason.
HubCompatibility HubDiscovery::compatibility(const HubRepositoryInspection& r) const {
    using C = HubCompatibility;
    if (r.isDisabled) return C::refused("This repository was disabled by Hugging Face.");
    if (r.isGated)
        return C::refused("This repository is gated: its publisher requires an account and an accepted agreement. "
                          "Zelk Vedur uses no Hugging Face account.");
    if (r.requiresCustomCode) return C::refused("This model needs custom code, which Zelk Vedur never executes.");
    const auto weights = r.weightFiles();
    if (weights.empty()) {
        // Weights of another format may be planned (safetensors is a file the store takes) or ignored.
        std::vector<std::string> names = r.ignoredFiles;
        // Ignored names come first, so when both lists hold foreign weights the message quotes an
        // ignored file. Only the first match is quoted.
        for (const auto& f : r.plannedFiles) names.push_back(f.path);
        std::string detail;
        for (const auto& name : names) {
            const std::string l = lower(name);
            if (std::ranges::any_of(foreignWeights, [&](const char* ext) { return l.ends_with(ext); })) {
                detail = " (it holds " + quoted(name) + ")";
                break;
            }
        }
        return C::refused("This repository has no GGUF weights" + detail + ". Zelk Vedur only loads GGUF weights.");
    }
    // One weight file without a full SHA-256 refuses the whole repository, even if it belongs to a
    // quantisation the user would not pick.
    if (std::ranges::any_of(weights, [](const HubFile& f) { return !ModelPath::isHex(f.sha256.value_or(""), 64); }))
        return C::refused("The Hub publishes no SHA-256 for this repository's weights, so the download could not be verified.");
    if (!r.modelType || r.modelType->empty())
        return C::refused("The repository does not declare its architecture (no config.json and no architecture in its GGUF header).");
    if (r.hasVisionConfig || contains(visionTasks(), r.pipelineTag.value_or("")))
        return C::refused("This is a vision model; Zelk Vedur's local runtime is text-only.");
    if (auto reason = runtimeSupport.reasonUnsupported(*r.modelType, false)) return C::refused(*reason);
    if (!r.hasTokenizer) return C::refused("The repository has no tokenizer.json, which the runtime needs to read text.");
    if (!r.hasChatTemplate) return C::refused("The repository has no chat template, so it cannot be used for conversation.");
    // Counts the files of all quantisations, including those card() would leave out.
    if (r.plannedFiles.size() > maxPlannedFiles) return C::refused("The repository lists too many files.");
    // The weights have passed the stricter SHA-256 test above, so this decides about the remaining
    // files, for which a git blob hash of 40 hex digits is enough.
    if (std::ranges::any_of(r.plannedFiles, [](const HubFile& f) {
            return !f.sha256 && !ModelPath::isHex(f.gitBlobSHA1.value_or(""), 40);
        }))
        return C::refused("The Hub publishes no checksum for some of this repository's files.");
    // The architecture sentence has to stay first: card() copies notes.front() into the text of
    // the card's sheet.
    std::vector<std::string> notes{"Its architecture (" + quoted(*r.modelType) + ") is one that " + runtimeSupport.runtime +
                                   " can load. Nobody has run this repository with Zelk Vedur."};
    // Python files alone do not refuse a repository; they only add a note.
    const auto python = std::ranges::count_if(r.ignoredFiles, [](const std::string& n) { return lower(n).ends_with(".py"); });
    if (python > 0)
        notes.push_back(std::to_string(python) + " Python file" + (python == 1 ? "" : "s") + " in the repository would be ignored.");
    if (!r.license) notes.push_back("The repository declares no licence.");
    return C::usable(std::move(notes));
}

// Throws before building anything if the verdict, the identifier or the choice of weights is not
// acceptable. The finished card then passes through the catalogue's own validation before it is
// returned.
LocalModelCard HubDiscovery::card(const HubRepositoryInspection& r, const std::optional<std::string>& id,
                                  const std::optional<std::vector<std::string>>& weights) const {
    const HubCompatibility verdict = compatibility(r);
    if (!verdict.supported) throw HubError::unsupported(verdict.reason);
    if (!r.modelType) throw HubError::unsupported("This repository cannot be used.");
    // The repository's name is only a default and goes through the same identifier check as an id
    // given by the caller.
    const std::string cardID = id.value_or(r.name);
    if (!ModelPath::isSafeID(cardID)) throw HubError::invalidQuery(quoted(cardID) + " cannot be used as a model identifier.");
    const auto variants = r.weightVariants();
    const std::vector<std::string> chosen = weights.value_or(r.defaultWeights);
    // The choice must equal one variant exactly, with the same paths in the same order. Naming
    // only the first part of a two-part file is refused. A match also means `chosen` is not empty,
    // which the front() calls below need.
    if (std::ranges::find(variants, chosen) == variants.end())
        throw HubError::invalidQuery("Choose one quantisation of the repository's GGUF weights.");
    // Lets the loop below tell three kinds of file apart: weights, GGUF files that are not
    // weights, and everything else.
    const std::set<std::string> weightPaths = [&] {
        std::set<std::string> all;
        for (const auto& f : r.weightFiles()) all.insert(f.path);
        return all;
    }();

    LocalModelCard c;
    std::int64_t weightBytes = 0;
    for (const auto& f : r.plannedFiles) {
        const bool isWeight = weightPaths.contains(f.path);
        if (isWeight && !contains(chosen, f.path)) continue;  // another quantisation
        if (lower(f.path).ends_with(".gguf") && !isWeight) continue;  // a vision projector the runtime cannot use
        c.files.push_back({f.path, f.size, f.sha256.value_or(""), f.gitBlobSHA1});
        // The weight bytes are a subset of the same sizes, so with sizes that are not negative, as
        // readListing() ensures, this one check covers both sums.
        if (__builtin_add_overflow(c.totalBytes, f.size, &c.totalBytes)) throw HubError::unsupported("The repository's files are too large.");
        if (isWeight) weightBytes += f.size;
    }
    // The chosen file's own bit width, where its name gives one; the repository's (read from the
    // default file's header) for the default choice.
    std::optional<int> bits = bitsInGGUFName(lower(chosen.front()));
    // The second source for the width, again judged from the chosen file's name only, without
    // configuration or tags. The repository's own figure comes last because it may describe a
    // different quantisation than the chosen one.
    if (!bits) bits = quantizationBits(nullptr, {}, lower(chosen.front()));
    if (!bits && chosen == r.defaultWeights) bits = r.quantizationBits;
    // Half a bit is added for the overhead of quantised formats: 4 bits count as 4.5 per weight.
    // An unknown width counts as 16.
    const double perWeight = bits ? *bits + 0.5 : 16.0;
    // With a known width the count is derived from the file size: 4,500,000,000 bytes at 4.5 bits
    // give 8,000,000,000 parameters. The hub's own total is used only when the width is unknown.
    const double parameters = r.parameters && !bits ? static_cast<double>(*r.parameters) : static_cast<double>(weightBytes) / perWeight * 8;
    const std::int64_t context = r.contextLength.value_or(defaultContext);

    c.id = cardID;
    c.displayName = r.name;
    std::ranges::replace(c.displayName, '-', ' ');
    c.family = r.modelType.value_or("");
    if (!r.baseModels.empty()) {
        const std::string& base = r.baseModels.front();
        std::string last;
        // Keeps the last segment that is not empty: "org/Model-7B" gives "Model-7B", and a
        // trailing slash changes nothing. This name replaces the architecture as the family.
        for (std::size_t at = 0; at <= base.size();) {
            const auto end = std::min(base.find('/', at), base.size());
            if (end > at) last = base.substr(at, end - at);
            at = end + 1;
        }
        c.family = last;
    }
    c.publisher = r.author;
    c.repo = r.repo;
    c.revision = r.revision;
    c.architecture = *r.modelType;
    c.quantization = bits ? std::to_string(*bits) + "-bit" : "none";
    // Converting a double of 2^63 or more to a 64-bit integer is undefined, so the limit sits just
    // below that, at about 9.22e18.
    c.parameterCount = parameters >= 0 && parameters < 9.2e18 ? std::optional(static_cast<std::int64_t>(parameters)) : std::nullopt;
    c.licenseID = r.license.value_or("unknown");
    c.licenseURL = hubBase() + r.repo;
    c.redistributable = false;
    c.contextLength = context;
    c.capabilities = {LocalCapability::text};
    // The estimate is for at most 4096 tokens of context, even when the card states a longer one.
    const auto need = MemoryGovernor().need(
        ModelMemoryProfile{weightBytes, std::nullopt, c.parameterCount, context, std::nullopt}, std::min(context, defaultContext));
    c.estimatedRuntimeMemoryBytes = need.total;
    c.minimumDeviceMemoryGB = 192;
    // The model may take half of a machine's memory. A need of 5 GiB fails the 8 tier (4 GiB) and
    // gets 16 (8 GiB).
    for (int tier : memoryTiers)
        if (static_cast<double>(tier) * 1073741824.0 * 0.5 >= static_cast<double>(need.total)) {
            c.minimumDeviceMemoryGB = tier;
            break;
        }
    c.notes = "Found on Hugging Face. Not measured.";
    c.fallbackBaseURL = LocalModelCard::huggingFaceBase(r.repo, r.revision, hubBase());
    c.sheet.verification = VerificationLevel::experimental;
    c.sheet.categories = {ModelCategory::experimental};
    if (c.totalBytes <= lightweightBytes) c.sheet.categories.push_back(ModelCategory::lightweight);
    c.sheet.note = "Added from Hugging Face and never run by the publisher of Zelk Vedur: it may fail to load or answer poorly. " +
                   (verdict.notes.empty() ? std::string() : verdict.notes.front());
    // Validation failures are turned into HubError, so callers handle them like any other refusal.
    try {
        ModelCatalog::validate(c, false);
    } catch (const std::exception& e) {
        throw HubError::unsupported(e.what());
    }
    return c;
}

}  // namespace LocalModelRuntime
