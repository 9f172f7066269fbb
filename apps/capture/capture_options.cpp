/*
 * Turns the capture program's arguments into a checked CaptureOptions and holds the arithmetic
 * that ties frames to music samples. parseCaptureOptions resets the options, runs the shared
 * command-line parser and checks each value with the small parsers here (rate, size, time, file
 * name). After that loop it settles whatever depends on several options together: the renderer
 * chosen by size, the output kind taken from the extension, whether codec and container agree,
 * that --from comes before --to, and even sizes for an .mp4. Frame k lies at k·D/N seconds;
 * sampleOfFrame and firstFrameAtOrAfter compute on that through mulDiv's 128-bit products, and
 * outputWidth, outputHeight and videoCodec fill in defaults.
 */
#include "apps/capture/capture_options.h"

#include <cctype>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "command_line.h"
#include "shell/frame_renderer.h"

namespace vandrix {

namespace {

// Bound on each of N and D in --fps N/D. With D at most 10^6, the products 1000·D in parseRate and
// 44100·D in sampleOfFrame stay far inside int64.
constexpr std::int64_t maxRatePart = 1000000;
constexpr std::int64_t minFramesPerSecond = 1;
constexpr std::int64_t maxFramesPerSecond = 1000;
// Largest width or height --size accepts. It keeps the int casts in parseSize exact and width
// times height far below the long range used in videoCodec.
constexpr int maxSide = 8192;

// Reads a non-negative whole number through parsePlainCount, passing limit as its bound. The
// results here are at most 10^6, so narrowing the uint64 back to int64 keeps the value.
bool parseWhole(const std::string& text, std::int64_t limit, std::int64_t* value) {
    std::uint64_t v = 0;
    if (!parsePlainCount(text, static_cast<std::uint64_t>(limit), &v)) return false;
    *value = static_cast<std::int64_t>(v);
    return true;
}

// A text without a slash is N over 1. The fraction is kept as given and not reduced, so 120/2
// stays 120/2. The options are written only after every check passes, so a refused --fps leaves
// the earlier rate in place.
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

// Splits at the first lowercase 'x', so "640x480" gives 640 by 480, while "640X480" has no
// separator and is refused.
bool parseSize(const std::string& text, CaptureOptions* options) {
    const auto x = text.find('x');
    if (x == std::string::npos) return false;
    std::int64_t w = 0;
    std::int64_t h = 0;
    if (!parseWhole(text.substr(0, x), maxSide, &w) || !parseWhole(text.substr(x + 1), maxSide, &h)) return false;
    // parseWhole lets 0 through, so a size such as 0x10 is refused here.
    if (w < 1 || h < 1) return false;
    options->width = static_cast<int>(w);
    options->height = static_cast<int>(h);
    return true;
}

// Compares byte by byte with std::tolower. The cast to unsigned char keeps bytes above 127 in
// tolower's valid range. Strings of different lengths differ at once.
bool equalNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

// The text must be strictly longer than the tail, so ".png" alone is refused: a name needs
// something before the extension. "Sheet.PNG" is accepted.
bool endsWithNoCase(const std::string& text, const char* tail) {
    const std::size_t n = std::strlen(tail);
    return text.size() > n && equalNoCase(text.substr(text.size() - n), tail);
}

// The extension of the last part of a path (".mp4"), or an empty text when it has none: a dot
// that does not begin the name, followed by one to five letters and digits of which one at least
// is a letter (take.2 or 2026.12 name no kind of file).
std::string extensionOf(const std::string& path) {
    // Only '/' separates the parts of a path here.
    const std::size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.find_last_of('.');
    // A dot at the start of the name, as in ".hidden", gives no extension.
    if (dot == std::string::npos || dot == 0) return std::string();
    const std::string tail = name.substr(dot + 1);
    // "clip." (nothing after the dot) and tails of six or more characters give no extension.
    if (tail.empty() || tail.size() > 5) return std::string();
    bool letter = false;
    for (const char c : tail) {
        if (!std::isalnum(static_cast<unsigned char>(c))) return std::string();
        letter = letter || std::isalpha(static_cast<unsigned char>(c));
    }
    // Digits alone, as in take.2, give no extension. The dot is kept in the result, so callers
    // compare with ".mkv" and ".mp4".
    return letter ? "." + tail : std::string();
}

// a * b / c rounded down or up, for non-negative values whose product may pass 2^63.
std::uint64_t mulDiv(std::uint64_t a, std::uint64_t b, std::uint64_t c, bool roundUp) {
    // The product goes through 128 bits, so a large k times 44100·D cannot wrap before the
    // division. The caller must pass a non-zero c.
    const unsigned __int128 p = static_cast<unsigned __int128>(a) * b;
    unsigned __int128 q = p / c;
    // Rounding up adds one only when something remains: 90/1 stays 90, while 450000/10010 becomes
    // 45.
    if (roundUp && p % c != 0) q += 1;
    return static_cast<std::uint64_t>(q);
}

}  // namespace

// The time is capped without dividing, by checking numerator ≤ 100000·denominator. A time held as
// 725/10 (1:12.5) passes, since 725 ≤ 1,000,000.
bool parseSeconds(const std::string& text, ExactSeconds* seconds) {
    TimeValue time;
    if (!parseTime(text, &time) || time.numerator > 100000 * time.denominator) return false;
    seconds->numerator = time.numerator;
    seconds->denominator = time.denominator;
    return true;
}

// The text is a string literal, so the pointer stays valid for the whole run.
const char* captureUsage() {
    return "usage: vandrix-capture [options] OUTPUT\n"
           "       vandrix-capture -h | -V\n"
           "Renders the demo offline, every frame exactly where its music is, faster than real time.\n"
           "\n"
           "OUTPUT  a directory: numbered PNG frames (frame_NNNNNN.png), audio.wav and manifest.txt\n"
           "        are written into it (it is created if it does not exist); or\n"
           "        a video file NAME.mkv (lossless: FFV1 or FFVHuff, and FLAC) or NAME.mp4 (H.264 CRF 16\n"
           "        and AAC), made with ffmpeg, which must be installed, with NAME.manifest.txt beside\n"
           "        it. Another extension is an error.\n"
           "\n"
           "  --fps N[/D]            frame rate, whole or as a ratio such as 30000/1001 (default 60)\n"
           "  -s, --size WxH         frame size (default 512x384, or 512x299 with --no-bars); another\n"
           "                         size is drawn there by the shader renderer\n"
           "  --filter nearest|smooth  scale the fixed renderer's frame to --size this way (default\n"
           "                         smooth); its shape is kept, with black bars around it\n"
           "  -r, --renderer fixed|shader  fixed: the 512x384 frame of the fixed-function renderer,\n"
           "                         scaled to --size; shader: every frame drawn with shaders at\n"
           "                         --size itself, the picture area fitted, bars around (the\n"
           "                         default for a --size other than the frame's own)\n"
           "  --samples N            multisampling of the shader renderer, 1 (none) to 16 (default 4);\n"
           "                         where the driver has not that count it draws with another, and\n"
           "                         the capture says which\n"
           "  --codec ffv1|ffvhuff|h264  the video's picture codec: ffv1 or ffvhuff for an .mkv (both\n"
           "                         lossless; ffvhuff is faster, ffv1 smaller; default ffvhuff from\n"
           "                         1280x720 up, ffv1 below), h264 for an .mp4\n"
           "  --no-bars              leave out the black letterbox bars (the 512x299 picture area)\n"
           "  -f, --from TIME        start at the first frame at or after this time (default 0)\n"
           "  -t, --to TIME          stop before this time (default: the demo's last frame)\n"
           "  --contact-sheet FILE.png  also write a sheet of labelled frames: the first one and then one\n"
           "                         every --every seconds\n"
           "  --every TIME           contact sheet interval (default 10)\n"
           "  -q, --quiet            no progress line\n"
           "  -h, --help             this text\n"
           "  -V, --version          the program's version\n"
           "\n"
           "Times are seconds (95, 95.5) or minutes and seconds (1:35.5) of the capture: frame k lies\n"
           "at k / fps, when k * 44100 / fps sample frames of the music have played.\n";
}

// The options are reset first, so nothing from an earlier call carries over. Items are handled in
// command-line order, and a repeated option overwrites its earlier value. An error message names
// the option in the spelling item.name carries.
bool parseCaptureOptions(int argc, const char* const* argv, CaptureOptions* options, std::string* error) {
    *options = CaptureOptions{};
    enum Option {
        kFps, kSize, kFilter, kRenderer, kSamples, kCodec, kNoBars, kFrom, kTo, kContactSheet, kEvery, kQuiet, kHelp,
        kVersion
    };
    // Options marked true are the ones whose cases below read item.value. Those marked false only
    // set a flag.
    static const CommandOption kOptions[] = {
        {kFps, "fps", 0, true},
        {kSize, "size", 's', true},
        {kFilter, "filter", 0, true},
        {kRenderer, "renderer", 'r', true},
        {kSamples, "samples", 0, true},
        {kCodec, "codec", 0, true},
        {kNoBars, "no-bars", 0, false},
        {kFrom, "from", 'f', true},
        {kTo, "to", 't', true},
        {kContactSheet, "contact-sheet", 0, true},
        {kEvery, "every", 0, true},
        {kQuiet, "quiet", 'q', false},
        {kHelp, "help", 'h', false},
        {kVersion, "version", 'V', false},
    };
    std::vector<CommandItem> items;
    if (!parseCommandLine(argc, argv, kOptions, &items, error)) return false;
    // These flags record what was given explicitly, because a default value in CaptureOptions
    // cannot tell "--size 512x384" apart from no --size at all.
    bool sizeGiven = false;
    bool samplesGiven = false;
    bool rendererGiven = false;
    bool filterGiven = false;
    for (const CommandItem& item : items) {
        const std::string& v = item.value;
        switch (item.id) {
        // --help and --version return at once with true, skipping OUTPUT and every check after the
        // loop. A value refused earlier on the command line still returns its error first, and the
        // caller must test help and version before using the other fields.
        case kHelp:
            options->help = true;
            return true;
        case kVersion:
            options->version = true;
            return true;
        case kFps:
            if (!parseRate(v, options)) {
                *error = item.name + " wants a rate N or N/D from 1 to 1000 frames per second, not '" + v + "'";
                return false;
            }
            break;
        case kSize:
            if (!parseSize(v, options)) {
                *error = item.name + " wants WIDTHxHEIGHT, each 1 to 8192, not '" + v + "'";
                return false;
            }
            sizeGiven = true;
            break;
        case kFilter:
            if (v == "nearest") {
                options->filter = ScaleFilter::nearest;
            } else if (v == "smooth") {
                options->filter = ScaleFilter::smooth;
            } else {
                *error = item.name + " is nearest or smooth, not '" + v + "'";
                return false;
            }
            filterGiven = true;
            break;
        case kRenderer:
            if (v != "fixed" && v != "shader") {
                *error = item.name + " is fixed or shader, not '" + v + "'";
                return false;
            }
            // Only "fixed" or "shader" get this far, so the boolean is enough.
            options->shader = v == "shader";
            rendererGiven = true;
            break;
        case kSamples: {
            std::uint64_t n = 0;
            // The upper bound of 16 goes to parsePlainCount, and 0 is refused by the explicit n <
            // 1.
            if (!parsePlainCount(v, 16, &n) || n < 1) {
                *error = item.name + " is a number from 1 to 16, not '" + v + "'";
                return false;
            }
            options->samples = static_cast<int>(n);
            samplesGiven = true;
            break;
        }
        case kCodec:
            if (v != "ffv1" && v != "ffvhuff" && v != "h264") {
                *error = item.name + " is ffv1, ffvhuff or h264, not '" + v + "'";
                return false;
            }
            // The codec is stored as given. Whether it suits the container can only be checked
            // after OUTPUT is known, below.
            options->codec = v;
            break;
        case kNoBars:
            options->bars = false;
            break;
        case kFrom:
        case kTo:
        // All three options share one time parser; the id then chooses the field.
        case kEvery: {
            ExactSeconds s;
            if (!parseSeconds(v, &s)) {
                *error = item.name + " wants a time such as 12, 12.5 or 1:12.5 (at most 100000 seconds, 6 decimals), not '" +
                         v + "'";
                return false;
            }
            if (item.id == kFrom) {
                options->from = s;
                options->hasFrom = true;
            } else if (item.id == kTo) {
                options->to = s;
                options->hasTo = true;
            } else {
                // A zero interval, such as "0" or "0.000" with numerator 0, would give a sheet
                // with no step between frames.
                if (s.numerator == 0) {
                    *error = item.name + " must be more than 0 seconds";
                    return false;
                }
                options->sheetEvery = s;
            }
            break;
        }
        case kContactSheet:
            // The extension is checked case-insensitively first. outputFileProblem then reports
            // any other problem with the file as non-empty text, which is appended to the message.
            if (!endsWithNoCase(v, ".png")) {
                *error = item.name + " wants a file name ending in .png, not '" + v + "'";
                return false;
            }
            if (const std::string problem = outputFileProblem(v); !problem.empty()) {
                *error = item.name + " " + v + ": " + problem;
                return false;
            }
            options->contactSheet = v;
            break;
        case kQuiet:
            options->quiet = true;
            break;
        // Every option id has its own case, so only positional arguments reach here. A second one
        // is refused, naming both.
        default:
            if (!options->output.empty()) {
                *error = "give exactly one OUTPUT, not '" + options->output + "' and '" + v + "'";
                return false;
            }
            options->output = v;
        }
    }
    // A size of another shape than the frame is drawn there by the shader renderer, where the
    // build has it, rather than scaled; --renderer or --filter asks for the scaled frame.
    const int naturalHeight = options->bars ? sourceHeight : pictureRows;
    // Examples: --size 1920x1080 alone switches to the shader renderer if the build has one.
    // --size 512x384, or 512x299 with --no-bars, matches the natural frame and stays with the
    // fixed renderer. Giving --renderer or --filter turns this choice off.
    if (sizeGiven && !rendererGiven && !filterGiven && (options->width != sourceWidth || options->height != naturalHeight) &&
        findFrameRenderer("shader") != nullptr) {
        options->shader = true;
    }
    // This is checked after the automatic choice, so --size 1280x720 --samples 8 is accepted when
    // the shader renderer gets picked.
    if (samplesGiven && !options->shader) {
        *error = "--samples is for the shader renderer, which draws each frame itself: give --renderer shader";
        return false;
    }
    if (options->output.empty()) {
        *error = "no OUTPUT given";
        return false;
    }
    // The kind of output is told by its extension, in any case (clip.MP4); a name with another
    // extension is refused rather than made a directory. A name that ends in '/', or another
    // extension on a directory that is there, names a directory.
    const std::string extension = extensionOf(options->output);
    // output is non-empty here, checked just above, so back() has a character to read.
    const bool slash = options->output.back() == '/';
    // The error_code overload keeps is_directory from throwing. For a path it cannot examine it
    // returns false, and the name with its extension is then refused.
    std::error_code ec;
    // "clip.MP4" becomes a video with videoExtension ".mp4". The lowercase spelling is stored, so
    // later code compares it exactly. "clip.mp4/" is a directory.
    if (!slash && (equalNoCase(extension, ".mkv") || equalNoCase(extension, ".mp4"))) {
        options->target = CaptureTarget::video;
        options->videoExtension = equalNoCase(extension, ".mkv") ? ".mkv" : ".mp4";
    } else if (!slash && !extension.empty() && !std::filesystem::is_directory(options->output, ec)) {
        *error = "OUTPUT '" + options->output + "' ends in " + extension +
                 ", a kind of file this program does not make: give NAME.mkv, NAME.mp4 or a directory "
                 "(ending in / where its name has a dot)";
        return false;
    } else {
        // This is reached by a name without an extension ("shots", "take.2"), by a name ending in
        // '/', or by an existing directory with a dot in its name.
        options->target = CaptureTarget::frames;
    }
    if (options->target == CaptureTarget::video) {
        // Only a video output is a single file to check here; a frames directory is created later
        // if missing.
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
        // The two sides compare as booleans: h264 goes only with .mp4, and ffv1 or ffvhuff only
        // with .mkv. So --codec h264 with clip.mkv is refused, and so is ffv1 with clip.mp4.
        if ((options->codec == "h264") != (options->videoExtension == ".mp4")) {
            *error = options->videoExtension == ".mp4" ? "an .mp4 is made with --codec h264"
                                                       : "an .mkv is made with --codec ffv1 or ffvhuff";
            return false;
        }
    }
    // Compares from ≥ to as a·d ≥ c·b in 128 bits, which is exact for positive denominators. Equal
    // times are refused too, since they would leave no frame.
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
    // The default size with --no-bars, 512x299, has an odd height and is refused for an .mp4. The
    // default 512x384 passes.
    if (options->target == CaptureTarget::video && options->videoExtension == ".mp4" &&
        (outputWidth(*options) % 2 != 0 || outputHeight(*options) % 2 != 0)) {
        *error = "an .mp4 needs an even width and height; give --size (for example --size 512x298 with --no-bars)";
        return false;
    }
    return true;
}

// Example at 30000/1001 fps: frame 1 gives 44100·1001/30000 = 1471.47, which rounds down to 1471.
// At 60/1, frame 60 gives exactly 44100.
std::uint64_t sampleOfFrame(std::uint64_t k, std::int64_t rateNumerator, std::int64_t rateDenominator) {
    return mulDiv(k, static_cast<std::uint64_t>(captureSampleRate * rateDenominator),
                  static_cast<std::uint64_t>(rateNumerator), false);
}

// Example: 1.5 s held as 15/10 at 30000/1001 fps gives 15·30000/(10·1001) = 44.96, rounded up to
// 45. Frame 45 lies at 1.5015 s and frame 44 at 1.468 s.
std::uint64_t firstFrameAtOrAfter(ExactSeconds seconds, std::int64_t rateNumerator, std::int64_t rateDenominator) {
    // k * D / N >= a / b  <=>  k >= a * N / (b * D)
    return mulDiv(static_cast<std::uint64_t>(seconds.numerator), static_cast<std::uint64_t>(rateNumerator),
                  static_cast<std::uint64_t>(seconds.denominator * rateDenominator), true);
}

// The count is of pixels, not each side: 1280x720 = 921600 and 1920x480 = 921600 both choose
// ffvhuff, while the default 512x384 chooses ffv1.
std::string videoCodec(const CaptureOptions& options) {
    if (!options.codec.empty()) return options.codec;
    if (options.videoExtension == ".mp4") return "h264";
    constexpr long hdPixels = 1280L * 720L;
    return static_cast<long>(outputWidth(options)) * outputHeight(options) >= hdPixels ? "ffvhuff" : "ffv1";
}

// A width of 0, meaning no --size, gives the fixed frame's 512.
int outputWidth(const CaptureOptions& options) { return options.width > 0 ? options.width : sourceWidth; }

// Without --size the height follows --no-bars: 384 for the whole frame or 299 for the picture
// area.
int outputHeight(const CaptureOptions& options) {
    if (options.height > 0) return options.height;
    return options.bars ? sourceHeight : pictureRows;
}

}  // namespace vandrix
