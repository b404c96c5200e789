/*
 * Measures how fast a local model runs on this machine and keeps the results as JSON files, in a
 * folder per model. LocalBenchmark::run restarts the helper, loads the model, sends the prompts
 * one after another and turns the stream's events and the helper's summary into one sample per
 * prompt; a failed load or prompt is recorded in the result, not thrown. The speed figures are
 * derived from the samples on demand, with the first prompt counted as cold and kept out of the
 * warm medians. BenchmarkStore writes through toJSON and reads through benchmarkResultFromJSON, so
 * the two must agree on member names. File names carry the start time, and their order decides
 * which result is the latest.
 */
#include "LocalModelRuntime/LocalBenchmark.hpp"

#include <algorithm>
#include <cmath>
#include <ctime>

#include <nlohmann/json.hpp>

#include "LocalModelRuntime/Detail/JSONMembers.hpp"

#include "LocalModelRuntime/MLXRunnerClient.hpp"
#include "LocalModelRuntime/ModelStore.hpp"
#include "Platform/AtomicFile.hpp"
#include "Platform/BoundedRead.hpp"
#include "Platform/Text/Unicode.hpp"

namespace LocalModelRuntime {

namespace fs = std::filesystem;
namespace P = MLXRunnerProtocol;
using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

// Counted in grapheme clusters, not bytes, so a preview in a non-Latin script can take several
// times this many bytes.
constexpr std::size_t previewCharacters = 160;

// On the steady clock, so a change of the system's time during a run cannot distort a duration.
double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The boundaries are byte offsets including both ends, so n characters give n + 1 of them. A text
// of 160 characters has 161 and is returned whole; one of 200 has 201 and is cut at bounds[160],
// the offset where character 161 begins. Cutting there splits neither a character nor a UTF-8
// sequence, which the JSON writer would refuse.
std::string preview(const std::string& text) {
    const auto bounds = Platform::graphemeBoundaries(text);
    if (bounds.size() <= previewCharacters + 1) return text;
    return text.substr(0, bounds[previewCharacters]);
}

// The date of a moment in the local time zone, "2026-03-01".
std::string localDate(std::chrono::sys_seconds t) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
    std::tm parts{};
    ::localtime_r(&seconds, &parts);
    // Ten characters and the terminator fit with room to spare for a four-digit year.
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &parts);
    return text;
}

// Halves away from zero, at `places` decimals.
double rounded(double v, int places) {
    // For example 41.26 at one decimal: scaled to 412.6, rounded to 413, returned as 41.3.
    const double scale = std::pow(10.0, places);
    return std::round(v * scale) / scale;
}


json hardwareJSON(const LocalHardware& h) {
    json j = {{"chip", h.chip}, {"architecture", h.architecture}, {"processArchitecture", h.processArchitecture},
              {"isTranslated", h.isTranslated}, {"modelIdentifier", h.modelIdentifier},
              {"physicalMemoryBytes", h.physicalMemoryBytes}, {"cpuCores", h.cpuCores}, {"osVersion", h.osVersion},
              {"hasSSE42", h.hasSSE42}};
    Detail::putOptional(j, "performanceCores", h.performanceCores);
    Detail::putOptional(j, "efficiencyCores", h.efficiencyCores);
    return j;
}

// The model identifier is the one member that must be there, because latestOnThisMac compares it.
// The plain members fall back to a default when missing, but one that is present with the wrong
// type still throws, and the whole result is then skipped by BenchmarkStore::results.
LocalHardware hardwareFromJSON(const json& j) {
    LocalHardware h;
    h.chip = j.value("chip", h.chip);
    h.architecture = j.value("architecture", h.architecture);
    h.processArchitecture = j.value("processArchitecture", h.processArchitecture);
    h.isTranslated = j.value("isTranslated", false);
    h.modelIdentifier = j.at("modelIdentifier").get<std::string>();
    h.physicalMemoryBytes = j.value("physicalMemoryBytes", std::int64_t{0});
    h.cpuCores = j.value("cpuCores", 0);
    h.performanceCores = Detail::optionalMember<int>(j, "performanceCores");
    h.efficiencyCores = Detail::optionalMember<int>(j, "efficiencyCores");
    h.osVersion = j.value("osVersion", std::string());
    h.hasSSE42 = j.value("hasSSE42", false);
    return h;
}

