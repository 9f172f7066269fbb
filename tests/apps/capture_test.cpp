// vandrix-capture: frame timing, options, scaling and hashing in-process; whole captures through
// the program itself, compared with the offline demo drawing the same clock values.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "apps/capture/capture_files.h"
#include "apps/capture/capture_image.h"
#include "apps/capture/capture_options.h"
#include "music/output.h"
#include "platform/display.h"
#include "platform/offline/display_offline.h"
#include "platform/wave_device.h"
#include "png_writer.h"
#include "process.h"
#include "shell/demo.h"

namespace vandrix {
namespace {

namespace fs = std::filesystem;
using testing::readFile;

fs::path outputRoot() {
    const char* root = std::getenv("VANDRIX_TEST_OUTPUT");
    fs::path dir = fs::path(root ? root : "/tmp") / "capture";
    fs::create_directories(dir);
    return dir;
}

// A fresh directory for one test's files.
fs::path freshDir(const std::string& name) {
    const fs::path dir = outputRoot() / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

struct RunResult {
    int status = -1;
    std::string errors;
};

// Runs vandrix-capture with `args`; `path` replaces PATH when given, `fileLimit` caps the size of
// every file it writes (a full disk, as the program sees it).
RunResult runProgram(const std::vector<std::string>& args, const fs::path& dir, const char* path = nullptr,
                     long fileLimit = -1) {
    const fs::path errors = dir / "stderr.txt";
    const pid_t pid = fork();
    if (pid == 0) {
        if (fileLimit >= 0) {
            rlimit limit{static_cast<rlim_t>(fileLimit), static_cast<rlim_t>(fileLimit)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (path) setenv("PATH", path, 1);
        if (!freopen(errors.c_str(), "w", stderr)) _exit(120);
        if (!freopen("/dev/null", "w", stdout)) _exit(121);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(VANDRIX_CAPTURE_BINARY));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(VANDRIX_CAPTURE_BINARY, argv.data());
        _exit(127);
    }
    RunResult result;
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.errors = readFile(errors);
    fs::remove(errors);
    return result;
}

// The codec of a video's picture stream, as ffprobe names it.
std::string probeCodec(const fs::path& video) {
    std::string name;
    if (FILE* probe = popen(("ffprobe -v error -select_streams v:0 -show_entries stream=codec_name -of csv=p=0 '" +
                             video.string() + "'")
                                .c_str(),
                            "r")) {
        char line[128];
        while (std::fgets(line, sizeof line, probe)) name += line;
        pclose(probe);
    }
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
    return name;
}

// The value of "key: value" in a manifest, up to the first space of the value.
std::string manifestValue(const std::string& manifest, const std::string& key) {
    const auto at = manifest.find("\n" + key + ": ");
    if (at == std::string::npos) return "";
    const auto start = at + key.size() + 3;
    return manifest.substr(start, manifest.find_first_of(" \n", start) - start);
}

RgbImage readPng(const fs::path& path) {
    RgbImage image;
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) return image;
    png.format = PNG_FORMAT_RGB;
    image.width = static_cast<int>(png.width);
    image.height = static_cast<int>(png.height);
    image.pixels.resize(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr)) return RgbImage{};
    return image;
}

struct Wav {
    bool valid = false;
    std::uint32_t dataBytes = 0;
    std::string pcm;
};

Wav readWav(const fs::path& path) {
    Wav wav;
    const std::string bytes = readFile(path);
    if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 8, "WAVEfmt ") != 0 ||
        bytes.compare(36, 4, "data") != 0) {
        return wav;
    }
    std::memcpy(&wav.dataBytes, bytes.data() + 40, 4);
    wav.pcm = bytes.substr(44);
    wav.valid = wav.pcm.size() == wav.dataBytes;
    return wav;
}

// floor(k * 44100 * D / N), worked out here in 128 bits.
std::uint64_t expectedSample(std::uint64_t k, std::uint64_t n, std::uint64_t d) {
    return static_cast<std::uint64_t>(static_cast<unsigned __int128>(k) * 44100u * d / n);
}

// ---------------------------------------------------------------------------------------------

TEST(CaptureTiming, SampleOfFrameIsTheFloorOfTheExactPosition) {
    struct Case {
        std::uint64_t k;
        std::int64_t n;
        std::int64_t d;
        std::uint64_t sample;
    };
    const Case cases[] = {
        {0, 60, 1, 0},
        {1, 60, 1, 735},
        {13440, 60, 1, 9878400},
        {1, 30000, 1001, 1471},          // 1471.47
        {30000, 30000, 1001, 44144100},  // exactly 1001 seconds
        {2, 24000, 1001, 3678},          // 3678.675
        {7, 1000, 1, 308},               // 308.7
        {3, 1, 2, 264600},               // half a frame per second
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sampleOfFrame(c.k, c.n, c.d), c.sample) << c.k << " at " << c.n << "/" << c.d;
    }
}

TEST(CaptureTiming, FirstFrameAtOrAfterATime) {
    struct Case {
        const char* seconds;
        std::int64_t n;
        std::int64_t d;
        std::uint64_t frame;
    };
    const Case cases[] = {
        {"0", 60, 1, 0},        {"12.5", 60, 1, 750},         {"0.01", 60, 1, 1},  {"0.016666", 60, 1, 1},
        {"1", 30000, 1001, 30}, {"1.001", 30000, 1001, 30},   {"224", 60, 1, 13440}, {"10", 1, 2, 5},
    };
    for (const Case& c : cases) {
        ExactSeconds s;
        ASSERT_TRUE(parseSeconds(c.seconds, &s)) << c.seconds;
        EXPECT_EQ(firstFrameAtOrAfter(s, c.n, c.d), c.frame) << c.seconds << " at " << c.n << "/" << c.d;
    }
}

