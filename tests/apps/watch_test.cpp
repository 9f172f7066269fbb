// The live demo's content watch: a piece rebuilt from its source is the content the build
// embeds, a mistake gives the tool's file:line: message and no bytes, and messages are made ready
// for the screen. The watch in the running program is tested under Xvfb (integration_tests).
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

#include "content_watch.h"
#include "data/captions.h"
#include "data/masks.h"
#include "data/scene_image.h"
#include "data/song_module.h"
#include "shell/frame.h"

namespace {

using vandrix::ContentPiece;

std::string sourceOf(ContentPiece piece) {
    std::ifstream in(vandrix::contentSourcePath(vandrix::builtContentFolder(), piece), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Embedded {
    ContentPiece piece;
    const unsigned char* bytes;
    std::size_t size;
};

// The watch builds with the tools' code: the sources the build used give the very bytes embedded.
TEST(ContentWatch, TheBuildsSourcesGiveTheEmbeddedContent) {
    const Embedded cases[] = {
        {ContentPiece::scene, vandrix::data::sceneImage, vandrix::data::sceneImageSize},
        {ContentPiece::song, vandrix::data::songModule, vandrix::data::songModuleSize},
        {ContentPiece::captions, vandrix::data::captionBytes, vandrix::data::captionBytesSize},
        {ContentPiece::mask1, vandrix::pictureMaskFile(1), vandrix::pictureMaskFileSize},
        {ContentPiece::mask2, vandrix::pictureMaskFile(2), vandrix::pictureMaskFileSize},
        {ContentPiece::mask3, vandrix::pictureMaskFile(3), vandrix::pictureMaskFileSize},
    };
    for (const Embedded& c : cases) {
        const std::string path = vandrix::contentSourcePath(vandrix::builtContentFolder(), c.piece);
        SCOPED_TRACE(path);
        const std::string text = sourceOf(c.piece);
        ASSERT_FALSE(text.empty());
        const vandrix::ContentBuild build = vandrix::buildContent(c.piece, text, path);
        EXPECT_EQ(build.error, "");
        EXPECT_TRUE(build.bytes == std::vector<std::uint8_t>(c.bytes, c.bytes + c.size));
    }
    EXPECT_EQ(vandrix::unreadableContentSource(vandrix::builtContentFolder()), "");
    EXPECT_NE(vandrix::unreadableContentSource("/nonexistent/vandrix-content"), "");
}

// A mistake in any source: no bytes, and the message names the source and the line.
TEST(ContentWatch, MistakesGiveTheFileAndLineAndNoContent) {
    struct Case {
        ContentPiece piece;
        std::string from, to;  // the first `from` in the source becomes `to`
        std::string message;   // what follows "name:line: "
    };
    const Case cases[] = {
        {ContentPiece::scene, "\nambient 0.25 0.25 0.25\n", "\nambent 0.25 0.25 0.25\n", "unknown statement 'ambent'"},
        {ContentPiece::song, "\nbpm 136\n", "\nbpm fast\n", ""},
        {ContentPiece::captions, "01 Medal za odwagę", "01 Medal za odwagę!", "entry 1"},
        {ContentPiece::mask2, "draw circle 256 168 9", "draw circel 256 168 9", "unknown shape"},
    };
    for (const Case& c : cases) {
        std::string text = sourceOf(c.piece);
        const std::size_t at = text.find(c.from);
        ASSERT_NE(at, std::string::npos) << c.from;
        const long line = 1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n') +
                          (c.from[0] == '\n' ? 1 : 0);
        text.replace(at, c.from.size(), c.to);
        SCOPED_TRACE(c.to);
        const vandrix::ContentBuild build = vandrix::buildContent(c.piece, text, "work/source.txt");
        EXPECT_TRUE(build.bytes.empty());
        const std::string where = "work/source.txt:" + std::to_string(line) + ": ";
        EXPECT_EQ(build.error.rfind(where, 0), 0u) << build.error;
        EXPECT_NE(build.error.find(c.message), std::string::npos) << build.error;
    }
}

// Notes are Windows-1250 lines of at most noteLineWidth pixels, at most noteLineLimit of them.
TEST(ContentWatch, NotesAreWrappedWindows1250Lines) {
    EXPECT_EQ(vandrix::noteText(""), "");
    EXPECT_EQ(vandrix::noteText("a.txt:3: odwagę\tźle"), "a.txt:3: odwag\xea \x9fle");
    EXPECT_EQ(vandrix::noteText("one\ntwo"), "one\ntwo");

    // Words that do not fit go to the next line whole; every word is kept.
    std::string words;
    for (int i = 0; i < 40; ++i) words += "word" + std::to_string(i) + " ";
    const std::string wrapped = vandrix::noteText(words);
    const long lines = 1 + std::count(wrapped.begin(), wrapped.end(), '\n');
    EXPECT_GT(lines, 1);
    EXPECT_LT(lines, 8);
    std::string joined = wrapped;
    std::replace(joined.begin(), joined.end(), '\n', ' ');
    EXPECT_EQ(joined + " ", words);

    // A word longer than a line is cut; too many lines end in "...".
    const std::string path(300, 'x');
    const std::string cut = vandrix::noteText(path);
    EXPECT_EQ(std::count(cut.begin(), cut.end(), 'x'), 300);
    EXPECT_GT(std::count(cut.begin(), cut.end(), '\n'), 0);
    std::string many;
    for (int i = 0; i < 30; ++i) many += "line " + std::to_string(i) + "\n";
    const std::string capped = vandrix::noteText(many);
    EXPECT_EQ(std::count(capped.begin(), capped.end(), '\n'), vandrix::noteLineLimit - 1);
    EXPECT_EQ(capped.substr(capped.size() - 3), "...");
}

}  // namespace
