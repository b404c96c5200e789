/*
 * Tests how Python interpreters are found, checked and described, mostly with shell scripts that
 * pose as Python inside temporary folders. fakeInterpreter writes such a program, answer builds
 * the JSON it prints, and rootsIn points the search at the test's own folder so that installed
 * interpreters do not mix into the results. The tests cover the candidate list, the stored choice,
 * the ownership checks, and probing with the merging of duplicates. One test needs a real
 * /usr/bin/python3, and the last reads version texts without starting anything.
 */
#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "DiduzPython/PythonDiscovery.hpp"
#include "TestSupport/TempDir.hpp"

using namespace DiduzPython;
namespace D = DiduzPython::PythonDiscovery;
namespace fs = std::filesystem;
using TestSupport::TempDir;

namespace {

// A program that answers the probe with `answer` as its last line, whatever its arguments.
std::string fakeInterpreter(const fs::path& path, const std::string& answer) {
    fs::create_directories(path.parent_path());
    // The noise before and the blank lines after the answer check that the last line with content
    // is used. Quoting the here-document's delimiter stops the shell from expanding anything in
    // the JSON.
    TestSupport::writeText(path, "#!/bin/sh\necho 'noise before the answer'\ncat <<'JSON'\n" + answer + "\nJSON\necho\necho\n");
    ::chmod(path.c_str(), 0755);
    return path.string();
}

std::string answer(const std::string& version, const std::string& executable, const std::string& prefix,
                   bool venv = false) {
    // The package "bad" has a number for a version and is expected to be missing from the packages
    // read back.
    return nlohmann::json{{"version", version},       {"executable", executable}, {"real_executable", executable},
                          {"prefix", prefix},         {"base_prefix", venv ? "/usr" : prefix},
                          {"is_venv", venv},          {"site_packages", {prefix + "/lib/site-packages"}},
                          {"packages", {{"numpy", "1.26.4"}, {"bad", 3}}}}
        .dump();
}

D::Roots rootsIn(const TempDir& dir) {
    D::Roots roots;
    roots.support = dir / "support";
    roots.home = dir / "home";
    roots.programFolders = {dir / "local", dir / "bin"};
    // Names a file that is not created, so the system interpreter adds no candidate.
    roots.systemInterpreter = dir / "none" / "python3";
    return roots;
}

}  // namespace

TEST(PythonDiscovery, CandidatesComeInPreferenceOrderOnceEach) {
    TempDir dir("zelk-discovery");
    auto roots = rootsIn(dir);
    auto chosen = fakeInterpreter(dir / "chosen" / "python3", "{}");
    // Created out of order, with python3-config as a name that must not be taken for an
    // interpreter.
    for (auto name : {"python3.9", "python3.12", "python3.10", "python3", "python3-config"})
        fakeInterpreter(dir / "local" / name, "{}");
    fakeInterpreter(dir / "home" / ".pyenv" / "shims" / "python3", "{}");
    D::setSelectedInterpreterPath(roots.support, chosen);

    auto local = [&](const char* name) { return (dir / "local" / name).string(); };
    // The chosen path is both stored and passed in, yet listed once, and the missing path is
    // dropped. The plain python3 comes before the numbered ones, which run from newest to oldest
    // by number: compared as text, 3.9 would come before 3.12.
    EXPECT_EQ(D::candidatePaths({chosen, (dir / "missing").string()}, roots),
              (std::vector<std::string>{chosen, local("python3"), local("python3.12"), local("python3.10"),
                                        local("python3.9"), (dir / "home" / ".pyenv" / "shims" / "python3").string()}));
}

