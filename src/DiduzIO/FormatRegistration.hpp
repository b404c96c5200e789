#pragma once

// The one start-up call that fills the reader, writer and preflight slots of the formats that live in
// their own folders of the file layer (XLSX/XLSM, ODS). Programs call it first thing in main: a
// registration made by a static initialiser would be dropped by the linker with the object that
// holds it.

namespace DiduzIO {

// Registers every interchange format's reader, writer and save preflight. Idempotent and safe from
// any thread.
void registerFileFormats();

}  // namespace DiduzIO
