// The image handlers every program of ours and every test program installs
// at start-up: the toolkit's own, WebP, and HEIF with AVIF.
#pragma once

namespace quillon {

/// Installs them once; later calls do nothing. Needs the toolkit started.
void InstallImageHandlers();

} // namespace quillon
