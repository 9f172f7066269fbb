// musicStart: the demo's song, embedded in its data, served as an in-memory file.
#include <cstdint>

#include "music/output.h"
#include "music/songfile.h"

#include "data/song_module.h"

namespace vandrix {

bool musicStart() {
    setMemoryFileSource(reinterpret_cast<const std::uint8_t*>(data::songModule),
                        static_cast<std::int32_t>(data::songModuleSize));
    setSongFileCallbacks(memoryFileOpen, memoryFileClose, memoryFileRead, memoryFileSeek, memoryFileTell);
    const bool opened = openOutput(44100);
    musicSong = createSong("module");
    if (!opened) return false;
    return startPlayback(musicSong);
}

}  // namespace vandrix