TEST(CaptureOptions, AcceptsWhatTheUsageDescribes) {
    const char* argv[] = {"vandrix-capture", "--fps",    "30000/1001", "--size",  "640x480",         "--filter",
                          "nearest",         "--no-bars", "--from",    "1.5",     "--to",            "9",
                          "--contact-sheet", "s.png",     "--every",   "0.5",     "-q",              "out"};
    CaptureOptions o;
    std::string error;
    ASSERT_TRUE(parseCaptureOptions(static_cast<int>(std::size(argv)), argv, &o, &error)) << error;
    EXPECT_EQ(o.rateNumerator, 30000);
    EXPECT_EQ(o.rateDenominator, 1001);
    EXPECT_EQ(outputWidth(o), 640);
    EXPECT_EQ(outputHeight(o), 480);
    EXPECT_EQ(o.filter, ScaleFilter::nearest);
    EXPECT_FALSE(o.bars);
    EXPECT_EQ(o.from.numerator * 10, 15 * o.from.denominator);
    EXPECT_EQ(o.to.numerator, 9 * o.to.denominator);
    EXPECT_EQ(o.contactSheet, "s.png");
    EXPECT_EQ(o.sheetEvery.numerator * 2, o.sheetEvery.denominator);
    EXPECT_TRUE(o.quiet);
    EXPECT_EQ(o.target, CaptureTarget::frames);

    const char* video[] = {"vandrix-capture", "--no-bars", "demo.mkv"};
    ASSERT_TRUE(parseCaptureOptions(3, video, &o, &error)) << error;
    EXPECT_EQ(o.target, CaptureTarget::video);
    EXPECT_EQ(outputWidth(o), 512);
    EXPECT_EQ(outputHeight(o), 299);

    // The picture codec: the one given, or by the container and, for the lossless .mkv, the size.
    struct CodecCase {
        std::vector<const char*> args;
        const char* codec;
    };
    const CodecCase codecs[] = {
        {{"demo.mkv"}, "ffv1"},
        {{"--size", "1280x719", "demo.mkv"}, "ffv1"},
        {{"--size", "1280x720", "demo.mkv"}, "ffvhuff"},
        {{"--renderer", "shader", "--size", "1920x1080", "demo.mkv"}, "ffvhuff"},
        {{"--size", "1920x1080", "--codec", "ffv1", "demo.mkv"}, "ffv1"},
        {{"--codec", "ffvhuff", "demo.mkv"}, "ffvhuff"},
        {{"--size", "1920x1080", "demo.mp4"}, "h264"},
        {{"--codec", "h264", "demo.mp4"}, "h264"},
    };
    for (const CodecCase& c : codecs) {
        std::vector<const char*> args = {"vandrix-capture"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ASSERT_TRUE(parseCaptureOptions(static_cast<int>(args.size()), args.data(), &o, &error)) << error;
        EXPECT_EQ(videoCodec(o), c.codec) << c.args.front() << " " << c.args.back();
    }
}

// The kind of output from its name, and the renderer from the size: a size of another shape is
// drawn there by the shader renderer unless the line asks for the scaled frame.
TEST(CaptureOptions, OutputKindAndRendererFollowTheLine) {
    const fs::path dir = freshDir("kinds");
    fs::create_directories(dir / "old.frames");
    const std::string existing = (dir / "old.frames").string();
    struct Case {
        std::vector<const char*> args;
        const char* result;  // "video .mp4 shader", "frames fixed", ... or "error"
    };
    const Case cases[] = {
        {{"clip.MP4"}, "video .mp4 fixed"},
        {{"demo.Mkv"}, "video .mkv fixed"},
        {{"demo.mkv"}, "video .mkv fixed"},
        {{"frames"}, "frames fixed"},
        {{"take.2"}, "frames fixed"},
        {{"capture.v2/"}, "frames fixed"},
        {{existing.c_str()}, "frames fixed"},
        {{"clip.avi"}, "error"},
        {{"clip.AVI"}, "error"},
        {{"capture.v2"}, "error"},
        {{"sheet.png"}, "error"},
        {{"-s", "1920x1080", "hd.mp4"}, "video .mp4 shader"},
        {{"--size=1920x1080", "-r", "fixed", "hd.mp4"}, "video .mp4 fixed"},
        {{"--size", "1024x768", "--filter", "smooth", "out"}, "frames fixed"},
        {{"--size", "512x384", "out"}, "frames fixed"},
        {{"--no-bars", "--size", "512x299", "out"}, "frames fixed"},
        {{"--no-bars", "--size", "512x298", "out"}, "frames shader"},
        {{"--size", "640x480", "--samples", "8", "out"}, "frames shader"},
        {{"--samples", "8", "out"}, "error"},
        {{"--size", "640x480", "--renderer", "fixed", "--samples", "8", "out"}, "error"},
    };
    for (const Case& c : cases) {
        std::vector<const char*> argv = {"vandrix-capture"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        CaptureOptions o;
        std::string error;
        std::string joined;
        for (const char* a : c.args) joined += std::string(a) + " ";
        std::string result = "error";
        if (parseCaptureOptions(static_cast<int>(argv.size()), argv.data(), &o, &error)) {
            result = std::string(o.target == CaptureTarget::video ? "video " + o.videoExtension : "frames") +
                     (o.shader ? " shader" : " fixed");
        } else {
            EXPECT_FALSE(error.empty()) << joined;
        }
        EXPECT_EQ(result, c.result) << joined << error;
    }
    // Short forms, times as minutes and seconds, options after the output.
    const char* argv[] = {"vandrix-capture", "out", "-qs", "64x48", "-f", "1:00", "--to=1:01.5", "-r", "shader"};
    CaptureOptions o;
    std::string error;
    ASSERT_TRUE(parseCaptureOptions(static_cast<int>(std::size(argv)), argv, &o, &error)) << error;
    EXPECT_TRUE(o.quiet);
    EXPECT_EQ(outputWidth(o), 64);
    EXPECT_EQ(o.from.numerator, 60 * o.from.denominator);
    EXPECT_EQ(o.to.numerator * 2, 123 * o.to.denominator);
    EXPECT_TRUE(o.shader);
    EXPECT_EQ(o.output, "out");
}

TEST(CaptureOptions, RefusesBadOptionsWithAReason) {
    const std::vector<std::vector<const char*>> cases = {
        {},                                        // no output
        {"a", "b"},                                // two outputs
        {"--fps", "0", "out"},                     // no frames
        {"--fps", "60/0", "out"},                  // division by zero
        {"--fps", "2000", "out"},                  // more than 1000 frames per second
        {"--fps", "-5", "out"},                    // taken for an option
        {"--fps", "sixty", "out"},
        {"--fps", "1/1000000", "out"},             // a frame every 11 days: a WAV of 352 GB
        {"--fps", "1/2", "out"},                   // slower than a frame a second
        {"--fps", "", "out"},
        {"--fps", " 30", "out"},
        {"--fps", "0x10", "out"},
        {"--fps", "+30", "out"},
        {"--size", "640", "out"},
        {"--size", "0x10", "out"},
        {"--size", "99999x10", "out"},
        {"--filter", "cubic", "out"},
        {"--renderer", "vector", "out"},
        {"--samples", "0", "out"},
        {"--samples", "17", "out"},
        {"--samples", "4", "out"},                 // multisampling without the shader renderer
        {"--from", "-1", "out"},
        {"--from", "1e3", "out"},
        {"--from", "5", "--to", "5", "out"},       // empty range
        {"--from", "6", "--to", "5", "out"},
        {"--every", "0", "--contact-sheet", "s.png", "out"},
        {"--contact-sheet", "sheet.jpg", "out"},
        {"--no-bars", "demo.mp4"},                 // 299 rows cannot be 4:2:0
        {"--to"},                                  // value missing
        {"--frobnicate", "out"},
        {"demo.avi"},                              // a video this program does not make
        {"--codec", "vp9", "demo.mkv"},
        {"--codec", "ffv1", "out"},                // no video to encode
        {"--codec", "h264", "demo.mkv"},           // lossy in the lossless container
        {"--codec", "ffvhuff", "demo.mp4"},
        {"--codec"},                               // value missing
    };
    // A directory where a file is to be written.
    const fs::path dir = freshDir("options");
    fs::create_directories(dir / "taken.mkv");
    fs::create_directories(dir / "taken.png");
    const std::string video = (dir / "taken.mkv").string(), sheet = (dir / "taken.png").string();
    std::vector<std::vector<const char*>> all = cases;
    all.push_back({video.c_str()});
    all.push_back({"--contact-sheet", sheet.c_str(), "out"});
    for (const auto& args : all) {
        std::vector<const char*> argv = {"vandrix-capture"};
        argv.insert(argv.end(), args.begin(), args.end());
        CaptureOptions o;
        std::string error;
        std::string joined;
        for (const char* a : args) joined += std::string(a) + " ";
        EXPECT_FALSE(parseCaptureOptions(static_cast<int>(argv.size()), argv.data(), &o, &error)) << joined;
        EXPECT_FALSE(error.empty()) << joined;
        if (args.size() == 1 && args[0] == video) {
            EXPECT_NE(error.find("taken.mkv: is a directory"), std::string::npos) << error;
        }
        if (args.size() == 3 && args[1] == sheet) {
            EXPECT_NE(error.find("taken.png: is a directory"), std::string::npos) << error;
        }
    }
}

TEST(CaptureImage, ScalingNearestAndSmooth) {
    // A 4x2 image: black and white columns alternating.
    RgbImage source{4, 2, {}};
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 4; ++x) {
            const std::uint8_t v = x % 2 ? 255 : 0;
            source.pixels.insert(source.pixels.end(), {v, v, v});
        }
    }
    RgbImage out;
    // Nearest, doubled: every source pixel becomes a 2x2 block.
    scaleImage(makeScalePlan(4, 2, 8, 4, ScaleFilter::nearest), source, &out);
    ASSERT_EQ(out.pixels.size(), 8u * 4 * 3);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 8; ++x) EXPECT_EQ(out.pixels[(y * 8 + x) * 3], (x / 2) % 2 ? 255 : 0) << x << "," << y;
    }
    // Smooth, halved: each output pixel averages one black and one white column.
    scaleImage(makeScalePlan(4, 2, 2, 1, ScaleFilter::smooth), source, &out);
    ASSERT_EQ(out.pixels.size(), 2u * 1 * 3);
    for (std::uint8_t v : out.pixels) EXPECT_NEAR(v, 128, 1);
    // Nearest, halved: whole source pixels only, no blend.
    scaleImage(makeScalePlan(4, 2, 2, 1, ScaleFilter::nearest), source, &out);
    for (std::uint8_t v : out.pixels) EXPECT_TRUE(v == 0 || v == 255);
    // Smooth, enlarged from a flat image: stays flat (weights sum to one, edges repeat).
    RgbImage flat{3, 3, std::vector<std::uint8_t>(27, 77)};
    scaleImage(makeScalePlan(3, 3, 10, 7, ScaleFilter::smooth), flat, &out);
    for (std::uint8_t v : out.pixels) EXPECT_EQ(v, 77);
}

