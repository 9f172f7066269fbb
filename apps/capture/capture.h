// vandrix-capture: the demo drawn offline, frame by frame at a fixed rate, with the audio the
// music output's manual device played for those frames.
#pragma once

#include "apps/capture/capture_options.h"

namespace vandrix {

// Runs one capture. Returns the process exit status: 0 on success, 1 when the capture failed
// (the reason is on standard error and no manifest is written).
int runCapture(const CaptureOptions& options);

// The whole program: options, usage errors (status 2), the capture.
int captureMain(int argc, const char* const* argv);

}  // namespace vandrix
