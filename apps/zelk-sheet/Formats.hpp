#pragma once

// The format a file is read or written in, decided the way workflows decide it, with their messages.

#include <filesystem>

#include "DiduzIO/FileFormat.hpp"

namespace CLI {

// Registers the readers and writers of every file format, and the charts of XLSX: what each program that
// runs the tool's commands does first, so that the full tool and zelk-sheet-calc read and write alike.
void installFileFormats();
// The format to write a path in, from its extension (lower-cased; xltx, xltm, xlt, tab, ots, fods and ndjson
// stand for the formats they belong to). Throws CLIError code 1 for xls, numbers and xlsb and for an
// extension that names no format.
DiduzIO::FileFormat writableFormat(const std::filesystem::path& url);
// The format of an existing file by detection. Throws CLIError code 1 when it is not recognised.
DiduzIO::FileFormat readableFormat(const std::filesystem::path& url);
// Whether a format cannot be written at all (xls, numbers, xlsb).
bool isUnwritable(DiduzIO::FileFormat format);
// Whether the unmodelled parts a reader kept travel to files of this format (xlsx, xlsm, zelksheet).
bool keepsPreservedParts(DiduzIO::FileFormat format);

}  // namespace CLI
