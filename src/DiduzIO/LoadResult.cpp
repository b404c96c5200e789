/*
 * Chooses the title and message shown after opening: a hazard comes first, then a foreign format,
 * then the plain case.
 */
#include "DiduzIO/LoadResult.hpp"

namespace DiduzIO {

OpenReport LoadResult::openReport(std::string_view fileName) const {
    const std::string name(fileName);
    // Tested before the format, so a damaged or newer native document is never announced as simply
    // opened.
    if (saveInPlaceHazard) {
        if (const auto* newer = std::get_if<SaveInPlaceHazard::NewerVersion>(&saveInPlaceHazard->payload)) {
            return {"Copy of " + name,
                    "This document was saved by a newer version of Zelk Vedur (format " +
                        std::to_string(newer->found) + "; this version reads format " +
                        std::to_string(newer->supported) +
                        "). It was opened as an untitled copy because saving it here would drop what this "
                        "version does not know. Update the application to edit the original."};
        }
        // Damaged is the only other alternative of the payload.
        return {
            "Recovered copy of " + name,
            "Parts of this document are damaged. What could be read was opened as an untitled copy; the "
            "damaged file itself was not modified. Save the copy under another name and keep the original "
            "until you have checked what is missing."};
    }
    // An unset format also differs from zelksheet and is reported as an import.
    if (format != FileFormat::zelksheet)
        return {"Imported from " + name,
                "The file was converted into a Zelk Vedur workbook. The original file is untouched."};
    // Left for a native document without a hazard, the same condition as canSaveInPlace().
    return {"Opened " + name, "The document was opened with the remarks below. Saving writes to this file."};
}

}  // namespace DiduzIO