TEST(CaptureImage, OfflineFrameIsFlippedAndCroppedToThePictureArea) {
    std::vector<std::uint8_t> rgba(512 * 384 * 4, 0);
    // Bottom-up row r gets red = r % 256, green = r / 256, and alpha garbage.
    for (int r = 0; r < 384; ++r) {
        for (int x = 0; x < 512; ++x) {
            std::uint8_t* p = &rgba[(r * 512 + x) * 4];
            p[0] = static_cast<std::uint8_t>(r % 256);
            p[1] = static_cast<std::uint8_t>(r / 256);
            p[2] = static_cast<std::uint8_t>(x % 256);
            p[3] = 7;
        }
    }
    RgbImage whole;
    takeOfflineFrame(rgba.data(), true, &whole);
    ASSERT_EQ(whole.height, 384);
    EXPECT_EQ(whole.pixels[0], 383 % 256);  // top row is the last one OpenGL drew
    EXPECT_EQ(whole.pixels[1], 1);
    RgbImage picture;
    takeOfflineFrame(rgba.data(), false, &picture);
    ASSERT_EQ(picture.height, 299);
    // The picture area spans rows 42 to 340 counted from the bottom.
    EXPECT_EQ(picture.pixels[0] + 256 * picture.pixels[1], 340);
    const std::size_t last = static_cast<std::size_t>(298) * 512 * 3 + 5 * 3;
    EXPECT_EQ(picture.pixels[last] + 256 * picture.pixels[last + 1], 42);
    EXPECT_EQ(picture.pixels[last + 2], 5);
}

// The frames' PNG encoder keeps its zlib stream from picture to picture: every picture decodes to
// its own pixels, and a picture gives the same bytes whatever was encoded before it.
TEST(CaptureImage, PngFramesDecodeToTheirPixelsAndRepeatExactly) {
    auto picture = [](int width, int height, std::uint32_t seed) {
        RgbImage image;
        image.width = width;
        image.height = height;
        image.pixels.resize(static_cast<std::size_t>(width) * height * 3);
        std::uint32_t noise = seed;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                noise = noise * 1664525u + 1013904223u;
                std::uint8_t* p = image.pixels.data() + (static_cast<std::size_t>(y) * width + x) * 3;
                // A flat band, a gradient and noise: runs, small differences and incompressible bytes.
                p[0] = static_cast<std::uint8_t>(y < height / 3 ? 40 : x * 255 / std::max(1, width - 1));
                p[1] = static_cast<std::uint8_t>(y * 7 + x);
                p[2] = static_cast<std::uint8_t>(x > width / 2 ? noise >> 24 : 200);
            }
        }
        return image;
    };
    const RgbImage pictures[] = {picture(512, 384, 1), picture(37, 5, 2), picture(1, 1, 3), picture(300, 200, 4)};
    const fs::path dir = freshDir("png_frames");
    PngFrameEncoder kept;
    std::string error;
    for (int level : {1, 6}) {
        for (std::size_t i = 0; i < std::size(pictures); ++i) {
            const RgbImage& image = pictures[i];
            std::vector<std::uint8_t> png;
            ASSERT_TRUE(encodePngFrame(&kept, image.pixels.data(), image.width, image.height, level, &png, &error))
                << error;
            PngFrameEncoder fresh;
            std::vector<std::uint8_t> again;
            ASSERT_TRUE(encodePngFrame(&fresh, image.pixels.data(), image.width, image.height, level, &again, &error))
                << error;
            freePngFrameEncoder(&fresh);
            EXPECT_EQ(png, again) << "picture " << i << " at level " << level;
            const fs::path path = dir / ("frame_" + std::to_string(level) + "_" + std::to_string(i) + ".png");
            ASSERT_TRUE(writeWholeFile(path.string(), png.data(), png.size(), &error)) << error;
            const RgbImage decoded = readPng(path);
            EXPECT_EQ(decoded.width, image.width);
            EXPECT_EQ(decoded.height, image.height);
            EXPECT_TRUE(decoded.pixels == image.pixels) << "picture " << i << " at level " << level;
        }
    }
    freePngFrameEncoder(&kept);
}

TEST(CaptureImage, APictureKeepsItsShapeInAFrameOfAnother) {
    struct Case {
        int pictureWidth, pictureHeight, width, height;
        FitRect fit;
    };
    const Case cases[] = {
        {512, 384, 1920, 1080, {240, 0, 1440, 1080}},  // 4:3 in 16:9: bars left and right
        {512, 384, 640, 480, {0, 0, 640, 480}},        // the same shape
        {512, 384, 64, 48, {0, 0, 64, 48}},
        {512, 384, 384, 512, {0, 112, 384, 288}},      // a standing frame: bars above and below
        {512, 299, 512, 298, {0, 0, 512, 298}},        // within 1 %: filled whole
        {512, 299, 512, 384, {0, 42, 512, 299}},
        {512, 384, 1000, 1, {499, 0, 1, 1}},
        {512, 384, 1, 1000, {0, 499, 1, 1}},
    };
    for (const Case& c : cases) {
        const FitRect r = fitInside(c.pictureWidth, c.pictureHeight, c.width, c.height);
        EXPECT_EQ(std::vector<int>({r.x, r.y, r.width, r.height}), std::vector<int>({c.fit.x, c.fit.y, c.fit.width, c.fit.height}))
            << c.width << "x" << c.height;
    }
    RgbImage picture{2, 2, std::vector<std::uint8_t>(12, 200)};
    RgbImage framed;
    placeInBlack(picture, FitRect{1, 0, 2, 2}, 4, 2, &framed);
    const std::vector<std::uint8_t> row = {0, 0, 0, 200, 200, 200, 200, 200, 200, 0, 0, 0};
    std::vector<std::uint8_t> both = row;
    both.insert(both.end(), row.begin(), row.end());
    EXPECT_EQ(framed.pixels, both);
}

TEST(CaptureFiles, Sha256KnownDigests) {
    struct Case {
        std::string text;
        const char* digest;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000, 'a'), "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3"},
    };
    for (bool extensions : {true, false}) {
        sha256AllowExtensions = extensions;
        for (const Case& c : cases) {
            Sha256 whole;
            sha256Start(&whole);
            sha256Add(&whole, c.text.data(), c.text.size());
            EXPECT_EQ(sha256Hex(&whole), c.digest) << c.text.size() << " bytes, extensions " << extensions;
            // The same bytes fed in uneven pieces.
            Sha256 pieces;
            sha256Start(&pieces);
            for (std::size_t at = 0, step = 1; at < c.text.size(); at += step, step = step * 2 + 1) {
                sha256Add(&pieces, c.text.data() + at, std::min(step, c.text.size() - at));
            }
            EXPECT_EQ(sha256Hex(&pieces), c.digest) << c.text.size() << " bytes in pieces, extensions " << extensions;
        }
    }
    sha256AllowExtensions = true;
}

