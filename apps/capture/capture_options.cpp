#include "apps/capture/capture_options.h"

#include <cstring>

#include "command_line.h"

namespace vandrix {

namespace {

constexpr std::int64_t maxRatePart = 1000000;
constexpr std::int64_t minFramesPerSecond = 1;
constexpr std::int64_t maxFramesPerSecond = 1000;
constexpr int maxSide = 8192;

bool parseWhole(const std::string& text, std::int64_t limit, std::int64_t* value) {
    std::uint64_t v = 0;
    if (!parsePlainCount(text, static_cast<std::uint64_t>(limit), &v)) return false;
    *value = static_cast<std::int64_t>(v);
    return true;
}

bool parseRate(const std::string& text, CaptureOptions* options) {
    const auto slash = text.find('/');
    std::int64_t n = 0;
    std::int64_t d = 1;
    if (slash == std::string::npos) {
        if (!parseWhole(text, maxRatePart, &n)) return false;
    } else if (!parseWhole(text.substr(0, slash), maxRatePart, &n) ||
               !parseWhole(text.substr(slash + 1), maxRatePart, &d)) {
        return false;
    }
    // At least a frame a second: a slower rate puts the demo's last frame, and the WAV that runs up
    // to the frame after it, days past the demo's end.
    if (n <= 0 || d <= 0 || n < minFramesPerSecond * d || n > maxFramesPerSecond * d) return false;
    options->rateNumerator = n;
    options->rateDenominator = d;
    return true;
}

bool parseSize(const std::string& text, CaptureOptions* options) {
    const auto x = text.find('x');
    if (x == std::string::npos) return false;
    std::int64_t w = 0;
    std::int64_t h = 0;
    if (!parseWhole(text.substr(0, x), maxSide, &w) || !parseWhole(text.substr(x + 1), maxSide, &h)) return false;
    if (w < 1 || h < 1) return false;
    options->width = static_cast<int>(w);
    options->height = static_cast<int>(h);
    return true;
}

bool endsWith(const std::string& text, const char* tail) {
    const std::size_t n = std::strlen(tail);
    return text.size() > n && text.compare(text.size() - n, n, tail) == 0;
}

// a * b / c rounded down or up, for non-negative values whose product may pass 2^63.
std::uint64_t mulDiv(std::uint64_t a, std::uint64_t b, std::uint64_t c, bool roundUp) {
    const unsigned __int128 p = static_cast<unsigned __int128>(a) * b;
    unsigned __int128 q = p / c;
    if (roundUp && p % c != 0) q += 1;
    return static_cast<std::uint64_t>(q);
}

}  // namespace

bool parseSeconds(const std::string& text, ExactSeconds* seconds) {
    if (text.empty() || text.size() > 16) return false;
    std::int64_t numerator = 0;
    std::int64_t denominator = 1;
    bool point = false;
    bool digits = false;
    for (char c : text) {
        if (c == '.' && !point) {
            point = true;
            continue;
        }
        if (c < '0' || c > '9') return false;
        digits = true;
        numerator = numerator * 10 + (c - '0');
        if (point) denominator *= 10;
    }
    if (!digits || denominator > 1000000 || numerator > 100000 * denominator) return false;
    seconds->numerator = numerator;
    seconds->denominator = denominator;
    return true;
}

const char* captureUsage() {
    return "usage: vandrix-capture [options] OUTPUT\n"
           "Renders the demo offline, every frame exactly where its music is, faster than real time.\n"
           "\n"
           "OUTPUT  a directory: numbered PNG frames (frame_NNNNNN.png), audio.wav and manifest.txt\n"
           "        are written into it (it is created if it does not exist); or\n"
           "        a video file NAME.mkv (lossless: FFV1 or FFVHuff, and FLAC) or NAME.mp4 (H.264 CRF 16\n"
           "        and AAC),\n"
           "        made with ffmpeg, with NAME.manifest.txt beside it. Without ffmpeg the frames and\n"
           "        the WAV go to the directory NAME-frames instead.\n"
           "\n"
           "  --fps N[/D]            frame rate, whole or as a ratio such as 30000/1001 (default 60)\n"
           "  --size WxH             frame size (default 512x384, or 512x299 with --no-bars)\n"
           "  --filter nearest|smooth  how frames are scaled to --size (default smooth)\n"
           "  --renderer fixed|shader  fixed (default): the 512x384 frame of the fixed-function\n"
           "                         renderer, scaled to --size; shader: every frame drawn with\n"
           "                         shaders at --size itself, the picture area fitted, bars around\n"
           "  --samples N            multisampling of the shader renderer, 1 (none) to 16 (default 4);\n"
           "                         where the driver has not that count it draws with another, and\n"
           "                         the capture says which\n"
           "  --codec ffv1|ffvhuff|h264  the video's picture codec: ffv1 or ffvhuff for an .mkv (both\n"
           "                         lossless; ffvhuff is faster, ffv1 smaller; default ffvhuff from\n"
           "                         1280x720 up, ffv1 below), h264 for an .mp4\n"
           "  --no-bars              leave out the black letterbox bars (the 512x299 picture area)\n"
           "  --from SECONDS         start at the first frame at or after this time (default 0)\n"
           "  --to SECONDS           stop before this time (default: the demo's last frame)\n"
           "  --contact-sheet FILE.png  also write a sheet of labelled frames: the first one and then one\n"
           "                         every --every seconds\n"
           "  --every SECONDS        contact sheet interval (default 10)\n"
           "  --quiet                no progress bar\n"
           "  --help                 this text\n"
           "\n"
           "Times are seconds of the capture: frame k lies at k / fps, when k * 44100 / fps sample\n"
           "frames of the music have played.\n";
}

bool parseCaptureOptions(int argc, const char* const* argv, CaptureOptions* options, std::string* error) {
    *options = CaptureOptions{};
    bool sizeGiven = false;
    bool samplesGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](std::string* out) {
            if (i + 1 >= argc) {
                *error = "option " + arg + " needs a value";
                return false;
            }
            *out = argv[++i];
            return true;
        };
        std::string v;
        if (arg == "--help" || arg == "-h") {
            options->help = true;
        } else if (arg == "--fps") {
            if (!value(&v)) return false;
            if (!parseRate(v, options)) {
                *error = "--fps wants a rate N or N/D from 1 to 1000 frames per second, not '" + v + "'";
                return false;
            }
        } else if (arg == "--size") {
            if (!value(&v)) return false;
            if (!parseSize(v, options)) {
                *error = "--size wants WIDTHxHEIGHT, each 1 to 8192, not '" + v + "'";
                return false;
            }
            sizeGiven = true;
        } else if (arg == "--filter") {
            if (!value(&v)) return false;
            if (v == "nearest") {
                options->filter = ScaleFilter::nearest;
            } else if (v == "smooth") {
                options->filter = ScaleFilter::smooth;
            } else {
                *error = "--filter is nearest or smooth, not '" + v + "'";
                return false;
            }
        } else if (arg == "--renderer") {
            if (!value(&v)) return false;
            if (v == "fixed" || v == "shader") {
                options->shader = v == "shader";
            } else {
                *error = "--renderer is fixed or shader, not '" + v + "'";
                return false;
            }
        } else if (arg == "--samples") {
            if (!value(&v)) return false;
            const int n = v.size() <= 2 && !v.empty() && v.find_first_not_of("0123456789") == std::string::npos
                              ? std::stoi(v)
                              : 0;
            if (n < 1 || n > 16) {
                *error = "--samples is a number from 1 to 16, not '" + v + "'";
                return false;
            }
            options->samples = n;
            samplesGiven = true;
        } else if (arg == "--codec") {
            if (!value(&v)) return false;
            if (v != "ffv1" && v != "ffvhuff" && v != "h264") {
                *error = "--codec is ffv1, ffvhuff or h264, not '" + v + "'";
                return false;
            }
            options->codec = v;
        } else if (arg == "--no-bars") {
            options->bars = false;
        } else if (arg == "--from" || arg == "--to" || arg == "--every") {
            if (!value(&v)) return false;
            ExactSeconds s;
            if (!parseSeconds(v, &s)) {
                *error = arg + " wants seconds such as 12 or 12.5 (at most 100000, 6 decimals), not '" + v + "'";
                return false;
            }
            if (arg == "--from") {
                options->from = s;
                options->hasFrom = true;
            } else if (arg == "--to") {
                options->to = s;
                options->hasTo = true;
            } else {
                if (s.numerator == 0) {
                    *error = "--every must be more than 0 seconds";
                    return false;
                }
                options->sheetEvery = s;
            }
        } else if (arg == "--contact-sheet") {
            if (!value(&v)) return false;
            if (!endsWith(v, ".png")) {
                *error = "--contact-sheet wants a file name ending in .png, not '" + v + "'";
                return false;
            }
            if (const std::string problem = outputFileProblem(v); !problem.empty()) {
                *error = "--contact-sheet " + v + ": " + problem;
                return false;
            }
            options->contactSheet = v;
        } else if (arg == "--quiet" || arg == "-q") {
            options->quiet = true;
        } else if (arg == "--") {
            if (i + 2 != argc || !options->output.empty()) {
                *error = "give exactly one OUTPUT";
                return false;
            }
            options->output = argv[++i];
        } else if (!arg.empty() && arg[0] == '-') {
            *error = "unknown option '" + arg + "'";
            return false;
        } else {
            if (!options->output.empty()) {
                *error = "give exactly one OUTPUT, not '" + options->output + "' and '" + arg + "'";
                return false;
            }
            options->output = arg;
        }
    }
    if (options->help) return true;
    if (samplesGiven && !options->shader) {
        *error = "--samples is for the shader renderer, which draws each frame itself: give --renderer shader";
        return false;
    }
    if (options->output.empty()) {
        *error = "no OUTPUT given";
        return false;
    }
    if (endsWith(options->output, ".mkv")) {
        options->target = CaptureTarget::video;
        options->videoExtension = ".mkv";
    } else if (endsWith(options->output, ".mp4")) {
        options->target = CaptureTarget::video;
        options->videoExtension = ".mp4";
    } else {
        for (const char* kind : {".avi", ".mov", ".webm", ".m4v", ".mpg", ".mpeg", ".ogv", ".gif", ".png", ".wav"}) {
            if (endsWith(options->output, kind)) {
                *error = "OUTPUT '" + options->output + "' is a kind of file this program does not make: give a " +
                         "directory, NAME.mkv or NAME.mp4";
                return false;
            }
        }
        options->target = CaptureTarget::frames;
    }
    if (options->target == CaptureTarget::video) {
        if (const std::string problem = outputFileProblem(options->output); !problem.empty()) {
            *error = "OUTPUT " + options->output + ": " + problem;
            return false;
        }
    }
    if (!options->codec.empty()) {
        if (options->target != CaptureTarget::video) {
            *error = "--codec is for a video OUTPUT, NAME.mkv or NAME.mp4";
            return false;
        }
        if ((options->codec == "h264") != (options->videoExtension == ".mp4")) {
            *error = options->videoExtension == ".mp4" ? "an .mp4 is made with --codec h264"
                                                       : "an .mkv is made with --codec ffv1 or ffvhuff";
            return false;
        }
    }
    if (options->hasFrom && options->hasTo &&
        static_cast<unsigned __int128>(options->from.numerator) * static_cast<std::uint64_t>(options->to.denominator) >=
            static_cast<unsigned __int128>(options->to.numerator) * static_cast<std::uint64_t>(options->from.denominator)) {
        *error = "--from must come before --to";
        return false;
    }
    if (!sizeGiven) {
        options->width = 0;
        options->height = 0;
    }
    if (options->target == CaptureTarget::video && options->videoExtension == ".mp4" &&
        (outputWidth(*options) % 2 != 0 || outputHeight(*options) % 2 != 0)) {
        *error = "an .mp4 needs an even width and height; give --size (for example --size 512x298 with --no-bars)";
        return false;
    }
    return true;
}

