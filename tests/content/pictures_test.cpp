// The picture table: the embedded picture file against its source, and the source checks.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "data/pictures.h"
#include "picture_source.h"

namespace vandrix {
namespace {

const std::string validSource =
    "# comment\n"
    "picture 1  198 206  mask 3  at 0 -0.25  then -0.25 0.5  half-width 1  # the robot\n"
    "picture 2  206 214  mask 1  at 0 -0.5  half-width 0.75\n"
    "picture 3  214 222  mask 2  at 0 -0.125  half-width 0.5\n"
    "fade 219 224\n";

// The checked-in source at VANDRIX_PICTURES_SOURCE must convert without errors to bytes identical
// to the embedded table file, so the two cannot drift apart.
TEST(EmbeddedPictures, TheCheckedInSourceConverts) {
    std::ifstream in(VANDRIX_PICTURES_SOURCE, std::ios::binary);
    ASSERT_TRUE(in);
    const std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string bytes;
    std::vector<std::string> errors;
    EXPECT_TRUE(buildPictures(source, "pictures.txt", bytes, errors));
    EXPECT_TRUE(errors.empty()) << errors.front();
    ASSERT_EQ(bytes.size(), data::pictureTableFileSize);
    EXPECT_EQ(std::memcmp(bytes.data(), data::pictureTableFile, bytes.size()), 0);
}

// Picture 2's times become fractional, so the table must keep 100.5 and 108.25 unrounded.
TEST(PictureSource, ValidSourceGivesItsTable) {
    std::string source = validSource;
    source.replace(source.find("206 214"), 7, "100.5 108.25");
    std::string bytes;
    std::vector<std::string> errors;
    ASSERT_TRUE(buildPictures(source, "p.txt", bytes, errors)) << errors.front();
    // The texture field is the mask number minus one: mask 3 gives 2 and mask 1 gives 0. "at"
    // fills first, "then" fills second, and picture 2 has no "then", so its second[0] is 0.
    PictureTable table{};
    ASSERT_TRUE(readPictureFile(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &table));
    EXPECT_EQ(table.rows[0].texture, 2);
    EXPECT_EQ(table.rows[0].second[0], -0.25f);
    EXPECT_EQ(table.rows[0].second[1], 0.5f);
    EXPECT_EQ(table.rows[1].start, 100.5f);
    EXPECT_EQ(table.rows[1].end, 108.25f);
    EXPECT_EQ(table.rows[1].texture, 0);
    EXPECT_EQ(table.rows[1].first[1], -0.5f);
    EXPECT_EQ(table.rows[1].second[0], 0.0f);
    EXPECT_EQ(table.rows[2].halfWidth, 0.5f);
    EXPECT_EQ(table.fadeStart, 219.0f);
    EXPECT_EQ(table.fadeEnd, 224.0f);
}

// Each case damages a single statement of the valid source. Only the first error is checked, and
// only as a prefix, so any detail after it is free.
TEST(PictureSource, EachFaultFailsAndNamesTheLine) {
    struct Case {
        std::string from, to;  // the first `from` in the valid source becomes `to`
        const char* expected;  // "p.txt:<line>: " and this
    };
    const Case cases[] = {
        {"206 214", "214 206", "p.txt:3: picture 2: ends at 206 s, not after its start"},
        {"206 214", "-1 214", "p.txt:3: picture 2: the start and end are seconds"},
        {"206 214", "soon 214", "p.txt:3: picture 2: the start and end are seconds"},
        {"mask 1", "mask 4", "p.txt:3: picture 2: there are masks 1 to 3"},
        {"half-width 0.75", "half-width 0", "p.txt:3: picture 2: the half width is a number above 0"},
        {"half-width 0.75", "half-width wide", "p.txt:3: picture 2: the half width"},
        {"at 0 -0.5", "at 0 1e3", "p.txt:3: picture 2: expected a translation X Y after \"at\""},
        {"then -0.25 0.5", "then -0.25", "p.txt:2: expected \"picture N"},
        {"picture 2", "picture 3", "p.txt:3: expected picture 2, not \"3\""},
        {"fade 219 224", "fade 224 219", "p.txt:5: the fade ends at 219 s"},
        {"fade 219 224", "fade 219", "p.txt:5: expected \"fade START END\""},
        {"fade 219 224\n", "fade 219 224\nfade 219 224\n", "p.txt:6: the fade is given a second time"},
        {"fade 219 224\n", "", "p.txt:4: the fade is missing"},
        {"picture 3  214 222  mask 2  at 0 -0.125  half-width 0.5\n", "", "p.txt:4: picture 3 is missing"},
        {"fade 219 224\n", "fade 219 224\npicture 4 1 2 mask 1 at 0 0 half-width 1\n",
         "p.txt:6: there are only pictures 1 to 3"},
        {"fade", "fdae", "p.txt:5: unknown statement \"fdae\""},
    };
    for (const Case& c : cases) {
        std::string source = validSource;
        const std::size_t at = source.find(c.from);
        ASSERT_NE(at, std::string::npos) << c.from;
        // The replacement applies to the first match only. For "206 214" that is picture 2's
        // times, not part of picture 1's line.
        source.replace(at, c.from.size(), c.to);
        std::string bytes;
        std::vector<std::string> errors;
        EXPECT_FALSE(buildPictures(source, "p.txt", bytes, errors)) << c.to;
        // A failed build must leave the output bytes empty, not a partial table.
        EXPECT_TRUE(bytes.empty()) << c.to;
        ASSERT_FALSE(errors.empty()) << c.to;
        EXPECT_EQ(errors.front().rfind(c.expected, 0), 0u) << c.to << ": " << errors.front();
    }
}

// A file one byte short, one byte long, one with a bad mask, and an empty one are all refused.
TEST(PictureFile, RefusesAnythingButAWholeFileAndKeepsTheTable) {
    const std::string file(reinterpret_cast<const char*>(data::pictureTableFile), data::pictureTableFileSize);
    std::string badMask = file;
    badMask[32] = 7;  // picture 2 shows mask 7
    const std::string cases[] = {file.substr(0, file.size() - 1), file + "x", badMask, ""};
    for (const std::string& c : cases) {
        // The table starts as a copy of the active one. A refused read must leave it bytewise
        // unchanged, and usePictureFile must also refuse.
        PictureTable table = pictureTable();
        EXPECT_FALSE(readPictureFile(reinterpret_cast<const unsigned char*>(c.data()), c.size(), &table));
        EXPECT_EQ(std::memcmp(&table, &pictureTable(), sizeof table), 0);
        EXPECT_FALSE(usePictureFile(reinterpret_cast<const unsigned char*>(c.data()), c.size()));
    }
    // After all the refusals the active table still holds picture 2's start of 206 s.
    EXPECT_EQ(pictureTable().rows[1].start, 206.0f);
}

// The tool writes the picture file of a good source, and for a mistake names the line and
// writes nothing.
TEST(PictureTool, WritesTheFileOrStopsTheBuildNamingTheLine) {
    // Without VANDRIX_TEST_OUTPUT the files go to the current directory.
    const char* dir = std::getenv("VANDRIX_TEST_OUTPUT");
    const std::string base = std::string(dir ? dir : ".") + "/picture_tool_";
    // run writes the source and deletes any earlier out.bin, so a stale file cannot satisfy the
    // checks. It then calls the tool with quoted paths, sends its stderr to a file, and returns
    // the exit status from std::system.
    auto run = [&](const std::string& source) {
        std::ofstream(base + "source.txt", std::ios::binary) << source;
        std::remove((base + "out.bin").c_str());
        const std::string command = std::string("\"") + VANDRIX_PICTURES_TOOL + "\" \"" + base + "source.txt\" \"" +
                                    base + "out.bin\" 2> \"" + base + "stderr.txt\"";
        return std::system(command.c_str());
    };
    ASSERT_EQ(run(validSource), 0);
    std::ifstream out(base + "out.bin", std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(out)), std::istreambuf_iterator<char>());
    // The valid source here must produce exactly the embedded table, the same as the checked-in
    // source does.
    EXPECT_EQ(written, std::string(reinterpret_cast<const char*>(data::pictureTableFile), data::pictureTableFileSize));

    std::string broken = validSource;
    broken.replace(broken.find("mask 1"), 6, "mask 9");
    EXPECT_NE(run(broken), 0);
    std::ifstream err(base + "stderr.txt");
    const std::string message((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
    // The tool names the source file it was given, whose path ends in source.txt, before the line
    // number.
    EXPECT_NE(message.find("source.txt:3: picture 2: there are masks 1 to 3"), std::string::npos) << message;
    // Because out.bin was deleted before the run, its absence proves the failing tool wrote
    // nothing.
    EXPECT_FALSE(std::ifstream(base + "out.bin").good());
}

}  // namespace
}  // namespace vandrix
