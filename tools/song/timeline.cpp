/*
 * Walks a score's order list tick by tick to find when each order position is first heard and how
 * long one pass of the song lasts. Walker holds the playback position and applies the effects that
 * move it or change its pace: position jump, pattern break, pattern loop, pattern delay, and speed
 * or tempo. walkTimeline drives Walker through fixed blocks of output samples and stamps each
 * newly heard order with the time reached at the end of its block. Walker keeps a reference to the
 * score, so the score must outlive it.
 */
#include "timeline.h"

#include "music/effects.h"

#include <algorithm>

namespace vandrix::songtool {
namespace {

constexpr int kRate = 44100;
// Order starts are stamped only at block ends, so a stamp can come up to one block after the real
// start.
constexpr int kBlock = 884;

// Gives the samples in one tick, 2.5/bpm seconds at 44100 Hz, truncated after the constants are
// rounded to float. At 125 bpm this gives 882 samples (20 ms).
int samplesPerTick(int bpm) {
    const double quarter = static_cast<double>(0.4f), milli = static_cast<double>(0.001f);
    return static_cast<int>(1000.0 / (bpm * quarter) * kRate * milli);
}

struct Walker {
    const Score& score;
    int orderPos = 0, row = 0, tick = 0, speed, bpm, patternDelay = 0;
    int nextRow = -1, nextOrder = -1;
    // Pattern-loop state for each channel: the row marked by a loop with count 0, and the repeats
    // still left.
    std::vector<int> loopRow, loopCount;
    bool rowStarted = false;  // the tick just run started a row

    explicit Walker(const Score& s)
        : score(s), speed(s.speed), bpm(s.bpm), loopRow(static_cast<std::size_t>(s.channels), 0),
          loopCount(static_cast<std::size_t>(s.channels), 0) {}

    const ScorePattern& pattern() const {
        return score.patterns[static_cast<std::size_t>(score.orders[static_cast<std::size_t>(orderPos)])];
    }

    void startRow() {
        nextOrder = -1;
        nextRow = -1;
        bool jumped = false;
        const ScorePattern& p = pattern();
        // Every channel's cell is read from the row that started, even after a loop has moved `row`.
        const int started = row;
        for (int c = 0; c < score.channels; ++c) {
            const ScoreCell& cell = p.cells[static_cast<std::size_t>(started) * score.channels + c];
            int x = cell.param >> 4, y = cell.param & 15;
            int length = static_cast<int>(score.orders.size());
            switch (effectOf(cell.effect)) {
            case Effect::positionJump:
                nextRow = 0;
                nextOrder = cell.param >= length ? 0 : cell.param;
                jumped = true;
                break;
            case Effect::patternBreak:
                // The break row is read as decimal digits, so param 0x25 gives row 25. A position
                // jump in a later channel of the same row resets it to 0.
                nextRow = x * 10 + y > 63 ? 0 : x * 10 + y;
                // After the last order position the song goes on at its restart position.
                if (!jumped) nextOrder = orderPos + 1 >= length ? (score.restartPosition < length ? score.restartPosition : 0) : orderPos + 1;
                break;
            case Effect::extended:
                if (static_cast<ExtendedEffect>(x) == ExtendedEffect::patternLoop) {
                    if (y == 0) {
                        loopRow[static_cast<std::size_t>(c)] = started;
                    } else {
                        int& count = loopCount[static_cast<std::size_t>(c)];
                        // A count of 0 loads y; any other count goes down by one. While the count
                        // is nonzero, row is set one before the loop row, so runTick's row + 1
                        // lands on it. With y = 3 the loop body plays four times.
                        count = count == 0 ? y : count - 1;
                        if (count != 0) row = loopRow[static_cast<std::size_t>(c)] - 1;
                    }
                } else if (static_cast<ExtendedEffect>(x) == ExtendedEffect::patternDelay) {
                    // This lengthens the current row, because runTick resets tick only at speed +
                    // patternDelay. With y = 2 at speed 6 the row lasts 18 ticks.
                    patternDelay = speed * y;
                }
                break;
            case Effect::speedTempo:
                if (cell.param < 32) speed = cell.param;
                else bpm = cell.param;
                break;
            default:
                break;
            }
        }
    }

