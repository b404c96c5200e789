#pragma once

// Three tools over the user's own material that never see a path: search in imported documents, reading
// of files the user shared, and proposing a new file that the user places with a save dialog. All access
// goes through host interfaces.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "HalyxAgents/Tools/ToolRuntime.hpp"

namespace HalyxAgents {

struct DocumentHit {
    std::string id, title, text;
    std::optional<std::string> location;
    std::optional<double> score;
    friend bool operator==(const DocumentHit&, const DocumentHit&) = default;
};

struct GrantedItem {
    std::string id, name;
    std::optional<std::int64_t> byteCount;
    std::optional<std::string> kind;
    friend bool operator==(const GrantedItem&, const GrantedItem&) = default;
};

struct FileText {
    std::string text;
    bool truncated = false;
    friend bool operator==(const FileText&, const FileText&) = default;
};

// saved: the name under which the service saved the file; cancelled: the user closed the dialog.
struct FileWriteResult {
    std::optional<std::string> savedName;
    static FileWriteResult saved(std::string name) { return {std::move(name)}; }
    static FileWriteResult cancelled() { return {}; }
    friend bool operator==(const FileWriteResult&, const FileWriteResult&) = default;
};

class DocumentSearching {
  public:
    virtual ~DocumentSearching() = default;
    virtual std::vector<DocumentHit> search(const std::string& query, int limit) = 0;
};

class FileAccessing {
  public:
    virtual ~FileAccessing() = default;
    virtual std::vector<GrantedItem> list() = 0;
    virtual FileText read(const std::string& id, std::int64_t maxBytes) = 0;
    // Nothing may be written without the user's choice of place.
    virtual FileWriteResult save(const std::string& fileName, const std::string& content) = 0;
};

class DocumentSearchTool final : public AgentTool {
  public:
    static constexpr std::int64_t maxPassageCharacters = 1500;
    explicit DocumentSearchTool(std::shared_ptr<DocumentSearching> documents) : documents_(std::move(documents)) {}
    HalyxCore::ToolDefinition definition() const override;
    ToolRisk risk() const override { return ToolRisk::readsUserData; }
    std::optional<std::string> approvalSummary(const HalyxCore::JSONValue& arguments) const override;
    ToolOutput run(const HalyxCore::JSONValue& arguments, const ToolContext& context) const override;

  private:
    std::shared_ptr<DocumentSearching> documents_;
};

class ReadFileTool final : public AgentTool {
  public:
    static constexpr std::int64_t maxBytes = 400000;
    explicit ReadFileTool(std::shared_ptr<FileAccessing> files) : files_(std::move(files)) {}
    HalyxCore::ToolDefinition definition() const override;
    ToolRisk risk() const override { return ToolRisk::readsUserData; }
    std::optional<std::string> approvalSummary(const HalyxCore::JSONValue& arguments) const override;
    ToolOutput run(const HalyxCore::JSONValue& arguments, const ToolContext& context) const override;

  private:
    std::shared_ptr<FileAccessing> files_;
};

class WriteFileTool final : public AgentTool {
  public:
    static constexpr std::int64_t maxCharacters = 500000;
    explicit WriteFileTool(std::shared_ptr<FileAccessing> files) : files_(std::move(files)) {}
    // The trimmed name when it is a plain file name (no folders, no "..", no leading dot or tilde, no
    // control characters); throws ToolError otherwise.
    static std::string validate(std::string_view fileName);
    HalyxCore::ToolDefinition definition() const override;
    ToolRisk risk() const override { return ToolRisk::writesUserData; }
    void preflight(const HalyxCore::JSONValue& arguments) const override;
    std::optional<std::string> approvalSummary(const HalyxCore::JSONValue& arguments) const override;
    ToolOutput run(const HalyxCore::JSONValue& arguments, const ToolContext& context) const override;

  private:
    std::shared_ptr<FileAccessing> files_;
};

nlohmann::json toJSON(const DocumentHit& h);
DocumentHit decodeDocumentHit(const nlohmann::json& j);
nlohmann::json toJSON(const GrantedItem& g);
GrantedItem decodeGrantedItem(const nlohmann::json& j);

}  // namespace HalyxAgents
