/*
 * Decides whether a Python run needs the user's approval, applies the answer, and builds the texts
 * shown with the question. Nothing is stored here: the trust store comes in as callbacks, and the
 * script's state goes in by value and comes back in a Resolution, so an approval lasts in the
 * window only if the caller keeps the returned state and passes it to the next requirement call.
 * Both sides of the trust check hash the code with the same function, so a recorded approval
 * matches the identical text only. The mode texts are chosen from a SandboxCapabilities value,
 * which probeSandbox fills.
 */
#include "FeaturePython/Consent.hpp"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>

#include "DiduzPython/PythonModel.hpp"
#include "DiduzPython/Sandbox.hpp"
#include "DiduzUI/Design/Localization.hpp"
#include "Platform/Text/Unicode.hpp"

namespace FeaturePython {

using DiduzUI::L;

namespace PythonConsent {

Requirement requirement(std::string_view code, const std::string& workbookID, bool restricted, ScriptState state,
                        const IsTrusted& isTrusted) {
    // The comparison relies on the numeric order of Review: an approval for unrestricted runs also
    // covers a restricted one.
    if (restricted && state.review >= Review::restricted) return std::nullopt;
    if (!restricted && state.review == Review::unrestricted) return std::nullopt;
    // The digest is computed only when the state has not already settled the matter. An empty
    // callback counts as "nothing is trusted"; calling it would throw std::bad_function_call.
    if (isTrusted && isTrusted(DiduzPython::codeHash(code), workbookID, restricted)) return std::nullopt;
    // Requirement{} is the empty optional, "do not ask". It is spelled out because std::nullopt
    // and a Reason have no common type for the conditional operator.
    if (state.origin == Origin::session) return restricted ? Requirement{} : Reason::unrestricted;
    // Review::restricted can only get here with an unrestricted run, since the first test let the
    // restricted one through. Example: origin workbook, review restricted, restricted false, not
    // in the trust store: the result is Reason::unrestricted. With review none it is
    // arrivedWithWorkbook, in either mode.
    return state.review == Review::restricted ? Reason::unrestricted : Reason::arrivedWithWorkbook;
}

Resolution resolve(Choice choice, std::string_view code, const std::string& workbookID, bool restricted,
                   const std::string& scriptName, ScriptState state, const Record& record) {
    if (choice == Choice::cancel) return {false, state};
    // Without a callback the choice acts like runOnce: the run goes ahead and only the returned
    // state carries the approval.
    if (choice == Choice::alwaysTrust && record) record(DiduzPython::codeHash(code), workbookID, restricted, scriptName);
    // std::max keeps a wider approval: a script already reviewed unrestricted stays so after a
    // restricted run. Plain assignment would lower it, and the next unrestricted run would ask
    // again.
    state.review = restricted ? std::max(state.review, Review::restricted) : Review::unrestricted;
    return {true, state};
}

}  // namespace PythonConsent

ConsentFacts consentFacts(std::string_view code) {
    ConsentFacts facts;
    // Only line feeds count, so "a\nb" and "a\n" both give 2, and a lone carriage return adds no
    // line.
    facts.lineCount = static_cast<std::size_t>(std::count(code.begin(), code.end(), '\n')) + 1;
    // Shortened for display; the trust checks use the whole digest.
    facts.fingerprint = "SHA-256 " + DiduzPython::codeHash(code).substr(0, 16) + "\u2026";
    facts.hidden = ScriptText::countHidden(Platform::toUTF16(code));
    const auto count = [](std::size_t n) { return static_cast<long long>(n); };
    // At most one of these two warnings appears. The bidirectional case goes first because its
    // text carries both counts; testing the invisible count first would hide the reordering.
    if (facts.hidden.bidi > 0)
        facts.warnings.push_back(L("%lld invisible or bidirectional characters (%lld reorder the text as it is shown). "
                                   "They are marked in the code below: what you read may differ from what runs.",
                                   {count(facts.hidden.invisible), count(facts.hidden.bidi)}));
    else if (facts.hidden.invisible > 0)
        facts.warnings.push_back(L("%lld invisible characters. They are marked in the code below.",
                                   {count(facts.hidden.invisible)}));
    // Tested independently, so this warning can follow either of the ones above or stand alone.
    if (facts.hidden.lineSeparators > 0)
        facts.warnings.push_back(L("%lld line separators that do not look like line breaks (a lone carriage return, "
                                   "which Python reads as a line break, or U+2028 or U+2029, which it reads as part of "
                                   "the line). They are marked in the code below.",
                                   {count(facts.hidden.lineSeparators)}));
    return facts;
}

SandboxCapabilities probeSandbox() {
    SandboxCapabilities caps;
    const auto reason = DiduzPython::Sandbox::unavailabilityReason();
    caps.available = !reason;
    if (reason) caps.unavailableReason = *reason;
    caps.confinementHelper = DiduzPython::Sandbox::confinementHelper().has_value();
    // LANDLOCK_CREATE_RULESET_VERSION: the call answers the kernel's Landlock version, or fails without it.
    const long abi = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, 1U);
    // A failed call returns -1, which becomes 0, so the ">= 1", ">= 4" and ">= 6" tests of
    // SandboxCapabilities need no error case.
    caps.landlockABI = abi > 0 ? static_cast<int>(abi) : 0;
    return caps;
}

