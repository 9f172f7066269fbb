// libFuzzer target: one input is an XM file; it is loaded and, when it loads, played for three
// seconds through the output on the manual device.
#include <cstddef>
#include <cstdint>
#include <string>

#include "music/output.h"
#include "music/songfile.h"

using namespace vandrix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (16u << 20)) return 0;
    useMemoryFile(data, static_cast<std::int32_t>(size));
    std::string error;
    Song* song = createSong("module", &error);
    if (song && openOutput(44100, OutputDevice::manual)) {
        startPlayback(song);
        for (int block = 0; block < 50; ++block) {
            advanceOutput(884);
        }
    }
    freeSong(song);
    closeOutput();
    setMemoryFileSource(nullptr, 0);
    return 0;
}
