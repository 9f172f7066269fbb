#include "apps/capture/capture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "apps/capture/capture_ffmpeg.h"
#include "apps/capture/capture_files.h"
#include "apps/capture/capture_image.h"
#include "apps/capture/capture_writer.h"
#include "command_line.h"
#include "music/output.h"
#include "output_file.h"
#include "shell/demo.h"
#include "shell/frame_shader.h"

namespace vandrix {

namespace {

constexpr int sheetPngLevel = 9;
constexpr int sheetColumns = 6;
constexpr int thumbnailWidth = 192;
// The manual device is moved on at most this far between feeder passes, well inside the ring.
constexpr std::uint64_t largestStep = 44100;

void say(const std::string& text) { std::fprintf(stderr, "vandrix-capture: %s\n", text.c_str()); }

// The signal that asked the capture to stop (Ctrl-C, SIGTERM, a closed terminal), or 0. The
// capture then stops its ffmpeg, goes the way of a failure, which takes away what it was
// making, and ends by that signal.
volatile std::sig_atomic_t stopSignal = 0;

void onStopSignal(int signal) {
    stopSignal = signal;
    stopProcesses();
}

// Text a POSIX shell takes as one word.
std::string shellWord(const std::string& text) {
    bool plain = !text.empty();
    for (const char c : text)
        plain = plain && (std::isalnum(static_cast<unsigned char>(c)) || std::strchr("%+,-./:=@_", c) != nullptr);
    if (plain) return text;
    std::string quoted = "'";
    for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}


std::string rateText(const CaptureOptions& o) {
    return std::to_string(o.rateNumerator) + "/" + std::to_string(o.rateDenominator);
}

// The ffmpeg command that makes a video of the frames and the WAV of a capture to a directory.
std::string framesToVideoCommand(const CaptureOptions& o, const std::string& directory, std::uint64_t firstFrame) {
    std::string name = directory;
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    std::string command = "ffmpeg -framerate " + rateText(o) + " -start_number " + std::to_string(firstFrame) +
                          " -i " + shellWord(name + "/frame_%06d.png") + " -i " + shellWord(name + "/audio.wav") +
                          " -c:v libx264 -crf 16 -pix_fmt yuv420p";
    // 4:2:0 needs an even width and height.
    if (outputWidth(o) % 2 != 0 || outputHeight(o) % 2 != 0) command += " -vf crop=trunc(iw/2)*2:trunc(ih/2)*2";
    return command + " -c:a aac -b:a 320k " + shellWord(name + ".mp4");
}

// Where the files of one capture go.
struct Destination {
    bool video = false;
    std::string directory;     // frames, audio.wav and manifest.txt (frames route)
    std::string wavPath;
    std::string manifestPath;
    std::string videoPath;     // the finished video (video route)
    std::string videoTemp;     // ffmpeg's picture-only first pass
    std::string muxTemp;       // the second pass, put at videoPath when complete
    std::string probeTemp;     // the packet listing that checks the second pass
};

// The directory of the video's pieces (the WAV, the two passes, the check), made with a unique
// name beside the video and removed with whatever is left in it.
struct WorkDirectory {
    std::string path;
    ~WorkDirectory() {
        if (path.empty()) return;
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

// The files a capture has put in place so far, removed again when a later step fails. A file
// written in place (a device, a FIFO) is not removed.
struct PlacedFiles {
    std::vector<std::string> paths;
    void add(const std::string& path) {
        std::string target;
        std::string ignored;
        struct stat st {};
        if (outputTarget(path, &target, &ignored) && stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            target.rfind("/proc/", 0) != 0)
            paths.push_back(target);
    }
    void removeAll() {
        for (const std::string& path : paths) std::remove(path.c_str());
        paths.clear();
    }
};

std::string withoutExtension(const std::string& path, const std::string& extension) {
    return path.substr(0, path.size() - extension.size());
}

bool makeDirectory(const std::string& dir, bool* created, std::string* error) {
    *created = false;
    struct stat st {};
    if (stat(dir.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return true;
        *error = dir + " exists and is not a directory";
        return false;
    }
    if (mkdir(dir.c_str(), 0777) != 0) {
        *error = "cannot create directory " + dir + ": " + std::strerror(errno);
        return false;
    }
    *created = true;
    return true;
}

// The frame number in a name frame_NNNNNN.png, or false for any other name.
bool frameNumber(const std::string& name, std::uint64_t* number) {
    const std::string head = "frame_", tail = ".png";
    if (name.size() < head.size() + 6 + tail.size() || name.compare(0, head.size(), head) != 0 ||
        name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    const std::string digits = name.substr(head.size(), name.size() - head.size() - tail.size());
    return parsePlainCount(digits, UINT64_MAX / 10, number);
}

// Removes the frame files of the directory whose numbers lie outside [first, end).
void removeFramesOutside(const std::string& dir, std::uint64_t first, std::uint64_t end) {
    std::error_code ec;
    std::vector<std::filesystem::path> stale;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        std::uint64_t k = 0;
        if (frameNumber(entry.path().filename().string(), &k) && (k < first || k >= end)) stale.push_back(entry.path());
    }
    for (const auto& path : stale) std::filesystem::remove(path, ec);
}

// A directory the capture made for itself: a capture that fails takes its frames and the
// directory away again.
struct MadeDirectory {
    std::string path;
    bool created = false;
    bool keep = false;
    ~MadeDirectory() {
        if (!created || keep) return;
        removeFramesOutside(path, 0, 0);
        rmdir(path.c_str());
    }
};

// Counts the video packets of a finished video by reading it back with ffmpeg: a file whose end
// was never written (a full disk while ffmpeg wrote its index, which it may not report) cannot be
// opened or holds fewer frames than were sent.
bool checkVideo(const std::string& video, const std::string& listing, std::uint64_t frames, std::string* error) {
    FfmpegProcess probe;
    const bool read = startProcess({"ffmpeg", "-hide_banner", "-loglevel", "error", "-i", ffmpegFile(video), "-map",
                                    "0:v:0", "-c", "copy", "-f", "framemd5", "-y", ffmpegFile(listing)},
                                   false, &probe, error) &&
                      finishProcess(&probe, error);
    std::uint64_t packets = 0;
    if (read) {
        std::ifstream in(listing);
        for (std::string line; std::getline(in, line);)
            if (!line.empty() && line[0] != '#') ++packets;
    }
    std::remove(listing.c_str());
    if (!read) {
        *error = "the video ffmpeg wrote cannot be read back (" + *error + ")";
        return false;
    }
    if (packets != frames) {
        *error = "the video ffmpeg wrote holds " + std::to_string(packets) + " of the " + std::to_string(frames) +
                 " frames";
        return false;
    }
    return true;
}

// The audio the manual device plays, recorded once the capture's first frame is reached.
struct AudioRecorder {
    WavWriter wav;
    bool recording = false;
    bool failed = false;
};

void recordAudio(const std::int16_t* frames, std::uint32_t count, void* user) {
    auto* recorder = static_cast<AudioRecorder*>(user);
    if (!recorder->recording || recorder->failed) return;
    if (!addWavFrames(&recorder->wav, frames, count)) recorder->failed = true;
}

// The progress line on standard error: redrawn in place on a terminal, a line every tenth
// otherwise.
struct Progress {
    bool enabled = false;
    bool terminal = false;
    std::chrono::steady_clock::time_point start;
    std::chrono::steady_clock::time_point last;
    int lastTenth = -1;
};

std::string clockText(double seconds) {
    if (seconds < 0) seconds = 0;
    const auto s = static_cast<long>(seconds + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    return text;
}

void showProgress(Progress* p, std::uint64_t done, std::uint64_t expected, double videoSeconds, bool final) {
    if (!p->enabled) return;
    const auto now = std::chrono::steady_clock::now();
    if (!final && p->terminal && now - p->last < std::chrono::milliseconds(250)) return;
    const double elapsed = std::chrono::duration<double>(now - p->start).count();
    if (expected < done) expected = done;
    const double fraction = expected > 0 ? static_cast<double>(done) / static_cast<double>(expected) : 1.0;
    const int tenth = static_cast<int>(fraction * 10);
    if (!final && !p->terminal && tenth == p->lastTenth) return;
    p->last = now;
    p->lastTenth = tenth;
    const double fps = elapsed > 0 ? done / elapsed : 0.0;
    const double speed = elapsed > 0 ? videoSeconds / elapsed : 0.0;
    const double left = fps > 0 ? (expected - done) / fps : 0.0;
    constexpr int barWidth = 24;
    const int filled = static_cast<int>(fraction * barWidth);
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.append(static_cast<std::size_t>(barWidth - filled), '.');
    char line[200];
    std::snprintf(line, sizeof line, "[%s] %llu/%llu frames  %.1f fps  %.2fx real time  %s %s", bar.c_str(),
                  static_cast<unsigned long long>(done), static_cast<unsigned long long>(expected), fps, speed,
                  final ? "took" : "left", clockText(final ? elapsed : left).c_str());
    if (p->terminal) {
        std::fprintf(stderr, "\r%s\033[K%s", line, final ? "\n" : "");
    } else {
        std::fprintf(stderr, "%s\n", line);
    }
    std::fflush(stderr);
}

// A step of the video's making after the frames, on the progress line's place.
void showStage(const Progress* p, const std::string& stage) {
    if (!p->enabled) return;
    if (p->terminal) {
        std::fprintf(stderr, "\rvandrix-capture: %s\033[K", stage.c_str());
    } else {
        say(stage);
    }
    std::fflush(stderr);
}

// Moves the manual device on to `target` sample frames into the recorder, with a feeder pass after
// every move, as the live driver does before it reads the clock.
void advanceAudio(AudioRecorder* recorder, std::uint64_t* played, std::uint64_t target) {
    while (*played < target) {
        std::uint64_t step = target - *played;
        if (step > largestStep) step = largestStep;
        advanceOutput(static_cast<std::uint32_t>(step), recordAudio, recorder);
        *played += step;
    }
}

std::string manifestText(const CaptureOptions& o, std::uint64_t firstFrame, std::uint64_t frames,
                         std::uint64_t firstSample, std::uint64_t samples, const std::string& framesSha,
                         const std::string& audioSha) {
    std::string m;
    auto line = [&m](const char* key, const std::string& value) { m += std::string(key) + ": " + value + "\n"; };
    m += "vandrix-capture manifest 1\n";
    line("frame rate", rateText(o));
    line("size", std::to_string(outputWidth(o)) + "x" + std::to_string(outputHeight(o)));
    if (o.shader) {
        line("renderer", "shader, " + std::to_string(o.samples) + (o.samples == 1 ? " sample" : " samples") + " per pixel");
    } else {
        line("filter", o.filter == ScaleFilter::nearest ? "nearest" : "smooth");
    }
    line("letterbox bars", o.bars ? "yes" : "no");
    line("first frame", std::to_string(firstFrame));
    line("frame count", std::to_string(frames));
    line("sample rate", std::to_string(captureSampleRate));
    line("first sample", std::to_string(firstSample));
    line("sample count", std::to_string(samples));
    if (o.target == CaptureTarget::video) {
        const std::string codec = videoCodec(o);
        line("video", codec == "ffv1"      ? "FFV1 and FLAC in Matroska"
                      : codec == "ffvhuff" ? "FFVHuff and FLAC in Matroska"
                                           : "H.264 CRF 16 and AAC in MP4");
    } else {
        line("frames", "frame_NNNNNN.png, NNNNNN the frame number");
        line("audio", "audio.wav, 16-bit stereo PCM");
    }
    line("frames sha256", framesSha + " (the RGB bytes of every frame, rows top-down, in order)");
    line("audio sha256", audioSha + " (the PCM bytes of the audio)");
    return m;
}

std::vector<std::string> firstPassArgs(const CaptureOptions& o, const Destination& d) {
    std::vector<std::string> a = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "rawvideo", "-pix_fmt", "rgb24",
                                  "-s", std::to_string(outputWidth(o)) + "x" + std::to_string(outputHeight(o)),
                                  "-framerate", rateText(o), "-i", "pipe:0", "-an"};
    const std::string codec = videoCodec(o);
    if (codec == "ffv1") {
        a.insert(a.end(), {"-c:v", "ffv1", "-level", "3", "-g", "1", "-slicecrc", "1", "-pix_fmt", "bgr0"});
    } else if (codec == "ffvhuff") {
        // Huffman tables made for each frame: half the size of fixed ones, and the encoder then
        // runs on one thread, so that its bytes do not depend on timing.
        a.insert(a.end(), {"-c:v", "ffvhuff", "-context", "1", "-pix_fmt", "rgb24"});
    } else {
        a.insert(a.end(), {"-c:v", "libx264", "-preset", "medium", "-crf", "16", "-pix_fmt", "yuv420p", "-vf",
                           "scale=out_color_matrix=bt709:out_range=tv", "-colorspace", "bt709", "-color_primaries",
                           "bt709", "-color_trc", "bt709"});
    }
    a.insert(a.end(), {"-fflags", "+bitexact", "-flags:v", "+bitexact", "-f", "matroska", "-y",
                       ffmpegFile(d.videoTemp)});
    return a;
}

std::vector<std::string> muxArgs(const CaptureOptions& o, const Destination& d) {
    std::vector<std::string> a = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-i", ffmpegFile(d.videoTemp), "-i",
                                  ffmpegFile(d.wavPath), "-map", "0:v", "-map", "1:a", "-c:v", "copy"};
    if (o.videoExtension == ".mkv") {
        a.insert(a.end(), {"-c:a", "flac", "-f", "matroska"});
    } else {
        a.insert(a.end(), {"-c:a", "aac", "-b:a", "320k", "-movflags", "+faststart", "-f", "mp4"});
    }
    a.insert(a.end(), {"-fflags", "+bitexact", "-flags:a", "+bitexact", "-map_metadata", "-1", "-y",
                       ffmpegFile(d.muxTemp)});
    return a;
}

}  // namespace

int runCapture(const CaptureOptions& options) {
    CaptureOptions o = options;
    const std::int64_t N = o.rateNumerator;
    const std::int64_t D = o.rateDenominator;
    std::string error;
    // A write to a pipe whose reader has gone, or past the file size limit, fails with an error
    // that is reported like any other instead of ending the program.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    // Without SA_RESTART: a wait for ffmpeg or a write to it returns, and the capture stops.
    struct sigaction stop {};
    stop.sa_handler = onStopSignal;
    sigemptyset(&stop.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &stop, nullptr);

    Destination dest;
    // A video is made by ffmpeg or not at all: nothing is written in its place.
    if (o.target == CaptureTarget::video && !findInPath("ffmpeg")) {
        say("cannot make " + o.output + ": ffmpeg is not installed (none on the PATH). Install it, or give a " +
            "directory to get the PNG frames and the WAV.");
        return 1;
    }
    WorkDirectory work;
    if (o.target == CaptureTarget::video) {
        dest.video = true;
        dest.videoPath = o.output;
        dest.manifestPath = withoutExtension(o.output, o.videoExtension) + ".manifest.txt";
        // The pieces go beside the file the video becomes (the end of a symbolic link), so that the
        // finished video is renamed onto it; beside the name given when that is a device or a FIFO,
        // which is written in place.
        std::string target;
        struct stat st {};
        if (!outputTarget(o.output, &target, &error)) {
            say("cannot write " + o.output + ": " + error);
            return 1;
        }
        const bool special = stat(o.output.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
        if (!makeWorkDirectoryBeside(special ? o.output : target, &work.path, &error)) {
            say(error);
            return 1;
        }
        dest.wavPath = work.path + "/audio.wav";
        dest.videoTemp = work.path + "/video.mkv";
        dest.muxTemp = work.path + "/muxed" + o.videoExtension;
        dest.probeTemp = work.path + "/check.txt";
    }
    MadeDirectory made;
    if (!dest.video) {
        dest.directory = o.output;
        while (dest.directory.size() > 1 && dest.directory.back() == '/') dest.directory.pop_back();
        made.path = dest.directory;
        if (!makeDirectory(dest.directory, &made.created, &error)) {
            say(error);
            return 1;
        }
        dest.wavPath = dest.directory + "/audio.wav";
        dest.manifestPath = dest.directory + "/manifest.txt";
    }
    // A manifest left by an earlier capture would vouch for files this one is about to replace. One
    // that is not there needs no removing, also where nothing can be removed; only a regular file
    // (also at the end of a symbolic link) is one: a device or a FIFO stays.
    std::string earlierManifest;
    struct stat earlier {};
    if (outputTarget(dest.manifestPath, &earlierManifest, &error) && lstat(earlierManifest.c_str(), &earlier) == 0 &&
        S_ISREG(earlier.st_mode) && std::remove(earlierManifest.c_str()) != 0 && errno != ENOENT) {
        say("cannot remove the earlier " + dest.manifestPath + ": " + std::strerror(errno));
        return 1;
    }

    AudioRecorder recorder;
    if (!startWav(&recorder.wav, dest.wavPath)) {
        say(recorder.wav.error);
        abandonWav(&recorder.wav);
        return 1;
    }

    static DemoState state;
    // The renderer is the one asked for, or none: a capture does not fall back to another. The
    // shader renderer draws each frame at the output size into a framebuffer of its own,
    // multisampled.
    state.renderer = findFrameRenderer(o.shader ? "shader" : "fixed");
    state.fallBack = false;
    state.request = FrameRequest{outputWidth(o), outputHeight(o), true, o.samples};
    if (state.renderer == nullptr || !openDemo(&state)) {
        say("cannot draw the demo: no offscreen OpenGL context (OSMesa), or the renderer cannot run on it");
        abandonWav(&recorder.wav);
        return 1;
    }
    if (o.shader) {
        // The driver may have no count of samples between one and another, or fewer at most:
        // the frames are drawn, and the manifest tells, with the count it gave.
        const int used = shaderFrameSamples(state.frame);
        if (used != o.samples) {
            say("the OpenGL driver draws " + std::to_string(used) + (used == 1 ? " sample" : " samples") +
                " per pixel, not the " + std::to_string(o.samples) + " asked for");
            o.samples = used;
        }
    }
    const bool musicStarted = musicStart() && outputDevice() == OutputDevice::manual;
    auto shutdown = [&] {
        musicStop();
        closeDemo(&state);
    };
    if (!musicStarted || !musicSong) {
        say("the embedded song did not start");
        shutdown();
        abandonWav(&recorder.wav);
        return 1;
    }
    startDemoClock(&state);

    const std::uint64_t firstFrame = o.hasFrom ? firstFrameAtOrAfter(o.from, N, D) : 0;
    const std::uint64_t frameLimit = o.hasTo ? firstFrameAtOrAfter(o.to, N, D) : UINT64_MAX;
    std::uint64_t played = 0;

    // Frames before the range: the device moves on frame by frame as in the capture itself, but
    // nothing is drawn or recorded.
    for (std::uint64_t k = 1; k <= firstFrame; ++k) {
        if (stopSignal != 0) {
            shutdown();
            abandonWav(&recorder.wav);
            return 1;
        }
        advanceAudio(&recorder, &played, sampleOfFrame(k, N, D));
        if (k < firstFrame && demoTime(&state) >= demoEndTime) {
            say("the demo ends at " + formatTime(k * static_cast<std::uint64_t>(D), static_cast<std::uint64_t>(N)) +
                " (frame " + std::to_string(k) + "), before --from");
            shutdown();
            abandonWav(&recorder.wav);
            return 1;
        }
    }
    if (firstFrame >= frameLimit) {
        say("--from and --to hold no frame at " + rateText(o) + " frames per second");
        shutdown();
        abandonWav(&recorder.wav);
        return 1;
    }
    const std::uint64_t firstSample = played;
    recorder.recording = true;

    FfmpegProcess ffmpeg;
    FrameWriter writer;
    sha256Start(&writer.sha);
    writer.directory = dest.directory;
    if (dest.video) {
        if (!startProcess(firstPassArgs(o, dest), true, &ffmpeg, &error)) {
            say(error);
            shutdown();
            abandonWav(&recorder.wav);
            return 1;
        }
        writer.pipe = ffmpeg.input;
    }
    const int width = outputWidth(o);
    const int height = outputHeight(o);
    // A renderer that draws at any size draws the output's frames themselves; the fixed one draws
    // 512x384, cut to the picture area without the bars and scaled to the output (taken straight
    // when the output is its own size). The writer's thread takes the frames so.
    const FrameRenderer* renderer = state.frame.renderer;
    const bool atOutputSize = renderer->drawsAtAnySize;
    writer.taking.wholeFrame = atOutputSize;
    writer.taking.width = width;
    writer.taking.height = height;
    writer.taking.bars = o.bars;
    // The fixed renderer's frame keeps its shape in an output of another: scaled into the largest
    // rectangle of its shape, black bars around.
    const int sourceRows = o.bars ? sourceHeight : pictureRows;
    writer.taking.fit = fitInside(sourceWidth, sourceRows, width, height);
    const bool fitted = writer.taking.fit.width != width || writer.taking.fit.height != height;
    writer.taking.plan = makeScalePlan(sourceWidth, sourceRows, writer.taking.fit.width, writer.taking.fit.height, o.filter);
    writer.taking.scaled = !atOutputSize && (fitted || writer.taking.plan.width != writer.taking.plan.sourceWidth ||
                                             writer.taking.plan.height != writer.taking.plan.sourceHeight);
    FrameTaking unscaled = writer.taking;
    unscaled.scaled = false;
    startWriter(&writer);
    int drawnWidth = 0, drawnHeight = 0;
    renderer->size(state.frame.drawing, &drawnWidth, &drawnHeight);
    const std::size_t drawnBytes = static_cast<std::size_t>(drawnWidth) * drawnHeight * 4;
    // The sheet's thumbnails come from the frames as taken: the output size, or the 512-wide
    // frame or picture area before it is scaled.
    const int takenWidth = atOutputSize ? width : sourceWidth;
    const int takenHeight = atOutputSize ? height : (o.bars ? sourceHeight : pictureRows);
    const int thumbHeight = std::max(1, takenHeight * thumbnailWidth / takenWidth);
    const ScalePlan thumbPlan = makeScalePlan(takenWidth, takenHeight, thumbnailWidth, thumbHeight, ScaleFilter::smooth);
    const bool sheet = !o.contactSheet.empty();
    std::vector<SheetEntry> sheetEntries;
    std::uint64_t nextSheetIndex = 0;
    // The sheet starts with the first frame of the capture and goes on with the first frame at
    // or after every further interval.
    auto sheetFrame = [&](std::uint64_t j) {
        const ExactSeconds after{o.sheetEvery.numerator * static_cast<std::int64_t>(j), o.sheetEvery.denominator};
        return firstFrame + firstFrameAtOrAfter(after, N, D);
    };

    Progress progress;
    progress.enabled = !o.quiet;
    progress.terminal = isatty(2) != 0;
    progress.start = std::chrono::steady_clock::now();

    RgbImage taken;
    std::uint64_t k = firstFrame;
    float firstTime = 0.0f;
    bool failed = false;
    for (;; ++k) {
        if (stopSignal != 0) {
            failed = true;
            break;
        }
        advanceAudio(&recorder, &played, sampleOfFrame(k, N, D));
        const float t = demoTime(&state);
        if (k == firstFrame) firstTime = t;
        drawFrame(&state, t);
        std::vector<std::uint8_t> drawn = spareDrawing(&writer, drawnBytes);
        renderer->readPixels(state.frame.drawing, drawn.data());
        if (sheet && sheetFrame(nextSheetIndex) == k) {
            SheetEntry entry;
            takeDrawnFrame(unscaled, drawn.data(), nullptr, &taken);
            scaleImage(thumbPlan, taken, &entry.thumbnail);
            entry.label = formatTime(k * static_cast<std::uint64_t>(D), static_cast<std::uint64_t>(N));
            sheetEntries.push_back(std::move(entry));
            ++nextSheetIndex;
        }
        if (!queueFrame(&writer, k, std::move(drawn)) || recorder.failed) {
            failed = true;
            break;
        }
        // The live loop ends after the first frame at 224 seconds or later.
        const bool demoOver = t >= demoEndTime;
        if (demoOver || k + 1 >= frameLimit) break;
        const std::uint64_t done = k + 1 - firstFrame;
        // The demo ends on its own clock, the song time, which runs about 5 % slower than the
        // sound: the frames still to come are estimated from its pace so far (in 20 ms steps, so
        // only after two seconds), and from that ratio before.
        const double captured = static_cast<double>(done) * D / N;
        const double pace = captured >= 2.0 ? (static_cast<double>(t) - firstTime) / captured : 0.95;
        std::uint64_t expected = frameLimit == UINT64_MAX ? UINT64_MAX : frameLimit - firstFrame;
        if (pace > 0.0) {
            const double secondsLeft = (static_cast<double>(demoEndTime) - t) / pace;
            const auto untilEnd = static_cast<std::uint64_t>(secondsLeft * N / D) + 1;
            if (done + untilEnd < expected) expected = done + untilEnd;
        }
        if (expected == UINT64_MAX) expected = done;
        showProgress(&progress, done, expected, static_cast<double>(done) * D / N, false);
    }
    const std::uint64_t endFrame = k + 1;
    if (!failed) {
        // The audio of the last frame: up to where the next frame would be drawn.
        advanceAudio(&recorder, &played, sampleOfFrame(endFrame, N, D));
        failed = recorder.failed;
    }
    recorder.recording = false;
    const bool written = closeWriter(&writer, &error);
    if (recorder.failed) error = recorder.wav.error;
    shutdown();

    // What a failed capture made goes again: the WAV, the video and the contact sheet put in place
    // before the failing step, the pieces of the video (with the work directory) and the frames
    // with the directory it made.
    PlacedFiles placed;
    auto fail = [&](const std::string& why) {
        if (progress.enabled && progress.terminal) std::fprintf(stderr, "\n");
        if (stopSignal != 0) {
            say(std::string("stopped by ") + (stopSignal == SIGINT ? "Ctrl-C" : stopSignal == SIGHUP ? "SIGHUP" : "SIGTERM") +
                "; the unfinished files are removed");
        } else {
            say(why);
        }
        abandonWav(&recorder.wav);
        placed.removeAll();
        if (dest.video) {
            std::string ignored;
            finishProcess(&ffmpeg, &ignored);
        }
        if (stopSignal == 0) say("capture failed; no manifest was written");
        return 1;
    };
    if (failed || !written) return fail(error);
    if (!finishWav(&recorder.wav)) return fail(recorder.wav.error);
    if (!dest.video) placed.add(dest.wavPath);

    const std::uint64_t frames = endFrame - firstFrame;
    showProgress(&progress, frames, frames, static_cast<double>(frames) * D / N, true);

    if (dest.video) {
        // The steps after the last frame, which take a while for a long video, each on the line.
        showStage(&progress, "encoding the last frames (ffmpeg)");
        if (!finishProcess(&ffmpeg, &error) || stopSignal != 0) return fail(error);
        showStage(&progress, std::string("adding the sound (") + (o.videoExtension == ".mkv" ? "FLAC" : "AAC") + ")");
        FfmpegProcess mux;
        if (stopSignal != 0 || !startProcess(muxArgs(o, dest), false, &mux, &error) || !finishProcess(&mux, &error) ||
            stopSignal != 0)
            return fail(error);
        showStage(&progress, "checking the video");
        if (!checkVideo(dest.muxTemp, dest.probeTemp, frames, &error) || stopSignal != 0) return fail(error);
        if (progress.enabled && progress.terminal) std::fprintf(stderr, "\r\033[K");
        if (!outputPlace(dest.muxTemp, dest.videoPath, &error)) return fail(error);
        placed.add(dest.videoPath);
    }

    if (sheet) {
        const std::string title = "Vandrix  " + formatTime(firstFrame * static_cast<std::uint64_t>(D),
                                                            static_cast<std::uint64_t>(N)) +
                                  " to " + formatTime(endFrame * static_cast<std::uint64_t>(D), static_cast<std::uint64_t>(N)) +
                                  "  one frame every " + formatTime(static_cast<std::uint64_t>(o.sheetEvery.numerator),
                                                                    static_cast<std::uint64_t>(o.sheetEvery.denominator));
        const RgbImage image = makeContactSheet(sheetEntries, sheetColumns, title);
        std::vector<std::uint8_t> png;
        if (!encodePng(image, sheetPngLevel, &png, &error) ||
            !writeWholeFile(o.contactSheet, png.data(), png.size(), &error)) {
            return fail(error);
        }
        placed.add(o.contactSheet);
    }

    // Frames of an earlier capture of another range would pass for part of this one.
    if (!dest.video) removeFramesOutside(dest.directory, firstFrame, endFrame);
    const std::string manifest = manifestText(o, firstFrame, frames, firstSample, recorder.wav.frames,
                                              sha256Hex(&writer.sha), sha256Hex(&recorder.wav.sha));
    if (!writeWholeFile(dest.manifestPath, manifest.data(), manifest.size(), &error)) return fail(error);
    if (!o.quiet) {
        say("wrote " + std::to_string(frames) + " frames and " + std::to_string(recorder.wav.frames) +
            " sample frames to " + (dest.video ? dest.videoPath : dest.directory) + "; manifest " + dest.manifestPath);
        if (!dest.video) say("a video of them: " + framesToVideoCommand(o, dest.directory, firstFrame));
    }
    made.keep = true;
    return 0;
}

int captureMain(int argc, const char* const* argv) {
    CaptureOptions options;
    std::string error;
    if (!parseCaptureOptions(argc, argv, &options, &error)) return usageError("vandrix-capture", error);
    if (options.help) {
        std::fputs(captureUsage(), stdout);
        return 0;
    }
    if (options.version) return printVersion("vandrix-capture");
    const int status = runCapture(options);
    // Stopped by a signal: what it was making is gone; the capture ends by that signal, as the
    // shell that sent it expects.
    if (stopSignal != 0) {
        std::signal(stopSignal, SIG_DFL);
        std::raise(stopSignal);
    }
    return status;
}

}  // namespace vandrix
