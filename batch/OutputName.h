// Choosing the output file for an input: the input's name, " - ", the factor,
// " ", the first free running number k from 1, and the extension, in the
// output directory. Directory, name and extension are used literally; only
// the two numbers are formatted. Nothing that exists under a name (a file, a
// directory, a link, even a dangling one) is ever chosen, so no output
// overwrites anything; and the chosen name is claimed at once by creating it
// as an empty file, so two runs (or two programs) never choose the same one.
#pragma once

#include <wx/filename.h>
#include <wx/string.h>

namespace quillon {

/// The extension an output is written with: the input's, unless no writer of
/// the toolkit can save that format (GIF needs a palette, some formats are
/// read-only, a name may have no extension at all); those are written as PNG.
/// Needs the image handlers installed.
wxString OutputExtension(const wxString& inputExtension);

/// The first free output name for `input` at `factor` (2, 4, 8 or 16) in
/// `outputDir`, claimed by creating it empty; whoever discards the output
/// removes it again. When the directory refuses new files, the first free name
/// is returned unclaimed; saving there then fails.
wxFileName ChooseOutputName(const wxString& outputDir, const wxFileName& input, int factor);

} // namespace quillon