namespace RestrictedFacts {

std::vector<std::string> enforced(const SandboxCapabilities& caps) {
    if (!caps.available) return {};
    std::vector<std::string> out = {
        L("No network: the script runs in a network namespace of its own, so connections in or out are impossible, "
          "including to services on this computer."),
        L("Files can only be written inside a private temporary folder that is deleted after the run."),
        L("No file can be read except Python itself, its packages, the system libraries and fonts, and the private "
          "folder of the run. Your home folder, other disks and system configuration are not even visible."),
    };
    // Promised only with both the helper and Landlock. notEnforced tests the same condition the
    // other way round, so the two lists must change together.
    if (caps.programsLimited())
        out.push_back(L("No other program can be started (only Python itself), so no shell or curl."));
    out.push_back(L("Other processes cannot be signalled or inspected: the script sees only its own processes."));
    // These figures are fixed text, not values read from the capabilities, so a change of the
    // limits needs a change here too.
    out.push_back(L("Limits: your time limit, 300 s of CPU, files up to 1 GB, 256 open files, 64 processes, "
                    "8 GB of memory."));
    out.push_back(L("Clean environment: none of your shell variables, no PYTHONPATH or startup file, no per-user "
                    "site-packages."));
    out.push_back(L("When a run ends, is stopped or times out, every process the script started is ended, including "
                    "one that detached itself."));
    return out;
}

std::vector<std::string> notEnforced(const SandboxCapabilities& caps) {
    if (!caps.available)
        return {L("Restricted mode is unavailable on this system, so restricted runs are refused: %@",
                  {caps.unavailableReason})};
    std::vector<std::string> out = {
        L("The script can read every sheet of this workbook through the zelk module, and print what it reads."),
        L("Scripts and their packages run as native code in Linux namespaces (bubblewrap). It is not a virtual "
          "machine: a flaw in the kernel could let a script out."),
    };
    // The sandbox is available at this point, so either the helper is missing or the Landlock
    // version is 0. With the helper present it must be the version; when both are missing, the
    // helper is named.
    if (!caps.programsLimited())
        out.push_back(caps.confinementHelper
                          ? L("This kernel has no Landlock, so other programs of the system folders can be started "
                              "inside the sandbox, under the same restrictions.")
                          : L("The confinement helper is not installed, so other programs of the system folders can "
                              "be started inside the sandbox, under the same restrictions."));
    return out;
}

std::vector<std::string> unrestricted() {
    return {L("Read, change or delete any file your account can access."),
            L("Use the network and start other programs."),
            L("Only the time, CPU, file-size and open-file limits and the clean environment still apply.")};
}

std::vector<std::string> restrictedCan(const SandboxCapabilities& caps) {
    std::vector<std::string> out = {
        L("Read every sheet of this workbook and compute with it."),
        L("Write to the workbook when it finishes without error, as one step you can undo."),
    };
    // Availability is tested first because programsLimited() is also false without a sandbox, and
    // the last branch would then describe a run that is going to be refused.
    if (!caps.available) out.push_back(L("Restricted mode is unavailable here, so the run will be refused."));
    else if (caps.programsLimited()) out.push_back(L("But it cannot use the network, read your files or start other programs."));
    else out.push_back(L("But it cannot use the network or read your files."));
    return out;
}

std::string summary(const SandboxCapabilities& caps, bool restrictedOn) {
    // Comes before the switch's setting, so an unavailable sandbox is reported even when
    // restricted mode is off.
    if (!caps.available)
        return L("Unavailable: %@ Restricted runs are refused until the sandbox works.", {caps.unavailableReason});
    if (restrictedOn)
        return caps.programsLimited()
                   ? L("On. Scripts run in a separate Python process inside a sandbox of Linux namespaces, confined "
                       "further by Landlock.")
                   : L("On. Scripts run in a separate Python process inside a sandbox of Linux namespaces.");
    return L("Off for this session. Scripts run in a separate Python process with your account's full access.");
}

std::string modeText(const SandboxCapabilities& caps, bool restricted) {
    if (!restricted) return L("Unrestricted (full access of your account)");
    return caps.available ? L("Restricted (sandboxed, no network)") : L("Restricted (unavailable: the run will be refused)");
}

}  // namespace RestrictedFacts

}  // namespace FeaturePython