    void runTick() {
        rowStarted = false;
        if (tick == 0) {
            // Jumps and breaks found during a row take effect only here, at the next tick 0.
            if (nextOrder >= 0) orderPos = nextOrder;
            if (nextRow >= 0) row = nextRow;
            // A break to a row the pattern does not have starts it from the top here.
            if (row >= pattern().rows) row = 0;
            rowStarted = true;
            startRow();
            // nextRow is still -1 unless a jump or break set it. A pattern loop acts through row,
            // so row + 1 goes back to the loop row.
            if (nextRow == -1) {
                nextRow = row + 1;
                if (nextRow >= pattern().rows) {
                    nextOrder = orderPos + 1;
                    if (nextOrder >= static_cast<int>(score.orders.size())) nextOrder = score.restartPosition;
                    nextRow = 0;
                }
            }
        }
        tick += 1;
        if (tick >= speed + patternDelay) {
            tick = 0;
            patternDelay = 0;
        }
    }
};

}  // namespace

Timeline walkTimeline(const Score& score) {
    Timeline t;
    if (score.orders.empty()) return t;
    const float reciprocal = 1.0f / kRate;
    Walker w(score);
    long long timeMs = 0, firstStamp = -1;
    int left = 0;
    std::vector<bool> seen(score.orders.size(), false);
    int rowsSinceStart = 0;
    bool wrapped = false;
    // Orders first heard in the block being filled, resolved when its stamp is known.
    std::vector<int> pendingOrders;
    std::vector<bool> pendingEnd;
    // The cap ends the walk for a song that never returns to its restart position.
    for (int block = 0; block < 200000 && !wrapped; ++block) {
        int done = 0;
        bool endHere = false;
        while (done < kBlock) {
            if (left == 0) {
                int before = w.orderPos;
                bool firstTick = block == 0 && done == 0;
                w.runTick();
                if (w.rowStarted) {
                    ++rowsSinceStart;
                    // An order counts as started only when it is entered at row 0, either on the
                    // first tick or after the order position changed.
                    if ((firstTick || w.orderPos != before) && w.row == 0) {
                        if (!seen[static_cast<std::size_t>(w.orderPos)]) {
                            seen[static_cast<std::size_t>(w.orderPos)] = true;
                            pendingOrders.push_back(w.orderPos);
                        } else if (w.orderPos == score.restartPosition && rowsSinceStart > 1) {
                            endHere = true;
                        }
                    }
                }
                left = samplesPerTick(w.bpm);
            }
            int chunk = std::min(left, kBlock - done);
            done += chunk;
            left -= chunk;
            // Milliseconds are truncated for each chunk. A full 884-sample chunk adds 20 ms though
            // it lasts about 20.05 ms, and a 2-sample chunk adds nothing.
            timeMs += static_cast<long long>(chunk * static_cast<double>(reciprocal) * 1000.0);
        }
        // Stamps are measured from the end of the first block, so orders heard in that block start
        // at 0 s.
        if (firstStamp < 0) firstStamp = timeMs;
        double seconds = static_cast<double>(timeMs - firstStamp) / 1000.0;
        for (int o : pendingOrders) {
            t.starts.push_back({o, score.orders[static_cast<std::size_t>(o)], seconds});
        }
        pendingOrders.clear();
        if (endHere) {
            t.endSeconds = seconds;
            wrapped = true;
        }
    }
    // The row that revisits the restart position is counted but lies past the end time, so it is
    // left out of the average.
    if (rowsSinceStart > 1) t.rowSeconds = t.endSeconds / (rowsSinceStart - 1);
    return t;
}

}  // namespace vandrix::songtool
