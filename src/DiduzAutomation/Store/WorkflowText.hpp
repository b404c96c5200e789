#pragma once

// The compact stored text of workflows (what a workbook attachment holds and what an approval digests),
// made again only for the steps that changed. An editor encodes the same workflow after every small
// edit, twice (the attachment and the approval check): with this cache an edit of one step of a long
// workflow re-encodes that step, and the rest is copied from the text kept for each unchanged step.
//
//     WorkflowTextCache texts;
//     const auto [text, digest] = texts.encode(workflow);  // == workflow.jsonData(false), byte for byte,
//                                                          //    and == *WorkflowTrust::hash(workflow)
//
// A step's text is reused only for a step identical to the one it was made from (numbers compared bit
// for bit), so the result never differs from a fresh encoding; the digest of a text equal to the last
// one digested is the one made then. Not thread-safe: one owner at a time.

#include <optional>
#include <string>
#include <unordered_map>

#include "DiduzAutomation/Model/Workflow.hpp"

namespace DiduzAutomation {

class WorkflowTextCache {
  public:
    struct Encoded {
        std::string text;    // the compact document
        std::string digest;  // the SHA-256 (hex) of `text`
    };
    // Throws as Workflow::jsonData does (a number that is not finite, text that is not UTF-8).
    Encoded encode(const Workflow& workflow);
    std::string compact(const Workflow& workflow);
    // The digest of encode; none when the workflow cannot be encoded.
    std::optional<std::string> digest(const Workflow& workflow);

  private:
    struct Entry {
        WorkflowItem item;
        std::string text;
    };
    // Item ids are mostly random: their first eight bytes are hash enough for a table that holds one workflow.
    struct IDHash {
        std::size_t operator()(const Platform::Uuid& id) const noexcept;
    };
    using Table = std::unordered_map<Platform::Uuid, Entry, IDHash>;
    Table items_;                   // by item id: the texts of the last workflow encoded
    std::optional<Encoded> last_;   // the last document digested
};

}  // namespace DiduzAutomation