TEST(PythonDiscovery, ChosenPathFileIsOwnerOnlyAndBadContentReadsAsNone) {
    TempDir dir("zelk-discovery");
    auto support = dir / "support";
    D::setSelectedInterpreterPath(support, "/opt/py/bin/python3");
    EXPECT_EQ(D::selectedInterpreterPath(support), "/opt/py/bin/python3");
    struct stat st {};
    ASSERT_EQ(::stat((support / "python-interpreter.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Written compactly with every "/" escaped; a file with plain slashes reads as well.
    EXPECT_EQ(TestSupport::readText(support / "python-interpreter.json"),
              R"({"path":"\/opt\/py\/bin\/python3"})");
    TestSupport::writeText(support / "python-interpreter.json", R"({ "path": "/usr/bin/python3.11" })");
    EXPECT_EQ(D::selectedInterpreterPath(support), "/usr/bin/python3.11");

    // A relative path, a path that is no text, and text that is no JSON. The last would still
    // parse, since JSON allows trailing blanks, so it is refused for its length.
    for (const std::string& content : {std::string(R"({"path":"relative/python3"})"), std::string(R"({"path":3})"),
                                       std::string("not json"),
                                       std::string(R"({"path":"/usr/bin/python3"})") + std::string(16384, ' ')}) {
        TestSupport::writeText(support / "python-interpreter.json", content);
        EXPECT_FALSE(D::selectedInterpreterPath(support)) << content.substr(0, 40);
    }
    // Setting a path that is not absolute removes the file written before.
    D::setSelectedInterpreterPath(support, "relative");
    EXPECT_FALSE(fs::exists(support / "python-interpreter.json"));
}

TEST(PythonDiscovery, UnsafeInterpretersAreNeverStarted) {
    TempDir dir("zelk-discovery");
    // The script would give a usable answer, so the failed probe below comes from the file's mode.
    auto shared = fakeInterpreter(dir / "shared" / "python3", answer("3.11.2", "/x", "/x"));
    ::chmod(shared.c_str(), 0777);
    EXPECT_NE(D::ownershipProblem(shared).value_or("").find("can be modified by every user"), std::string::npos);
    EXPECT_FALSE(D::probe(shared));

    // Here the program's own mode stays 0755 and only its folder is open. Write access to a folder
    // is enough to replace a file in it, unless the sticky bit limits that to the owners.
    auto inOpenFolder = fakeInterpreter(dir / "open" / "python3", answer("3.11.2", "/x", "/x"));
    ::chmod((dir / "open").c_str(), 0777);
    EXPECT_TRUE(D::ownershipProblem(inOpenFolder));
    ::chmod((dir / "open").c_str(), 01777);  // a sticky folder such as /tmp is fine
    EXPECT_FALSE(D::ownershipProblem(inOpenFolder));
}

TEST(PythonDiscovery, DiscoverKeepsSupportedInterpretersOncePerInstallation) {
    TempDir dir("zelk-discovery");
    auto roots = rootsIn(dir);
    auto install = (dir / "local").string();
    // Both names report the same executable and prefix, so they count as one installation and the
    // first candidate, python3, stands for it.
    fakeInterpreter(dir / "local" / "python3", answer("3.12.1", install + "/python3.12", install));
    fakeInterpreter(dir / "local" / "python3.12", answer("3.12.1", install + "/python3.12", install));
    auto old = fakeInterpreter(dir / "local" / "python3.8", answer("3.8.18", install + "/python3.8", install));
    auto venv = fakeInterpreter(dir / "venv" / "bin" / "python3",
                                answer("3.12.1", (dir / "venv/bin/python3").string(), (dir / "venv").string(), true));
    auto noisy = fakeInterpreter(dir / "noisy" / "python3", "not json at all");

    // The two paths passed in come ahead of the folders searched. The noisy program gives no JSON
    // and 3.8 is below the supported minimum, which leaves two results.
    auto found = D::discover({venv, noisy}, roots);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].path, venv);
    EXPECT_EQ(found[0].source, PythonInterpreter::Source::venv);
    EXPECT_EQ(found[0].basePrefix, "/usr");
    EXPECT_EQ(found[1].path, install + "/python3");
    EXPECT_EQ(found[1].packages, (std::map<std::string, std::string>{{"numpy", "1.26.4"}}));

    auto probed = D::probe(old);
    ASSERT_TRUE(probed);  // a probe has no version minimum
    EXPECT_EQ(probed->version, "3.8.18");
    EXPECT_FALSE(probed->isSupported());
}

TEST(PythonDiscovery, SystemInterpreterDescribesItself) {
    // Depends on the machine: it needs a supported Python installed under /usr.
    auto system = D::probe("/usr/bin/python3");
    ASSERT_TRUE(system);
    EXPECT_EQ(system->source, PythonInterpreter::Source::system);
    EXPECT_TRUE(system->isSupported());
    EXPECT_FALSE(system->isVirtualEnv);
    EXPECT_EQ(system->prefix, "/usr");
    // Writing to JSON and reading back must keep all that the comparison covers.
    EXPECT_EQ(interpreterFromJson(toJson(*system)), *system);
}

TEST(PythonInterpreter, VersionTripleReadsLeadingDigitsOfEachPiece) {
    // A piece that is missing, empty or without leading digits counts as 0, and so does one too
    // large for 64 bits, without affecting the piece after it. "0rc1" gives 0, and a fourth piece
    // is ignored.
    struct Case {
        const char* version;
        std::tuple<std::int64_t, std::int64_t, std::int64_t> triple;
    } cases[] = {{"3.12.4", {3, 12, 4}},       {"3..9", {3, 9, 0}},      {"3.11.0rc1", {3, 11, 0}},
                 {"3", {3, 0, 0}},             {"x.9.1", {0, 9, 1}},     {"3.99999999999999999999.1", {3, 0, 1}},
                 {"3.10.2.7", {3, 10, 2}}};
    for (const auto& c : cases) {
        PythonInterpreter p;
        p.version = c.version;
        EXPECT_EQ(p.versionTriple(), c.triple) << c.version;
    }
}
