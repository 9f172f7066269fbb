// musicStart: the demo's song, embedded in its data, served as an in-memory file.
#include <cstdint>

#include "music/output.h"
#include "music/songfile.h"

#if VANDRIX_SONG_MODULE
#include "data/song_module.h"
#endif

namespace vandrix {

bool musicStart() {
#if VANDRIX_SONG_MODULE
    setMemoryFileSource(reinterpret_cast<const std::uint8_t*>(data::songModule),
                        static_cast<std::int32_t>(data::songModuleSize));
#else
    setMemoryFileSource(nullptr, 0);
#endif
    setSongFileCallbacks(memoryFileOpen, memoryFileClose, memoryFileRead, memoryFileSeek, memoryFileTell);
    const bool opened = openOutput(44100);
    musicSong = createSong("module");
    if (!opened) return false;
    return startPlayback(musicSong);
}

}  // namespace vandrix
