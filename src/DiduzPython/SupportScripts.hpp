#pragma once

// The Python-side support scripts, versioned with the engine that runs them: the interpreter probe and the
// run wrapper with its `zelk` module. They are written into the folder that uses them (a run folder, a probe
// folder) so that no installed resource path has to be found at run time.

#include <string_view>

namespace DiduzPython::SupportScripts {

// Prints, as its last line, one JSON object describing the interpreter running it: version, executable,
// real_executable, prefix, base_prefix, is_venv, site_packages, user_site, packages.
extern const std::string_view probe;

// Run as `runner.py CONFIG`: applies the resource limits CONFIG names, offers the `zelk` module, runs the
// script with its own file name in tracebacks, and writes result.json (writes, error, applied limits)
// atomically into the run folder. Exits 1 when the script raised, with the status the script gave to exit(),
// 0 otherwise.
extern const std::string_view runner;

// Parses the Base64 text put in place of @SOURCE@ without running it and prints, after the marker
// ZELK-PYTHON-ANALYSIS:, one JSON object: syntaxOK, syntaxError, imports, evidence, capabilities.
extern const std::string_view inspector;

}  // namespace DiduzPython::SupportScripts
