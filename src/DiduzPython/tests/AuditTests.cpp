// The audit log of Python runs: one line per run, newest first on reading, unreadable lines skipped, the
// file trimmed to whole lines once it passes its cap, and owner-only.

#include <sys/stat.h>

#include <cmath>
#include <fstream>

#include <gtest/gtest.h>

#include "DiduzPython/PythonAudit.hpp"
#include "TestSupport/TempDir.hpp"

using namespace DiduzPython;

namespace {

// Only the script name and the duration differ between entries; the fixed write count of 2 is read
// back below.
PythonAuditEntry entry(const std::string& script, double duration = 1.5) {
    return PythonAuditEntry::make("Book", script, std::string(64, 'a'), "/usr/bin/python3", "3.11.2", true, duration, 0,
                                  PythonAuditEntry::Outcome::ok, "", 2, false);
}

}  // namespace

TEST(PythonAuditLog, RecordsRunsNewestFirstAndSkipsUnreadableLines) {
    TestSupport::TempDir dir("zelk-audit");
    PythonAuditLog log(dir.path);
    log.record(entry("one.py"));
    {
        // Leaves an empty line, an object that is no entry, and a fragment without a line feed.
        // The next record must still start on a line of its own to be readable.
        std::ofstream out(log.file(), std::ios::app);
        out << "\n{\"not\":\"an entry\"}\nhalf a li";
    }
    log.record(entry("two\n\tlines.py"));
    // An entry with a NaN duration is not found on reading, so four calls to record leave three
    // entries.
    log.record(entry("not written", std::nan("")));
    log.record(entry(std::string(1000, 'x')));
    auto recent = log.recent(200);
    ASSERT_EQ(recent.size(), 3u);
    EXPECT_EQ(recent[0].script, std::string(200, 'x'));
    // The line feed and tab together become one space, which keeps the entry on one line.
    EXPECT_EQ(recent[1].script, "two lines.py");
    EXPECT_EQ(recent[2].script, "one.py");
    EXPECT_EQ(recent[2].writes, 2);
    EXPECT_EQ(log.recent(1).size(), 1u);
    struct stat st {};
    ASSERT_EQ(::stat(log.file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(PythonAuditLog, AFileBeyondItsCapKeepsItsLastWholeLines) {
    TestSupport::TempDir dir("zelk-audit");
    PythonAuditLog log(dir.path);
    {
        std::ofstream out(log.file(), std::ios::binary);
        // 1023 bytes and a line feed make 1024 per line, so this many lines fill the file up to
        // the cap without passing it.
        std::string filler(1023, 'f');
        for (std::uintmax_t i = 0; i < PythonAuditLog::trimAbove / 1024; ++i) out << filler << '\n';
    }
    log.record(entry("first"));  // 4 MiB plus the line: trimmed before the next one
    auto before = std::filesystem::file_size(log.file());
    EXPECT_GT(before, PythonAuditLog::trimAbove);
    log.record(entry("second"));
    // The extra 1024 bytes leave room for the entry appended after the trim.
    EXPECT_LE(std::filesystem::file_size(log.file()), PythonAuditLog::keepWhenTrimming + 1024);
    auto recent = log.recent(10);
    ASSERT_EQ(recent.size(), 2u);
    EXPECT_EQ(recent[0].script, "second");
    std::ifstream in(log.file());
    std::string firstLine;
    std::getline(in, firstLine);
    // A cut in the middle of a line would leave a shorter first line.
    EXPECT_EQ(firstLine, std::string(1023, 'f')) << "the kept part starts with a whole line";
}
