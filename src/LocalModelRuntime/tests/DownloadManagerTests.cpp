// The download manager against the loopback HTTPS server: a whole run and its statuses, a dropped
// connection resumed, pause and resume, cancel (also at the very end of a run), files that never
// verify, a full disk, repair and seeding; and the throttled publication of statuses.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>

#include "LocalModelRuntime/DownloadManager.hpp"
#include "LocalModelRuntime/FileHasher.hpp"
#include "Platform/Crypto.hpp"
#include "LocalModelRuntime/ModelFileFetch.hpp"
#include "support/FakeHTTPSServer.hpp"

namespace {

namespace fs = std::filesystem;
using namespace LocalModelRuntime;
using namespace std::chrono_literals;
using LocalModelRuntimeTest::FakeAnswer;
using LocalModelRuntimeTest::FakeHTTPSServer;
using LocalModelRuntimeTest::FakeRequest;
using Kind = DownloadStatus::State::Kind;

const std::string revision = "0123456789abcdef0123456789abcdef01234567";

// A file that cannot be opened reads as an empty string, so a comparison with expected content
// fails instead of throwing.
std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Holds the server inside a body until the test lets it go on.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    // Both flags are set once and never cleared, so the order of the calls does not matter:
    // waitReached returns at once after hold has been entered, and hold passes straight through
    // after release.
    bool reached = false, open = false;
    void hold() {
        std::unique_lock g(m);
        reached = true;
        cv.notify_all();
        // Waiting gives up the mutex, which lets waitReached and release lock it while the server
        // is held here. Both sides share one condition variable, hence notify_all.
        cv.wait(g, [&] { return open; });
    }
    void waitReached() {
        std::unique_lock g(m);
        cv.wait(g, [&] { return reached; });
    }
    void release() {
        std::lock_guard g(m);
        open = true;
        cv.notify_all();
    }
};

