// Busy songs for the benchmarks: every channel plays a note every few rows with looped samples and
// the usual effects, one pass of a given length, no repeats.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "xm_writer.h"

namespace vandrix::bench {

// Speed 6 at 125 BPM: a row is 0.12 s; `seconds` of song in 64-row patterns.
inline Song* busySong(std::int16_t channels, int seconds) {
    Song* song = newSong(channels, 6, 125, true);
    const int rows = seconds * 1000 / 120;
    const int patterns = (rows + 63) / 64;
    std::vector<std::uint8_t> orders;
    for (int p = 0; p < patterns; ++p) {
        addPattern(song, 64);
        orders.push_back(static_cast<std::uint8_t>(p));
    }
    setOrders(song, orders);
    for (int n = 0; n < 4; ++n) {
        addInstrument(song);
        std::vector<std::int16_t> wave(2000 + 700 * n);
        for (std::size_t i = 0; i < wave.size(); ++i) {
            const double phase = 2 * 3.14159265358979 * static_cast<double>(i) * (n + 1) / 100.0;
            wave[i] = static_cast<std::int16_t>(9000 * std::sin(phase) + 3000 * std::sin(phase * 3.01));
        }
        Sample* sample = addSample(song, n + 1, wave, n % 2 ? 8 : 16);
        setSampleLoop(sample, n == 3 ? kLoopPingPong : kLoopForward, 200, static_cast<std::uint32_t>(wave.size()) - 200);
        Instrument& ins = instrumentAt(song, n + 1);
        if (n == 2) {
            ins.volumePointCount = 3;
            ins.volumePoints[0] = {0, 64};
            ins.volumePoints[1] = {8, 40};
            ins.volumePoints[2] = {30, 20};
            ins.volumeType = 1;
        }
    }
    const std::uint8_t effects[][2] = {{0x04, 0x46}, {0x00, 0x37}, {0x0a, 0x02}, {0x03, 0x08}, {0x00, 0x00}, {0x07, 0x34}};
    int cellIndex = 0;
    for (int p = 0; p < patterns; ++p) {
        for (int r = 0; r < 64 && p * 64 + r < rows; ++r) {
            for (int c = 0; c < channels; ++c) {
                const int k = cellIndex++;
                if ((r + c) % 4 != 0) continue;
                const auto note = static_cast<std::uint8_t>(25 + (k * 7 + c * 5) % 48);
                const auto& effect = effects[(k / 3) % 6];
                const auto volume = static_cast<std::uint8_t>(0x10 + 24 + (k % 40));
                setCell(song, p, r, c, note, static_cast<std::uint8_t>(1 + (c + r / 4) % 4), volume, effect[0], effect[1]);
            }
        }
        if (p == patterns - 1 && rows % 64 != 0) {
            // Ends the pass at the last row that belongs to the song.
            setCell(song, p, rows % 64 - 1, 0, 0, 0, 0, 0x0d, 0x00);
        }
    }
    return song;
}

}  // namespace vandrix::bench
