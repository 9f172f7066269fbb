// The command-line checks every program shares, and the content tools that use them.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "command_line.h"

namespace vandrix {
namespace {

namespace fs = std::filesystem;

fs::path freshDir(const std::string& name) {
    const char* root = std::getenv("VANDRIX_TEST_OUTPUT");
    const fs::path dir = fs::path(root ? root : "/tmp") / "command_line" / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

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
    const Count counts[] = {{"0", 10, true, 0},     {"10", 10, true, 10},  {"11", 10, false, 0}, {"", 10, false, 0},
                            {"1.0", 10, false, 0},  {" 1", 10, false, 0},  {"0x1", 10, false, 0},
                            {"999999999999999999", UINT64_MAX, true, 999999999999999999ull},
                            {"9999999999999999999", UINT64_MAX, false, 0}};
    for (const Count& c : counts) {
        std::uint64_t value = 12345;
        EXPECT_EQ(parsePlainCount(c.text, c.limit, &value), c.count) << "'" << c.text << "'";
        EXPECT_EQ(value, c.count ? c.value : 12345u) << c.text;
    }
}

TEST(CommandLine, FilesDirectoriesAndTheSameFile) {
    const fs::path dir = freshDir("files");
    std::ofstream(dir / "a.txt") << "a";
    std::ofstream(dir / "b.txt") << "b";
    fs::create_directories(dir / "sub");
    fs::create_symlink(fs::absolute(dir / "a.txt"), dir / "link.txt");
    fs::create_hard_link(dir / "a.txt", dir / "hard.txt");
    const std::string a = (dir / "a.txt").string();

    EXPECT_EQ(inputFileProblem(a), "");
    EXPECT_EQ(inputFileProblem(dir.string()), "is a directory");
    EXPECT_EQ(inputFileProblem((dir / "none.txt").string()), "No such file or directory");
    EXPECT_EQ(outputFileProblem((dir / "new.txt").string()), "");
    EXPECT_EQ(outputFileProblem((dir / "sub").string()), "is a directory");

    EXPECT_TRUE(sameFile(a, a));
    EXPECT_TRUE(sameFile(a, (dir / "sub" / ".." / "a.txt").string()));
    EXPECT_TRUE(sameFile(a, (dir / "link.txt").string()));
    EXPECT_TRUE(sameFile((dir / "hard.txt").string(), a));
    EXPECT_FALSE(sameFile(a, (dir / "b.txt").string()));
    EXPECT_FALSE(sameFile(a, (dir / "new.txt").string()));
}

// Runs a content tool; its standard error is returned in `errors`.
int runTool(const std::string& command, const fs::path& dir, std::string* errors) {
    const fs::path err = dir / "stderr.txt";
    const int status = std::system((command + " 2>" + err.string()).c_str());
    *errors = readText(err);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(CommandLine, ToolsRefuseDirectoriesAndWritingOverTheirInput) {
    const fs::path dir = freshDir("tools");
    const std::string score = (dir / "score.txt").string();
    std::ofstream(score) << "this score is kept\n";
    fs::create_directories(dir / "sub");
    const std::string sub = (dir / "sub").string();
    // A scene image whose 44-byte header asks for 2^31 - 1 group slots.
    const std::string image = (dir / "groups.dmp").string();
    {
        std::ofstream out(image, std::ios::binary);
        const std::int32_t header[7] = {30, 1, 0, 0, 0x7fffffff, 0, 0};
        out.write(reinterpret_cast<const char*>(header), sizeof header);
        out.write(std::string(16, '\0').data(), 16);
    }
    const std::string preview = std::string(VANDRIX_SCENE_PREVIEW_TOOL) + " ";
    struct Case {
        std::string command, message;
        int status;
    };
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
