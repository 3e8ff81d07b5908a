// The one message that lists what went wrong in a run: a heading for a
// single line or another for several, then each line after a line break.
// The window's error boxes and the command line's summary use the same text.
#pragma once

#include <wx/arrstr.h>
#include <wx/string.h>

namespace quillon {

/// `oneHeading` when there is exactly one line, else `manyHeading`; then
/// "\n" + line for each line, in order. Lines are taken literally.
inline wxString ListLines(const wxString& oneHeading, const wxString& manyHeading,
                          const wxArrayString& lines)
{
    wxString message = lines.size() == 1 ? oneHeading : manyHeading;
    for (const wxString& line : lines)
        message += "\n" + line;
    return message;
}

/// The end-of-run report of the files that failed.
inline wxString FailureSummary(const wxArrayString& failures)
{
    return ListLines("The file was not processed:\n", "Processing the following files failed:\n",
                     failures);
}

/// The whole end-of-run report: the failures, then the files that were
/// enlarged and kept without their metadata (input paths). Empty when there
/// is nothing to tell.
inline wxString RunReport(const wxArrayString& failures, const wxArrayString& withoutMetadata)
{
    wxString report = failures.empty() ? wxString() : FailureSummary(failures);
    if (!withoutMetadata.empty()) {
        if (!report.empty())
            report += "\n\n";
        report += ListLines("Metadata could not be copied for:\n",
                            "Metadata could not be copied for:\n", withoutMetadata);
    }
    return report;
}

} // namespace quillon