// The member order matters: the server's handler reads files and override_, the transport needs
// the server's CA file, and the store needs root. Each is declared after what it uses, and
// destruction runs the other way round.
struct DownloadTest : ::testing::Test {
    fs::path root = fs::temp_directory_path() / ("zelk-downloads-" + std::to_string(::getpid()) + "-" +
                                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The repository the server holds, by file name.
    std::map<std::string, std::string> files{{"config.json", "{\"model_type\":\"llama\"}"},
                                             {"model.gguf", std::string(6000, 'g') + "end"},
                                             {"tokenizer.json", "{}"}};
    // An empty optional means the request is not special, and answer falls back to the files
    // above.
    std::function<std::optional<FakeAnswer>(const FakeRequest&)> override_;  // a test's special answers
    FakeHTTPSServer server{[this](const FakeRequest& r) { return answer(r); }};
    std::shared_ptr<CurlHTTPTransport> transport = std::make_shared<CurlHTTPTransport>(CurlTransportConfiguration{server.caFile()});
    ModelStore store{root / "Models"};
    // While this is unset the manager gets no figure at all, and downloads go ahead.
    std::optional<std::int64_t> freeBytes;  // the injected free-space figure
    // The seconds each retry asked to wait, recorded instead of slept.
    std::vector<double> waits;
    // Runs whenever the manager asks for the time, which lets a test step in late in a run.
    std::function<void()> atInstall;
    std::unique_ptr<DownloadManager> manager;

    void SetUp() override {
        fs::remove_all(root);
        DownloadManager::Options o;
        // Three attempts per file, a first wait of 1 s and a cap of 30 s. The "after 3 attempts"
        // in the expected messages comes from here.
        o.retry = RetryPolicy::make(3, 1, 30);
        // Retries cost no real time, but a cancellation must still end the wait with an exception,
        // as a real interruptible sleep would.
        o.sleep = [this](double s, const std::function<bool()>& cancelled) {
            waits.push_back(s);
            if (cancelled()) throw DownloadError::cancelled();
        };
        o.freeDiskBytes = [this] { return freeBytes; };
        // The clock doubles as the hook for atInstall. Its instant is fixed, so times taken in
        // different runs are equal.
        o.now = [this] {
            if (atInstall) atInstall();
            return std::chrono::sys_seconds(std::chrono::seconds(1'800'000'000));
        };
        manager = std::make_unique<DownloadManager>(store, transport, o);
    }
    // The manager goes first, before the folder its jobs write to is removed.
    void TearDown() override {
        manager.reset();
        fs::remove_all(root);
    }

    // Only the last part of the path is looked up, so the revision in the URL plays no role. Cards
    // with a made-up newer revision are served the same files for that reason.
    FakeAnswer answer(const FakeRequest& r) {
        if (override_)
            if (auto a = override_(r)) return *a;
        const std::string name = r.path.substr(r.path.rfind('/') + 1);
        const auto it = files.find(name);
        if (it == files.end()) return {404, {}, "", {}};
        const auto range = r.headers.find("range");
        if (range == r.headers.end()) return {200, {}, it->second, {}};
        // The first six characters are "bytes=", and stoll stops at the dash: "bytes=2500-" gives
        // 2500. For model.gguf with its 6003 bytes the answer is then "bytes 2500-6002/6003".
        const auto from = static_cast<std::size_t>(std::stoll(range->second.substr(6)));
        return {206, {{"Content-Range", "bytes " + std::to_string(from) + "-" + std::to_string(it->second.size() - 1) + "/" +
                                              std::to_string(it->second.size())}},
                it->second.substr(from), {}};
    }
    // Sizes and digests are computed from files at the time of the call, so the card always
    // describes what the server would serve by default. The three files have 22, 6003 and 2 bytes,
    // 6027 in total.
    LocalModelCard card(const std::string& rev = revision) const {
        LocalModelCard c;
        c.id = "tiny";
        c.displayName = "Tiny";
        c.repo = "owner/tiny";
        c.revision = rev;
        c.architecture = "llama";
        c.fallbackBaseURL = server.url("/owner/tiny/resolve/" + rev + "/");
        // The map yields the files by name: config.json, model.gguf, tokenizer.json. That differs
        // from their order by size, so a test can tell whether the manager sorts them itself.
        for (const auto& [path, bytes] : files) {
            c.files.push_back({path, static_cast<std::int64_t>(bytes.size()), Platform::sha256Hex(std::string_view(bytes)), {}});
            c.totalBytes += static_cast<std::int64_t>(bytes.size());
        }
        return c;
    }
    // One entry per request in the order they arrived, so a file that was retried or resumed
    // appears more than once.
    std::vector<std::string> requestedFiles() {
        std::vector<std::string> out;
        for (const auto& r : server.requests()) out.push_back(r.path.substr(r.path.rfind('/') + 1));
        return out;
    }
    // Returns an empty string when nothing was thrown, so comparing the result with a message also
    // proves that the call failed.
    std::string failure(const std::function<void()>& f) {
        try {
            f();
            return "";
        } catch (const std::exception& e) {
            return e.what();
        }
    }
    // Neighbouring statuses of the same kind are folded into one, because the number of progress
    // statuses within a phase depends on timing.
    static std::vector<Kind> kinds(const std::vector<DownloadStatus>& list) {
        std::vector<Kind> out;
        for (const auto& s : list)
            if (out.empty() || out.back() != s.state.kind) out.push_back(s.state.kind);
        return out;
    }
};

TEST_F(DownloadTest, ARunFetchesSmallestFirstAndInstallsTheVerifiedFiles) {
    const auto updates = manager->updates();
    const auto staging = store.stagingDirectory(card());
    fs::create_directories(staging);
    std::ofstream(staging / "notes.bin") << "stray";  // not on the card: dropped before installing
    const InstalledModel model = manager->install(card());

    // The sizes are 2, 22 and 6003 bytes, so the order requested is not the order on the card.
    EXPECT_EQ(requestedFiles(), (std::vector<std::string>{"tokenizer.json", "config.json", "model.gguf"}));
    EXPECT_EQ(read(model.directory / "model.gguf"), files["model.gguf"]);
    EXPECT_FALSE(fs::exists(model.directory / "notes.bin"));
    EXPECT_EQ(model.fileHashes.at("model.gguf"), Platform::sha256Hex(std::string_view(files["model.gguf"])));
    EXPECT_EQ(store.installedModel("tiny"), model);

    const auto seen = updates->takeAll();
    EXPECT_EQ(kinds(seen), (std::vector<Kind>{Kind::queued, Kind::downloading, Kind::verifying, Kind::installing, Kind::completed}));
    EXPECT_EQ(seen.front().bytesDone, 0);
    EXPECT_EQ(seen.back().bytesDone, card().totalBytes);
    EXPECT_FALSE(seen.back().currentFile);
    // The manager keeps only the latest status of a job; the history exists only in the stream.
    EXPECT_EQ(manager->statuses(), std::vector<DownloadStatus>{seen.back()});

    // A second start downloads everything again into a fresh staging folder and re-installs.
    manager->install(card());
    EXPECT_EQ(requestedFiles().size(), 6u);
}

TEST_F(DownloadTest, ADroppedConnectionIsResumedWithARange) {
    int cuts = 0;
    override_ = [&](const FakeRequest& r) -> std::optional<FakeAnswer> {
        // The counter is touched only for model.gguf, since && stops at the other names. The first
        // request for it is cut after 2500 bytes, and later ones fall through to the normal
        // answer, which honours the range.
        if (r.path.ends_with("model.gguf") && cuts++ == 0) return FakeAnswer{200, {}, files["model.gguf"], 2500};
        return std::nullopt;
    };
    manager->install(card());
    const auto requests = server.requests();
    EXPECT_EQ(requests.back().headers.at("range"), "bytes=2500-");
    EXPECT_EQ(manager->status("tiny")->retries, 1);
    // The first retry waits the policy's base of 1 s; one entry means there was just one retry.
    EXPECT_EQ(waits, std::vector<double>{1});
    // The 2500 bytes kept and the 3503 fetched by the second request must join into the original
    // 6003.
    EXPECT_EQ(read(store.directory("tiny") / "model.gguf"), files["model.gguf"]);
}

TEST_F(DownloadTest, PauseKeepsThePartialFileAndResumeContinuesIt) {
    Gate gate;
    override_ = [&](const FakeRequest& r) -> std::optional<FakeAnswer> {
        // Only a request without a range is stalled, so the resumed one is answered normally and
        // can finish.
        if (!r.path.ends_with("model.gguf") || r.headers.contains("range")) return std::nullopt;
        FakeAnswer a{200, {}, files["model.gguf"], {}};
        a.stallAfter = 4000;
        a.stall = [&] { gate.hold(); };
        return a;
    };
    manager->start(card());
    // The second start is refused by the call itself, while the first job goes on undisturbed.
    EXPECT_EQ(failure([&] { manager->start(card()); }), "\u201ctiny\u201d is already being downloaded.");
    gate.waitReached();
    const auto partial = store.stagingDirectory(card()) / "model.gguf.part";
    // Reaching the gate shows that the server got to its stall, not that the client has written
    // the bytes. The partial file is therefore polled for up to 2 s before pausing; pausing
    // earlier could leave fewer than 4000 bytes.
    for (int i = 0; i < 200 && ModelFileFetch::size(partial) != 4000; ++i) std::this_thread::sleep_for(10ms);
    manager->pause("tiny");
    // The server is still held at this point, so the job has to end without receiving another
    // byte.
    EXPECT_EQ(failure([&] { manager->resume("tiny"); }), "The download is paused.");  // waits for the running job
    gate.release();
    EXPECT_EQ(manager->status("tiny")->state.kind, Kind::paused);
    EXPECT_EQ(ModelFileFetch::size(partial), 4000);

    const auto updates = manager->updates();
    manager->pause("tiny");  // not active: nothing
    EXPECT_TRUE(updates->takeAll().empty());
    const auto model = manager->resume("tiny");
    EXPECT_EQ(server.requests().back().headers.at("range"), "bytes=4000-");
    const auto seen = updates->takeAll();
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[0].state.kind, Kind::queued);
    // The queued status starts from zero; what is already on disk is counted only once the job is
    // downloading.
    EXPECT_EQ(seen[0].bytesDone, 0);
    EXPECT_EQ(seen[1].state.kind, Kind::downloading);
    EXPECT_EQ(seen[1].bytesDone, 4000 + 2 + 22);  // the partial file and the two small files already there
    // Continuing after a pause does not count as a retry.
    EXPECT_EQ(seen[1].retries, 0);
    EXPECT_EQ(read(model.directory / "model.gguf"), files["model.gguf"]);
}

TEST_F(DownloadTest, CancelRemovesTheStagingFolderAndNeverTouchesAnInstalledModel) {
    Gate gate;
    override_ = [&](const FakeRequest& r) -> std::optional<FakeAnswer> {
        if (!r.path.ends_with("model.gguf")) return std::nullopt;
        FakeAnswer a{200, {}, files["model.gguf"], {}};
        a.stallAfter = 100;
        a.stall = [&] { gate.hold(); };
        return a;
    };
    manager->start(card());
    gate.waitReached();
    // The gate is opened from another thread about 100 ms later, so cancel is called while the
    // body is still held, and the test cannot hang should cancel wait for the job.
    std::thread releaser([&] {
        std::this_thread::sleep_for(100ms);
        gate.release();
    });
    manager->cancel("tiny");
    releaser.join();
    EXPECT_EQ(manager->status("tiny")->state.kind, Kind::cancelled);
    EXPECT_EQ(manager->status("tiny")->bytesDone, 0);
    EXPECT_FALSE(fs::exists(store.stagingDirectory(card())));

    // Installed, then a newer revision cancelled at the last moment: the installed one stays.
    override_ = nullptr;
    const auto installed = manager->install(card());
    const std::string newer(40, 'b');
    // The job asks for the time late in its run. The hook then starts a cancel on a thread of its
    // own and holds the job for 200 ms so that the cancel gets in first. Joining that thread here
    // could deadlock, because the cancel may wait for the very job that is standing in this hook.
    atInstall = [&] { std::thread([&] { manager->cancel("tiny"); }).detach(), std::this_thread::sleep_for(200ms); };
    EXPECT_EQ(failure([&] { manager->install(card(newer)); }), "The download was cancelled.");
    atInstall = nullptr;
    EXPECT_EQ(store.installedModel("tiny"), installed);
    // The digests are checked against the files on disk, so this covers the contents and not just
    // the store's record.
    EXPECT_TRUE(verifyModel(installed.card, installed.fileHashes, installed.directory).isIntact());
    // The staging folder is looked up with the newer card, as it belongs to the card being
    // downloaded and not to the installed one.
    EXPECT_FALSE(fs::exists(store.stagingDirectory(card(newer))));

    // Cancelling an ended job leaves the installed model alone.
    manager->cancel("tiny");
    EXPECT_EQ(manager->status("tiny")->state.kind, Kind::cancelled);
    EXPECT_EQ(store.installedModel("tiny"), installed);
}

TEST_F(DownloadTest, FilesThatNeverVerifyAreNotInstalled) {
    const auto installed = manager->install(card());
    const std::string newer(40, 'c');
    // The first body has the right 6003 bytes, so only the digest can expose it. The other two are
    // wrong in length, 5 and 6004 bytes, and fail before a digest matters.
    struct Case {
        const char* name;
        std::function<FakeAnswer()> answer;
        std::string message;
    } cases[] = {
        {"wrong digest", [&] { return FakeAnswer{200, {}, std::string(6000, 'x') + "end", {}}; },
         "\u201cmodel.gguf\u201d does not match its published SHA-256, even after downloading it again. Nothing was installed."},
        {"too short", [&] { return FakeAnswer{200, {}, "short", {}}; },
         "\u201cmodel.gguf\u201d could not be downloaded: the connection closed after 5 of 6003 bytes (after 3 attempts)"},
        {"too long", [&] { return FakeAnswer{200, {}, files["model.gguf"] + "!", {}}; },
         "\u201cmodel.gguf\u201d could not be downloaded: the server sent more bytes than the file has (after 3 attempts)"},
    };
    // The override ignores ranges and sends the same body with status 200 on each attempt. For the
    // short body the message still says 5 of 6003 after three attempts, so the attempts' bytes
    // must not be added up to 10 or 15.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The lambda refers to the loop's current case, so it has to be set again for each one.
        override_ = [&](const FakeRequest& r) -> std::optional<FakeAnswer> {
            return r.path.ends_with("model.gguf") ? std::optional(c.answer()) : std::nullopt;
        };
        EXPECT_EQ(failure([&] { manager->install(card(newer)); }), c.message);
        // The stored state carries the same sentence as the exception, so an observer and the
        // caller learn the same reason.
        EXPECT_EQ(manager->status("tiny")->state, DownloadStatus::State::failed(c.message));
        EXPECT_EQ(store.installedModel("tiny"), installed);
        // Only the final name is checked: a file that failed must not be left there, where a later
        // run could take it for a finished one.
        EXPECT_FALSE(fs::exists(store.stagingDirectory(card(newer)) / "model.gguf"));
    }
}

TEST_F(DownloadTest, AFullDiskIsRefusedBeforeAnyRequest) {
    const auto needed = DownloadManager::spaceNeeded(card().totalBytes);
    // For 6027 bytes the margin is 256 MiB, as 5 % would be only about 301 bytes. For the 10 GiB
    // below, 5 % is 512 MiB and exceeds that floor.
    EXPECT_EQ(needed, card().totalBytes + (std::int64_t{256} << 20));
    EXPECT_EQ(DownloadManager::spaceNeeded(std::int64_t{10} << 30), (std::int64_t{21} << 29));  // 10 GiB + 5 %
    // The sum stops at the largest value instead of overflowing into a negative one, which any
    // disk would satisfy.
    EXPECT_EQ(DownloadManager::spaceNeeded(INT64_MAX), INT64_MAX);
    // One byte too few is refused and the exact amount is accepted further down. The message shows
    // 256 MB on both sides because rounding hides the missing byte.
    freeBytes = needed - 1;
    EXPECT_EQ(failure([&] { manager->install(card()); }), "Not enough disk space: 256 MB needed, 256 MB available.");
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(manager->status("tiny")->state.kind, Kind::failed);
    freeBytes = needed;
    manager->install(card());
    // Nothing left to fetch: no check, even on a full disk.
    freeBytes = 0;
    // The model is installed by now, but a new install fetches all its files again and so needs
    // the space again.
    EXPECT_EQ(failure([&] { manager->install(card()); }), "Not enough disk space: 256 MB needed, 0 MB available.");
    // The complete files are placed in the staging folder under their final names, so the run has
    // nothing left to fetch.
    fs::create_directories(store.stagingDirectory(card()));
    for (const auto& [path, bytes] : files) std::ofstream(store.stagingDirectory(card()) / path, std::ios::binary) << bytes;
    const auto before = server.requests().size();
    manager->install(card());
    EXPECT_EQ(server.requests().size(), before);
}

TEST_F(DownloadTest, RepairFetchesOnlyTheDamagedFileAndLinksTheRest) {
    const auto installed = manager->install(card());
    // Repairing an intact model names no files and returns the same record.
    const auto r0 = manager->repair("tiny");
    EXPECT_TRUE(r0.repaired.empty());
    EXPECT_EQ(r0.model, installed);

    // The inode is noted before the damage, to tell later whether model.gguf is still the same
    // file on disk.
    struct stat before{};
    ::stat((installed.directory / "model.gguf").c_str(), &before);
    // The two bytes replace "{}", so the size still matches and only the digest shows the damage.
    std::ofstream(installed.directory / "tokenizer.json", std::ios::binary) << "{!";  // same size, other bytes
    const auto requestsBefore = server.requests().size();
    const auto r1 = manager->repair("tiny");
    EXPECT_EQ(r1.repaired, std::vector<std::string>{"tokenizer.json"});
    // The one extra request is for the damaged file; anything more would mean that intact files
    // were fetched too.
    EXPECT_EQ(requestedFiles().size(), requestsBefore + 1);
    EXPECT_EQ(requestedFiles().back(), "tokenizer.json");
    EXPECT_TRUE(verifyModel(r1.model.card, r1.model.fileHashes, r1.model.directory).isIntact());
    struct stat after{};
    ::stat((r1.model.directory / "model.gguf").c_str(), &after);
    EXPECT_EQ(after.st_ino, before.st_ino);  // seeded by a hard link, not fetched or copied

    EXPECT_EQ(failure([&] { manager->repair("other"); }), "\u201cother\u201d is not installed.");
    EXPECT_EQ(failure([&] { manager->resume("other"); }), "There is no download of \u201cother\u201d to resume.");
    // The address is plain HTTP, and start rejects the card in the call itself, not later through
    // a failed status.
    auto noSource = card();
    noSource.fallbackBaseURL = "http://127.0.0.1/";
    EXPECT_EQ(failure([&] { manager->start(noSource); }), "The model catalogue is invalid: \u201ctiny\u201d: bad source URL");
}

TEST_F(DownloadTest, SeedingLeavesPresentAndSkippedFilesAlone) {
    const fs::path from = root / "from", to = root / "to";
    fs::create_directories(from), fs::create_directories(to);
    for (const auto& [path, bytes] : files) std::ofstream(from / path, std::ios::binary) << bytes;
    // These four bytes do not match the card's 22. Seeding must still leave them, since it fills
    // gaps and does not replace files.
    std::ofstream(to / "config.json") << "mine";
    fs::remove(from / "tokenizer.json");
    // The real file has to be removed first, as a link cannot be created over an existing path.
    // The link's target does not exist, and seeding is expected to pass over it.
    fs::create_symlink(root / "elsewhere", from / "tokenizer.json");
    DownloadManager::seed(to, from, card(), {"model.gguf"});
    EXPECT_EQ(read(to / "config.json"), "mine");
    EXPECT_FALSE(fs::exists(to / "model.gguf"));
    // symlink_status looks at the entry itself. A plain exists would follow a dangling link,
    // report it as missing and so hide a link that had been copied.
    EXPECT_FALSE(fs::exists(fs::symlink_status(to / "tokenizer.json")));

    // A link planted in the staging folder is never followed.
    auto nested = card();
    // The size agrees with the two bytes written below, so the length of the file is not what
    // makes seeding fail.
    nested.files.push_back({"sub/extra.json", 2, std::string(64, 'a'), {}});
    fs::create_directories(from / "sub");
    std::ofstream(from / "sub" / "extra.json") << "{}";
    fs::create_directories(root / "outside");
    fs::create_directory_symlink(root / "outside", to / "sub");
    // Writing to "sub/extra.json" would go through the link into the outside folder. The call must
    // throw instead, and the folder must still be empty afterwards.
    EXPECT_THROW(DownloadManager::seed(to, from, nested, {}), std::system_error);
    EXPECT_TRUE(fs::is_empty(root / "outside"));
}

// ---- publication ----

struct BoardTest : ::testing::Test {
    // Tests move this clock by hand, so the throttle is tested without sleeping. It is declared
    // before the board, whose clock function reads it.
    std::chrono::steady_clock::time_point now{std::chrono::seconds(100)};
    DownloadStatusBoard board{[this] { return now; }};
    DownloadStatus job(const std::string& id, std::int64_t total = 1000) {
        DownloadStatus s;
        s.id = id;
        s.bytesTotal = total;
        return s;
    }
};

TEST_F(BoardTest, ProgressIsThrottledPerJobAndForcedEventsPassAtOnce) {
    board.setProgress("none", "a", 1);
    // An unknown job is not created on the fly: progress for it is ignored and setState returns
    // false.
    EXPECT_FALSE(board.setState("none", {Kind::downloading, {}}));
    const auto stream = board.updates();
    board.begin(job("m"));
    board.setCurrentFile("m", "a");
    board.setState("m", {Kind::downloading, {}});
    // The clock has not moved, so the statuses of begin and setState got through by being forced.
    // Setting the current file in between published nothing of its own.
    EXPECT_EQ(stream->takeAll().size(), 2u);  // both forced

    now += 100ms;
    board.setProgress("m", "a", 10);  // 0.1 s after the last: published
    now += 50ms;
    board.setProgress("m", "a", 20);  // 50 ms later: stored only
    // The throttle holds back only the publication; a direct query always sees the newest figure.
    EXPECT_EQ(board.status("m")->bytesDone, 20);
    auto seen = stream->takeAll();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].bytesDone, 10);
    now += 1ms;
    // Only 51 ms have passed since the last publication, so without the force flag this one would
    // be held back.
    board.publish("m", true);
    EXPECT_EQ(stream->takeAll().at(0).bytesDone, 20);

    board.setProgress("m", "b", 5000);  // more than the total: capped
    EXPECT_EQ(board.status("m")->bytesDone, 1000);
    // The file name passed with the progress does not replace the current file; setCurrentFile
    // does that.
    EXPECT_EQ(board.status("m")->currentFile, "a");
    board.setState("m", {Kind::paused, {}});
    EXPECT_FALSE(board.status("m")->currentFile);

    board.setBytesDone("m", 1000);
    board.setState("m", {Kind::completed, {}});
    board.clearProgress("m");
    board.setBytesDone("m", 1000);
    board.publish("m", true);
    EXPECT_EQ(board.status("m")->bytesDone, 1000);  // completed keeps the total

    // Another job has its own throttle; statuses come by id.
    board.begin(job("b"));
    // "b" was started after "m" but comes first, so the order is by id and not by start.
    EXPECT_EQ(board.statuses().front().id, "b");
}

