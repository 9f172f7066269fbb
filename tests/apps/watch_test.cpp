// The live demo's content watch: a piece rebuilt from its source is the content the build
// embeds, a mistake gives the tool's file:line: message and no bytes, and messages are made ready
// for the screen. The watch in the running program is tested under Xvfb (integration_tests).
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "content_watch.h"
#include "data/captions.h"
#include "data/glyphs.h"
#include "data/masks.h"
#include "data/pictures.h"
#include "data/scene_image.h"
#include "data/song_module.h"
#include "scene/link.h"
#include "scene/windows.h"
#include "shell/frame.h"
#include "source_events.h"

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
        {ContentPiece::captions, vandrix::data::captionFile, vandrix::data::captionFileSize},
        {ContentPiece::pictures, vandrix::data::pictureTableFile, vandrix::data::pictureTableFileSize},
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
        if (c.piece == ContentPiece::scene) {
            EXPECT_TRUE(build.windows == std::vector<std::uint8_t>(vandrix::data::sceneWindows, vandrix::data::sceneWindows +
                                                                                               vandrix::data::sceneWindowsSize));
        }
    }
    EXPECT_EQ(vandrix::unreadableContentSource(vandrix::builtContentFolder()), "");
    EXPECT_NE(vandrix::unreadableContentSource("/nonexistent/vandrix-content"), "");
}

