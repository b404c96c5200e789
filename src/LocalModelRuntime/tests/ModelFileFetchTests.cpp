// One model file fetched into a staging folder from the loopback HTTPS server: resuming, ignored and
// refused ranges, sources that lack the file, retries with their waits, checksums, a finished copy that
// needs no request, and paths that would leave the staging folder.

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "LocalModelRuntime/ModelFileFetch.hpp"
#include "Platform/Crypto.hpp"
#include "support/FakeHTTPSServer.hpp"

namespace {

namespace fs = std::filesystem;
using namespace LocalModelRuntime;
using LocalModelRuntimeTest::FakeAnswer;
using LocalModelRuntimeTest::FakeHTTPSServer;
using LocalModelRuntimeTest::FakeRequest;

// Keeps what the fetcher reports so a test can assert on it after the fetch has returned. host
// holds the last source reported, while progressed keeps the whole sequence. currentFile and
// publish are dropped because the tests here read nothing from them.
struct Recorder : FetchReporter {
    std::vector<std::int64_t> progressed;
    int retries = 0;
    std::optional<std::string> host;
    void currentFile(const std::string&) override {}
    void source(const std::optional<std::string>& h) override { host = h; }
    void progress(const std::string&, std::int64_t bytes) override { progressed.push_back(bytes); }
    void publish(bool) override {}
    void retried() override { ++retries; }
};

std::string sha256Hex(const std::string& bytes) { return Platform::sha256Hex(std::string_view(bytes)); }

// Each test sets script, builds a card and file with the helpers below, then calls fetch() or
// failure(). Member order matters: script is declared before the server that calls it, and the
// server before the transport that reads its caFile(), because members are built from top to
// bottom and destroyed in reverse.
struct FetchTest : ::testing::Test {
    // The process id and the test name keep folders apart when several tests run at once.
    fs::path staging = fs::temp_directory_path() / ("zelk-fetch-" + std::to_string(::getpid()) + "-" +
                                                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // 4003 bytes. The tail differs from the filler, so a resumed copy that loses or misplaces its
    // end does not match the original.
    const std::string content = std::string(4000, 'w') + "end";
    // Must be assigned before the first request, since calling an empty std::function throws.
    std::function<FakeAnswer(const FakeRequest&)> script;  // what the server answers, per test
    // Looks script up at each request, so a test can change the answers between two fetches
    // without restarting the server.
    FakeHTTPSServer server{[this](const FakeRequest& r) { return script(r); }};
    CurlHTTPTransport transport{CurlTransportConfiguration{server.caFile()}};
    Recorder recorder;
    std::vector<double> waits;

    void SetUp() override {
        fs::remove_all(staging);
        fs::create_directories(staging);
    }
    void TearDown() override { fs::remove_all(staging); }

    // Serves `content` honouring ranges.
    FakeAnswer serveFile(const FakeRequest& r) const {
        const auto range = r.headers.find("range");
        if (range == r.headers.end()) return {200, {}, content, {}};
        // Skips the six characters of "bytes="; stoll then stops at the dash, so "bytes=1000-"
        // gives 1000.
        const auto from = static_cast<std::size_t>(std::stoll(range->second.substr(6)));
        // The last position in Content-Range is inclusive: from 1000 the header reads "bytes
        // 1000-4002/4003" and the body has 3003 bytes.
        return {206, {{"Content-Range", "bytes " + std::to_string(from) + "-" + std::to_string(content.size() - 1) + "/" +
                                              std::to_string(content.size())}},
                content.substr(from), {}};
    }
    LocalModelCard card(std::vector<std::string> bases = {}) const {
        LocalModelCard c;
        c.id = "tiny";
        c.repo = "owner/tiny";
        c.revision = std::string(40, 'a');
        // Two bases give a mirror followed by a fallback; one or none sets the fallback alone, by
        // default this server's /a/ path.
        if (bases.size() > 1) c.redistributable = true, c.baseURL = bases[0], c.fallbackBaseURL = bases[1];
        else c.fallbackBaseURL = bases.empty() ? server.url("/a/") : bases[0];
        c.files = {file()};
        return c;
    }
    LocalModelFile file(const std::string& path = "model.gguf") const {
        // Size and SHA-256 describe content whatever script serves, so a script that sends other
        // bytes produces a mismatch.
        return {path, static_cast<std::int64_t>(content.size()), sha256Hex(content), std::nullopt};
    }
    std::string fetch(const LocalModelFile& f, const LocalModelCard& c, int attempts = 3) {
        // Waits are recorded instead of slept, which keeps the retry tests fast and lets them
        // compare the exact delays.
        ModelFileFetch fetcher({&transport, RetryPolicy::make(attempts, 1, 30), [this](double s) { waits.push_back(s); }, {},
                                &recorder, "https://unused.test/"});
        return fetcher.fetch(f, c, staging);
    }
    // The DownloadError's sentence, or "" when the fetch succeeds.
    std::string failure(const LocalModelFile& f, const LocalModelCard& c, int attempts = 3) {
        // Catches DownloadError alone; an exception of another type escapes and fails the test
        // instead of passing for a message.
        try {
            fetch(f, c, attempts);
            return "";
        } catch (const DownloadError& e) {
            return e.what();
        }
    }
    static std::string read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
};

TEST_F(FetchTest, ResumesFromThePartialFileAndKeepsAFinishedCopy) {
    script = [this](const FakeRequest& r) { return serveFile(r); };
    // The temporary stream closes at the end of this statement, so the 1000 bytes are on disk
    // before the fetch measures the partial file.
    std::ofstream(staging / "model.gguf.part", std::ios::binary) << content.substr(0, 1000);
    // The digest covers the old 1000 bytes and the 3003 fetched ones together, so it also proves
    // that they were joined at the right place.
    EXPECT_EQ(fetch(file(), card()), sha256Hex(content));
    EXPECT_EQ(server.requests().back().headers.at("range"), "bytes=1000-");
    EXPECT_EQ(read(staging / "model.gguf"), content);
    EXPECT_FALSE(fs::exists(staging / "model.gguf.part"));
    // The finished file is readable and writable by its owner and by nobody else.
    EXPECT_EQ((fs::status(staging / "model.gguf").permissions() & fs::perms::all), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(recorder.host, "127.0.0.1");

    const auto before = server.requests().size();
    EXPECT_EQ(fetch(file(), card()), sha256Hex(content));  // verified on disk: no request
    EXPECT_EQ(server.requests().size(), before);
    // A copy that needed no transfer still reports its full size as progress.
    EXPECT_EQ(recorder.progressed.back(), static_cast<std::int64_t>(content.size()));

    // A server that ignores the range sends the whole file, which replaces the partial one.
    fs::remove(staging / "model.gguf");
    std::ofstream(staging / "model.gguf.part", std::ios::binary) << content.substr(0, 1000);
    script = [this](const FakeRequest&) { return FakeAnswer{200, {}, content, {}}; };
    // Had the answer been appended to the partial file, the result would be 5003 bytes and the
    // digest would differ.
    EXPECT_EQ(fetch(file(), card()), sha256Hex(content));
    EXPECT_EQ(read(staging / "model.gguf"), content);
}

TEST_F(FetchTest, StatusesRetriesAndSources) {
    int calls = 0;
    // 503 with a wait, a wrong range, then the file.
    script = [&](const FakeRequest& r) -> FakeAnswer {
        // The first call gets 503, the second gets 2000 of the 4003 bytes, and the third asks for
        // the rest with a range.
        ++calls;
        if (calls == 1) return {503, {{"Retry-After", "7"}}, "busy", {}};
        if (calls == 2) return {200, {}, content, 2000};  // cut off after 2000 bytes
        return serveFile(r);
    };
    EXPECT_EQ(fetch(file(), card()), sha256Hex(content));
    // The 7 comes from Retry-After. The cut-off answer has no such header, so the 2 comes from the
    // retry policy.
    EXPECT_EQ(waits, (std::vector<double>{7, 2}));
    // Counts retries, not requests: three requests make two retries.
    EXPECT_EQ(recorder.retries, 2);
    EXPECT_EQ(server.requests().back().headers.at("range"), "bytes=2000-");  // resumed after the cut

    // Always 500: three attempts, then the detail with the attempt count.
    fs::remove(staging / "model.gguf");
    script = [](const FakeRequest&) { return FakeAnswer{500, {}, "", {}}; };
    EXPECT_EQ(failure(file(), card()), "\u201cmodel.gguf\u201d could not be downloaded: 127.0.0.1 answered 500 (after 3 attempts)");

    // The mirror lacks the file: the next source at once, without a wait.
    waits.clear();
    // Both sources are the same server, told apart by their path prefix.
    script = [this](const FakeRequest& r) { return r.path.starts_with("/mirror/") ? FakeAnswer{404, {}, "", {}} : serveFile(r); };
    EXPECT_EQ(fetch(file(), card({server.url("/mirror/"), server.url("/hub/")})), sha256Hex(content));
    EXPECT_TRUE(waits.empty());
    fs::remove(staging / "model.gguf");
    script = [](const FakeRequest&) { return FakeAnswer{404, {}, "", {}}; };
    // There is no attempt count in this sentence, unlike the one for 500: a 404 is not tried again
    // at the same source, and here the second source lacks the file too.
    EXPECT_EQ(failure(file(), card({server.url("/mirror/"), server.url("/hub/")})),
              "\u201cmodel.gguf\u201d could not be downloaded: 127.0.0.1 answered 404");
    script = [](const FakeRequest&) { return FakeAnswer{400, {}, "", {}}; };
    // 400 is final as well, so the sentence again ends without an attempt count.
    EXPECT_EQ(failure(file(), card()), "\u201cmodel.gguf\u201d could not be downloaded: 127.0.0.1 answered 400");
}

TEST_F(FetchTest, SizesAndChecksumsAreTestedBeforeTheFileGetsItsName) {
    script = [this](const FakeRequest&) { return FakeAnswer{200, {}, content + "x", {}}; };  // one byte too many
    EXPECT_TRUE(failure(file(), card(), 1).ends_with("the server sent more bytes than the file has (after 1 attempts)"));
    // An oversized partial file has to go, or the next fetch would try to resume from it.
    EXPECT_FALSE(fs::exists(staging / "model.gguf.part"));

    std::string wrong = content;
    // Replacing one byte keeps the length at 4003, so the size test passes and the checksum alone
    // can tell the difference.
    wrong[10] = 'X';
    script = [&](const FakeRequest&) { return FakeAnswer{200, {}, wrong, {}}; };
    EXPECT_EQ(failure(file(), card(), 2),
              "\u201cmodel.gguf\u201d does not match its published SHA-256, even after downloading it again. Nothing was installed.");
    EXPECT_FALSE(fs::exists(staging / "model.gguf"));
    EXPECT_FALSE(fs::exists(staging / "model.gguf.part"));

    script = [](const FakeRequest&) { return FakeAnswer{416, {}, "", {}}; };
    // Three bytes that are no prefix of content; the 416 answer must discard them instead of
    // leaving them for the next attempt.
    std::ofstream(staging / "model.gguf.part", std::ios::binary) << "abc";
    failure(file(), card(), 1);
    EXPECT_FALSE(fs::exists(staging / "model.gguf.part"));  // refused range: started over
}

TEST_F(FetchTest, FilesNeverLeaveTheStagingFolder) {
    script = [this](const FakeRequest& r) { return serveFile(r); };
    EXPECT_EQ(failure(file("../weights.safetensors"), card()), "Bad file path \u201c../weights.safetensors\u201d.");
    // Refused although it stays inside the folder: the check looks at more than escapes through
    // "..".
    EXPECT_EQ(failure(file("notes.md"), card()), "Bad file path \u201cnotes.md\u201d.");
    // A sibling of the staging folder, so TearDown does not reach it and the test removes it at
    // its end.
    const fs::path outside = staging.string() + "-outside";
    fs::create_directories(outside);
    // "sub/model.gguf" looks harmless as text; what leads outside is the link on disk, so checking
    // the string would not be enough.
    fs::create_directory_symlink(outside, staging / "sub");
    EXPECT_EQ(failure(file("sub/model.gguf"), card()), "Bad file path \u201csub/model.gguf\u201d.");
    // The link's target does not exist. Opening the partial file through the link would create it,
    // which the emptiness check below would notice.
    fs::create_symlink(outside / "planted", staging / "model.gguf.part");
    EXPECT_TRUE(failure(file(), card(), 1).starts_with("The download could not be written: "));
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_TRUE(server.requests().size() <= 1u);  // only the planted partial file's request went out
    fs::remove_all(outside);
}

}  // namespace