// ---------------------------------------------------------------------------------------------
// Whole captures through the program.

// A frame is never stretched: at 16:9 the fixed renderer's 4:3 frame has black bars left and
// right, and without --renderer the shader renderer draws at that size itself.
TEST(CaptureProgram, AFrameOfAnotherShapeIsNotStretched) {
    const fs::path dir = freshDir("shape");
    const RunResult fixed = runProgram({"-q", "-f", "26", "-t", "26.01", "-s", "320x180", "-r", "fixed",
                                        (dir / "fixed").string()}, dir);
    ASSERT_EQ(fixed.status, 0) << fixed.errors;
    const RgbImage frame = readPng(dir / "fixed" / "frame_001560.png");
    ASSERT_EQ(frame.width, 320);
    ASSERT_EQ(frame.height, 180);
    // 4:3 at the full height is 240 wide: 40 columns of black on each side, and between them the
    // 512x384 frame of the same moment scaled to 240x180.
    const RunResult plain = runProgram({"-q", "-f", "26", "-t", "26.01", (dir / "plain").string()}, dir);
    ASSERT_EQ(plain.status, 0) << plain.errors;
    RgbImage expected;
    scaleImage(makeScalePlan(512, 384, 240, 180, ScaleFilter::smooth), readPng(dir / "plain" / "frame_001560.png"),
               &expected);
    std::uint64_t inBars = 0, different = 0;
    for (int y = 0; y < 180; ++y) {
        for (int x = 0; x < 320; ++x) {
            const std::uint8_t* p = &frame.pixels[(static_cast<std::size_t>(y) * 320 + x) * 3];
            if (x < 40 || x >= 280) {
                inBars += p[0] + p[1] + p[2];
            } else {
                different += std::memcmp(p, &expected.pixels[(static_cast<std::size_t>(y) * 240 + x - 40) * 3], 3) != 0;
            }
        }
    }
    EXPECT_EQ(inBars, 0u);
    EXPECT_EQ(different, 0u);
    EXPECT_EQ(manifestValue(readFile(dir / "fixed" / "manifest.txt"), "filter"), "smooth");

    const RunResult native = runProgram({"-q", "-f", "26", "-t", "26.01", "-s", "320x180", (dir / "native").string()}, dir);
    ASSERT_EQ(native.status, 0) << native.errors;
    EXPECT_EQ(manifestValue(readFile(dir / "native" / "manifest.txt"), "renderer").rfind("shader", 0), 0u);
}

TEST(CaptureProgram, TwoCapturesOfTheSameRangeAreIdentical) {
    const fs::path dir = freshDir("repeat");
    const std::vector<std::string> common = {"-q", "--from", "40", "--to", "40.4", "--size", "256x192"};
    std::vector<std::string> first = common;
    first.push_back((dir / "a").string());
    std::vector<std::string> second = common;
    second.push_back((dir / "b").string());
    ASSERT_EQ(runProgram(first, dir).status, 0);
    const RunResult run = runProgram(second, dir);
    ASSERT_EQ(run.status, 0) << run.errors;
    const std::string manifest = readFile(dir / "a" / "manifest.txt");
    ASSERT_FALSE(manifest.empty());
    EXPECT_EQ(manifest, readFile(dir / "b" / "manifest.txt"));
    EXPECT_EQ(manifestValue(manifest, "frame count"), "24");
    EXPECT_EQ(readFile(dir / "a" / "audio.wav"), readFile(dir / "b" / "audio.wav"));
    for (int k = 2400; k < 2424; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "frame_%06d.png", k);
        const std::string a = readFile(dir / "a" / name);
        ASSERT_FALSE(a.empty()) << name;
        EXPECT_EQ(a, readFile(dir / "b" / name)) << name;
    }
    // The frames hash covers the pixels: it changes with the picture.
    EXPECT_EQ(manifestValue(manifest, "frames sha256").size(), 64u);
    const RunResult other = runProgram({"-q", "--from", "40.1", "--to", "40.5", "--size", "256x192",
                                        (dir / "c").string()}, dir);
    ASSERT_EQ(other.status, 0) << other.errors;
    const std::string shifted = readFile(dir / "c" / "manifest.txt");
    EXPECT_NE(manifestValue(manifest, "frames sha256"), manifestValue(shifted, "frames sha256"));
    EXPECT_NE(manifestValue(manifest, "audio sha256"), manifestValue(shifted, "audio sha256"));
}

// The count of samples a shader capture asks for is what the driver gives, or the driver's count
// is said in one line and recorded: two captures record one count exactly when their frames are
// the same bytes.
TEST(CaptureProgram, TheManifestRecordsTheSamplesTheFramesWereDrawnWith) {
    const fs::path dir = freshDir("samples");
    struct Capture {
        int asked;
        std::string recorded, frames;
    };
    std::vector<Capture> captures;
    for (const int asked : {1, 2, 4, 8, 16}) {
        const fs::path out = dir / std::to_string(asked);
        const RunResult run = runProgram({"-q", "--from", "26", "--to", "26.05", "--renderer", "shader", "--size",
                                          "96x72", "--samples", std::to_string(asked), out.string()},
                                         dir);
        ASSERT_EQ(run.status, 0) << run.errors;
        const std::string manifest = readFile(out / "manifest.txt");
        const std::string renderer = manifest.substr(manifest.find("\nrenderer: ") + 11);
        const std::string recorded = renderer.substr(0, renderer.find('\n'));
        const std::string count = recorded.substr(8, recorded.find(' ', 8) - 8);  // "shader, N samples ..."
        SCOPED_TRACE(recorded);
        if (count == std::to_string(asked)) {
            EXPECT_EQ(run.errors, "");
        } else {
            EXPECT_EQ(run.errors, "vandrix-capture: the OpenGL driver draws " + count + (count == "1" ? " sample" : " samples") +
                                      " per pixel, not the " + std::to_string(asked) + " asked for\n");
        }
        captures.push_back({asked, count, manifestValue(manifest, "frames sha256")});
    }
    for (const Capture& a : captures)
        for (const Capture& b : captures)
            EXPECT_EQ(a.recorded == b.recorded, a.frames == b.frames)
                << a.asked << " and " << b.asked << " asked, " << a.recorded << " and " << b.recorded << " recorded";
}

// With the shader renderer every frame is drawn at the size asked for: the picture area fitted
// into it, black bars filling the rest; the same bytes on every run, the same audio and frame
// count as the fixed renderer's capture of the range.
TEST(CaptureProgram, ShaderRendererDrawsFramesAtTheirOwnSize) {
    const fs::path dir = freshDir("shader");
    const std::vector<std::string> common = {"-q", "--from", "26", "--to", "26.1", "--renderer", "shader", "--size",
                                             "640x360"};
    std::vector<std::string> first = common, second = common;
    first.push_back((dir / "a").string());
    second.push_back((dir / "b").string());
    const RunResult run = runProgram(first, dir);
    ASSERT_EQ(run.status, 0) << run.errors;
    ASSERT_EQ(runProgram(second, dir).status, 0);
    const RunResult fixed =
        runProgram({"-q", "--from", "26", "--to", "26.1", "--size", "640x360", (dir / "fixed").string()}, dir);
    ASSERT_EQ(fixed.status, 0) << fixed.errors;

    const std::string manifest = readFile(dir / "a" / "manifest.txt");
    EXPECT_EQ(manifest, readFile(dir / "b" / "manifest.txt"));
    EXPECT_EQ(manifestValue(manifest, "renderer"), "shader,");
    EXPECT_EQ(manifestValue(manifest, "size"), "640x360");
    const std::string fixedManifest = readFile(dir / "fixed" / "manifest.txt");
    EXPECT_EQ(manifestValue(manifest, "frame count"), manifestValue(fixedManifest, "frame count"));
    EXPECT_EQ(manifestValue(manifest, "audio sha256"), manifestValue(fixedManifest, "audio sha256"));

    // 360 rows hold the area at 616x360: side bars of 12 columns.
    const RgbImage frame = readPng(dir / "a" / "frame_001560.png");
    ASSERT_EQ(frame.width, 640);
    ASSERT_EQ(frame.height, 360);
    auto at = [&](int x, int y) { return &frame.pixels[(static_cast<std::size_t>(y) * 640 + x) * 3]; };
    int barPixels = 0, litBar = 0;
    std::set<std::uint32_t> colours;
    for (int y = 0; y < 360; ++y)
        for (int x = 0; x < 640; ++x) {
            const std::uint8_t* p = at(x, y);
            if (x < 12 || x >= 628) {
                ++barPixels;
                litBar += (p[0] | p[1] | p[2]) != 0;
            } else {
                colours.insert(static_cast<std::uint32_t>(p[0] << 16 | p[1] << 8 | p[2]));
            }
        }
    EXPECT_EQ(barPixels, 24 * 360);
    EXPECT_EQ(litBar, 0) << "the side bars are black";
    EXPECT_GT(colours.size(), 50u) << "the picture area shows the scene";
}

