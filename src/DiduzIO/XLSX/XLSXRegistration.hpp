#pragma once

namespace DiduzIO {

/// Registers the XLSX/XLSM reader, writer and save preflights with the workbook reader and writer.
void registerXLSX();

}  // namespace DiduzIO
