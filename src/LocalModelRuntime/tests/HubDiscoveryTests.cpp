// The hub client against a fake hub on the loopback HTTPS server: the search request and its local
// filters, answers that are refused (status, size, shape, nesting), inspection with paged listings,
// configuration and a GGUF header read through one ranged request, the verdict and the card.

#include <gtest/gtest.h>

#include <cmath>

#include "LocalModelRuntime/HubDiscovery.hpp"
#include "MLXRunnerProtocol/ModelConfigSummary.hpp"
#include "GGUF.hpp"
#include "support/FakeHTTPSServer.hpp"

namespace {

using namespace LocalModelRuntime;
using LocalModelRuntimeTest::FakeAnswer;
using LocalModelRuntimeTest::FakeHTTPSServer;
using LocalModelRuntimeTest::FakeRequest;
using JSON = MLXRunnerProtocol::LocalJSON;

// Forty hex digits, the length of a full commit hash. The fake repository serves its listing and
// files only under this commit, so a request for another revision gets a 404.
const std::string sha = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
// Lower case, while fileEntry writes the same digest in upper case. The comparison in the paged
// test therefore holds only if the client folds the case of what the listing says.
const std::string digest = std::string(64, 'b');

// Builds one element of a tree listing. With lfs false only the 40-digit git object id remains, so
// the client gets no SHA-256 for that file, just as for small files that are kept directly in git.
std::string fileEntry(const std::string& path, std::int64_t size, bool lfs = true) {
    return "{\"type\":\"file\",\"path\":\"" + path + "\",\"size\":" + std::to_string(size) + ",\"oid\":\"" + std::string(40, 'C') +
           "\"" + (lfs ? ",\"lfs\":{\"oid\":\"" + std::string(64, 'B') + "\",\"size\":" + std::to_string(size) + "}" : "") + "}";
}

// The order of the members matters. The server's callback reads script, the transport needs the
// running server's CA file, and the hub needs the transport, the server's address and support.
// Destruction runs backwards, so script outlives the server that calls it. A test must assign
// script before its first request, because calling an empty std::function throws.
struct HubTest : ::testing::Test {
    std::function<FakeAnswer(const FakeRequest&)> script;
    FakeHTTPSServer server{[this](const FakeRequest& r) { return script(r); }};
    std::shared_ptr<CurlHTTPTransport> transport = std::make_shared<CurlHTTPTransport>(CurlTransportConfiguration{server.caFile()});
    // The first list holds the architectures that can be loaded, the second those refused as
    // vision models. The label in front appears word for word in the note of a supported verdict.
    RuntimeSupport support{"llama.cpp test", {"llama", "qwen2"}, {"clip"}};
    HubDiscovery hub{transport, server.url(""), support};

