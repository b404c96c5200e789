/*
 * Issues a token for the command-line tool and stores its secret in a file. A token the service
 * refuses ends the work before the disk is touched, so an earlier file survives that failure. The
 * result holds either the token or a problem text, not both.
 */
#include "FeatureAutomation/Studio/TokenFile.hpp"

#include "FeatureAutomation/Tokens/TokenTexts.hpp"

namespace FeatureAutomation {

std::string CommandLineToken::summary() const {
    return "\u201C" + file.filename().string() + "\u201D holds the token of \u201C" + record.clientName +
           "\u201D and can be read by you only. Delete the file and revoke the token when you no longer need it.";
}

CommandLineTokenResult createCommandLineToken(DiduzAPIHost::AutomationAPIService& service, const std::string& clientName,
                                              const std::set<AutomationHTTP::TokenScope>& scopes,
                                              const std::filesystem::path& file,
                                              std::optional<AutomationHTTP::Timestamp> expiresAt) {
    AutomationHTTP::IssuedToken issued;
    try {
        issued = service.createToken(clientName, scopes, expiresAt);
    } catch (const std::exception& e) {
        return {std::nullopt, tokenErrorText(e)};
    }
    try {
        // An earlier file is replaced by a new one: never written through, so a link cannot redirect it.
        std::error_code ec;
        // symlink_status looks at the name itself, not at a link's target, so a plain file is
        // removed here while a link or folder is left for writeTokenFile to deal with.
        if (std::filesystem::is_regular_file(std::filesystem::symlink_status(file, ec))) std::filesystem::remove(file, ec);
        DiduzAPIHost::AutomationAPIService::writeTokenFile(issued.token, file);
    } catch (const std::exception& e) {
        try {
            service.deleteToken(issued.record.id);
        } catch (...) {  // the write's failure is what the user needs to hear
        }
        return {std::nullopt, std::string("The token file could not be written: ") + e.what()};
    }
    // The secret stays out of the result: the caller gets the record, the path and the environment
    // lines.
    return {CommandLineToken{issued.record, file, service.commandLineEnvironment(file)}, {}};
}

}  // namespace FeatureAutomation