TEST(CaptureProgram, WavHoldsTheSamplesOfTheFramesAtAnyRate) {
    struct Case {
        const char* fps;
        std::uint64_t n;
        std::uint64_t d;
        const char* from;
        const char* to;
        std::uint64_t firstFrame;  // ceil(from * N / D)
        std::uint64_t endFrame;    // ceil(to * N / D)
    };
    const Case cases[] = {
        {"60", 60, 1, "10", "10.5", 600, 630},
        {"30000/1001", 30000, 1001, "10", "10.4", 300, 312},
        {"24", 24, 1, "0", "0.3", 0, 8},
        {"7/3", 7, 3, "3", "9", 7, 21},
    };
    const fs::path dir = freshDir("rates");
    for (const Case& c : cases) {
        const fs::path out = dir / (std::string("rate") + std::to_string(c.n));
        const RunResult run =
            runProgram({"-q", "--fps", c.fps, "--from", c.from, "--to", c.to, "--size", "64x48", out.string()}, dir);
        ASSERT_EQ(run.status, 0) << c.fps << ": " << run.errors;
        const std::uint64_t samples = expectedSample(c.endFrame, c.n, c.d) - expectedSample(c.firstFrame, c.n, c.d);
        const Wav wav = readWav(out / "audio.wav");
        ASSERT_TRUE(wav.valid) << c.fps;
        EXPECT_EQ(wav.dataBytes, samples * 4) << c.fps;
        const std::string manifest = readFile(out / "manifest.txt");
        EXPECT_EQ(manifestValue(manifest, "sample count"), std::to_string(samples)) << c.fps;
        EXPECT_EQ(manifestValue(manifest, "first sample"), std::to_string(expectedSample(c.firstFrame, c.n, c.d)));
        EXPECT_EQ(manifestValue(manifest, "frame count"), std::to_string(c.endFrame - c.firstFrame)) << c.fps;
        std::uint64_t pngs = 0;
        for (const auto& entry : fs::directory_iterator(out)) pngs += entry.path().extension() == ".png";
        EXPECT_EQ(pngs, c.endFrame - c.firstFrame) << c.fps;
    }
}

TEST(CaptureProgram, AudioOfARangeIsThatStretchOfTheWholePlayback) {
    // The audio of 10.5..11 s must be exactly the second half of the audio of 10..11 s: no
    // sample lost or repeated where a capture starts.
    const fs::path dir = freshDir("stretch");
    ASSERT_EQ(runProgram({"-q", "--from", "10", "--to", "11", "--size", "32x24", (dir / "long").string()}, dir).status, 0);
    ASSERT_EQ(runProgram({"-q", "--from", "10.5", "--to", "11", "--size", "32x24", (dir / "half").string()}, dir).status,
              0);
    const Wav whole = readWav(dir / "long" / "audio.wav");
    const Wav half = readWav(dir / "half" / "audio.wav");
    ASSERT_TRUE(whole.valid && half.valid);
    ASSERT_EQ(whole.pcm.size(), 44100u * 4);
    ASSERT_EQ(half.pcm.size(), 22050u * 4);
    EXPECT_EQ(whole.pcm.substr(22050 * 4), half.pcm);
    EXPECT_NE(half.pcm, std::string(half.pcm.size(), '\0')) << "the song is silent there";
}

// The offline demo's own loop: the device moves on by a sixtieth of a second, a feeder pass, the
// frame drawn at the clock's time. Frame j of it lies at sample (j + 1) * 735, where capture frame
// j + 1 lies.
TEST(CaptureProgram, CapturedFramesEqualTheOfflineDemoAtTheSameClock) {
    const fs::path dir = freshDir("demo");
    // 23 s: a caption is on screen; 200 s: picture 1 over the held scene.
    const int targets[] = {23 * 60 + 7, 200 * 60 + 1};
    const char* ranges[][2] = {{"23.116666", "23.13"}, {"200.016666", "200.03"}};
    for (int i = 0; i < 2; ++i) {
        const RunResult run =
            runProgram({"-q", "--from", ranges[i][0], "--to", ranges[i][1], (dir / std::to_string(targets[i])).string()},
                       dir);
        ASSERT_EQ(run.status, 0) << run.errors;
    }

    static DemoState state;
    ASSERT_TRUE(openDemo(&state));
    ASSERT_TRUE(musicStart());
    startDemoClock(&state);
    long drawn = 0;
    for (int k : targets) {
        while (drawn < k) {
            advanceOutput(735);
            ++drawn;
            if (drawn == k) {
                ASSERT_TRUE(demoStep(&state));
            }
        }
        RgbImage demo;
        takeOfflineFrame(offlineFramePixels(), true, &demo);
        char name[32];
        std::snprintf(name, sizeof name, "frame_%06d.png", k);
        const RgbImage captured = readPng(dir / std::to_string(k) / name);
        ASSERT_EQ(captured.width, 512) << name;
        ASSERT_EQ(captured.height, 384) << name;
        EXPECT_TRUE(captured.pixels == demo.pixels) << name << " differs from the demo's frame";
        // Not a trivially equal pair of empty pictures: the frame has the bars and a lit scene.
        std::set<std::uint8_t> reds;
        for (std::size_t i = 0; i < captured.pixels.size(); i += 3) reds.insert(captured.pixels[i]);
        EXPECT_GT(reds.size(), 20u) << name;
    }
    musicStop();
    closeDemo(&state);
}

void appendPcm(const std::int16_t* frames, std::uint32_t count, void* user) {
    static_cast<std::string*>(user)->append(reinterpret_cast<const char*>(frames), 4 * static_cast<std::size_t>(count));
}

// A seek of the offline demo straight to the first frame of a capture range gives the frames and
// the sound of the capture, which played every frame before the range.
TEST(CaptureProgram, FramesAndSoundAfterASeekEqualAStraightCapture) {
    const fs::path dir = freshDir("seek");
    struct Case {
        const char* from;
        const char* to;
        int firstFrame;
        int endFrame;
    };
    // 150 s: the moving camera; 23.1 s: a caption on screen; the range inside the ring's first wrap.
    const Case cases[] = {{"150", "150.1", 9000, 9006}, {"23.1", "23.15", 1386, 1389}, {"1", "1.05", 60, 63}};
    for (const Case& c : cases) {
        const RunResult run =
            runProgram({"-q", "--from", c.from, "--to", c.to, (dir / c.from).string()}, dir);
        ASSERT_EQ(run.status, 0) << run.errors;
    }

    static DemoState state;
    ASSERT_TRUE(openDemo(&state));
    ASSERT_TRUE(musicStart());
    startDemoClock(&state);
    // Far from every range, so each seek has to move the song.
    advanceOutput(735 * 100);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        ASSERT_TRUE(seekOutputToFrame(static_cast<std::uint64_t>(c.firstFrame) * 735));
        std::string pcm;
        for (int k = c.firstFrame; k < c.endFrame; ++k) {
            if (k > c.firstFrame) advanceOutput(735, appendPcm, &pcm);
            ASSERT_TRUE(demoStep(&state));
            RgbImage demo;
            takeOfflineFrame(offlineFramePixels(), true, &demo);
            char name[32];
            std::snprintf(name, sizeof name, "frame_%06d.png", k);
            const RgbImage captured = readPng(dir / c.from / name);
            ASSERT_EQ(captured.width, 512) << name;
            EXPECT_TRUE(captured.pixels == demo.pixels) << name << " differs after the seek";
        }
        advanceOutput(735, appendPcm, &pcm);
        const Wav wav = readWav(dir / c.from / "audio.wav");
        ASSERT_TRUE(wav.valid);
        EXPECT_EQ(wav.pcm.size(), pcm.size());
        EXPECT_TRUE(wav.pcm == pcm) << "the sound after the seek differs from the capture's";
    }
    musicStop();
    closeDemo(&state);
}