    // Turns an exception into its message so that a test can compare whole sentences; an empty
    // string means that nothing was thrown. Exceptions not derived from std::exception pass
    // through and fail the test.
    std::string failure(const std::function<void()>& f) {
        try {
            f();
            return "";
        } catch (const std::exception& e) {
            return e.what();
        }
    }
    // Static, so that scripts written as lambdas without a capture can call it.
    static FakeAnswer ok(std::string body, std::vector<std::pair<std::string, std::string>> headers = {}) {
        return {200, std::move(headers), std::move(body), {}};
    }
};

TEST_F(HubTest, SearchAsksForGGUFRepositoriesAndFiltersLocally) {
    // Two inputs need adjusting: the spaces around the text are trimmed, and the limit of 250 goes
    // out as 100.
    HubSearchQuery q{"  llama  ", std::nullopt, std::nullopt, std::nullopt, HubSearchQuery::Sort::likes, 250};
    const std::string url = hub.searchURL(q);
    // The server's port differs between runs, so the base address is cut off and only path and
    // query are compared. %5B%5D is the encoded form of "[]".
    EXPECT_EQ(url.substr(server.url("").size()),
              "/api/models?filter=gguf&sort=likes&direction=-1&limit=100&search=llama"
              "&expand%5B%5D=safetensors&expand%5B%5D=gguf&expand%5B%5D=config&expand%5B%5D=pipeline_tag&expand%5B%5D=tags"
              "&expand%5B%5D=gated&expand%5B%5D=downloads&expand%5B%5D=likes&expand%5B%5D=lastModified"
              "&expand%5B%5D=library_name&expand%5B%5D=sha");
    // The length is checked while the address is built, before anything is sent; at this point no
    // script is set to answer a request.
    q.text = std::string(201, 'x');
    EXPECT_EQ(failure([&] { hub.searchURL(q); }), "The search text is too long.");

    // Seven elements of which four survive: a path-like name, a name of three pieces and a numeric
    // id are dropped one by one without failing the whole search. The second element gives its
    // name as modelId and is recognised by library_name alone, without tags.
    script = [](const FakeRequest&) {
        return ok(R"([
          {"id":"org/Small-Q4","tags":["gguf","4-bit"],"gguf":{"architecture":"llama","total":1000000000},"sha":"x"},
          {"modelId":"org/Plain","library_name":"gguf","config":{"model_type":"qwen2"},"safetensors":{"total":1000000000}},
          {"id":"org/Huge","tags":["gguf"],"config":{"model_type":"llama","quantization":{"bits":2000000000}},
           "safetensors":{"total":8000000000000000}},
          {"id":"org/Locked","gated":"auto","tags":["gguf"]},
          {"id":"../x"}, {"id":"a/b/c"}, {"id":7}
        ])");
    };
    q.text = "llama";
    auto results = hub.search(q);
    ASSERT_EQ(results.size(), 4u);
    EXPECT_EQ(results[0].quantizationBits, 4);
    // 1,000,000,000 parameters at 4 bits are 500,000,000 bytes; an eighth is added on top, which
    // makes 4.5 bits for each parameter.
    EXPECT_EQ(results[0].estimatedBytes, 562'500'000);
    EXPECT_EQ(results[0].preliminary, HubCompatibility::usable({"Preliminary: based on the search listing only."}));
    EXPECT_EQ(results[1].repo, "org/Plain");
    // No bit width is listed here, so the estimate takes two bytes for each parameter and adds no
    // eighth.
    EXPECT_EQ(results[1].estimatedBytes, 2'000'000'000);
    EXPECT_FALSE(results[2].estimatedBytes);  // bits × parameters past 2^63: no estimate, no overflow
    // The listing gives gated as the string "auto", not as a boolean, and it still counts as
    // gated. That alone makes the preliminary verdict a refusal.
    EXPECT_TRUE(results[3].isGated);
    EXPECT_FALSE(results[3].preliminary.supported);

    // This filter is strict where the size filter is lenient: org/Locked states no bit width and
    // is dropped, whereas a missing size estimate does not exclude a result.
    q.quantizationBits = 4;
    EXPECT_EQ(hub.search(q).size(), 1u);
    q.quantizationBits.reset();
    // org/Small-Q4 fits with 562,500,000 bytes and org/Plain is out with 2,000,000,000. The other
    // two have no estimate, which gives three.
    q.maxBytes = 1'000'000'000;  // the result without an estimate stays
    EXPECT_EQ(hub.search(q).size(), 3u);
}

// A failure names the hub that was asked: Hugging Face at its own address, another hub by its host.
TEST_F(HubTest, TheHubIsNamedByItsAddress) {
    const struct {
        const char* endpoint;
        const char* name;
    } cases[] = {{"https://huggingface.co", "Hugging Face"},
                 {"https://models.example.org", "models.example.org"},
                 {"https://127.0.0.1:8443", "127.0.0.1:8443"}};
    // The name comes from the address alone, so no request is made. A port stays part of it, which
    // is why the other tests build their expected messages from hubName().
    for (const auto& c : cases) EXPECT_EQ(HubDiscovery(transport, c.endpoint, support).hubName(), c.name) << c.endpoint;
    // Without a hub given, the error falls back to the public hub's name.
    EXPECT_EQ(HubError::offline("no route").errorDescription(), "Hugging Face could not be reached: no route");
}

TEST_F(HubTest, AnswersThatAreRefused) {
    const HubSearchQuery q{"x", std::nullopt, std::nullopt, std::nullopt, HubSearchQuery::Sort::downloads, 20};
    // Each message is the part after the hub's name. Retry-After is cut to whole seconds, so 1.9
    // becomes 1, and an absurd value such as 1e300 is treated like a missing one. The redirect is
    // reported, not followed. The last body is valid JSON but two bytes over answerCap, so its
    // size alone decides.
    const struct {
        FakeAnswer answer;
        std::string message;
    } cases[] = {
        {{403, {}, "", {}}, " has no public repository named \u201c/api/models\u201d."},
        {{503, {}, "", {}}, " answered with an error (HTTP 503)."},
        {{429, {{"Retry-After", "30"}}, "", {}}, " is limiting requests. Try again in 30 seconds."},
        {{429, {{"Retry-After", "1.9"}}, "", {}}, " is limiting requests. Try again in 1 seconds."},
        {{429, {{"Retry-After", "1e300"}}, "", {}}, " is limiting requests. Try again later."},
        {{429, {}, "", {}}, " is limiting requests. Try again later."},
        {{301, {{"Location", "http://127.0.0.1/plain"}}, "", {}}, " answered with an error (HTTP 301)."},
        {ok("{not json"), " returned something unexpected: the answer is not JSON."},
        {ok("{}"), " returned something unexpected: the search did not return a list."},
        {ok(std::string(100000, '[') + std::string(100000, ']')),
         " returned something unexpected: the answer nests more than 256 levels deep."},
        {ok("[" + std::string(HubDiscovery::answerCap, ' ') + "]"),
         " returned something unexpected: The answer of 127.0.0.1 is larger than expected."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // The script refers to the current case and is replaced in the next round, before another
        // search runs.
        script = [&](const FakeRequest&) { return c.answer; };
        EXPECT_EQ(failure([&] { hub.search(q); }), hub.hubName() + c.message);
    }
    // Nothing is expected to listen on port 1, so the connection itself fails. Only the start of
    // the message is compared, since the rest is the transport's own wording.
    HubDiscovery offline{transport, "https://127.0.0.1:1", support};
    EXPECT_TRUE(failure([&] { offline.search(q); }).starts_with("127.0.0.1:1 could not be reached: "));
}

// A GGUF repository of 25 listing pages: two quantisations, one split in two parts, no config.json.
struct InspectTest : HubTest {
    // More than the 20 pages the client reads, so the listing still offers a next link when
    // reading stops.
    int pages = 25;
    // The repository lists no config.json, and its information answer names neither architecture
    // nor context length, so the model type, the context length and the chat template that the
    // test expects can only come from these bytes.
    std::string gguf = [] {
        MLXRunner::GGUF::Writer w;
        w.add("general.architecture", "llama");
        w.add("general.file_type", std::uint32_t{15});
        w.add("llama.context_length", std::uint32_t{8192});
        w.add("tokenizer.chat_template", "{% for m in messages %}{{ m.content }}{% endfor %}");
        return w.bytes();
    }();
    std::vector<FakeRequest> seen() { return server.requests(); }

    // Plays the hub for one repository: information, listing pages and the header of one weight
    // file. Any other path gets a 404, so an unexpected download would show up as a failure.
    FakeAnswer answer(const FakeRequest& r) {
        const std::string base = "/api/models/org/Tiny-GGUF";
        if (r.path == base || r.path == base + "/revision/" + sha)
            return ok(R"({"sha":")" + sha + R"(","tags":["gguf","license:mit","text-generation"],"library_name":"gguf",
                         "cardData":{"base_model":["org/Base-Model",3]},"gguf":{"total":500}})");
        if (r.path.starts_with(base + "/tree/" + sha)) {
            // The first request carries no page parameter and counts as page 1; later ones repeat
            // the number from the next link.
            const auto at = r.path.find("page=");
            const int page = at == std::string::npos ? 1 : std::stoi(r.path.substr(at + 5));
            std::string body = "[";
            // Page 1 holds every special case. The directory and the file of negative size appear
            // neither among the ignored files nor in the card, and the projector is not counted as
            // a quantisation. Each later page adds one small text file, named after its page so
            // that the test can tell where reading stopped.
            if (page == 1)
                body += fileEntry("tiny-Q4_K_M.gguf", static_cast<std::int64_t>(gguf.size())) + "," +
                        fileEntry("big-Q8_0-00001-of-00002.gguf", 2000) + "," + fileEntry("big-Q8_0-00002-of-00002.gguf", 2000) +
                        "," + fileEntry("README.md", 10, false) + "," + fileEntry("helper.py", 10, false) + "," +
                        fileEntry("mmproj-f16.gguf", 30) + ",{\"type\":\"directory\",\"path\":\"sub\"}," +
                        R"({"type":"file","path":"neg.json","size":-1})";
            else
                body += fileEntry("page" + std::to_string(page) + ".txt", 1, false);
            body += "]";
            std::vector<std::pair<std::string, std::string>> headers;
            // The last page has no Link header. The others carry two links in one header, so the
            // client has to choose by rel and cannot simply take whichever address it finds.
            if (page < pages)
                headers.emplace_back("Link", "<" + server.url(base + "/tree/" + sha + "?page=" + std::to_string(page + 1)) +
                                                 ">; rel=\"next\", <" + server.url("/last") + ">; rel=\"last\"");
            return ok(body, headers);
        }
        // Sends the whole file whatever range was asked for; it is far shorter than the range, as
        // a small file on a real hub would be.
        if (r.path == "/org/Tiny-GGUF/resolve/" + sha + "/tiny-Q4_K_M.gguf") return {206, {}, gguf, {}};
        return {404, {}, "", {}};
    }
};

TEST_F(InspectTest, APagedGGUFRepositoryIsReadThroughTwentyPagesAndItsHeader) {
    script = [this](const FakeRequest& r) { return answer(r); };
    // A branch name can move to another commit, so only a full hash is accepted here. Both
    // refusals happen before any traffic, which the empty request list proves.
    EXPECT_EQ(failure([&] { hub.inspect("org/Tiny-GGUF", "main"); }), "The revision must be a full commit hash.");
    EXPECT_EQ(failure([&] { hub.inspect("../x"); }), "\u201c../x\u201d is not a repository name.");
    EXPECT_TRUE(seen().empty());

    // Without a revision the commit is taken from the information answer, and the listing and the
    // header are then read at that commit.
    const auto r = hub.inspect("org/Tiny-GGUF");
    const auto requests = seen();
    ASSERT_EQ(requests.size(), 1u + 20u + 1u);  // information, 20 listing pages, the GGUF header
    // Both ends of a byte range are inclusive, so this asks for 1,048,576 bytes, exactly 1 MiB.
    EXPECT_EQ(requests.back().headers.at("range"), "bytes=0-1048575");
    EXPECT_EQ(r.revision, sha);
    EXPECT_EQ(r.modelType, "llama");
    EXPECT_EQ(r.contextLength, 8192);
    EXPECT_EQ(r.quantizationBits, 4);
    EXPECT_TRUE(r.readGGUFHeader && r.hasChatTemplate && r.hasTokenizer);
    EXPECT_EQ(r.license, "mit");
    // The card data lists a string and the number 3; the entry that is not a string is skipped.
    EXPECT_EQ(r.baseModels, std::vector<std::string>{"org/Base-Model"});
    EXPECT_EQ(r.defaultWeights, std::vector<std::string>{"tiny-Q4_K_M.gguf"});
    // The two parts of the split file count as one variant, next to the single 4-bit file.
    EXPECT_EQ(r.weightVariants().size(), 2u);
    EXPECT_EQ(r.plannedFiles.front().sha256, digest);
    EXPECT_TRUE(std::ranges::find(r.ignoredFiles, "page20.txt") == r.ignoredFiles.end());  // not listed
    // The pair marks the limit from both sides: page 20 is still read, page 21 no longer.
    EXPECT_TRUE(std::ranges::find_if(r.plannedFiles, [](const HubFile& f) { return f.path == "page20.txt"; }) != r.plannedFiles.end());
    EXPECT_TRUE(std::ranges::find_if(r.plannedFiles, [](const HubFile& f) { return f.path == "page21.txt"; }) == r.plannedFiles.end());
    EXPECT_EQ(r.ignoredFiles, (std::vector<std::string>{"README.md", "helper.py"}));

    const auto verdict = hub.compatibility(r);
    ASSERT_TRUE(verdict.supported) << verdict.reason;
    EXPECT_EQ(verdict.notes, (std::vector<std::string>{
                                 "Its architecture (\u201cllama\u201d) is one that llama.cpp test can load. Nobody has run this "
                                 "repository with Zelk Vedur.",
                                 "1 Python file in the repository would be ignored."}));
    const auto card = hub.card(r);
    EXPECT_EQ(card.id, "Tiny-GGUF");
    EXPECT_EQ(card.displayName, "Tiny GGUF");
    // The family is the base model's name without its owner, not the name of this repository.
    EXPECT_EQ(card.family, "Base-Model");
    EXPECT_EQ(card.quantization, "4-bit");
    EXPECT_EQ(card.contextLength, 8192);
    EXPECT_EQ(card.files.size(), 20u);  // the chosen quantisation and the 19 text files; no projector
    // The address holds the commit, not a branch, so later pushes to the repository cannot change
    // what the card points to.
    EXPECT_EQ(card.fallbackBaseURL, server.url("/org/Tiny-GGUF/resolve/" + sha + "/"));
    EXPECT_EQ(card.sheet.categories, (std::vector<ModelCategory>{ModelCategory::experimental, ModelCategory::lightweight}));
    EXPECT_TRUE(card.sheet.note->ends_with("Nobody has run this repository with Zelk Vedur."));
    // Weights may be chosen by hand, but the choice must be exactly one quantisation: both parts
    // of the split file pass together, while a file that is no weight is refused.
    const auto big = hub.card(r, "big", std::vector<std::string>{"big-Q8_0-00001-of-00002.gguf", "big-Q8_0-00002-of-00002.gguf"});
    EXPECT_EQ(big.quantization, "8-bit");
    EXPECT_EQ(failure([&] { hub.card(r, ".x"); }), "\u201c.x\u201d cannot be used as a model identifier.");
    EXPECT_EQ(failure([&] { hub.card(r, std::nullopt, std::vector<std::string>{"README.md"}); }),
              "Choose one quantisation of the repository's GGUF weights.");

    // A next link to another host ends the listing.
    EXPECT_FALSE(hub.nextLink("<https://elsewhere.test/x?page=2>; rel=\"next\""));
    // Replacing the first five characters turns https into http. Host and port stay the same, so
    // the scheme alone makes the link unacceptable.
    EXPECT_FALSE(hub.nextLink("<" + server.url("/x").replace(0, 5, "http") + ">; rel=\"next\""));
    EXPECT_EQ(hub.nextLink("<" + server.url("/a") + ">; rel=\"last\", <" + server.url("/b") + ">; rel=\"next\""), server.url("/b"));
}

// A name is owner/name, at most 200 bytes in all; a piece may be as long as that allows.
TEST_F(HubTest, RepositoryNames) {
    // Length is counted in bytes, not characters: "c/" and 198 letters make exactly 200. Dots are
    // allowed inside a piece, but not at its start and not two in a row. Bytes that are not valid
    // UTF-8 are refused.
    const struct {
        std::string name;
        bool valid;
    } cases[] = {
        {"org/m", true},
        {"a/" + std::string(128, 'f'), true},
        {"b/" + std::string(129, 'f'), true},
        {"c/" + std::string(198, 'f'), true},
        {std::string(129, 'd') + "/x", true},
        {"c/" + std::string(199, 'f'), false},      // 201 bytes
        {"\u00e9/" + std::string(197, 'f'), true},  // 200 bytes: "é" is two
        {"\u00e9/" + std::string(198, 'f'), false},
        {"org/Qwen2.5-7B_Instruct", true},
        {"e\u0301t\u00e9/\u0663\u4e2d", true},  // letters, a combining mark, digits of other scripts
        {"org/\u24b6", false},                  // a circled letter is a symbol
        {"org/a b", false},
        {"org/a+b", false},
        {"org/a..b", false},
        {"org/.hidden", false},
        {".org/m", false},
        {"/m", false},
        {"org/", false},
        {"org", false},
        {"a/b/c", false},
        {"org/\xff", false},
    };
    for (const auto& c : cases) EXPECT_EQ(HubDiscovery::isRepositoryName(c.name), c.valid) << c.name;

    // The search lists every element whose name keeps the rule, whatever the length of its pieces.
    script = [](const FakeRequest&) {
        std::string list = "[";
        // Five names, of which only the last, at 201 bytes, breaks the rule. The other four keep
        // their order, which the indexes below rely on.
        for (const auto& n :
             {"a/" + std::string(128, 'f'), "b/" + std::string(129, 'f'), "c/" + std::string(198, 'f'),
              std::string(129, 'd') + "/x", "c/" + std::string(199, 'f')})
            list += std::string(list.size() > 1 ? "," : "") + R"({"id":")" + n +
                    R"(","tags":["gguf"],"config":{"model_type":"llama"}})";
        return ok(list + "]");
    };
    const auto results =
        hub.search({"f", std::nullopt, std::nullopt, std::nullopt, HubSearchQuery::Sort::downloads, 20});
    ASSERT_EQ(results.size(), 4u);
    EXPECT_EQ(results[1].name, std::string(129, 'f'));
    EXPECT_EQ(results[3].author, std::string(129, 'd'));

    // Inspection and the revision lookup keep the same rule, and ask nothing for a name that breaks it.
    bool asked = false;
    script = [&](const FakeRequest&) {
        asked = true;
        return FakeAnswer{404, {}, "", {}};
    };
    const std::string tooLong = "c/" + std::string(199, 'f');
    EXPECT_EQ(failure([&] { hub.inspect(tooLong); }),
              "\u201c" + tooLong + "\u201d is not a repository name.");
    EXPECT_EQ(failure([&] { hub.resolveRevision(tooLong, "main"); }),
              "\u201c" + tooLong + "\u201d is not a repository name.");
    EXPECT_FALSE(asked);
    // The counterpart: a piece of 129 bytes keeps the rule, so the request is sent and the hub's
    // 404 gives the message. It has to come after the check of asked, which this request sets.
    EXPECT_EQ(failure([&] { hub.inspect("b/" + std::string(129, 'f')); }),
              hub.hubName() + " has no public repository named \u201cb/" + std::string(129, 'f') + "\u201d.");
}