// A save of the scene script that moves an object's window carries the new window with the
// image, as the swap gives it to the scene.
TEST(ContentWatch, ASceneSaveCarriesTheObjectsWindows) {
    std::string text = sourceOf(ContentPiece::scene);
    const std::string from = "shown until 5260f";
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << "the scene script gives the parcel in the sand no window";
    text.replace(at, from.size(), "shown until 5000f");
    const vandrix::ContentBuild build = vandrix::buildContent(ContentPiece::scene, text, "outpost.scene");
    ASSERT_EQ(build.error, "");
    EXPECT_TRUE(build.bytes == std::vector<std::uint8_t>(vandrix::data::sceneImage,
                                                         vandrix::data::sceneImage + vandrix::data::sceneImageSize));
    vandrix::Scene scene{};
    ASSERT_TRUE(vandrix::readObjectWindows(build.windows.data(), build.windows.size(), &scene));
    EXPECT_TRUE(vandrix::objectVisibleAtFrame(scene, 166, 4999.0));
    EXPECT_FALSE(vandrix::objectVisibleAtFrame(scene, 166, 5000.0));
    EXPECT_FALSE(vandrix::objectVisibleAtFrame(scene, 168, 5000.0));
    EXPECT_TRUE(vandrix::objectVisibleAtFrame(scene, 168, 5260.0));
    vandrix::freeScene(&scene);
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
        {ContentPiece::captions, "\n01     9  11", "\n01    11   9", "entry 1: ends at 9 s"},
        {ContentPiece::pictures, "\npicture 2  206 214", "\npicture 2  216 214", "picture 2: ends at 214 s"},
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

// An empty source is a mistake for every piece: an empty mask would otherwise build to an empty
// picture, and empty captions to one message for each entry.
TEST(ContentWatch, AnEmptySourceIsAMistake) {
    for (int i = 0; i < vandrix::contentPieceCount; ++i) {
        const vandrix::ContentBuild build = vandrix::buildContent(static_cast<ContentPiece>(i), "", "work/source.txt");
        EXPECT_TRUE(build.bytes.empty()) << i;
        EXPECT_EQ(build.error, "work/source.txt: the file is empty") << i;
    }
}

// Messages quote what the sources hold: on the terminal, control characters and bytes that are not
// UTF-8 appear escaped, never raw.
TEST(ContentWatch, MessagesReachTheTerminalEscaped) {
    const struct {
        std::string text, shown;
    } cases[] = {
        {"t:1: unknown statement 'odwagę'\n", "t:1: unknown statement 'odwagę'\n"},
        {"tab\there", "tab\there"},
        {"\x1b[31mred\x07", "\\x1b[31mred\\x07"},
        {"del \x7f, C1 \xc2\x9b", "del \\x7f, C1 \\xc2\\x9b"},
        {"cut \xc4", "cut \\xc4"},
        {"lone \x80 and \xff", "lone \\x80 and \\xff"},
        {"overlong \xc0\xaf, surrogate \xed\xa0\x80", "overlong \\xc0\\xaf, surrogate \\xed\\xa0\\x80"},
        {"four bytes \xf0\x9f\x99\x82", "four bytes \xf0\x9f\x99\x82"},
    };
    for (const auto& c : cases) EXPECT_EQ(vandrix::terminalText(c.text), c.shown) << c.shown;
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

// A mistake that quotes a huge stretch of its source (a caption line of a megabyte, a runaway
// word in the scene or the score) quotes only its start: the message stays a short line, on
// standard error and in the note.
TEST(ContentWatch, MistakesQuoteAShortStretchOfAHugeSource) {
    const std::string huge(1 << 20, 'x');
    std::string captions = sourceOf(ContentPiece::captions);
    const std::size_t first = captions.find("\n01 ");
    ASSERT_NE(first, std::string::npos);
    captions.insert(first + 4, huge);
    std::string words;
    for (int i = 0; i < 40000; ++i) words += "wordy ";
    struct Case {
        ContentPiece piece;
        std::string text;
    };
    const Case cases[] = {
        {ContentPiece::captions, captions},
        {ContentPiece::captions, "01 " + words + "\n"},
        {ContentPiece::scene, sourceOf(ContentPiece::scene) + "\n" + std::string(300000, 'y') + "\n"},
        {ContentPiece::song, sourceOf(ContentPiece::song) + "\ninstrument " + std::string(300000, 'z') + "\n"},
    };
    for (const Case& c : cases) {
        const vandrix::ContentBuild build = vandrix::buildContent(c.piece, c.text, "work/source.txt");
        ASSERT_FALSE(build.error.empty());
        std::size_t start = 0;
        while (start < build.error.size()) {
            std::size_t end = build.error.find('\n', start);
            if (end == std::string::npos) end = build.error.size();
            EXPECT_LT(end - start, 300u) << build.error.substr(start, 200);
            start = end + 1;
        }
        const std::string note = vandrix::noteText(build.error);
        EXPECT_LT(std::count(note.begin(), note.end(), '\n'), vandrix::noteLineLimit);
    }
    // The note of a huge message shows its first lines, the last ending in "...".
    const std::string note = vandrix::noteText("captions.txt:1: " + huge + " " + words);
    EXPECT_EQ(std::count(note.begin(), note.end(), '\n'), vandrix::noteLineLimit - 1);
    EXPECT_EQ(note.rfind("captions.txt:1:\nxxx", 0), 0u) << note.substr(0, 40);
    EXPECT_EQ(note.substr(note.size() - 3), "...");
}

// The wrapping is the greedy rule: words while they fit, a word wider than a line cut where the
// line is full. Here the rule is written plainly, measuring every candidate line whole, and held
// against the note over messages of every shape.
TEST(ContentWatch, NotesWrapByTheGreedyRule) {
    int advance[256] = {};
    vandrix::data::forEachCaptionGlyph(vandrix::data::captionGlyphs, vandrix::data::captionGlyphsSize,
                                       [&](const vandrix::data::CaptionGlyph& g) {
                                           if (g.code >= 0 && g.code < 256) advance[g.code] = g.advance;
                                       });
    auto width = [&](const std::string& text) {
        int w = 0;
        for (const char ch : text) w += advance[static_cast<unsigned char>(ch)];
        return w;
    };
    auto plain = [&](const std::string& message) {
        std::vector<std::string> lines;
        std::size_t start = 0;
        while (start <= message.size()) {
            std::size_t end = message.find('\n', start);
            if (end == std::string::npos) end = message.size();
            const std::string text = message.substr(start, end - start);
            start = end + 1;
            std::string line;
            std::size_t i = 0;
            while (i < text.size()) {
                std::size_t wordEnd = text.find(' ', i);
                if (wordEnd == std::string::npos) wordEnd = text.size();
                const std::string word = text.substr(i, wordEnd - i);
                const std::string joined = line.empty() ? word : line + ' ' + word;
                if (width(joined) <= vandrix::noteLineWidth) {
                    line = joined;
                    i = wordEnd + 1;
                    continue;
                }
                if (!line.empty()) {
                    lines.push_back(line);
                    line.clear();
                    continue;
                }
                std::size_t fit = 1;
                while (fit < word.size() && width(word.substr(0, fit + 1)) <= vandrix::noteLineWidth) ++fit;
                lines.push_back(word.substr(0, fit));
                i += fit;
            }
            if (!line.empty()) lines.push_back(line);
        }
        if (lines.size() > static_cast<std::size_t>(vandrix::noteLineLimit)) {
            lines.resize(static_cast<std::size_t>(vandrix::noteLineLimit));
            while (!lines.back().empty() && width(lines.back() + "...") > vandrix::noteLineWidth) lines.back().pop_back();
            lines.back() += "...";
        }
        std::string note;
        for (const std::string& line : lines) note += (note.empty() ? "" : "\n") + line;
        return note;
    };
    std::string words;
    for (int i = 0; i < 60; ++i) words += "word" + std::to_string(i) + (i % 7 == 0 ? "  " : " ");
    const std::string messages[] = {
        "",
        "one\ntwo",
        "one\n\n\ntwo ",
        " leading and trailing spaces ",
        "scene/outpost.scene:12: unknown statement 'ambent'",
        words,
        std::string(300, 'x'),
        "short " + std::string(200, 'y') + " after " + std::string(90, 'z') + " end",
        std::string(40, 'w') + "\n" + words + "\n" + std::string(500, 'v'),
    };
    for (const std::string& message : messages) EXPECT_EQ(vandrix::noteText(message), plain(message)) << message;
}

}  // namespace

// The kernel's notification of changes in the sources' folders: a save by rename, a write in
// place and a delete are each told at once (the event is queued before the call that made it
// returns); nothing is told when nothing happened; a removed folder ends the notification, and
// the watch polls from then on.
#if __linux__
TEST(SourceEvents, ToldOfEverySaveAtOnceAndEndWithTheirFolder) {
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / ("vandrix-events-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "scene");
    fs::create_directories(root / "masks");
    const std::string scene = (root / "scene" / "outpost.scene").string();
    const std::string mask = (root / "masks" / "medal.txt").string();
    std::ofstream(scene) << "one";
    std::ofstream(mask) << "one";

    vandrix::SourceEvents events;
    ASSERT_TRUE(vandrix::sourceEventsOpen(&events, {scene, mask, (root / "masks" / "robot.txt").string()}));
    EXPECT_TRUE(vandrix::sourceEventsActive(&events));
    EXPECT_FALSE(vandrix::sourceEventsTake(&events)) << "told of a change before any";

    struct Step {
        const char* what;
        std::function<void()> change;
    };
    const Step steps[] = {
        {"saved by rename", [&] {
             std::ofstream(scene + ".new") << "two";
             fs::rename(scene + ".new", scene);
         }},
        {"written in place", [&] { std::ofstream(mask, std::ios::trunc) << "three"; }},
        {"a new file beside", [&] { std::ofstream((root / "masks" / "robot.txt").string()) << "new"; }},
        {"deleted", [&] { fs::remove(scene); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        EXPECT_TRUE(vandrix::sourceEventsTake(&events));
        EXPECT_FALSE(vandrix::sourceEventsTake(&events)) << "told twice of one change";
        EXPECT_TRUE(vandrix::sourceEventsActive(&events));
    }

    fs::remove_all(root / "scene");
    EXPECT_TRUE(vandrix::sourceEventsTake(&events)) << "the removed folder";
    EXPECT_FALSE(vandrix::sourceEventsActive(&events)) << "a folder no longer watched must leave the watch polling";
    vandrix::sourceEventsClose(&events);

    // A folder that is not there cannot be watched: the watch polls.
    EXPECT_FALSE(vandrix::sourceEventsOpen(&events, {(root / "nowhere" / "song.score").string()}));
    EXPECT_FALSE(vandrix::sourceEventsActive(&events));
    fs::remove_all(root);
}
#endif
