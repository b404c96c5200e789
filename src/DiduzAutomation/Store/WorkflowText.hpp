#pragma once

// The compact stored text of workflows (what a workbook attachment holds and what an approval digests),
// made again only for the steps that changed. An editor encodes the same workflow after every small
// edit, twice (the attachment and the approval check): with this cache an edit of one step of a long
// workflow re-encodes that step, and the rest is copied from the text kept for each unchanged step.
//
//     WorkflowTextCache texts;
//     const std::string& text = texts.compact(workflow);   // == workflow.jsonData(false), byte for byte
//     const std::string digest = texts.digest(workflow);   // == *WorkflowTrust::hash(workflow)
//
// A step's text is reused only for a step identical to the one it was made from (numbers compared bit
// for bit), so the result never differs from a fresh encoding. Not thread-safe: one owner at a time.

#include <optional>
#include <string>
#include <unordered_map>

#include "DiduzAutomation/Model/Workflow.hpp"

namespace DiduzAutomation {

class WorkflowTextCache {
  public:
    // Throws as Workflow::jsonData does (a number that is not finite, text that is not UTF-8).
    std::string compact(const Workflow& workflow);
    // The SHA-256 (hex) of the compact text; none when the workflow cannot be encoded.
    std::optional<std::string> digest(const Workflow& workflow);

  private:
    struct Entry {
        WorkflowItem item;
        std::string text;
    };
    std::unordered_map<std::string, Entry> items_;  // by item id: the texts of the last workflow encoded
};

}  // namespace DiduzAutomation
