// The command-line checks every program shares, and the content tools that use them.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "command_line.h"

namespace vandrix {
namespace {

namespace fs = std::filesystem;

// Gives each test its own empty directory under VANDRIX_TEST_OUTPUT, or under /tmp when that is
// unset, removing whatever an earlier run left there.
fs::path freshDir(const std::string& name) {
    const char* root = std::getenv("VANDRIX_TEST_OUTPUT");
    const fs::path dir = fs::path(root ? root : "/tmp") / "command_line" / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// An unreadable file reads as an empty string.
std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(CommandLine, PlainNumbersOnly) {
    struct Case {
        const char* text;
        bool number;
        double value;
    };
    // Only digits are accepted, with an optional fraction that has digits on both sides of the
    // point. Signs, exponents, hex, spaces, commas, inf and nan are refused, as is a 19-digit
    // whole part.
    const Case cases[] = {{"0", true, 0},        {"16", true, 16},      {"2.5", true, 2.5},   {"007.250", true, 7.25},
                          {"", false, 0},        {" 5", false, 0},      {"5 ", false, 0},     {"0x10", false, 0},
                          {"1e3", false, 0},     {"+5", false, 0},      {"-5", false, 0},     {".5", false, 0},
                          {"5.", false, 0},      {"1.2.3", false, 0},   {"inf", false, 0},    {"nan", false, 0},
                          {"1,5", false, 0},     {"1234567890123456789", false, 0}};
    for (const Case& c : cases) {
        double value = -1;
        EXPECT_EQ(parsePlainNumber(c.text, &value), c.number) << "'" << c.text << "'";
        if (c.number) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
    struct Count {
        const char* text;
        std::uint64_t limit;
        bool count;
        std::uint64_t value;
    };
    // The limit is inclusive: with 10, "10" is accepted and "11" refused. The 19-digit count is
    // refused even with the limit at UINT64_MAX, which that count lies below.
    const Count counts[] = {{"0", 10, true, 0},     {"10", 10, true, 10},  {"11", 10, false, 0}, {"", 10, false, 0},
                            {"1.0", 10, false, 0},  {" 1", 10, false, 0},  {"0x1", 10, false, 0},
                            {"999999999999999999", UINT64_MAX, true, 999999999999999999ull},
                            {"9999999999999999999", UINT64_MAX, false, 0}};
    for (const Count& c : counts) {
        std::uint64_t value = 12345;
        EXPECT_EQ(parsePlainCount(c.text, c.limit, &value), c.count) << "'" << c.text << "'";
        // A refused count leaves the output at its start value 12345.
        EXPECT_EQ(value, c.count ? c.value : 12345u) << c.text;
    }
}

// The parser every program uses: options anywhere, both long forms, short forms and clusters,
// "-" as an operand, "--" ending the options, and one-line reasons for what it refuses.
TEST(CommandLine, ParsesOptionsAnywhereInEveryForm) {
    enum { kQuiet, kWindow, kWatch, kFrom, kSize };
    // Each option gives its id, long name, short letter and whether it takes a value; watch has 0
    // and so no short form.
    const CommandOption options[] = {
        {kQuiet, "quiet", 'q', false}, {kWindow, "window", 'w', false}, {kWatch, "watch", 0, false},
        {kFrom, "from", 'f', true},    {kSize, "size", 's', true},
    };
    struct Case {
        std::vector<const char*> words;
        const char* parsed;  // each item as id=value, operands as @value; or "error: REASON"
    };
    // In "-qw -fs", q and w are flags in one cluster. f takes a value, so it takes the rest of its
    // word, "s", and the result is "0= 1= 3=s".
    const Case cases[] = {
        {{}, ""},
        {{"out", "--from", "95"}, "@out 3=95"},
        {{"--from=95", "out"}, "3=95 @out"},
        {{"--from", "95", "out", "-q"}, "3=95 @out 0="},
        {{"-f", "1:35", "a", "-s640x480", "b"}, "3=1:35 @a 4=640x480 @b"},
        {{"-qw", "-fs"}, "0= 1= 3=s"},
        {{"--fr", "3", "--wi"}, "3=3 1="},                  // a beginning that names one option
        {{"-", "--size="}, "@- 4="},                      // "-" is an operand; an empty value is a value
        {{"-q", "--", "-w", "--from"}, "0= @-w @--from"},  // nothing after "--" is an option
        {{"render", "--quiet", "x", "-"}, "@render 0= @x @-"},
        {{"--frobnicate"}, "error: unknown option '--frobnicate'"},
        {{"--frobnicate=3"}, "error: unknown option '--frobnicate'"},
        {{"-x"}, "error: unknown option '-x'"},
        {{"-qx"}, "error: unknown option '-x'"},
        {{"--w"}, "error: option '--w' is ambiguous; it may be --window, --watch"},
        {{"out", "--from"}, "error: option '--from' needs a value"},
        {{"out", "-f"}, "error: option '-f' needs a value"},
        {{"--quiet=yes"}, "error: option '--quiet' takes no value"},
        {{"--watch=1"}, "error: option '--watch' takes no value"},
    };
    // Twice over: every parse starts afresh, whatever the one before it left.
    for (int round = 0; round < 2; ++round) {
        for (const Case& c : cases) {
            std::vector<const char*> argv = {"program"};
            argv.insert(argv.end(), c.words.begin(), c.words.end());
            // A copy of argv, so that after parsing the test can check the words were neither
            // moved nor changed.
            const std::vector<const char*> given = argv;
            std::vector<CommandItem> items;
            std::string error;
            std::string parsed;
            if (parseCommandLine(static_cast<int>(argv.size()), argv.data(), options, &items, &error)) {
                for (const CommandItem& item : items) {
                    if (!parsed.empty()) parsed += " ";
                    // An option without a value prints as id= with nothing after it, as 0= does
                    // for -q.
                    parsed += item.id == kOperand ? "@" + item.value : std::to_string(item.id) + "=" + item.value;
                }
            } else {
                parsed = "error: " + error;
            }
            std::string joined;
            for (const char* w : c.words) joined += std::string(w) + " ";
            EXPECT_EQ(parsed, c.parsed) << joined;
            EXPECT_EQ(argv, given) << joined << ": the words were reordered";
        }
    }
    // The option as written, for the messages about its value.
    const char* argv[] = {"program", "-f", "1", "--from", "2", "--fro=3"};
    std::vector<CommandItem> items;
    std::string error;
    ASSERT_TRUE(parseCommandLine(6, argv, options, &items, &error)) << error;
    ASSERT_EQ(items.size(), 3u);
    // Each item keeps its name as typed: "-f" stays short, while both "--from" and the prefix
    // "--fro=3" report the full long name.
    EXPECT_EQ(items[0].name, "-f");
    EXPECT_EQ(items[1].name, "--from");
    EXPECT_EQ(items[2].name, "--from");
}

TEST(CommandLine, TimesAsSecondsOrMinutesAndSeconds) {
    struct Case {
        const char* text;
        bool time;
        std::int64_t numerator, denominator;
    };
    // A time is whole seconds, or minutes and exactly two digits of seconds below 60, either with
    // a fraction of up to six digits. Minutes may pass 59, as 100:00 shows. The denominator is ten
    // to the number of fraction digits written, so 95.25 is 9525/100 and 1:35.5 is 955/10.
    const Case cases[] = {
        {"0", true, 0, 1},          {"95", true, 95, 1},           {"95.25", true, 9525, 100},
        {"1:35", true, 95, 1},      {"1:35.5", true, 955, 10},     {"0:00", true, 0, 1},
        {"3:56.08", true, 23608, 100}, {"100:00", true, 6000, 1},  {"0.000001", true, 1, 1000000},
        {"", false, 0, 0},          {"1:5", false, 0, 0},          {"1:60", false, 0, 0},
        {"1:05:00", false, 0, 0},   {":05", false, 0, 0},          {"1:", false, 0, 0},
        {"1:05.", false, 0, 0},     {"-1", false, 0, 0},           {"+5", false, 0, 0},
        {"1e3", false, 0, 0},       {" 5", false, 0, 0},           {"5 ", false, 0, 0},
        {".5", false, 0, 0},        {"5.", false, 0, 0},           {"0.0000001", false, 0, 0},
        {"1:-5", false, 0, 0},      {"inf", false, 0, 0},          {"0x10", false, 0, 0},
        {"1000000001", false, 0, 0}, {"99999999999999999999:00", false, 0, 0},
    };
    for (const Case& c : cases) {
        // Starting at −7/−7 shows whether a refused time touched the output.
        TimeValue t{-7, -7};
        EXPECT_EQ(parseTime(c.text, &t), c.time) << "'" << c.text << "'";
        if (c.time) {
            EXPECT_EQ(t.numerator, c.numerator) << c.text;
            EXPECT_EQ(t.denominator, c.denominator) << c.text;
        } else {
            EXPECT_EQ(t.numerator, -7) << c.text << ": changed by a refused time";
        }
    }
    double seconds = 0;
    // The double form gives the same time in seconds: 60 + 35.5 = 95.5, which is exact in binary.
    ASSERT_TRUE(parseTime("1:35.5", &seconds));
    EXPECT_EQ(seconds, 95.5);
}

TEST(CommandLine, FilesDirectoriesAndTheSameFile) {
    const fs::path dir = freshDir("files");
    std::ofstream(dir / "a.txt") << "a";
    std::ofstream(dir / "b.txt") << "b";
    fs::create_directories(dir / "sub");
    // A symbolic link and a hard link to a.txt, to check that sameFile compares the files
    // themselves rather than the path strings.
    fs::create_symlink(fs::absolute(dir / "a.txt"), dir / "link.txt");
    fs::create_hard_link(dir / "a.txt", dir / "hard.txt");
    const std::string a = (dir / "a.txt").string();

    EXPECT_EQ(inputFileProblem(a), "");
    EXPECT_EQ(inputFileProblem(dir.string()), "is a directory");
    // A missing input is reported with the system's text for that error.
    EXPECT_EQ(inputFileProblem((dir / "none.txt").string()), "No such file or directory");
    // An output that does not exist yet is accepted, while a directory is not.
    EXPECT_EQ(outputFileProblem((dir / "new.txt").string()), "");
    EXPECT_EQ(outputFileProblem((dir / "sub").string()), "is a directory");

    EXPECT_TRUE(sameFile(a, a));
    EXPECT_TRUE(sameFile(a, (dir / "sub" / ".." / "a.txt").string()));
    EXPECT_TRUE(sameFile(a, (dir / "link.txt").string()));
    EXPECT_TRUE(sameFile((dir / "hard.txt").string(), a));
    EXPECT_FALSE(sameFile(a, (dir / "b.txt").string()));
    // A path that does not exist is not the same file as a.txt.
    EXPECT_FALSE(sameFile(a, (dir / "new.txt").string()));
}

// Runs a content tool; its standard error is returned in `errors`.
int runTool(const std::string& command, const fs::path& dir, std::string* errors) {
    const fs::path err = dir / "stderr.txt";
    // std::system runs the command through the shell, which sends its standard error to
    // stderr.txt; each call overwrites that file, and the result is a wait status.
    const int status = std::system((command + " 2>" + err.string()).c_str());
    *errors = readText(err);
    // A tool ended by a signal gives -1 rather than an exit code.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(CommandLine, ToolsRefuseDirectoriesAndWritingOverTheirInput) {
    const fs::path dir = freshDir("tools");
    const std::string score = (dir / "score.txt").string();
    // After each case the test checks that this file still holds exactly this text, so no tool has
    // written over its input.
    std::ofstream(score) << "this score is kept\n";
    fs::create_directories(dir / "sub");
    const std::string sub = (dir / "sub").string();
    // A scene image whose 44-byte header asks for 2^31 - 1 group slots.
    const std::string image = (dir / "groups.dmp").string();
    {
        std::ofstream out(image, std::ios::binary);
        // Seven 32-bit values make 28 bytes, and the 16 zero bytes below bring the header to 44.
        // The fifth value, 0x7fffffff, is the slot count that the preview tool is expected to
        // refuse.
        const std::int32_t header[7] = {30, 1, 0, 0, 0x7fffffff, 0, 0};
        out.write(reinterpret_cast<const char*>(header), sizeof header);
        out.write(std::string(16, '\0').data(), 16);
    }
    const std::string preview = std::string(VANDRIX_SCENE_PREVIEW_TOOL) + " ";
    struct Case {
        std::string command, message;
        int status;
    };
    // Status 1 goes with a problem in a file and 2 with a malformed argument. Messages are matched
    // as substrings of the standard error, so the text around them can vary.
    const Case cases[] = {
        {std::string(VANDRIX_SONG_TOOL) + " " + score + " " + score, "score.txt: is also an input", 1},
        {std::string(VANDRIX_SONG_TOOL) + " " + sub + " " + (dir / "out.xm").string(), "sub: is a directory", 1},
        {std::string(VANDRIX_SONG_TOOL) + " " + score + " " + sub, "sub: is a directory", 1},
        {std::string(VANDRIX_SCENEGEN_TOOL) + " " + sub + " " + (dir / "out.dmp").string(), "sub: is a directory", 1},
        {std::string(VANDRIX_SCENEGEN_TOOL) + " " + score + " " + score, "is also an input", 1},
        {std::string(VANDRIX_GLYPHS_TOOL) + " " + score + " 0x10 " + (dir / "g.bin").string(),
         "PIXEL_HEIGHT is a whole number from 1 to 100, not '0x10'", 2},
        {std::string(VANDRIX_GLYPHS_TOOL) + " " + score + " ' 16' " + (dir / "g.bin").string(), "not ' 16'", 2},
        {preview + image + " " + dir.string() + " 5",
         "groups.dmp: not a usable scene image: 2147483647 group slots: at most 65536 are allowed", 1},
        {preview + sub + " " + dir.string() + " 5", "sub: is a directory", 1},
        {preview + "- " + dir.string() + " 0x10", "a TIME is a plain number of seconds from 0 to 300, not '0x10'", 2},
        {preview + "- " + dir.string() + " sheet 1.5", "STEP is a whole number of seconds from 1 to 210", 2},
    };
    for (const Case& c : cases) {
        std::string errors;
        EXPECT_EQ(runTool(c.command, dir, &errors), c.status) << c.command;
        EXPECT_NE(errors.find(c.message), std::string::npos) << c.command << ": " << errors;
        EXPECT_EQ(readText(score), "this score is kept\n") << c.command;
    }
}

}  // namespace
}  // namespace vandrix
