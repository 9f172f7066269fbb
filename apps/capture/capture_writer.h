// The frame writer of a capture: a second thread that hashes every frame in order and writes it,
// as a PNG file or down the pipe to ffmpeg, while the main thread draws the next ones. The bytes
// written do not depend on timing.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "apps/capture/capture_files.h"
#include "apps/capture/capture_image.h"

namespace vandrix {

struct FrameWriter {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::pair<std::uint64_t, RgbImage>> queue;
    std::vector<RgbImage> spare;
    bool closing = false;
    bool failed = false;
    std::string error;
    Sha256 sha{};
    std::string directory;  // where PNG frames go when pipe is -1
    int pipe = -1;          // ffmpeg's standard input, or -1
    std::thread thread;
};

// The file name of frame k: frame_000000.png and so on.
std::string frameName(std::uint64_t k);

// Starts the writer's thread; sha, directory and pipe are set before.
void startWriter(FrameWriter* w);

// Hands frame k over, waiting while the queue is full. False once the writer has failed; the frame
// is then dropped.
bool queueFrame(FrameWriter* w, std::uint64_t k, RgbImage&& image);

// An image the writer is done with, to draw the next frame into (empty when none is free).
RgbImage spareImage(FrameWriter* w);

// Writes what is queued and stops the thread; false with the first error when a write failed.
bool closeWriter(FrameWriter* w, std::string* error);

}  // namespace vandrix