TEST_F(HubTest, ConfigurationRules) {
    // The script captures both variables by reference, so changing them alters the next inspection
    // without a new script.
    int configSize = 100;
    std::string config = R"({"model_type":"qwen2","text_config":{"max_position_embeddings":32768}})";
    script = [&](const FakeRequest& r) -> FakeAnswer {
        // The information answer says llama while config.json says qwen2; the inspection below
        // shows that the file wins over the listing.
        if (r.path == "/api/models/org/m") return ok(R"({"sha":")" + sha + R"(","tags":["gguf"],"config":{"model_type":"llama"}})");
        if (r.path.starts_with("/api/models/org/m/tree/"))
            return ok("[" + fileEntry("config.json", configSize, false) + "," + fileEntry("m.gguf", 100) + "]");
        if (r.path.ends_with("/config.json")) return ok(config);
        return {404, {}, "", {}};
    };
    auto r = hub.inspect("org/m");
    EXPECT_EQ(r.modelType, "qwen2");
    // The top level of config.json has no context length, so it is taken from the nested
    // text_config.
    EXPECT_EQ(r.contextLength, 32768);
    EXPECT_FALSE(r.readGGUFHeader);  // config.json describes the model
    EXPECT_EQ(hub.compatibility(r), HubCompatibility::refused("The repository has no chat template, so it cannot be used for conversation."));

    // Only the listed size grows to 3,145,728 bytes; the body the script would serve stays short.
    // The decision therefore rests on the listing, before any download.
    configSize = 3 << 20;  // too large: not read, the listed configuration stands; the header is read instead (and fails)
    EXPECT_EQ(failure([&] { hub.inspect("org/m"); }), hub.hubName() + " has no public repository named \u201corg/m\u201d.");
    configSize = 100;
    // Valid JSON of the wrong shape is an error; the inspection does not fall back to the
    // configuration in the listing.
    config = "[1]";
    EXPECT_EQ(failure([&] { hub.inspect("org/m"); }), hub.hubName() + " returned something unexpected: config.json of org/m is not a JSON object.");
}