TEST(CaptureProgram, ContactSheetHasOneLabelledFramePerInterval) {
    const fs::path dir = freshDir("sheet");
    const fs::path sheet = dir / "sheet.png";
    const RunResult run = runProgram({"-q", "--from", "60", "--to", "63.5", "--every", "1", "--size", "64x48",
                                      "--contact-sheet", sheet.string(), (dir / "frames").string()}, dir);
    ASSERT_EQ(run.status, 0) << run.errors;
    const RgbImage image = readPng(sheet);
    // Four thumbnails (60, 61, 62, 63 s) of 192x144 in one row, 8-pixel margins, a title line and
    // a label line.
    EXPECT_EQ(image.width, 8 + 4 * (192 + 8));
    EXPECT_EQ(image.height, 26 + 8 + 144 + 20 + 8);

    // A range shorter than the interval still gives a sheet: its first frame.
    const RunResult shortRun = runProgram({"-q", "--from", "60.5", "--to", "61", "--every", "10", "--size", "64x48",
                                           "--renderer", "fixed", "--no-bars", "--contact-sheet", sheet.string(),
                                           (dir / "short").string()},
                                          dir);
    ASSERT_EQ(shortRun.status, 0) << shortRun.errors;
    const RgbImage single = readPng(sheet);
    EXPECT_EQ(single.width, 8 + 192 + 8);
    EXPECT_EQ(single.height, 26 + 8 + 112 + 20 + 8);  // 299 rows scaled to 112 without the bars
}

TEST(CaptureProgram, UsageErrorsExitWithStatusTwo) {
    const fs::path dir = freshDir("usage");
    // One line that says what is wrong and one that points to --help, not the whole usage text.
    const std::vector<std::vector<std::string>> cases = {
        {}, {"--fps", "0", (dir / "x").string()}, {"--bogus"}, {"--fps", "1/1000000", (dir / "x").string()}};
    for (const auto& args : cases) {
        const RunResult run = runProgram(args, dir);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 2) << run.errors;
        EXPECT_EQ(run.errors.rfind("vandrix-capture: ", 0), 0u) << run.errors;
        EXPECT_NE(run.errors.find("\nTry 'vandrix-capture --help'.\n"), std::string::npos) << run.errors;
    }
    const RunResult help = runProgram({"--help"}, dir);
    EXPECT_EQ(help.status, 0);
    EXPECT_FALSE(fs::exists(dir / "x"));
}

bool ffmpegInstalledForTests() { return std::system("ffmpeg -version > /dev/null 2>&1") == 0; }

TEST(CaptureProgram, UnwritableOutputFailsWithoutAManifest) {
    const fs::path dir = freshDir("unwritable");
    std::ofstream(dir / "plain-file") << "not a directory";
    const RunResult run = runProgram({"-q", "--to", "0.1", (dir / "plain-file" / "frames").string()}, dir);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.errors.find("cannot create directory"), std::string::npos) << run.errors;
    const RunResult sheet = runProgram({"-q", "--to", "0.1", "--contact-sheet", (dir / "no" / "such" / "s.png").string(),
                                        (dir / "frames").string()}, dir);
    EXPECT_EQ(sheet.status, 1);
    EXPECT_NE(sheet.errors.find("cannot create " + (dir / "no" / "such" / "s.png").string()), std::string::npos)
        << sheet.errors;
    EXPECT_FALSE(fs::exists(dir / "frames" / "manifest.txt"));
}

std::vector<std::string> namesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A step after the frames and the WAV are down (the contact sheet) fails: the capture takes away
// all it made, the WAV and the video it had already put in place and the directory it made, and
// leaves the files that were there before.
TEST(CaptureProgram, ALateFailureTakesAwayWhatTheCaptureMade) {
    // At 100 frames a second 0.2 s of 16x12 frames are small files (the video too) and a 35-KB WAV;
    // the sheet of 20 thumbnails is about 120 KB. A 64-KB limit on every file fails the sheet alone.
    constexpr long limit = 64L << 10;
    const std::vector<std::string> args = {"-q", "--fps", "100", "--from", "60", "--to", "60.2", "--every", "0.01",
                                           "--size", "16x12"};
    struct Case {
        const char* name;
        const char* output;  // in the case's directory
        const char* sheet;   // in the case's directory
        long fileLimit;
        const char* message;
        bool needsFfmpeg;
    };
    const Case cases[] = {
        {"sheet-too-large", "frames", "sheet.png", limit, "sheet.png: File too large", false},
        {"sheet-nowhere", "frames", "no/such/sheet.png", -1, "No such file or directory", false},
        {"video-sheet-too-large", "clip.mkv", "sheet.png", limit, "sheet.png: File too large", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsFfmpeg && !ffmpegInstalledForTests()) continue;
        const fs::path dir = freshDir(std::string("late-") + c.name);
        std::ofstream(dir / "notes.txt") << "the user's own file";
        std::vector<std::string> full = args;
        full.insert(full.end(), {"--contact-sheet", (dir / c.sheet).string(), (dir / c.output).string()});
        const RunResult run = runProgram(full, dir, nullptr, c.fileLimit);
        EXPECT_EQ(run.status, 1) << run.errors;
        EXPECT_NE(run.errors.find(c.message), std::string::npos) << run.errors;
        EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"notes.txt"}));
    }
}

TEST(CaptureProgram, FullDiskFailsCleanly) {
    // Every file is capped at 8 MB (room enough for the GL driver's own files): the frames fit,
    // the WAV of 55 seconds does not. One frame a second keeps the run short.
    constexpr long limit = 8L << 20;
    const std::vector<std::string> args = {"-q", "--fps", "1", "--from", "5", "--to", "60", "--size", "64x48"};
    const fs::path dir = freshDir("full");
    const fs::path out = dir / "frames";
    std::vector<std::string> full = args;
    full.push_back(out.string());
    const RunResult run = runProgram(full, dir, nullptr, limit);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.errors.find("File too large"), std::string::npos) << run.errors;
    EXPECT_NE(run.errors.find("no manifest"), std::string::npos) << run.errors;
    // The directory the failed capture made is gone with the frames it wrote.
    EXPECT_FALSE(fs::exists(out));
    // A stale manifest from an earlier, complete capture is not left to vouch for the new files.
    ASSERT_EQ(runProgram({"-q", "--from", "5", "--to", "5.1", "--size", "64x48", out.string()}, dir).status, 0);
    ASSERT_TRUE(fs::exists(out / "manifest.txt"));
    EXPECT_EQ(runProgram(full, dir, nullptr, limit).status, 1);
    EXPECT_FALSE(fs::exists(out / "manifest.txt"));
}

