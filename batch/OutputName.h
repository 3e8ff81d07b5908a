// Choosing the output file for an input: the input's name, " - ", the factor,
// " ", the first free running number k from 1, and the extension, in the
// output directory. Directory, name and extension are used literally; only
// the two numbers are formatted. Nothing that exists under a name (a file, a
// directory, a link, even a dangling one) is ever chosen, so no output
// overwrites anything; and the chosen name is claimed at once by a hidden
// claim file beside it (batch/SafeSave.h), so two runs (or two programs of
// ours) never choose the same one, while nothing appears under the name
// itself until the output is complete.
#pragma once

#include <wx/filename.h>
#include <wx/image.h>
#include <wx/string.h>

#include "batch/OutputFormat.h"

namespace quillon {

/// The extension an output is written with, which chooses its writer.
/// OutputFormat::Same: the input's, unless no writer of the toolkit can save
/// that format (GIF needs a palette, some formats are read-only, a name may
/// have no extension at all), or its writer refuses most enlargements (ICO
/// and CUR hold at most 256 pixels a side); those are written as PNG. A
/// chosen format: "png", "jpg", "tif" or "webp", or the input's own extension as it
/// is spelled ("JPEG", "tiff") when that already names the chosen format.
/// HEIF and AVIF inputs (read only) are written as JPEG. Needs the image
/// handlers installed.
wxString OutputExtension(const wxString& inputExtension, OutputFormat format = OutputFormat::Same);

/// The quality of JPEG outputs, 0 to 100, and that of JPEG outputs of HEIF
/// and AVIF inputs, which are photos already compressed more finely than a
/// JPEG of the usual quality keeps.
inline constexpr int kJpegQuality = 85;
inline constexpr int kHeifJpegQuality = 92;

/// The JPEG quality for the enlargement of `input`, as the loader left it:
/// kHeifJpegQuality for a picture read from a HEIF or AVIF file, otherwise
/// kJpegQuality.
int JpegQuality(const wxImage& input);

/// The first free output name for `input` at `factor` (2, 4, 8 or 16) in
/// `outputDir`, with the extension of `format`, claimed for this process;
/// whoever is done with it gives the claim up (ReleaseOutputName). When the
/// directory refuses new files, the first free name is returned unclaimed;
/// saving there then fails.
wxFileName ChooseOutputName(const wxString& outputDir, const wxFileName& input, int factor,
                            OutputFormat format = OutputFormat::Same);

/// For a name ChooseOutputName gave that another program has taken since:
/// the next free name after it in the same series, claimed the same way.
wxFileName ChooseNextOutputName(const wxFileName& taken);

} // namespace quillon
