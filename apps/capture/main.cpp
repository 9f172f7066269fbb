// vandrix-capture: the demo to PNG frames and a WAV, or to a video through ffmpeg.
#include "apps/capture/capture.h"

int main(int argc, char** argv) { return vandrix::captureMain(argc, argv); }