TEST_F(BoardTest, AnObserverKeepsTheNewest256AndAGoneObserverIsDropped) {
    auto stream = board.updates();
    board.begin(job("m", 1'000'000));
    for (int i = 1; i <= 300; ++i) {
        // Each step is long enough to pass the throttle, so all 300 progress calls are published.
        now += 100ms;
        board.setProgress("m", "a", i);
    }
    const auto seen = stream->takeAll();
    ASSERT_EQ(seen.size(), DownloadStatusStream::capacity);
    EXPECT_EQ(seen.back().bytesDone, 300);
    // With the one from begin, 301 statuses were published for 256 places. The 45 oldest are lost,
    // begin's and progress 1 to 44, so the list runs from 45 to 300.
    EXPECT_EQ(seen.front().bytesDone, 300 - 255);
    EXPECT_EQ(stream->dropped(), 45u);

    int woken = 0;
    stream->setWakeup([&] { ++woken; });
    // The clock stands still here, so the publication has to be forced to reach the stream.
    board.publish("m", true);
    EXPECT_EQ(woken, 1);
    EXPECT_TRUE(stream->next(10ms));
    // The single status was taken by the call before, so this one runs into its timeout and
    // returns nothing.
    EXPECT_FALSE(stream->next(1ms));
    std::weak_ptr<DownloadStatusStream> gone = stream;
    stream.reset();
    board.publish("m", true);
    // The board must not keep a stream alive: once the caller has let go and another status was
    // published, no owner is left.
    EXPECT_TRUE(gone.expired());
}

}  // namespace
