// The per-file job: load one image file, enlarge it by 2^n, record the target
// resolution and compression options, and save it in the format of the output
// name's extension. Every failure becomes one line (the input's full path and
// a reason) in the caller's failure list; the job never shows a message.
//
// Runs on the caller's (batch) thread. The abort flag is the cancel flag of
// this file; it is set when the job returns false, so the caller can tell a
// failed or cancelled file from a kept one by the flag alone.
#pragma once

#include <cstdint>

#include <wx/arrstr.h>
#include <wx/filename.h>
#include <wx/image.h>

#include "batch/JobPanel.h"
#include "batch/input/Limits.h"
#include "core/CancelFlag.h"

namespace quillon {

/// Returns true when the file was enlarged and kept (a failed save still
/// counts as enlarged and adds its own line), false when it was not; then
/// `abort` is set. A cancelled file is not saved: a cancel during its save
/// stops the writer and drops the file. A cancel after the job has decided
/// does not change the result: callers go by the result, not the flag. An
/// output name longer than its directory takes fails with "Saving failed."
/// before any work, as does a JPEG side over kMaxJpegSide or a WebP side
/// over kMaxWebpSide.
///
/// `output` is claimed by the caller (ChooseOutputName) or free; the job
/// gives up the claims it worked with before it returns. Should another
/// program take the name meanwhile, the file is saved under the next free
/// name of its series instead. `written` (if given) is set to the name a
/// kept file was saved under.
///
/// The input's metadata (EXIF, XMP, IPTC, colour profile) goes into outputs
/// that can hold it. When that fails the image is saved and kept without it,
/// and the input's path is added to `withoutMetadata`, if given (not for a
/// file cancelled while it was saved, which is not kept).
///
/// Should the job throw, the picture handed to ShowPicture is let go of all
/// the same, before its pixels go.
bool ProcessFile(const wxFileName& input, const wxFileName& output, int exponent, CancelFlag* abort,
                 JobPanel* panel, wxArrayString& failures, wxArrayString* withoutMetadata = nullptr,
                 wxFileName* written = nullptr);

/// The same job for an input its caller has just read with LoadInputImage or
/// CheckInput (`source`), so the file is not read twice. An empty `source`
/// counts as a file that could not be loaded.
bool ProcessFile(const wxImage& source, const wxFileName& input, const wxFileName& output,
                 int exponent, CancelFlag* abort, JobPanel* panel, wxArrayString& failures,
                 wxArrayString* withoutMetadata = nullptr, wxFileName* written = nullptr);

/// Tests only: outputs above `pixels` are not held as one toolkit image
/// (files written row by row and a window's picture), as they would be
/// above the toolkit's limit.
void SetImagePixelLimitForTests(std::uint64_t pixels);
/// Tests only: files written row by row are computed in bands of `rows`
/// output rows (0: the engine's choice).
void SetStreamedBandRowsForTests(std::uint32_t rows);

/// Gives up this process's claim on the output name of a file that was not
/// kept, if it still holds one; nothing under the name itself is touched.
/// Says nothing either way.
void RemoveOutput(const wxString& path);

} // namespace quillon