TEST_F(HubTest, VerdictsInOrder) {
    // A repository that passes every check, so each refusal below comes from the one change its
    // case makes.
    HubRepositoryInspection base;
    base.repo = "org/m", base.name = "m", base.author = "org", base.revision = sha, base.modelType = "llama";
    base.hasTokenizer = base.hasChatTemplate = true, base.license = "mit";
    base.plannedFiles = {{"m.gguf", 10, digest, {}}};
    base.defaultWeights = {"m.gguf"};
    // Where a case sets two faults, the expected reason shows which check comes first: disabled
    // before gated, gated before custom code. Weights need a SHA-256, and a git blob hash does not
    // replace it; another file is refused only when it has neither. The last case keeps the weight
    // file and adds 400 entries to reach 401.
    const struct {
        std::function<void(HubRepositoryInspection&)> change;
        std::string reason;
    } cases[] = {
        {[](auto& r) { r.isDisabled = r.isGated = true; }, "This repository was disabled by Hugging Face."},
        {[](auto& r) { r.isGated = r.requiresCustomCode = true; }, "This repository is gated: its publisher requires an account and an accepted agreement. Zelk Vedur uses no Hugging Face account."},
        {[](auto& r) { r.requiresCustomCode = true; }, "This model needs custom code, which Zelk Vedur never executes."},
        {[](auto& r) { r.plannedFiles = {}, r.ignoredFiles = {"a.txt", "model.safetensors"}; },
         "This repository has no GGUF weights (it holds \u201cmodel.safetensors\u201d). Zelk Vedur only loads GGUF weights."},
        {[](auto& r) { r.plannedFiles = {{"config.json", 10, digest, {}}, {"model.safetensors", 10, digest, {}}}, r.ignoredFiles = {"README.md"}; },
         "This repository has no GGUF weights (it holds \u201cmodel.safetensors\u201d). Zelk Vedur only loads GGUF weights."},
        {[](auto& r) { r.plannedFiles[0].sha256.reset(), r.plannedFiles[0].gitBlobSHA1 = std::string(40, 'a'); },
         "The Hub publishes no SHA-256 for this repository's weights, so the download could not be verified."},
        {[](auto& r) { r.modelType = ""; }, "The repository does not declare its architecture (no config.json and no architecture in its GGUF header)."},
        {[](auto& r) { r.pipelineTag = "image-to-text"; }, "This is a vision model; Zelk Vedur's local runtime is text-only."},
        {[](auto& r) { r.modelType = "clip"; }, "Zelk Vedur's local runtime is text-only: \u201cclip\u201d is a vision architecture."},
        {[](auto& r) { r.plannedFiles.push_back({"x.json", 1, {}, {}}); }, "The Hub publishes no checksum for some of this repository's files."},
        {[](auto& r) { r.plannedFiles.resize(401, {"x.json", 1, digest, {}}); }, "The repository lists too many files."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        // A fresh copy for each case, so that one case's faults do not carry over into the next.
        auto r = base;
        c.change(r);
        EXPECT_EQ(hub.compatibility(r), HubCompatibility::refused(c.reason));
        // Building a card applies the same verdict, so a refused repository cannot become a card
        // by skipping the compatibility call.
        EXPECT_EQ(failure([&] { hub.card(r); }), c.reason);
    }
    auto r = base;
    // A missing licence does not refuse the model; it only adds a note, placed last.
    r.license.reset();
    EXPECT_EQ(hub.compatibility(r).notes.back(), "The repository declares no licence.");
    // 4,500,000,000 bytes at 4 bits: 8e9 parameters, 6,557,830,400 bytes of memory, a 16 GB tier.
    r.plannedFiles = {{"m-4bit.gguf", 4'500'000'000, digest, {}}};
    r.defaultWeights = {"m-4bit.gguf"};
    r.contextLength = 32768;
    const auto card = hub.card(r);
    // The search estimate turned round: 4 bits and the extra eighth are 4.5 bits for each
    // parameter, and 36,000,000,000 bits divided by 4.5 give 8,000,000,000.
    EXPECT_EQ(card.parameterCount, 8'000'000'000);
    EXPECT_EQ(card.estimatedRuntimeMemoryBytes, 6'557'830'400);
    EXPECT_EQ(card.minimumDeviceMemoryGB, 16);
    // Unlike the tiny model of the paged test, this one is not listed as lightweight.
    EXPECT_EQ(card.sheet.categories, std::vector<ModelCategory>{ModelCategory::experimental});
}

TEST(GGUFHeaderTest, AHeaderCutOffKeepsWhatItRead) {
    MLXRunner::GGUF::Writer w;
    w.add("general.architecture", "qwen2");
    w.add("qwen2.context_length", std::uint32_t{32768});
    // The order of the keys sets up the cut. Each token takes 13 bytes, an 8-byte length and five
    // letters, so this array alone fills 13,000 bytes between the two early keys and the file
    // type.
    w.add("tokenizer.ggml.tokens", std::vector<std::string>(1000, "token"));
    w.add("general.file_type", std::uint32_t{7});
    const std::string bytes = w.bytes();
    const auto whole = readGGUFHeader(bytes);
    ASSERT_TRUE(whole);
    EXPECT_TRUE(whole->complete);
    EXPECT_EQ(MLXRunnerProtocol::ggufQuantizationBits(*whole->fileType), 8);
    // 200 bytes end inside the token array. The values read before that point are kept, the file
    // type behind it is absent, and complete tells the caller that the header was not read to its
    // end.
    const auto cut = readGGUFHeader(std::string_view(bytes).substr(0, 200));
    ASSERT_TRUE(cut);
    EXPECT_FALSE(cut->complete);
    EXPECT_EQ(cut->architecture, "qwen2");
    EXPECT_EQ(cut->contextLength, 32768);
    EXPECT_FALSE(cut->fileType);
    // Longer than the 24 bytes of a GGUF file's fixed start, so it is the wrong magic that refuses
    // it, not its length. The result is empty, not an incomplete header.
    EXPECT_FALSE(readGGUFHeader("GGML and more bytes than twenty-four"));
}

}  // namespace
