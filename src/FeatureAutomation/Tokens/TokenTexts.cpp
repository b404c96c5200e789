/*
 * Supplies the words and values of the token screens and reads the port field. tokenProblem() runs
 * an operation and words its failure through tokenErrorText(); expiryDate() takes its lifetimes
 * from the tokenExpiries() table; isAcceptedPort() narrows what readPort() lets through. No state
 * changes between calls.
 */
#include "FeatureAutomation/Tokens/TokenTexts.hpp"

#include "DiduzAPIHost/AutomationPreferences.hpp"

namespace FeatureAutomation {

using AutomationHTTP::TokenError;
using AutomationHTTP::TokenScope;

std::string tokenErrorText(const std::exception& error) {
    // The pointer form of dynamic_cast gives null for another exception type instead of throwing,
    // and that exception's own text is used.
    const auto* token = dynamic_cast<const AutomationHTTP::TokenErrorException*>(&error);
    if (!token) return error.what();
    switch (token->error) {
        case TokenError::noScopes: return "Choose at least one permission.";
        case TokenError::invalidClientName: return "Give the token a name (100 characters at most).";
        case TokenError::expiryInPast: return "The expiry date is in the past.";
        case TokenError::revoked: return "This token is revoked.";
        case TokenError::expired: return "This token has expired.";
        case TokenError::notFound: return "This token no longer exists.";
    }
    return error.what();
}

std::optional<std::string> tokenProblem(const std::function<void()>& operation, const std::string& failed) {
    try {
        operation();
        // Only exceptions derived from std::exception become text; others pass through to the
        // caller. A missing token gives, for example, "The token could not be revoked: This token
        // no longer exists."
        return std::nullopt;
    } catch (const std::exception& e) {
        return failed + " " + tokenErrorText(e);
    }
}

const std::array<TokenExpiry, 6>& tokenExpiries() {
    using C = TokenExpiry::Choice;
    using std::chrono::seconds;
    // The rows must stay in the order of the Choice enumerators, because expiryDate() uses the
    // choice's number as the index.
    static const std::array<TokenExpiry, 6> table{{
        {C::never, "never", "Never", seconds(0)},
        {C::day, "day", "In 1 day", seconds(86'400)},
        {C::week, "week", "In 7 days", seconds(604'800)},
        {C::month, "month", "In 30 days", seconds(2'592'000)},
        {C::quarter, "quarter", "In 90 days", seconds(7'776'000)},
        {C::custom, "custom", "On a date\u2026", seconds(0)},
    }};
    return table;
}

std::optional<AutomationHTTP::Timestamp> expiryDate(TokenExpiry::Choice choice, AutomationHTTP::Timestamp custom,
                                                    AutomationHTTP::Timestamp now) {
    if (choice == TokenExpiry::Choice::never) return std::nullopt;
    if (choice == TokenExpiry::Choice::custom) return custom;
    // Week has the value 2, so row 2 adds 604,800 seconds to now. Never and custom have returned
    // already, so their zero lifetimes are not used.
    return now + tokenExpiries()[static_cast<std::size_t>(choice)].lifetime;
}

std::vector<std::string> displayedScopes(const std::set<TokenScope>& scopes) {
    std::vector<std::string> out;
    // Walking the display order, not the set, gives the screen's order; a scope absent from that
    // order would be left out.
    for (const auto scope : DiduzAPIHost::scopeDisplayOrder())
        if (scopes.contains(scope)) out.emplace_back(AutomationHTTP::toString(scope));
    return out;
}

std::string_view scopeDescription(TokenScope scope) {
    switch (scope) {
        case TokenScope::workbookRead: return "Read open workbooks: cells, sheets, names and metadata.";
        case TokenScope::workbookWrite: return "Change open workbooks: write cells, add and rename sheets.";
        case TokenScope::formulaExecute: return "Evaluate formulas against a workbook.";
        case TokenScope::dataQuery: return "Run data queries and imports.";
        case TokenScope::chartCreate: return "Create and change charts.";
        case TokenScope::analysisRun: return "Run statistics and analyses.";
        case TokenScope::pythonExecute: return "Run Python code (each run waits for your approval, unless it is a script you trust on this computer).";
        case TokenScope::workflowRun: return "Start saved workflows.";
        case TokenScope::exportCreate: return "Export workbooks to files.";
        case TokenScope::adminManage: return "Manage the API itself: tokens, settings and jobs.";
        case TokenScope::aiRun: return "Use the AI models and agents.";
    }
    return "";
}

std::string_view presetTitle(std::string_view presetID) {
    if (presetID == "readOnly") return "Read only";
    if (presetID == "readWrite") return "Read & write";
    if (presetID == "analyst") return "Analyst";
    if (presetID == "full") return "Everything but admin";
    // An unknown id is its own title. The view then points into the caller's text, which must
    // outlive it.
    return presetID;
}

}  // namespace FeatureAutomation

namespace FeatureAutomation {

std::optional<std::uint16_t> readPort(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    // Checked after the plus sign is gone, so "+65535" still fits. Five digits make at most 99999,
    // which keeps the sum below from overflowing.
    if (text.empty() || text.size() > 5) return std::nullopt;
    unsigned value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    // Five digits can still be too large: 70000 stops here, before the cast would wrap it to 4464.
    if (value > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

bool isAcceptedPort(std::string_view text) {
    const auto port = readPort(text);
    // The upper limit comes from readPort(); "80" is readable but not accepted, "1024" is both.
    return port && *port >= 1024;
}

}  // namespace FeatureAutomation
