#pragma once

// When a script needs the user's approval before it runs, what an answer does, and what the consent sheet
// tells the user about the script and about the mode it would run in.
//
// Two things need approval: a script that came with the workbook, and any run without restrictions (the
// script then has the full access of the user's account). Approval is tied to the exact text: the trust
// store remembers the code's digest, so a changed script asks again. Review levels live only in one
// window's studio model; lasting approvals are the trust store's.
//
// The restricted-mode facts are built from what the sandbox of this system actually provides (probed once),
// never from fixed promises: when the sandbox cannot work here, there are no enforced facts, the summary
// says so, and the run engine refuses restricted runs rather than run them unprotected.
//
// Pure functions except probeSandbox (see there); texts are looked up through the interface strings.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FeaturePython/ScriptText.hpp"

namespace FeaturePython {

namespace PythonConsent {

// workbook: the script was in the workbook when the studio loaded it; session: made in this window (a
// duplicate takes over the state of the script it copies).
enum class Origin : std::uint8_t { workbook, session };
// The widest mode the user approved the script in, in this window; ordered none < restricted < unrestricted.
enum class Review : std::uint8_t { none = 0, restricted = 1, unrestricted = 2 };

// A script without a state counts as {workbook, none}.
struct ScriptState {
    Origin origin = Origin::workbook;
    Review review = Review::none;
    friend bool operator==(const ScriptState&, const ScriptState&) = default;
};

// Why the user is asked: the script came with the workbook and its text is not approved, or an unrestricted
// run of a text not approved for unrestricted runs.
enum class Reason : std::uint8_t { arrivedWithWorkbook, unrestricted };
// Ask for a reason, or nothing (run without asking).
using Requirement = std::optional<Reason>;

enum class Choice : std::uint8_t { runOnce, alwaysTrust, cancel };

// Answers from the trust store for (code digest, workbook identifier, restricted mode).
using IsTrusted = std::function<bool(const std::string& codeHash, const std::string& workbookID, bool restricted)>;
// Stores a lasting approval of (code digest, workbook identifier, restricted mode, script name).
using Record = std::function<void(const std::string& codeHash, const std::string& workbookID, bool restricted,
                                  const std::string& scriptName)>;

// Whether a run of `code` (the exact UTF-8 text that would run) must be approved, in this order: a restricted
// run of a script reviewed at least restricted, or an unrestricted run of one reviewed unrestricted, needs
// nothing; a text the trust store covers in this mode needs nothing; a session script asks only for an
// unrestricted run; a workbook script reviewed restricted asks for an unrestricted run, otherwise it asks
// because it came with the workbook.
Requirement requirement(std::string_view code, const std::string& workbookID, bool restricted, ScriptState state,
                        const IsTrusted& isTrusted);

struct Resolution {
    bool run = false;
    ScriptState state;
    friend bool operator==(const Resolution&, const Resolution&) = default;
};
// The answer to the consent sheet: cancel runs nothing and changes nothing; runOnce runs and raises the
// review to the mode of the run; alwaysTrust records the digest first, then acts as runOnce.
Resolution resolve(Choice choice, std::string_view code, const std::string& workbookID, bool restricted,
                   const std::string& scriptName, ScriptState state, const Record& record);

}  // namespace PythonConsent

// What the consent sheet states about the exact text it shows.
struct ConsentFacts {
    std::size_t lineCount = 1;      // line feeds + 1 (an empty text has one line)
    std::string fingerprint;        // "SHA-256 " + the first 16 hex digits of the digest + "…"
    ScriptText::HiddenCounts hidden;
    // Warnings in display order, already localized: hidden or bidirectional characters, then line
    // separators that are not line breaks, each with its count. Empty for a plain script.
    std::vector<std::string> warnings;
};
ConsentFacts consentFacts(std::string_view code);

// What restricted mode provides on this system.
struct SandboxCapabilities {
    bool available = false;          // the sandbox can make its namespaces here
    std::string unavailableReason;   // why not, when it cannot
    bool confinementHelper = false;  // the Landlock helper is installed
    int landlockABI = 0;             // the kernel's Landlock version, 0 without Landlock
    // Derived: only the interpreter can be started (helper with Landlock), TCP is also refused inside the
    // sandbox (Landlock 4), signals and abstract sockets stay within the run (Landlock 6).
    bool programsLimited() const { return available && confinementHelper && landlockABI >= 1; }
    bool tcpBlocked() const { return programsLimited() && landlockABI >= 4; }
    bool scopedSignals() const { return programsLimited() && landlockABI >= 6; }
    friend bool operator==(const SandboxCapabilities&, const SandboxCapabilities&) = default;
};
// Asks the sandbox and the kernel. The sandbox's own probe starts a short process the first time it is
// asked (its answer is then kept for the process), so call it away from the main thread or after interpreter
// discovery, which asks it too.
SandboxCapabilities probeSandbox();

// The restricted-mode texts, built from the capabilities, already localized.
namespace RestrictedFacts {
// What a restricted run cannot do; empty when the sandbox is unavailable.
std::vector<std::string> enforced(const SandboxCapabilities& capabilities);
// What restricted mode does not prevent (or, when the sandbox is unavailable, that nothing runs restricted).
std::vector<std::string> notEnforced(const SandboxCapabilities& capabilities);
// What a script can do without restrictions.
std::vector<std::string> unrestricted();
// The consent sheet's list for a restricted request: what the script can do and what it cannot.
std::vector<std::string> restrictedCan(const SandboxCapabilities& capabilities);
// The sentence under "Restricted mode": on, off for this session, or unavailable with the reason (restricted
// runs are then refused).
std::string summary(const SandboxCapabilities& capabilities, bool restrictedOn);
// The consent sheet's mode value for a restricted or an unrestricted run.
std::string modeText(const SandboxCapabilities& capabilities, bool restricted);
}  // namespace RestrictedFacts

}  // namespace FeaturePython
