#pragma once

// Finds the Python 3 interpreters scripts can run with: candidate paths in a fixed order of preference (the
// user's choice, the caller's extra paths, the managed environment, the local and system program folders,
// pyenv and conda), a safety check that refuses files another user owns or every user may modify, and a probe
// script run with each remaining candidate (inside the sandbox when restricted mode works) that describes it.
// Keeps the user's chosen interpreter in python-interpreter.json of the support folder.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "DiduzPython/PythonModel.hpp"

namespace DiduzPython::PythonDiscovery {

// Where the lists start; tests move them to fixture folders.
struct Roots {
    std::filesystem::path support;                       // the support folder
    std::filesystem::path home;                          // the user's home folder
    std::vector<std::filesystem::path> programFolders;   // searched for python3 and python3.N, in order
    std::filesystem::path systemInterpreter = "/usr/bin/python3";
    static Roots standard();
};

// The ordered, distinct candidate files that the file system reports as executable.
std::vector<std::string> candidatePaths(const std::vector<std::string>& extraPaths, const Roots& roots = Roots::standard());

// Probes every candidate (at most as many at once as there are cores) and returns the Python 3.9+ ones in
// candidate order, an installation (executable and prefix) once. Never fails.
std::vector<PythonInterpreter> discover(const std::vector<std::string>& extraPaths = {}, const Roots& roots = Roots::standard());

// Describes one interpreter, without a version minimum; absent when it is unsafe, does not start, or does not
// answer with the probe's JSON line within 8 s.
std::optional<PythonInterpreter> probe(const std::string& path, bool userChosen = false);

// Classifies where an interpreter came from.
PythonInterpreter::Source source(const std::string& path, const std::string& realExecutable, bool isVenv, bool userChosen);

// Why a file may not be started: it or its folder cannot be inspected, belongs to another user, or can be
// modified by every user (a folder with the sticky bit excepted). Absent when it is safe.
std::optional<std::string> ownershipProblem(const std::string& path);

// The interpreter the user chose, kept in python-interpreter.json (files of 16 KiB or more, invalid JSON and
// relative paths read as none). Writing an absent or relative path removes the file.
std::optional<std::string> selectedInterpreterPath(const std::filesystem::path& support);
void setSelectedInterpreterPath(const std::filesystem::path& support, const std::optional<std::string>& path);

// The managed environment's interpreter: python/venv/bin/python3 in the support folder.
std::filesystem::path managedInterpreterPath(const std::filesystem::path& support);

}  // namespace DiduzPython::PythonDiscovery