TEST(CaptureProgram, FramesOfAnEarlierRangeDoNotStayBesideTheNewOnes) {
    const fs::path dir = freshDir("ranges");
    const fs::path out = dir / "frames";
    ASSERT_EQ(runProgram({"-q", "--from", "5", "--to", "5.05", "--size", "64x48", out.string()}, dir).status, 0);
    ASSERT_TRUE(fs::exists(out / "frame_000300.png"));
    std::ofstream(out / "notes.txt") << "the user's own file";
    ASSERT_EQ(runProgram({"-q", "--from", "6", "--to", "6.05", "--size", "64x48", out.string()}, dir).status, 0);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(out)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    const std::vector<std::string> expected = {"audio.wav", "frame_000360.png", "frame_000361.png", "frame_000362.png",
                                               "manifest.txt", "notes.txt"};
    EXPECT_EQ(names, expected);
}

TEST(CaptureProgram, WithoutFfmpegAVideoIsRefused) {
    const fs::path dir = freshDir("noffmpeg");
    for (const char* name : {"demo.mkv", "clip.MP4"}) {
        const RunResult run = runProgram({"--to", "0.05", (dir / name).string()}, dir, "/nonexistent");
        EXPECT_EQ(run.status, 1) << run.errors;
        EXPECT_NE(run.errors.find("ffmpeg is not installed"), std::string::npos) << run.errors;
        EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
        // Nothing is written in its place.
        for (const auto& entry : fs::directory_iterator(dir))
            EXPECT_EQ(entry.path().filename(), "stderr.txt") << name << " left " << entry.path();
    }
}

bool ffmpegInstalled() { return std::system("ffmpeg -version > /dev/null 2>&1") == 0; }

// A capture to a directory ends by printing the ffmpeg command that makes a video of it, with the
// number of its first frame; the command runs as printed, whatever the directory is called.
TEST(CaptureProgram, FramesComeWithTheCommandThatMakesAVideo) {
    const fs::path dir = freshDir("command");
    const fs::path out = dir / "it's my frames";
    const RunResult run = runProgram({"--from", "5", "--to", "5.1", "--size", "64x48", out.string()}, dir);
    ASSERT_EQ(run.status, 0) << run.errors;
    const std::string marker = "vandrix-capture: a video of them: ";
    const std::size_t at = run.errors.find(marker);
    ASSERT_NE(at, std::string::npos) << run.errors;
    const std::string command = run.errors.substr(at + marker.size(), run.errors.find('\n', at) - at - marker.size());
    EXPECT_NE(command.find("-framerate 60/1 -start_number 300 -i "), std::string::npos) << command;
    if (!ffmpegInstalled()) GTEST_SKIP() << "ffmpeg is not installed";
    ASSERT_EQ(std::system(("cd / && " + command + " -loglevel error -nostdin >/dev/null 2>&1").c_str()), 0) << command;
    const fs::path video = dir / "it's my frames.mp4";
    ASSERT_TRUE(fs::exists(video)) << command;
    FILE* probe = popen(("ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames "
                         "-of csv=p=0 \"" + video.string() + "\"").c_str(), "r");
    ASSERT_NE(probe, nullptr);
    char line[64] = {};
    const bool read = std::fgets(line, sizeof line, probe) != nullptr;
    pclose(probe);
    ASSERT_TRUE(read);
    EXPECT_EQ(std::string(line), "6\n");
}

// After the last frame a video still has to be finished, given its sound and checked: the progress
// says so, step by step.
TEST(CaptureProgram, TheProgressShowsTheVideosLastSteps) {
    if (!ffmpegInstalled()) GTEST_SKIP() << "ffmpeg is not installed";
    const fs::path dir = freshDir("stages");
    const RunResult run = runProgram({"--from", "5", "--to", "5.1", "--size", "64x48", (dir / "clip.MP4").string()}, dir);
    ASSERT_EQ(run.status, 0) << run.errors;
    const std::size_t frames = run.errors.find("6/6 frames");
    const std::size_t encoding = run.errors.find("vandrix-capture: encoding the last frames (ffmpeg)\n");
    const std::size_t sound = run.errors.find("vandrix-capture: adding the sound (AAC)\n");
    const std::size_t check = run.errors.find("vandrix-capture: checking the video\n");
    const std::size_t wrote = run.errors.find("vandrix-capture: wrote 6 frames");
    ASSERT_NE(wrote, std::string::npos) << run.errors;
    EXPECT_TRUE(frames < encoding && encoding < sound && sound < check && check < wrote) << run.errors;
    EXPECT_TRUE(fs::exists(dir / "clip.MP4"));
}

