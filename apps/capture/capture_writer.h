// The frame writer of a capture: a second thread that takes every frame as OpenGL read it (turned
// top-down RGB and scaled to the output), hashes the frames in order and writes them, as PNG files
// or down the pipe to ffmpeg, while the main thread draws the next ones. The bytes written do not
// depend on timing.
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

// How a drawn frame (RGBA, rows bottom-up) becomes the frame written.
struct FrameTaking {
    bool wholeFrame = true;  // drawn at the output size: only turned into top-down RGB
    int width = 0;           // the output size, for a whole frame
    int height = 0;
    bool bars = true;        // the fixed 512x384 frame: whole, or its picture area
    bool scaled = false;     // the fixed frame scaled with `plan` to `fit` in the output
    ScalePlan plan;
    FitRect fit;             // where it goes: the whole output, or a part of it with bars around
};

struct FrameWriter {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::pair<std::uint64_t, std::vector<std::uint8_t>>> queue;
    std::vector<std::vector<std::uint8_t>> spare;
    FrameTaking taking;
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

// The frame written for a drawn frame, as the writer takes it; `source` holds the fixed frame
// before it is scaled.
void takeDrawnFrame(const FrameTaking& taking, const std::uint8_t* rgbaBottomUp, RgbImage* source, RgbImage* frame);

// Starts the writer's thread; sha, directory, pipe and taking are set before.
void startWriter(FrameWriter* w);

// Hands drawn frame k over, waiting while the queue is full. False once the writer has failed;
// the frame is then dropped.
bool queueFrame(FrameWriter* w, std::uint64_t k, std::vector<std::uint8_t>&& rgba);

// A buffer of `bytes` the writer is done with, to read the next drawn frame into.
std::vector<std::uint8_t> spareDrawing(FrameWriter* w, std::size_t bytes);

// Writes what is queued and stops the thread; false with the first error when a write failed.
bool closeWriter(FrameWriter* w, std::string* error);

}  // namespace vandrix
