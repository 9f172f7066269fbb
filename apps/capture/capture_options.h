// The command line of vandrix-capture and the frame timing it fixes.
#pragma once

#include <cstdint>
#include <string>

namespace vandrix {

enum class ScaleFilter { nearest, smooth };

enum class CaptureTarget {
    frames,  // a directory of numbered PNG frames, the WAV and the manifest
    video,   // one video file made by ffmpeg, the manifest beside it
};

// A time in seconds held exactly as numerator / denominator (the denominator a power of ten).
struct ExactSeconds {
    std::int64_t numerator = 0;
    std::int64_t denominator = 1;
};

struct CaptureOptions {
    std::string output;
    CaptureTarget target = CaptureTarget::frames;
    std::string videoExtension;  // ".mkv" or ".mp4" for a video target
    std::int64_t rateNumerator = 60;
    std::int64_t rateDenominator = 1;
    int width = 0;   // 0: the size of the source picture
    int height = 0;
    ScaleFilter filter = ScaleFilter::smooth;
    bool bars = true;
    bool shader = false;  // draw with the shader renderer at the frame's own size instead of scaling
    int samples = 4;      // multisampling of the shader renderer
    std::string codec;    // the video's picture codec: "ffv1", "ffvhuff", "h264", or empty for the default
    bool hasFrom = false;
    ExactSeconds from;
    bool hasTo = false;
    ExactSeconds to;
    std::string contactSheet;
    ExactSeconds sheetEvery{10, 1};
    bool quiet = false;
    bool help = false;
    bool version = false;
};

// The audio rate the demo plays at; every frame position is counted in its sample frames.
inline constexpr std::int64_t captureSampleRate = 44100;

// Source picture: the whole 512x384 frame, or the 512x299 picture area without the bars.
inline constexpr int sourceWidth = 512;
inline constexpr int sourceHeight = 384;
inline constexpr int pictureTop = 43;  // first row of the picture area, counted from the top
inline constexpr int pictureRows = 299;

// Parses argv[1..argc-1]. False with a one-line reason in `error` for anything it does not accept.
bool parseCaptureOptions(int argc, const char* const* argv, CaptureOptions* options, std::string* error);

// The usage text printed by --help and after a usage error.
const char* captureUsage();

// Sample frame the wave device has played when video frame k is drawn: floor(k * 44100 * D / N).
std::uint64_t sampleOfFrame(std::uint64_t k, std::int64_t rateNumerator, std::int64_t rateDenominator);

// The first frame k whose time k * D / N is at or after `seconds`.
std::uint64_t firstFrameAtOrAfter(ExactSeconds seconds, std::int64_t rateNumerator, std::int64_t rateDenominator);

// Width and height of the frames written for these options.
int outputWidth(const CaptureOptions& options);
int outputHeight(const CaptureOptions& options);

// The picture codec of a video: the one given, or for an .mp4 "h264" and for an .mkv the lossless
// "ffvhuff" (fast) from 1280x720 pixels up and "ffv1" (smaller files) below.
std::string videoCodec(const CaptureOptions& options);

// Parses a time as seconds or minutes and seconds ("12", "12.5", "0.016", "1:12.5") exactly, at
// most 100000 seconds.
bool parseSeconds(const std::string& text, ExactSeconds* seconds);

}  // namespace vandrix
