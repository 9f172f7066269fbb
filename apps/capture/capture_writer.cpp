#include "apps/capture/capture_writer.h"

#include <cstdio>

#include "apps/capture/capture_ffmpeg.h"
#include "png_writer.h"

namespace vandrix {

namespace {

// zlib level of the frames: level 1 compresses a rendered frame to within a few per cent of the
// default level at a fraction of the time.
constexpr int framePngLevel = 1;
constexpr std::size_t queueDepth = 3;

void writerMain(FrameWriter* w) {
    std::vector<std::uint8_t> png;
    PngFrameEncoder encoder;
    struct Release {
        PngFrameEncoder* encoder;
        ~Release() { freePngFrameEncoder(encoder); }
    } release{&encoder};
    for (;;) {
        std::pair<std::uint64_t, RgbImage> job;
        {
            std::unique_lock<std::mutex> lock(w->mutex);
            w->changed.wait(lock, [w] { return !w->queue.empty() || w->closing; });
            if (w->queue.empty()) return;
            job = std::move(w->queue.front());
            w->queue.pop_front();
        }
        bool ok = true;
        std::string error;
        {
            std::lock_guard<std::mutex> lock(w->mutex);
            ok = !w->failed;
        }
        if (ok) {
            const RgbImage& image = job.second;
            sha256Add(&w->sha, image.pixels.data(), image.pixels.size());
            if (w->pipe >= 0) {
                ok = writeAll(w->pipe, image.pixels.data(), image.pixels.size(), &error);
            } else {
                ok = encodePngFrame(&encoder, image.pixels.data(), image.width, image.height, framePngLevel, &png,
                                    &error) &&
                     writeWholeFile(w->directory + "/" + frameName(job.first), png.data(), png.size(), &error);
            }
        }
        std::lock_guard<std::mutex> lock(w->mutex);
        if (!ok && !w->failed) {
            w->failed = true;
            w->error = error;
        }
        w->spare.push_back(std::move(job.second));
        w->changed.notify_all();
    }
}

}  // namespace

std::string frameName(std::uint64_t k) {
    char name[32];
    std::snprintf(name, sizeof name, "frame_%06llu.png", static_cast<unsigned long long>(k));
    return name;
}

void startWriter(FrameWriter* w) { w->thread = std::thread(writerMain, w); }

bool queueFrame(FrameWriter* w, std::uint64_t k, RgbImage&& image) {
    std::unique_lock<std::mutex> lock(w->mutex);
    w->changed.wait(lock, [w] { return w->queue.size() < queueDepth || w->failed; });
    if (w->failed) return false;
    w->queue.emplace_back(k, std::move(image));
    w->changed.notify_all();
    return true;
}

RgbImage spareImage(FrameWriter* w) {
    std::lock_guard<std::mutex> lock(w->mutex);
    if (w->spare.empty()) return RgbImage{};
    RgbImage image = std::move(w->spare.back());
    w->spare.pop_back();
    return image;
}

bool closeWriter(FrameWriter* w, std::string* error) {
    {
        std::lock_guard<std::mutex> lock(w->mutex);
        w->closing = true;
    }
    w->changed.notify_all();
    if (w->thread.joinable()) w->thread.join();
    if (w->failed) *error = w->error;
    return !w->failed;
}

}  // namespace vandrix
