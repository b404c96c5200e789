#pragma once

// Approvals of exact script texts, by code hash, for the user: python-trust.json in the support folder, one
// record per approved text. A restricted approval covers restricted runs; an unrestricted one covers both
// modes. The workbook identity is kept for information only and never decides an answer. No operation fails
// towards its caller: an unreadable file means nothing is trusted, and a failed save leaves the old file.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace DiduzPython {

struct PythonTrustRecord {
    std::string codeHash;
    std::string workbookID;
    bool unrestricted = false;
    std::string scriptName;  // one line, at most 200 characters
    std::int64_t date = 0;   // seconds since 1970, UTC, of the latest approval
    bool operator==(const PythonTrustRecord&) const = default;
};

class PythonTrust {
  public:
    // The store in `folder`; by default the support folder.
    explicit PythonTrust(std::filesystem::path folder);
    PythonTrust();

    bool isTrusted(const std::string& codeHash, const std::string& workbookID, bool restricted) const;
    // Records an approval; it never narrows an earlier unrestricted one, and keeps one record per text.
    void trust(const std::string& codeHash, const std::string& workbookID, bool restricted, const std::string& scriptName) const;
    void revoke(const std::string& codeHash) const;
    void revokeAll() const;
    std::vector<PythonTrustRecord> records() const;

    std::filesystem::path file() const { return folder_ / "python-trust.json"; }

  private:
    void save(const std::vector<PythonTrustRecord>& records) const;
    std::filesystem::path folder_;
};

// A name as one line: every run of line breaks and tabs becomes one space; no spaces at the ends.
std::string singleLine(const std::string& text);

}  // namespace DiduzPython
