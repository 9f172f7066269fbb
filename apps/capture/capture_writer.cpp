/*
 * Runs the frame writer's second thread. startWriter launches writerMain; the drawing thread hands
 * frames over with queueFrame and gets reused buffers back through spareDrawing; closeWriter sets
 * closing, wakes the thread and joins it once the queue has drained. The queue, spare buffers,
 * closing, failed and error are all guarded by one mutex, and every change is signalled on the one
 * condition variable. Each frame is taken by takeDrawnFrame, added to the running SHA-256 in queue
 * order, then either piped to ffmpeg or encoded as a PNG named by frameName.
 */
#include "apps/capture/capture_writer.h"

#include <cstdio>

#include "apps/capture/capture_ffmpeg.h"
#include "png_writer.h"

namespace vandrix {

namespace {

// zlib level of the frames: level 1 compresses a rendered frame to within a few per cent of the
// default level at a fraction of the time.
constexpr int framePngLevel = 1;
// Drawn frames that may wait at once. queueFrame blocks the drawing thread beyond this, which
// bounds the memory held in buffers.
constexpr std::size_t queueDepth = 3;

void writerMain(FrameWriter* w) {
    std::vector<std::uint8_t> png;
    RgbImage source;
    RgbImage image;
    PngFrameEncoder encoder;
    // Frees the encoder on every return from the loop.
    struct Release {
        PngFrameEncoder* encoder;
        ~Release() { freePngFrameEncoder(encoder); }
    } release{&encoder};
    for (;;) {
        std::pair<std::uint64_t, std::vector<std::uint8_t>> job;
        {
            std::unique_lock<std::mutex> lock(w->mutex);
            w->changed.wait(lock, [w] { return !w->queue.empty() || w->closing; });
            // The thread ends only when closing is set and nothing is left, so every queued frame
            // is handled first.
            if (w->queue.empty()) return;
            job = std::move(w->queue.front());
            w->queue.pop_front();
        }
        bool ok = true;
        std::string error;
        {
            std::lock_guard<std::mutex> lock(w->mutex);
            // After the first failure, later frames are skipped rather than written, but their
            // buffers still go back to spare.
            ok = !w->failed;
        }
        if (ok) {
            takeDrawnFrame(w->taking, job.second.data(), &source, &image);
            sha256Add(&w->sha, image.pixels.data(), image.pixels.size());
            if (w->pipe >= 0) {
                ok = writeAll(w->pipe, image.pixels.data(), image.pixels.size(), &error);
            } else {
                ok = encodePngFrame(&encoder, image.pixels.data(), image.width, image.height, framePngLevel, &png,
                                    &error) &&
                     writeWholeFile(w->directory + "/" + frameName(job.first), png.data(), png.size(), &error);
            }
        }
        // A later error never replaces the first one, which closeWriter reports.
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

void takeDrawnFrame(const FrameTaking& taking, const std::uint8_t* rgbaBottomUp, RgbImage* source, RgbImage* frame) {
    if (taking.wholeFrame) {
        takeFrame(rgbaBottomUp, taking.width, taking.height, frame);
    } else if (!taking.scaled) {
        takeOfflineFrame(rgbaBottomUp, taking.bars, frame);
    } else {
        takeOfflineFrame(rgbaBottomUp, taking.bars, source);
        scaleImage(taking.plan, *source, frame);
        if (taking.fit.width != taking.width || taking.fit.height != taking.height) {
            placeInBlack(*frame, taking.fit, taking.width, taking.height, source);
            std::swap(*source, *frame);
        }
    }
}

void startWriter(FrameWriter* w) { w->thread = std::thread(writerMain, w); }

bool queueFrame(FrameWriter* w, std::uint64_t k, std::vector<std::uint8_t>&& rgba) {
    std::unique_lock<std::mutex> lock(w->mutex);
    // The wait also ends on failure, so the drawing thread is not left blocked on a writer that
    // has stopped taking frames.
    w->changed.wait(lock, [w] { return w->queue.size() < queueDepth || w->failed; });
    if (w->failed) return false;
    w->queue.emplace_back(k, std::move(rgba));
    w->changed.notify_all();
    return true;
}

std::vector<std::uint8_t> spareDrawing(FrameWriter* w, std::size_t bytes) {
    std::vector<std::uint8_t> buffer;
    {
        std::lock_guard<std::mutex> lock(w->mutex);
        if (!w->spare.empty()) {
            buffer = std::move(w->spare.back());
            w->spare.pop_back();
        }
    }
    buffer.resize(bytes);
    return buffer;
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
