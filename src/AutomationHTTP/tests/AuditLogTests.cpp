/*
 * Checks the audit log at three levels: the JSON line of one entry, the in-memory ring with its
 * live streams, and the rotating files in a folder. An entry passed to record() goes to the ring
 * and, when the log has a folder, to audit.jsonl, whose older contents move to audit.1.jsonl and
 * upward as it fills. The file tests derive their size limit from the length of one line, so they
 * need entries whose lines are equally long.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "AutomationHTTP/AuditLog.hpp"

using namespace AutomationHTTP;
namespace fs = std::filesystem;

namespace {

// The time is fixed at the epoch and the other members are constant, so the line's length depends
// only on the digits of n and ms. The rotation tests rely on that.
AuditEntry entry(int n, double ms = 1) {
    AuditEntry e;
    e.time = Timestamp(std::chrono::milliseconds(0));
    e.requestID = "req_" + std::to_string(n);
    e.method = "GET";
    e.status = 200;
    e.durationMs = ms;
    return e;
}

// A folder path unique to the process and the test, cleared before and after use. The constructor
// does not create the folder. It must be built inside a running test, since the name comes from
// the current test's info.
struct TempFolder {
    fs::path path = fs::temp_directory_path() / ("zelk-audit-" + std::to_string(::getpid()) + "-" +
                                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
    TempFolder() { fs::remove_all(path); }
    ~TempFolder() { fs::remove_all(path); }
};

// A file that does not exist reads as an empty string, so callers can join rotated files without
// checking which are there.
std::string read(const fs::path& p) {
    std::ifstream in(p);
    return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

TEST(AuditEntry, WritesElevenMembersWithRoundedDuration) {
    auto e = entry(1, 12.3456);
    EXPECT_EQ(e.jsonLine(),
              R"({"bytesIn":0,"bytesOut":0,"clientName":null,"durationMs":12.346,"errorCode":null,"method":"GET",)"
              R"("requestId":"req_1","route":null,"status":200,"time":"1970-01-01T00:00:00.000Z","tokenId":null})"
              "\n");
    // A duration that rounds to zero is written as 0.0, not as 0.
    EXPECT_NE(entry(1, 0.0004).jsonLine().find("\"durationMs\":0.0,"), std::string::npos);

    // Every member present, texts that need escaping, a duration past the third decimal: the same bytes
    // as the object of those members gives.
    AuditEntry full = entry(2, 1234.56789);
    full.time = Timestamp(std::chrono::milliseconds(1'700'000'000'123));
    // The texts cover a non-ASCII letter, quotes, a line break, a backslash, a tab and a control
    // character.
    full.tokenID = "tok_\u00e9\"q\"";
    full.clientName = "line\nbreak\\tab\t\x01";
    full.route = "/v1/workbooks/{workbook}";
    full.errorCode = "rate_limited";
    full.status = 429;
    full.bytesIn = 123456789012;
    full.bytesOut = -1;
    const auto expected = JSONValue::object({{"time", ISO8601::string(full.time)},
                                             {"requestId", full.requestID},
                                             {"tokenId", *full.tokenID},
                                             {"clientName", *full.clientName},
                                             {"method", full.method},
                                             {"route", *full.route},
                                             {"status", full.status},
                                             {"errorCode", *full.errorCode},
                                             {"durationMs", 1234.568},
                                             {"bytesIn", full.bytesIn},
                                             {"bytesOut", full.bytesOut}})
                              .text() +
                          "\n";
    EXPECT_EQ(full.jsonLine(), expected);
}

TEST(AuditLog, RingStreamsAndMemoryMode) {
    AuditConfiguration config;
    // With room for 3, entries 0 to 4 leave 2, 3 and 4. recent() gives the oldest first, and a
    // count takes the newest, so recent(1) is entry 4. Zero and negative counts give nothing.
    config.ringCapacity = 3;
    AuditLog log(std::nullopt, config);
    EXPECT_FALSE(log.currentFileURL());
    log.record(entry(0));
    auto stream = log.stream();
    for (int i = 1; i <= 4; ++i) log.record(entry(i));
    auto recent = log.recent();
    ASSERT_EQ(recent.size(), 3u);
    EXPECT_EQ(recent.front().requestID, "req_2");
    EXPECT_EQ(log.recent(1).front().requestID, "req_4");
    EXPECT_TRUE(log.recent(0).empty());
    EXPECT_TRUE(log.recent(-2).empty());
    // The ring has already dropped entry 1, so the stream holds its entries on its own.
    EXPECT_EQ(stream->next()->requestID, "req_1");  // only entries after the stream was opened
    EXPECT_EQ(log.writeFailures(), 0);

    AuditConfiguration none;
    none.ringCapacity = 0;
    AuditLog empty(std::nullopt, none);
    empty.record(entry(1));
    EXPECT_TRUE(empty.recent().empty());
}

TEST(AuditLog, RotatesBySizeAndKeepsOwnerOnlyFiles) {
    TempFolder dir;
    auto line = entry(0).jsonLine();
    AuditConfiguration config;
    // Exactly two lines per file. The 12 entries fill six files, and the n % 10 below keeps every
    // id at one digit so that the lines stay equally long.
    config.maxFileBytes = static_cast<std::int64_t>(line.size() * 2);
    {
        AuditLog log(dir.path, config);
        for (int i = 0; i < 12; ++i) log.record(entry(i % 10));  // six files' worth
    }
    EXPECT_TRUE(fs::exists(dir.path / "audit.jsonl"));
    for (int k = 1; k <= 4; ++k) EXPECT_TRUE(fs::exists(dir.path / ("audit." + std::to_string(k) + ".jsonl"))) << k;
    // The current file and four rotated ones are kept, so the oldest of the six is gone.
    EXPECT_FALSE(fs::exists(dir.path / "audit.5.jsonl"));
    // The last two entries are 10 and 11, which n % 10 turns into 0 and 1.
    EXPECT_EQ(read(dir.path / "audit.jsonl"), entry(0).jsonLine() + entry(1).jsonLine());
    struct stat st {};
    ::stat((dir.path / "audit.jsonl").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    ::chmod((dir.path / "audit.jsonl").c_str(), 0644);
    AuditLog again(dir.path, config);  // an existing full file is continued, so it rotates at once
    again.record(entry(7));
    EXPECT_EQ(read(dir.path / "audit.jsonl"), entry(7).jsonLine());
    ::stat((dir.path / "audit.jsonl").c_str(), &st);
    // The mode was loosened to 0644 before this log was opened; the file that replaces it after
    // the rotation is owner-only again.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(AuditLog, AnUnwritableFileCountsFailuresAndKeepsTheRing) {
    TempFolder dir;
    AuditLog log(dir.path);
    // A directory under the file's name makes opening fail even for root, which file permissions
    // would not.
    fs::create_directories(dir.path / "audit.jsonl");  // in the way of the file, whoever runs the test
    log.record(entry(1));
    log.record(entry(2));
    EXPECT_EQ(log.writeFailures(), 2);
    EXPECT_EQ(log.recent().size(), 2u);
}

// Recorders on many threads share writes: every entry is in the file once its record() returns, and the
// file holds the lines in the ring's order, rotated at the same boundaries as one write per entry gives.
TEST(AuditLog, ConcurrentRecordersLoseNothingAndKeepTheRingOrder) {
    TempFolder dir;
    AuditConfiguration config;
    config.ringCapacity = 4000;
    config.maxRotatedFiles = 50;
    // Ids 1000 to 4199 all have four digits, so each file holds 500 lines. The 3200 entries give
    // six full files and one with 200, well below the 50 kept, and the ring of 4000 drops none.
    config.maxFileBytes = static_cast<std::int64_t>(entry(1000).jsonLine().size() * 500);
    AuditLog log(dir.path, config);
    std::vector<std::thread> threads;
    std::atomic<int> missing = 0;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 400; ++i) {
                const auto e = entry(1000 + t * 400 + i);
                log.record(e);
                // Reading the files back is slow, so only every 16th entry is looked up, 25 per
                // thread.
                if (i % 16 != 0) continue;
                std::string recent;
                // Read from the newest file to older ones: a rotation between two reads moves
                // lines to a file that is still to be read. In the opposite order an entry could
                // slip past.
                for (const char* name : {"audit.jsonl", "audit.1.jsonl", "audit.2.jsonl"}) recent += read(dir.path / name);
                if (recent.find(e.jsonLine()) == std::string::npos) ++missing;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(missing.load(), 0);
    EXPECT_EQ(log.writeFailures(), 0);
    std::string files;
    // The highest number is the oldest file, so counting down and ending with audit.jsonl gives
    // the lines in the order they were written.
    for (int k = 50; k >= 1; --k) files += read(dir.path / ("audit." + std::to_string(k) + ".jsonl"));
    files += read(dir.path / "audit.jsonl");
    std::string ring;
    for (const auto& e : log.recent()) ring += e.jsonLine();
    EXPECT_EQ(files, ring);
    EXPECT_EQ(log.recent().size(), 3200u);
    for (const auto& f : fs::directory_iterator(dir.path))
        EXPECT_LE(fs::file_size(f.path()), static_cast<std::uintmax_t>(config.maxFileBytes)) << f.path();
}
