// The toolkit's headers and the standard headers most files include,
// compiled once per build and reused by every target that uses the toolkit
// (see quillon_precompiled in the top-level CMakeLists.txt). Nothing here may
// depend on a target's own definitions.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <wx/wx.h>

#include <wx/config.h>
#include <wx/filename.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/stdpaths.h>
