#pragma once

// Turns a JSON Schema into a GBNF grammar for llama.cpp's grammar sampler, so that a model can only
// write JSON that the schema allows. Covered: type (one or a list), properties with required (others
// optional, no further members), items with minItems and maxItems, enum, const, anyOf and oneOf, local
// $ref into $defs or definitions, string minLength and maxLength, and the empty schema (any JSON value).
// Numbers are bounded in digits, and whitespace between tokens is at most one space, so that even a
// model with random weights reaches the end of a bounded value.

#include <stdexcept>
#include <string>

#include "MLXRunnerProtocol/LocalJSON.hpp"

namespace MLXRunner {

class SchemaError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

namespace SchemaGrammar {

// The grammar text with its start rule "root". Throws SchemaError for a schema it cannot express.
std::string fromSchema(const MLXRunnerProtocol::LocalJSON& schema);

}  // namespace SchemaGrammar

}  // namespace MLXRunner
