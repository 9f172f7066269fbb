// Writes the fuzzer's seed songs: small XM files that use the loader's and the engine's features.
#include <cstdio>
#include <string>
#include <vector>

#include "xm_writer.h"

using namespace vandrix;

// The song is released before the write, so the caller's pointer must not be used afterwards. If
// the file will not open, it is skipped without an error.
static void save(const std::string& path, Song* song) {
    const std::vector<std::uint8_t> bytes = writeXm(*song, "seed");
    releaseSong(song);
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}

int main(int argc, char** argv) {
    const std::string dir = argc > 1 ? argv[1] : ".";
    // There are thirty effect and parameter pairs, picked by k % 30 as the cells are filled.
    const std::uint8_t effects[][2] = {{0x00, 0x37}, {0x01, 0x08}, {0x02, 0x08}, {0x03, 0x10}, {0x04, 0x48},
                                       {0x05, 0x02}, {0x06, 0x20}, {0x07, 0x48}, {0x08, 0x40}, {0x09, 0x02},
                                       {0x0a, 0x20}, {0x0b, 0x01}, {0x0c, 0x20}, {0x0d, 0x10}, {0x0e, 0x60},
                                       {0x0e, 0x62}, {0x0e, 0x93}, {0x0e, 0xc2}, {0x0e, 0xd2}, {0x0e, 0xe1},
                                       {0x0f, 0x03}, {0x0f, 0x80}, {16, 0x30}, {17, 0x02}, {20, 0}, {21, 0x04},
                                       {25, 0x20}, {27, 0x93}, {29, 0x21}, {33, 0x12}};
    for (int variant = 0; variant < 4; ++variant) {
        Song* song = newSong(static_cast<std::int16_t>(2 + variant * 2), 3, 125, variant % 2 == 0);
        addPattern(song, 16);
        addPattern(song, 8);
        const std::uint8_t orders[] = {0, 1, 0};
        setOrders(song, orders, 1);
        for (int n = 0; n < 2; ++n) {
            addInstrument(song);
            std::vector<std::int16_t> wave(64 + 32 * n);
            // Every value lands in -10000 to 9999 once cast: for example, i = 1 gives 977 - 10000
            // = -9023.
            for (std::size_t i = 0; i < wave.size(); ++i) wave[i] = static_cast<std::int16_t>((i * 977) % 20000 - 10000);
            // The first instrument gets 64 frames at 16 bits with a forward loop. The second gets
            // 96 frames at 8 bits with a ping-pong loop. The loop starts at variant·3.
            Sample* sample = addSample(song, n + 1, wave, n ? 8 : 16);
            setSampleLoop(sample, n ? kLoopPingPong : kLoopForward, static_cast<std::uint32_t>(variant * 3), 40);
            Instrument& ins = instrumentAt(song, n + 1);
            ins.volumePointCount = 4;
            ins.volumePoints[0] = {0, 64};
            ins.volumePoints[1] = {4, 20};
            ins.volumePoints[2] = {8, 48};
            ins.volumePoints[3] = {16, 0};
            // Bit 1 is always set; odd variants add 2, even ones add 4.
            ins.volumeType = static_cast<std::uint8_t>(1 | (variant & 1 ? 2 : 4));
            ins.volumeSustain = 1;
            ins.volumeLoopStart = 1;
            ins.volumeLoopEnd = 2;
            ins.panningPointCount = 2;
            ins.panningPoints[1] = {6, 64};
            ins.panningType = 1;
            ins.fadeout = 1024;
            ins.vibratoType = static_cast<std::uint8_t>(variant);
            ins.vibratoDepth = 4;
            ins.vibratoRate = 8;
            ins.vibratoSweep = static_cast<std::uint8_t>(variant * 2);
        }
        // A third instrument is added with no sample, and the cells refer to it as instrument 3.
        addInstrument(song);
        // k starts at variant·7 so each variant draws different effects. It also advances on
        // skipped cells, which stay empty in a checkerboard where (r + c) is odd.
        int k = variant * 7;
        for (int p = 0; p < 2; ++p) {
            for (int r = 0; r < (p ? 8 : 16); ++r) {
                for (int c = 0; c < song->channelCount; ++c, ++k) {
                    if ((r + c) % 2) continue;
                    const auto& e = effects[k % 30];
                    // Every ninth k writes note 255 and the rest write 30 to 69. The volume byte
                    // is nonzero only when k % 5 == 0, which makes it 0x10, 0x60 or 0xB0.
                    const std::uint8_t note = k % 9 == 0 ? 255 : static_cast<std::uint8_t>(30 + k % 40);
                    setCell(song, p, r, c, note, static_cast<std::uint8_t>(1 + k % 3),
                            static_cast<std::uint8_t>(k % 5 ? 0 : 0x10 + 0x10 * (k % 15)), e[0], e[1]);
                }
            }
        }
        save(dir + "/seed" + std::to_string(variant) + ".xm", song);
    }
    return 0;
}