// Ctrl-C (SIGINT to the capture and its ffmpeg, as a terminal sends it) or SIGTERM (to the capture
// alone) in the middle of a capture: what it was making goes, no ffmpeg is left running, and the
// capture ends by that signal.
TEST(CaptureProgram, ASignalTakesAwayWhatTheCaptureWasMaking) {
    struct Case {
        int signal;
        bool group;
        const char* output;
        const char* making;  // what shows that the capture is under way
    };
    const Case cases[] = {
        {SIGINT, true, "frames", "frames/frame_001800.png"},
        {SIGTERM, false, "frames", "frames/frame_001800.png"},
        {SIGINT, true, "demo.mkv", ".demo.mkv-"},
        {SIGTERM, false, "demo.mp4", ".demo.mp4-"},
    };
    for (const Case& c : cases) {
        const bool video = std::string(c.output).find('.') != std::string::npos;
        if (video && !ffmpegInstalled()) continue;
        SCOPED_TRACE(std::string(c.output) + (c.signal == SIGINT ? " SIGINT" : " SIGTERM"));
        const fs::path dir = freshDir("signal");
        const fs::path errors = dir.parent_path() / "signal-stderr.txt";
        const pid_t pid = fork();
        if (pid == 0) {
            setpgid(0, 0);
            if (!freopen(errors.c_str(), "w", stderr)) _exit(120);
            const std::string output = (dir / c.output).string();
            execl(VANDRIX_CAPTURE_BINARY, VANDRIX_CAPTURE_BINARY, "-q", "--from", "30", "--to", "200", "--size", "64x48",
                  output.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        ASSERT_GT(pid, 0);
        setpgid(pid, pid);
        // Under way: the first frame written, or a video's work directory holding frames from ffmpeg.
        const bool underWay = testing::waitUntil(
            [&] {
                if (!video) return fs::exists(dir / c.making);
                std::error_code ec;
                for (const auto& entry : fs::directory_iterator(dir, ec)) {
                    if (entry.path().filename().string().rfind(c.making, 0) == 0 &&
                        fs::exists(entry.path() / "video.mkv") && fs::file_size(entry.path() / "video.mkv", ec) > 4096)
                        return true;
                }
                return false;
            },
            std::chrono::seconds(60));
        if (!underWay) kill(-pid, SIGKILL);
        ASSERT_TRUE(underWay);
        kill(c.group ? -pid : pid, c.signal);
        const int status = testing::waitFor(pid, std::chrono::seconds(60));
        if (status == -1) kill(-pid, SIGKILL);
        ASSERT_NE(status, -1) << "the capture went on after the signal";
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << std::hex << status;
        std::vector<std::string> left;
        for (const auto& entry : fs::recursive_directory_iterator(dir)) left.push_back(entry.path().string());
        EXPECT_TRUE(left.empty()) << left.size() << " left, the first " << left.front();
        const std::string said = readFile(errors);
        EXPECT_NE(said.find(c.signal == SIGINT ? "stopped by Ctrl-C" : "stopped by SIGTERM"), std::string::npos) << said;
        // No ffmpeg of the capture is left.
        for (const auto& entry : fs::directory_iterator("/proc")) {
            const std::string cmdline = readFile(entry.path() / "cmdline");
            EXPECT_EQ(cmdline.find(dir.string()), std::string::npos) << entry.path() << " still runs";
        }
    }
}


std::string sha256OfCommand(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return output;
    Sha256 sha;
    sha256Start(&sha);
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) sha256Add(&sha, buffer, n);
    pclose(pipe);
    return sha256Hex(&sha);
}

TEST(CaptureProgram, LosslessVideoDecodesToTheManifestHashes) {
    if (!ffmpegInstalled()) GTEST_SKIP() << "ffmpeg is not installed";
    const fs::path dir = freshDir("video");
    const fs::path video = dir / "demo.mkv";
    const RunResult run = runProgram({"-q", "--from", "30", "--to", "30.5", video.string()}, dir);
    ASSERT_EQ(run.status, 0) << run.errors;
    const std::string manifest = readFile(dir / "demo.manifest.txt");
    ASSERT_FALSE(manifest.empty());
    EXPECT_EQ(manifestValue(manifest, "frame count"), "30");
    EXPECT_EQ(sha256OfCommand("ffmpeg -loglevel error -i '" + video.string() + "' -f rawvideo -pix_fmt rgb24 -"),
              manifestValue(manifest, "frames sha256"));
    EXPECT_EQ(sha256OfCommand("ffmpeg -loglevel error -i '" + video.string() + "' -f s16le -c:a pcm_s16le -"),
              manifestValue(manifest, "audio sha256"));
    // Nothing but the video and its manifest is left.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"demo.manifest.txt", "demo.mkv"}));
    EXPECT_EQ(probeCodec(video), "ffv1");

    // The fast lossless codec decodes to the same pictures, and makes the same file every time.
    for (const char* name : {"fast-a.mkv", "fast-b.mkv"}) {
        const RunResult fast = runProgram({"-q", "--from", "30", "--to", "30.5", "--codec", "ffvhuff",
                                           (dir / name).string()}, dir);
        ASSERT_EQ(fast.status, 0) << fast.errors;
    }
    const std::string fastManifest = readFile(dir / "fast-a.manifest.txt");
    EXPECT_EQ(manifestValue(fastManifest, "frames sha256"), manifestValue(manifest, "frames sha256"));
    EXPECT_EQ(manifestValue(fastManifest, "audio sha256"), manifestValue(manifest, "audio sha256"));
    EXPECT_NE(fastManifest.find("video: FFVHuff and FLAC in Matroska"), std::string::npos) << fastManifest;
    EXPECT_EQ(sha256OfCommand("ffmpeg -loglevel error -i '" + (dir / "fast-a.mkv").string() +
                              "' -f rawvideo -pix_fmt rgb24 -"),
              manifestValue(manifest, "frames sha256"));
    EXPECT_EQ(probeCodec(dir / "fast-a.mkv"), "ffvhuff");
    const std::string fastVideo = readFile(dir / "fast-a.mkv");
    EXPECT_FALSE(fastVideo.empty());
    EXPECT_TRUE(fastVideo == readFile(dir / "fast-b.mkv"));

    // The .mp4: H.264 and AAC that ffmpeg reads back as such.
    const fs::path mp4 = dir / "clip.mp4";
    const RunResult lossy = runProgram({"-q", "--from", "30", "--to", "30.2", "--size", "256x192", mp4.string()}, dir);
    ASSERT_EQ(lossy.status, 0) << lossy.errors;
    std::string streams;
    if (FILE* probe = popen(("ffprobe -v error -show_entries stream=codec_name,width -of csv=p=0 '" + mp4.string() + "'")
                                .c_str(),
                            "r")) {
        char line[128];
        while (std::fgets(line, sizeof line, probe)) streams += line;
        pclose(probe);
    }
    EXPECT_EQ(streams, "h264,256\naac\n");
}

// The video goes where its name leads: through a symbolic link to the link's file, into a FIFO in
// place; the pieces it is made from have names of their own, so no file beside it is touched.
TEST(CaptureProgram, AVideoIsWrittenThroughWhatItsNameIs) {
    if (!ffmpegInstalled()) GTEST_SKIP() << "ffmpeg is not installed";
    const fs::path dir = freshDir("video-targets");
    const std::vector<std::string> args = {"-q", "--from", "30", "--to", "30.1", "--size", "64x48"};
    auto capture = [&](const fs::path& output) {
        std::vector<std::string> full = args;
        full.push_back(output.string());
        return runProgram(full, dir);
    };
    const RunResult plain = capture(dir / "plain.mkv");
    ASSERT_EQ(plain.status, 0) << plain.errors;
    const std::string video = readFile(dir / "plain.mkv");
    ASSERT_FALSE(video.empty());

    // Files named like the pieces of a video at that name.
    const std::vector<std::string> own = {"demo.mkv.tmp", "demo.mkv.part.wav", "demo.mkv.part.mkv",
                                          "demo.mkv.part-video.mkv", "demo.mkv.part-check.txt"};
    for (const std::string& name : own) std::ofstream(dir / name) << "the user's own " << name;
    fs::create_symlink("real.mkv", dir / "demo.mkv");
    const RunResult linked = capture(dir / "demo.mkv");
    ASSERT_EQ(linked.status, 0) << linked.errors;
    EXPECT_TRUE(fs::is_symlink(dir / "demo.mkv"));
    EXPECT_TRUE(readFile(dir / "real.mkv") == video) << fs::file_size(dir / "real.mkv") << " bytes, not " << video.size();
    for (const std::string& name : own) EXPECT_EQ(readFile(dir / name), "the user's own " + name);

    // A FIFO with a reader waiting gets the video; the test holds it open for writing too, so that
    // the reader sees its end only once the program has gone.
    const fs::path fifo = dir / "fifo.mkv";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const int holder = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    std::string received;
    std::thread reader([&] {
        const int fd = open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
        char buffer[65536];
        for (ssize_t n; fd >= 0 && (n = read(fd, buffer, sizeof buffer)) > 0;) received.append(buffer, static_cast<std::size_t>(n));
        if (fd >= 0) close(fd);
    });
    const RunResult piped = capture(fifo);
    close(holder);
    reader.join();
    EXPECT_EQ(piped.status, 0) << piped.errors;
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_TRUE(received == video) << received.size() << " bytes, not " << video.size();

    const std::vector<std::string> expected = {
        "demo.manifest.txt",       "demo.mkv", "demo.mkv.part-check.txt", "demo.mkv.part-video.mkv",
        "demo.mkv.part.mkv",       "demo.mkv.part.wav", "demo.mkv.tmp", "fifo.manifest.txt", "fifo.mkv",
        "plain.manifest.txt",      "plain.mkv", "real.mkv"};
    EXPECT_EQ(namesIn(dir), expected);
}

TEST(CaptureProgram, AVideoWhoseEndFfmpegCouldNotWriteIsAFailure) {
    // On a full disk ffmpeg reports that it cannot write the .mp4's index ("trailer") yet exits
    // with status 0, leaving a file no player opens. The capture reads the video back before it
    // calls it done. The disk is full for files of the finished video's size, less 1 KiB: the WAV
    // and ffmpeg's picture-only first pass still fit.
    if (!ffmpegInstalled()) GTEST_SKIP() << "ffmpeg is not installed";
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer's runtime writes a file of its own at start-up that the size limit cuts short, "
                    "and it faults reading it back";
#endif
    const fs::path dir = freshDir("fullvideo");
    const fs::path video = dir / "clip.mp4";
    const std::vector<std::string> args = {"-q",     "--from", "30",      "--to", "30.5", "--size", "2048x1536",
                                           "--filter", "nearest", video.string()};
    ASSERT_EQ(runProgram(args, dir).status, 0);
    const long whole = static_cast<long>(fs::file_size(video));
    const long wav = 44 + 4 * 22050;
    if (whole - 1024 <= wav) GTEST_SKIP() << "this ffmpeg makes a video smaller than its WAV";
    fs::remove(video);
    fs::remove(dir / "clip.manifest.txt");
    const RunResult run = runProgram(args, dir, nullptr, whole - 1024);
    EXPECT_EQ(run.status, 1) << run.errors;
    EXPECT_NE(run.errors.find("the video ffmpeg wrote cannot be read back"), std::string::npos) << run.errors;
    // Nothing is left: no video under its name, no manifest, no part files.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    EXPECT_TRUE(names.empty()) << names.front();
}

}  // namespace
}  // namespace vandrix
