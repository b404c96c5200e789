#pragma once

// The client side of the application's local automation API, as the `app` subcommands use it: the failure
// value and its exit statuses, the connection (port, time-out and the token from exactly one source),
// the HTTP exchange with 127.0.0.1 over libcurl, and the resolution of workbook arguments.
//
// The token is a bearer secret: it is read only from places other users cannot read, sent only to a
// listener that belongs to the user running the tool, and never printed.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "Support.hpp"

namespace CLI {

// A failed exchange with the application; `exit` is the status the subcommand ends with.
struct AppFailure {
    std::string code;
    std::string message;
    std::optional<nlohmann::json> details;  // the API's `details`, null included, when the answer had one
    std::optional<int> status;              // the HTTP status, when an answer came
    int exit = 1;
};

using QueryItems = std::vector<std::pair<std::string, std::string>>;

// Every byte of the UTF-8 text other than ASCII letters, digits, "-", ".", "_" and "~" as "%XX".
std::string percentEncoded(std::string_view text);

class AppConnection {
  public:
    struct Reply {
        int status = 0;
        nlohmann::json json;  // the envelope, an object whose `ok` is true
    };

    // The options every `app` subcommand accepts besides its own.
    static const std::set<std::string>& connectionOptions();  // with a value
    static const std::set<std::string>& connectionFlags();

    // Throws CLIError (code 64) for a bad port, time-out or token option, AppFailure for a token source
    // that gives no token. `stdinTaken`: standard input carries the subcommand's data.
    AppConnection(const Arguments& arguments, const std::map<std::string, std::string>& environment, bool stdinTaken);

    // The cleaned token of a file that only its owner, the user running the tool, can read.
    static std::string readTokenFile(std::string_view path);
    // Blanks trimmed from both ends; a token is 1 to 4,096 bytes, each printable ASCII but the space.
    static std::optional<std::string> clean(std::string_view text);
    // 401 → 77, 403 → 3, 404 → 4, 409 → 5, 429 and 503 → 75, 499 → 130, anything else → 1.
    static int exitCode(int status);

    // The "no_token" AppFailure when no source gave a token. A subcommand whose every request needs the
    // token calls it as soon as the connection is built, so that a missing token is reported before any
    // fault of the subcommand's own input.
    void requireToken() const;

    // One request to http://127.0.0.1:<port><path> (`path` already encoded; query items encoded here).
    // Returns the envelope of a successful answer; throws AppFailure for everything else.
    Reply send(const std::string& method, const std::string& path, const QueryItems& query = {},
               const std::optional<nlohmann::json>& body = std::nullopt,
               const std::map<std::string, std::string>& headers = {}, bool authenticated = true) const;

    // An answer as it came: its HTTP status and body.
    struct Answer {
        int status = 0;
        std::string body;
    };
    // The exchange of send() without the reading of the answer: throws AppFailure when no HTTP answer came
    // (no listener, another user's listener, time-out, an answer over the cap, Ctrl-C).
    Answer exchange(const std::string& method, const std::string& path, const QueryItems& query = {},
                    const std::optional<nlohmann::json>& body = std::nullopt,
                    const std::map<std::string, std::string>& headers = {}, bool authenticated = true) const;
    // Hands back the body of an answer that is done with, so that the next answer is received into its
    // room (the pages of a read are received into one buffer).
    void recycle(std::string body) const { spare_ = std::move(body); }
    // The envelope of a successful answer; AppFailure for an error envelope or an answer that has none.
    Reply envelope(Answer answer) const;

    // A workbook identifier ("wb_…" as given), the name of an open workbook, or "." for the only one.
    std::string workbook(const std::string& text) const;

    // `result.output` of a reply when both are objects, else an empty object (moved out of the reply).
    static nlohmann::json output(Reply reply);

    int port = 47821;
    std::optional<std::string> token;
    double timeout = 130;
    bool json = false;

  private:
    // One libcurl handle for every request of this connection, so that pages of a long read reuse one
    // keep-alive connection (the listener's owner is checked once for each connection libcurl opens).
    mutable std::shared_ptr<void> handle_;
    mutable std::string spare_;
};

// The process environment as a map (what AppConnection reads from it).
std::map<std::string, std::string> processEnvironment();

// ---- output and arguments shared by the subcommands ----

// {"ok": true, "result": value} on standard output.
void printResult(const nlohmann::json& value);
// JSON given inline, as "@file" or as "-" (all of standard input); `option` names it in messages.
nlohmann::json jsonArgument(const std::string& text, const std::string& option);
// One cell of an answer as tab-separated output shows it (not yet escaped).
std::string cellText(const nlohmann::json& value);
// Appends the cell's text, escaped as escapedCell does, to `out`.
void appendCellText(std::string& out, const nlohmann::json& value);
// A number cell's text: whole numbers below 10^15 in decimal digits (negative zero as 0), others in the
// shortest form that reads back as the same double.
void appendNumber(std::string& out, double x);
// A whole number as JSON carries it without a fraction: its digits below 10^15 in magnitude, and from there on
// the form appendNumber gives the same value as a double (1e+15), which is what a cell holds.
void appendWhole(std::string& out, std::int64_t v);
void appendWhole(std::string& out, std::uint64_t v);
// One line on the `changes` report of a command result; nothing when it has none.
std::optional<std::string> changeSummary(const nlohmann::json& result);
// The `expectedRevision` query item of --expect-revision, or none.
QueryItems revisionOption(const Arguments& arguments);
// A member as plain text: a string unchanged, a number in decimal digits, `otherwise` when missing.
std::string plainText(const nlohmann::json& object, const char* member, const std::string& otherwise = "");

}  // namespace CLI
