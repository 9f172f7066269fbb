/*
 * Tests the song-file layer over an in-memory source: reading, telling and seeking on a 100-byte
 * buffer, and how the wrappers behave when a callback is missing or the file is null.
 * MemoryFileTest fills the buffer with a 17-byte signature followed by bytes equal to their own
 * offset, installs it with useMemoryFile and opens it before each test. TearDown closes the file
 * and clears the source, so each test starts from a fresh open at offset 0.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "music/songfile.h"

namespace vandrix {
namespace {

class MemoryFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        bytes.assign(100, 0);
        std::memcpy(bytes.data(), "Extended Module: ", 17);
        // Each byte after the signature equals its offset, so a value read back names the position
        // it came from.
        for (int i = 17; i < 100; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
        useMemoryFile(bytes.data(), 100);
        file = songFileOpen("module", 0, 0);
        ASSERT_NE(file, nullptr);
    }
    void TearDown() override {
        songFileClose(file);
        setMemoryFileSource(nullptr, 0);
    }
    std::vector<std::uint8_t> bytes;
    SongFile* file = nullptr;
};

TEST_F(MemoryFileTest, ReadsSignatureAndAdvances) {
    char head[17];
    EXPECT_EQ(songFileRead(head, 17, file), 17);
    EXPECT_EQ(std::string(head, 17), "Extended Module: ");
    EXPECT_EQ(songFileTell(file), 17);
}

TEST_F(MemoryFileTest, ReadAtAndAcrossTheEnd) {
    std::uint8_t buffer[8];
    std::memset(buffer, 0xee, sizeof buffer);
    // Only offsets 97, 98 and 99 remain, so the read of 8 returns 3 and leaves buffer[3] onward as
    // they were.
    songFileSeek(file, 97, 0);
    EXPECT_EQ(songFileRead(buffer, 8, file), 3);
    EXPECT_EQ(buffer[0], 97);
    EXPECT_EQ(buffer[2], 99);
    EXPECT_EQ(buffer[3], 0xee);  // untouched beyond what remained
    // At the end a read returns 0 and writes nothing into the buffer, and the position stays at
    // 100.
    EXPECT_EQ(songFileRead(buffer, 8, file), 0);
    EXPECT_EQ(buffer[0], 97);
    EXPECT_EQ(songFileTell(file), 100);
}

TEST_F(MemoryFileTest, SeeksClampAtTheEnd) {
    struct Case {
        std::int32_t start, offset;
        std::uint8_t mode;
        std::int32_t expected;
    };
    // Mode 0 counts from the start and mode 1 from the current position; any result past 100 is
    // clamped to 100. Mode 2 ends at 100 for both -7 and 999. Mode 3 leaves the position where it
    // was, and 0x103 masked to 3 does the same.
    const Case cases[] = {
        {0, 40, 0, 40},   {10, 5, 1, 15},   {90, 50, 1, 100}, {0, 500, 0, 100},
        {20, -7, 2, 100}, {20, 999, 2, 100}, {20, 5, 3, 20},  {20, 5, 0x103 & 0xff, 20},
    };
    for (const Case& c : cases) {
        songFileSeek(file, c.start, 0);
        songFileSeek(file, c.offset, c.mode);
        EXPECT_EQ(songFileTell(file), c.expected) << "start " << c.start << " offset " << c.offset << " mode " << int(c.mode);
    }
}

TEST(SongFileCallbacksTest, OneMissingCallbackClearsTheSet) {
    useMemoryFile(nullptr, 0);
    EXPECT_TRUE(songFileCallbacksSet());
    // A null read callback makes the whole set unset, including open, so songFileOpen then returns
    // null.
    setSongFileCallbacks(memoryFileOpen, memoryFileClose, nullptr, memoryFileSeek, memoryFileTell);
    EXPECT_FALSE(songFileCallbacksSet());
    EXPECT_EQ(songFileCallbacks.open, nullptr);
    EXPECT_EQ(songFileOpen("module", 0, 0), nullptr);
}

TEST(SongFileCallbacksTest, NullFileWrappersAreHarmless) {
    char buffer[4] = {1, 2, 3, 4};
    // With a null file, read and tell return 0 and the buffer is left unwritten.
    EXPECT_EQ(songFileRead(buffer, 4, nullptr), 0);
    EXPECT_EQ(songFileTell(nullptr), 0);
    songFileSeek(nullptr, 3, 0);
    songFileClose(nullptr);
    EXPECT_EQ(buffer[0], 1);
}

}  // namespace
}  // namespace vandrix
