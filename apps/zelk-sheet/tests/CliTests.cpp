// Runs the built zelk-sheet as a user would and checks its output channels and exit statuses.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

Outcome run(const std::vector<std::string>& args) {
    char outPath[] = "/tmp/zelk-cli-out-XXXXXX";
    char errPath[] = "/tmp/zelk-cli-err-XXXXXX";
    int outFd = mkstemp(outPath);
    int errFd = mkstemp(errPath);
    Outcome result;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(outFd, 1);
        dup2(errFd, 2);
        std::vector<char*> argv;
        std::string exe = ZELK_SHEET_EXE;
        argv.push_back(exe.data());
        std::vector<std::string> copy = args;
        for (auto& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    close(outFd);
    close(errFd);
    result.out = slurp(outPath);
    result.err = slurp(errPath);
    unlink(outPath);
    unlink(errPath);
    return result;
}

TEST(ZelkSheetEntry, NoArgumentsPrintsUsageToStandardErrorWithStatus64) {
    Outcome r = run({});
    EXPECT_EQ(r.status, 64);
    EXPECT_TRUE(r.out.empty());
    EXPECT_EQ(
        r.err.rfind("zelk-sheet 2.0.0 — Zelk Vedur from the command line\n\nUsage: zelk-sheet <command>", 0),
        0u);
}

TEST(ZelkSheetEntry, HelpForms) {
    for (const char* word : {"help", "--help", "-h"}) {
        Outcome r = run({word});
        EXPECT_EQ(r.status, 0) << word;
        EXPECT_NE(r.out.find("Commands:\n  convert    Convert a workbook"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("\n  app        Drive a running"), std::string::npos) << r.out;
    }
    Outcome r = run({"help", "recalc"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(
        r.out,
        "Usage: zelk-sheet recalc <file> [--out file] [--json]\n\n"
        "Recalculate every formula with the full function library and save.\n\n"
        "Saves in place (same format) unless --out is given. Prints the number of formulas and of error "
        "values.\n  --json   JSON output\n");
    // --help anywhere after the subcommand shows its help and runs nothing.
    Outcome late = run({"eval", "x.csv", "--sheet", "--help"});
    EXPECT_EQ(late.status, 0);
    EXPECT_EQ(late.out.rfind("Usage: zelk-sheet eval <file>", 0), 0u);
}

TEST(ZelkSheetEntry, UnknownCommandIsAUsageError) {
    Outcome r = run({"frobnicate"});
    EXPECT_EQ(r.status, 64);
    EXPECT_EQ(r.err.rfind("Unknown command “frobnicate”.\n\nzelk-sheet 2.0.0", 0), 0u);
    // Lookup is case-sensitive.
    EXPECT_EQ(run({"Convert"}).status, 64);
}

TEST(ZelkSheetEntry, CommandsOfLaterSubsystemsSayTheyAreUnavailable) {
    Outcome r = run({"sql", "data.csv", "SELECT 1"});
    EXPECT_EQ(r.status, 69);
    EXPECT_EQ(r.err, "zelk-sheet sql: this command is not available in this build.\n");
    EXPECT_TRUE(r.out.empty());
}

}  // namespace