// The stop reason is written as its name and not as a number, so reordering the enumeration leaves
// saved files readable; renaming a reason does not.
json sampleJSON(const LocalBenchmarkResult::Sample& s) {
    json j = {{"promptID", s.promptID}, {"cold", s.cold}, {"totalSeconds", s.totalSeconds},
              {"stopReason", std::string(P::toString(s.stopReason))}, {"outputPreview", s.outputPreview}};
    Detail::putOptional(j, "timeToFirstToken", s.timeToFirstToken);
    Detail::putOptional(j, "helperTimeToFirstToken", s.helperTimeToFirstToken);
    Detail::putOptional(j, "promptTokens", s.promptTokens);
    Detail::putOptional(j, "cachedPromptTokens", s.cachedPromptTokens);
    Detail::putOptional(j, "outputTokens", s.outputTokens);
    Detail::putOptional(j, "promptTokensPerSecond", s.promptTokensPerSecond);
    Detail::putOptional(j, "generationTokensPerSecond", s.generationTokensPerSecond);
    Detail::putOptional(j, "contextLengthUsed", s.contextLengthUsed);
    Detail::putOptional(j, "helperFootprintBytes", s.helperFootprintBytes);
    Detail::putOptional(j, "mlxPeakBytes", s.mlxPeakBytes);
    Detail::putOptional(j, "error", s.error);
    return j;
}

// The members read with at() are required: a missing one throws, as does a wrong type. The
// measurements below them are optional, since a prompt that failed or got no summary has none.
LocalBenchmarkResult::Sample sampleFromJSON(const json& j) {
    LocalBenchmarkResult::Sample s;
    s.promptID = j.at("promptID").get<std::string>();
    s.cold = j.at("cold").get<bool>();
    s.totalSeconds = j.at("totalSeconds").get<double>();
    const auto reason = P::fromString<LocalStopReason>(j.at("stopReason").get<std::string>());
    // An unknown name rejects the sample, and with it the whole file, instead of passing as some
    // other reason.
    if (!reason) throw std::invalid_argument("stopReason names no stop reason");
    s.stopReason = *reason;
    s.outputPreview = j.at("outputPreview").get<std::string>();
    s.timeToFirstToken = Detail::optionalMember<double>(j, "timeToFirstToken");
    s.helperTimeToFirstToken = Detail::optionalMember<double>(j, "helperTimeToFirstToken");
    s.promptTokens = Detail::optionalMember<std::int64_t>(j, "promptTokens");
    s.cachedPromptTokens = Detail::optionalMember<std::int64_t>(j, "cachedPromptTokens");
    s.outputTokens = Detail::optionalMember<std::int64_t>(j, "outputTokens");
    s.promptTokensPerSecond = Detail::optionalMember<double>(j, "promptTokensPerSecond");
    s.generationTokensPerSecond = Detail::optionalMember<double>(j, "generationTokensPerSecond");
    s.contextLengthUsed = Detail::optionalMember<std::int64_t>(j, "contextLengthUsed");
    s.helperFootprintBytes = Detail::optionalMember<std::int64_t>(j, "helperFootprintBytes");
    s.mlxPeakBytes = Detail::optionalMember<std::int64_t>(j, "mlxPeakBytes");
    s.error = Detail::optionalMember<std::string>(j, "error");
    return s;
}

}  // namespace

// ---- figures ----