std::uint64_t sampleOfFrame(std::uint64_t k, std::int64_t rateNumerator, std::int64_t rateDenominator) {
    return mulDiv(k, static_cast<std::uint64_t>(captureSampleRate * rateDenominator),
                  static_cast<std::uint64_t>(rateNumerator), false);
}

std::uint64_t firstFrameAtOrAfter(ExactSeconds seconds, std::int64_t rateNumerator, std::int64_t rateDenominator) {
    // k * D / N >= a / b  <=>  k >= a * N / (b * D)
    return mulDiv(static_cast<std::uint64_t>(seconds.numerator), static_cast<std::uint64_t>(rateNumerator),
                  static_cast<std::uint64_t>(seconds.denominator * rateDenominator), true);
}

std::string videoCodec(const CaptureOptions& options) {
    if (!options.codec.empty()) return options.codec;
    if (options.videoExtension == ".mp4") return "h264";
    constexpr long hdPixels = 1280L * 720L;
    return static_cast<long>(outputWidth(options)) * outputHeight(options) >= hdPixels ? "ffvhuff" : "ffv1";
}

int outputWidth(const CaptureOptions& options) { return options.width > 0 ? options.width : sourceWidth; }

int outputHeight(const CaptureOptions& options) {
    if (options.height > 0) return options.height;
    return options.bars ? sourceHeight : pictureRows;
}

}  // namespace vandrix
