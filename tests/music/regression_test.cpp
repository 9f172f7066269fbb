// Inputs the fuzzer found that once broke the loader, the engine or the mixer: each must load or be
// refused with a reason, and play without touching memory outside its buffers (the sanitizer builds
// check that).
#include <filesystem>
#include <fstream>
#include <iterator>

#include "music/output.h"
#include "music_fixture.h"

namespace vandrix {
namespace {

TEST(FuzzRegressionTest, EveryFindLoadsOrIsRefusedAndPlays) {
    const std::filesystem::path dir = VANDRIX_FUZZ_REGRESSIONS;
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        ++files;
        std::string error;
        Song* song = test::loadBytes(bytes, &error);
        if (!song) {
            EXPECT_FALSE(error.empty()) << entry.path();
            continue;
        }
        useMemoryFile(nullptr, 0);
        ASSERT_TRUE(openOutput(44100, OutputDevice::manual));
        ASSERT_TRUE(startPlayback(song));
        for (int block = 0; block < 60; ++block) {
            advanceOutput(884);
        }
        EXPECT_GE(playbackTime(song), 0) << entry.path();
        freeSong(song);
        closeOutput();
    }
    EXPECT_GT(files, 0);
}

}  // namespace
}  // namespace vandrix