std::optional<double> LocalBenchmarkResult::median(std::vector<double> values) {
    // Without this return an empty list would index before its start. The values arrive by copy,
    // so sorting leaves the caller's order alone. Three values 10, 20, 40 give 20; four values 10,
    // 20, 40, 50 give the mean of the middle two, 30.
    if (values.empty()) return std::nullopt;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

// Leaves out the cold sample and those with an error, so a prompt that broke off halfway does not
// pull the medians.
std::vector<LocalBenchmarkResult::Sample> LocalBenchmarkResult::warm() const {
    std::vector<Sample> out;
    for (const auto& s : samples)
        if (!s.cold && !s.error) out.push_back(s);
    return out;
}

// Unlike warm(), this returns the cold sample even when it carries an error; a caller has to look
// at `error` itself.
std::optional<LocalBenchmarkResult::Sample> LocalBenchmarkResult::cold() const {
    for (const auto& s : samples)
        if (s.cold) return s;
    return std::nullopt;
}

namespace {
// `field` points to an optional member of Sample. Samples without the value are passed over, so
// two medians of one result can rest on different numbers of samples. The test is for presence, so
// a measured 0.0 still counts.
template <class Field>
std::optional<double> warmMedian(const std::vector<LocalBenchmarkResult::Sample>& warm, Field field) {
    std::vector<double> values;
    for (const auto& s : warm)
        if (const auto v = s.*field) values.push_back(*v);
    return LocalBenchmarkResult::median(std::move(values));
}
}  // namespace

std::optional<double> LocalBenchmarkResult::warmTimeToFirstToken() const {
    return warmMedian(warm(), &Sample::timeToFirstToken);
}
std::optional<double> LocalBenchmarkResult::warmPromptTokensPerSecond() const {
    return warmMedian(warm(), &Sample::promptTokensPerSecond);
}
std::optional<double> LocalBenchmarkResult::warmGenerationTokensPerSecond() const {
    return warmMedian(warm(), &Sample::generationTokensPerSecond);
}

// Takes the speed of the successful sample with the most prompt tokens, the cold one included. A
// missing count ranks as 0 and a tie keeps the earlier sample: counts of 60, 1900 and 1900 choose
// the second. If the chosen sample has no speed the answer is nothing, even when a shorter prompt
// has one.
std::optional<double> LocalBenchmarkResult::longPromptTokensPerSecond() const {
    const Sample* best = nullptr;
    for (const auto& s : samples)
        if (!s.error && (!best || s.promptTokens.value_or(0) > best->promptTokens.value_or(0))) best = &s;
    return best ? best->promptTokensPerSecond : std::nullopt;
}

// Cold and failed samples count too, as far as the helper reported their tokens; a sample without
// a count adds 0.
std::int64_t LocalBenchmarkResult::tokensGenerated() const {
    std::int64_t sum = 0;
    for (const auto& s : samples) sum += s.outputTokens.value_or(0);
    return sum;
}

// The date is that of the reader's time zone, so a run near midnight can show another day on a
// machine set to a different zone. A revision shorter than eight characters is shown whole.
std::string LocalBenchmarkResult::provenanceLabel() const {
    std::string label = "Measured on " + hardware.machineLabel() + ", Linux (" + hardware.osVersion + "), " + localDate(startedAt);
    if (modelRevision) label += ", revision " + modelRevision->substr(0, 8);
    return label;
}

// A record needs a run without failures and both warm medians. The cold sample supplies neither,
// so a run cancelled after its first prompt yields nothing. Speed keeps one decimal and the time
// to the first token three: 0.4127 s becomes 0.413.
std::optional<VerifiedRecord> LocalBenchmarkResult::verifiedRecord() const {
    const auto speed = warmGenerationTokensPerSecond();
    const auto first = warmTimeToFirstToken();
    if (!failures.empty() || !speed || !first) return std::nullopt;
    VerifiedRecord r;
    r.date = localDate(startedAt);
    r.machine = hardware.machineLabel();
    r.platform = "Linux";
    r.osVersion = hardware.osVersion;
    r.tokensPerSecond = rounded(*speed, 1);
    r.timeToFirstToken = rounded(*first, 3);
    r.peakMemoryBytes = peakHelperFootprintBytes;
    r.runtime = runtime;
    return r;
}

// ---- JSON ----

json toJSON(const LocalBenchmarkResult& r) {
    // These member names are the format of the saved files. Renaming a required one makes earlier
    // results unreadable, and BenchmarkStore::results then drops them without a message.
    json samples = json::array();
    for (const auto& s : r.samples) samples.push_back(sampleJSON(s));
    json j = {{"modelID", r.modelID}, {"hardware", hardwareJSON(r.hardware)}, {"startedAt", formatInternetDate(r.startedAt)},
              {"promptSet", r.promptSet}, {"samples", samples}, {"totalSeconds", r.totalSeconds},
              {"failures", r.failures}, {"measured", r.measured}};
    Detail::putOptional(j, "modelRevision", r.modelRevision);
    Detail::putOptional(j, "architecture", r.architecture);
    Detail::putOptional(j, "quantization", r.quantization);
    Detail::putOptional(j, "runtime", r.runtime);
    Detail::putOptional(j, "runnerVersion", r.runnerVersion);
    Detail::putOptional(j, "loadSeconds", r.loadSeconds);
    Detail::putOptional(j, "loadWallSeconds", r.loadWallSeconds);
    Detail::putOptional(j, "weightsMemoryBytes", r.weightsMemoryBytes);
    Detail::putOptional(j, "contextLengthUsed", r.contextLengthUsed);
    Detail::putOptional(j, "peakHelperFootprintBytes", r.peakHelperFootprintBytes);
    return j;
}

// All or nothing: a missing required member or one damaged sample throws out of here, so no
// half-filled result is returned. Members it does not know are ignored, which lets a file carry
// additional ones.
LocalBenchmarkResult benchmarkResultFromJSON(const json& j) {
    LocalBenchmarkResult r;
    r.modelID = j.at("modelID").get<std::string>();
    r.hardware = hardwareFromJSON(j.at("hardware"));
    r.startedAt = parseInternetDate(j.at("startedAt").get<std::string>());
    r.promptSet = j.at("promptSet").get<std::string>();
    for (const auto& s : j.at("samples")) r.samples.push_back(sampleFromJSON(s));
    r.totalSeconds = j.at("totalSeconds").get<double>();
    r.failures = j.at("failures").get<std::vector<std::string>>();
    r.measured = j.at("measured").get<bool>();
    r.modelRevision = Detail::optionalMember<std::string>(j, "modelRevision");
    r.architecture = Detail::optionalMember<std::string>(j, "architecture");
    r.quantization = Detail::optionalMember<std::string>(j, "quantization");
    r.runtime = Detail::optionalMember<std::string>(j, "runtime");
    r.runnerVersion = Detail::optionalMember<std::string>(j, "runnerVersion");
    r.loadSeconds = Detail::optionalMember<double>(j, "loadSeconds");
    r.loadWallSeconds = Detail::optionalMember<double>(j, "loadWallSeconds");
    r.weightsMemoryBytes = Detail::optionalMember<std::int64_t>(j, "weightsMemoryBytes");
    r.contextLengthUsed = Detail::optionalMember<std::int64_t>(j, "contextLengthUsed");
    r.peakHelperFootprintBytes = Detail::optionalMember<std::int64_t>(j, "peakHelperFootprintBytes");
    return r;
}

// ---- the prompts ----

const std::string& LocalBenchmark::longTable() {
    // Built once, at the first call, and kept until the program ends, so the returned reference
    // stays valid; the language makes this initialization safe between threads.
    static const std::string table = [] {
        static constexpr const char* regions[] = {"North", "South", "East", "West", "Central"};
        std::string t = "Region,Month,Units,Revenue,Returns";
        // Five regions and twelve months have no common factor, so the 60 rows hit each pair of
        // region and month exactly once. The numbers come from the row index alone, which gives
        // each run the same table.
        for (int i = 0; i < 60; ++i) {
            char line[96];
            // Row 0 reads "North,2026-01,120,1800.00,0" and row 1 "South,2026-02,157,2711.10,1".
            // Units stay within 120 to 519 and the whole part of the revenue within 1800 to 10799,
            // so a row is far shorter than the buffer.
            std::snprintf(line, sizeof line, "\n%s,2026-%02d,%d,%d.%d0,%d", regions[i % 5], i % 12 + 1, 120 + (37 * i) % 400,
                          1800 + (911 * i) % 9000, i % 10, i % 7);
            t += line;
        }
        return t;
    }();
    return table;
}

// The order matters: run() marks the first prompt as the cold one, so moving another to the front
// changes what the warm medians cover. The table comes later and therefore gives a long prompt on
// a warm model. Samples store a prompt's id and not its text, so the set's name is what tells
// results of different wordings apart.
const std::vector<LocalBenchmark::Prompt>& LocalBenchmark::standardPrompts() {
    static const std::vector<Prompt> prompts = {
        {"formula", spreadsheetSystem,
         "Explain in two sentences what the formula =SUMIFS(D:D, A:A, \"North\", B:B, \">=2026-06\") computes."},
        {"table-summary", spreadsheetSystem,
         "Here is a table in CSV form.\n\n" + longTable() +
             "\n\nWhich region appears most often, and what is the largest value of Units? Answer in one short paragraph."},
        {"cleanup-steps", spreadsheetSystem,
         "List four concrete steps to clean a column of dates that mixes the formats 2026-03-01, 03/01/2026 and March 1, 2026."},
        {"write-formula", spreadsheetSystem,
         "Write one spreadsheet formula that returns the average of column C for the rows where column A equals the value "
         "in cell F1. Give only the formula and one sentence."},
    };
    return prompts;
}

// The 160 here limits the tokens of an answer; it is unrelated to the 160 characters of a preview.
LocalBenchmark LocalBenchmark::standard() { return {standardPrompts(), 160, "spreadsheet-standard-v1"}; }

// ---- the run ----

LocalBenchmarkResult LocalBenchmark::run(MLXRunnerClient& client, const std::string& modelID, const fs::path& directory,
                                         const std::optional<std::string>& revision,
                                         std::optional<std::int64_t> contextLength, const CancelPoll& cancelled) const {
    // Starts before the helper is shut down, so totalSeconds covers the shutdown, the load and the
    // prompts, also when the load fails.
    const auto wallStart = Clock::now();
    LocalBenchmarkResult result;
    result.modelID = modelID;
    result.modelRevision = revision;
    result.hardware = client.hardware();
    // Whole seconds, because the time becomes the name of the saved file: two results of one model
    // that start within the same second share a name.
    result.startedAt = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    result.promptSet = promptSet;
    // The requested length, if there is one; otherwise the loop below fills in what the helper
    // says it used.
    result.contextLengthUsed = contextLength;
    // A cold start of the helper process and of the model.
    client.shutdown();
    // Taken after the shutdown, so loadWallSeconds leaves out stopping the old helper. It is the
    // load as seen from this process, while loadSeconds is the figure that comes back with the
    // loaded model.
    const auto loadStart = Clock::now();
    P::WireLoadedModel loaded;
    try {
        P::WireLoad load;
        load.modelID = modelID;
        load.directory = directory.string();
        load.revision = revision;
        loaded = client.load(load);
    } catch (const std::exception& e) {
        // Without a model there is nothing to measure: the result goes back with no samples. Its
        // failure keeps it out of verifiedRecord and latestOnThisMac.
        result.failures.push_back(std::string("load: ") + e.what());
        result.totalSeconds = since(wallStart);
        return result;
    }
    result.loadWallSeconds = since(loadStart);
    result.loadSeconds = loaded.loadSeconds;
    result.weightsMemoryBytes = loaded.weightsMemoryBytes;
    result.architecture = loaded.architecture;
    result.quantization = loaded.quantization;
    // The comma keeps both assignments under the one `if`, where `info` is in scope.
    if (const auto info = client.runnerInfo()) result.runtime = info->runtime, result.runnerVersion = info->runnerVersion;

    // The highest footprint over the whole run, from two sources: the summaries and the client's
    // own reading. Zero stands for no reading and is left out of the result at the end.
    std::int64_t peak = 0;
    const MLXRunnerClient::GenerationTarget target{modelID, directory, revision, std::nullopt};
    for (std::size_t i = 0; i < prompts.size(); ++i) {
        // An unset poll is tested before it is called. Stopping here keeps the samples taken so
        // far and adds no failure, so the result alone does not say that it was cancelled; it
        // merely has fewer samples than prompts.
        if (cancelled && cancelled()) break;
        const Prompt& prompt = prompts[i];
        LocalGenerationRequest request;
        request.modelID = modelID;
        request.system = prompt.system;
        P::WireMessage message;
        message.text = prompt.text;
        request.messages.push_back(std::move(message));
        // Fixed sampling settings and a fixed seed keep the answers, and so the work measured, as
        // alike as possible from run to run.
        request.options.temperature = 0.0;
        request.options.topP = 1.0;
        request.options.maxTokens = maxTokens;
        request.options.seed = 7;
        request.options.contextLength = contextLength;

        const auto requestStart = Clock::now();
        // New for each prompt, and captured by reference in the callbacks below, so the callbacks
        // must not be used after this pass of the loop.
        std::optional<double> firstToken;
        std::string answer;
        std::optional<P::WireGenerationSummary> summary;
        LocalBenchmarkResult::Sample sample;
        sample.promptID = prompt.id;
        // Cold means the first generation after a fresh load. The load itself is over by now and
        // is not part of this sample's times.
        sample.cold = i == 0;
        try {
            client.generate(
                target, request,
                [&](const LocalStreamEvent& e) {
                    using K = LocalStreamEvent::Kind;
                    // Reasoning and tool calls count as first output as well: for a model that
                    // reasons before it answers, this is the moment it starts to produce, not the
                    // moment the answer starts. Only text deltas go into the preview.
                    const bool token = e.kind == K::textDelta || e.kind == K::reasoningSummaryDelta || e.kind == K::toolCallStarted;
                    if (token && !firstToken) firstToken = since(requestStart);
                    if (e.kind == K::textDelta) answer += e.text;
                    if (e.kind == K::messageCompleted) sample.stopReason = e.stopReason;
                },
                cancelled, [&](const P::WireGenerationSummary& s) { summary = s; });
        } catch (const std::exception& e) {
            // A failed prompt does not end the run; the next ones still follow. Its sample is kept
            // with whatever arrived before the error, and the stop reason is overwritten in case
            // an event had already set one.
            result.failures.push_back(prompt.id + ": " + e.what());
            sample.error = e.what();
            sample.stopReason = LocalStopReason::error;
        }
        if (summary && summary->memory && summary->memory->peakFootprintBytes)
            peak = std::max(peak, *summary->memory->peakFootprintBytes);
        // Read whether or not a summary came, so a prompt that failed can still raise the peak.
        if (const auto footprint = client.helperFootprint()) peak = std::max(peak, footprint->peak);
        // Measured here from the sending of the request, so it includes the way through the
        // client; the helper's own figure is stored beside it for comparison.
        sample.timeToFirstToken = firstToken;
        // With no summary these members stay absent instead of zero, and the medians skip them
        // rather than being dragged down.
        if (summary) {
            sample.helperTimeToFirstToken = summary->timeToFirstToken;
            sample.promptTokens = summary->promptTokens;
            sample.cachedPromptTokens = summary->cachedPromptTokens;
            sample.outputTokens = summary->completionTokens;
            sample.promptTokensPerSecond = summary->promptTokensPerSecond;
            sample.generationTokensPerSecond = summary->generationTokensPerSecond;
            sample.contextLengthUsed = summary->effectiveContextLength;
            if (summary->memory) {
                sample.helperFootprintBytes = summary->memory->footprintBytes;
                sample.mlxPeakBytes = summary->memory->mlxPeakBytes;
            }
        }
        sample.outputPreview = preview(answer);
        sample.totalSeconds = since(requestStart);
        result.samples.push_back(std::move(sample));
        // The first summary that names a length settles it; later prompts do not replace it.
        if (!result.contextLengthUsed && summary) result.contextLengthUsed = summary->effectiveContextLength;
    }
    if (peak > 0) result.peakHelperFootprintBytes = peak;
    result.totalSeconds = since(wallStart);
    return result;
}

// ---- the store ----

fs::path BenchmarkStore::save(const LocalBenchmarkResult& result) const {
    // The identifier becomes a folder name, so it is checked before any path is built from it. The
    // check stands outside the `try` below, which would otherwise turn this error into one of kind
    // io.
    if (!ModelPath::isSafeID(result.modelID))
        throw ModelStoreError(ModelStoreError::Kind::unsafeID,
                              "\u201c" + result.modelID + "\u201d cannot be used as a model identifier.");
    const fs::path folder = directory_ / result.modelID;
    // Colons are dropped from the file name: 09:30:00 becomes 093000. The digits keep their order,
    // so names still sort by time, which results() relies on.
    std::string stamp = formatInternetDate(result.startedAt);
    std::erase(stamp, ':');
    const fs::path file = folder / (stamp + ".json");
    try {
        // The folder must exist before the file can be written in it. Turning the result into text
        // can throw as well, on invalid UTF-8, and is reported as the same io error.
        fs::create_directories(folder);
        Platform::writeFileAtomically(file, toJSON(result).dump(2));
    } catch (const std::exception& e) {
        throw ModelStoreError(ModelStoreError::Kind::io, std::string("The benchmark result could not be saved: ") + e.what());
    }
    return file;
}

// Oldest first, by file name. An unsafe identifier or a missing folder gives an empty list, where
// save() would throw for the identifier.
std::vector<LocalBenchmarkResult> BenchmarkStore::results(const std::string& modelID) const {
    std::vector<LocalBenchmarkResult> out;
    if (!ModelPath::isSafeID(modelID)) return out;
    std::vector<std::string> names;
    std::error_code ec;
    // The error code keeps the iteration from throwing: a folder that cannot be opened ends the
    // loop before it starts, and an error on the way ends it with the names found so far.
    for (fs::directory_iterator it(directory_ / modelID, ec), end; !ec && it != end; it.increment(ec))
        if (const auto name = it->path().filename().string(); name.ends_with(".json")) names.push_back(name);
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
        // Inside the loop, so that one unreadable file costs its own result and not those after
        // it.
        try {
            // A result is a few kilobytes; anything past a mebibyte is not one of ours.
            const std::string text = Platform::readRegularFile(directory_ / modelID / name, std::size_t{1} << 20);
            out.push_back(benchmarkResultFromJSON(json::parse(text)));
        } catch (const std::exception&) {
            // A damaged or foreign file is not a result.
        }
    }
    return out;
}

// Takes the entries of the benchmarks folder as model identifiers. An entry without a usable
// result, such as a stray file, gets no place in the map, so a missing key means there is nothing
// to show for that model.
std::map<std::string, LocalBenchmarkResult> BenchmarkStore::latestOnThisMac(const LocalHardware& hardware) const {
    std::map<std::string, LocalBenchmarkResult> out;
    std::error_code ec;
    for (fs::directory_iterator it(directory_, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.starts_with(".")) continue;
        if (auto latest = latestOnThisMac(hardware, name)) out.emplace(name, std::move(*latest));
    }
    return out;
}

// Goes from the newest result back to the first that has no failures and comes from the same
// machine model: with a failed newest run, the one before it is returned. Memory size and system
// version are not compared. Moving out of the list is fine because it is this call's own copy.
std::optional<LocalBenchmarkResult> BenchmarkStore::latestOnThisMac(const LocalHardware& hardware, const std::string& modelID) const {
    auto all = results(modelID);
    for (auto r = all.rbegin(); r != all.rend(); ++r)
        if (r->failures.empty() && r->hardware.modelIdentifier == hardware.modelIdentifier) return std::move(*r);
    return std::nullopt;
}

}  // namespace LocalModelRuntime
