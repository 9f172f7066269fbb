// vandrix-icon: the program's icon drawn from the robot's silhouette mask, as the window's raw
// pixels and as the installed PNG files; and what it says about a mask with a mistake.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "png_writer.h"
#include "process.h"

namespace {

namespace fs = std::filesystem;

fs::path freshDir(const std::string& name) {
    const char* root = std::getenv("VANDRIX_TEST_OUTPUT");
    const fs::path dir = fs::path(root ? root : "/tmp") / "icon" / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

int run(const std::string& arguments, const fs::path& dir, std::string* errors) {
    const fs::path err = dir / "stderr.txt";
    const int status = std::system((std::string(VANDRIX_ICON_TOOL) + " " + arguments + " 2>" + err.string()).c_str());
    *errors = vandrix::testing::readFile(err);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// At every size the robot stands dark against the sky: the top corners are sky, the figure takes
// a fair share of the square and reaches the bottom edge, where its feet and the dune are; each
// size is written as a PNG for viewing.
TEST(Icon, TheRobotStandsDarkAgainstTheSkyAtEverySize) {
    const fs::path dir = freshDir("sizes");
    for (const int size : {16, 48, 64, 256}) {
        SCOPED_TRACE(size);
        const fs::path out = dir / ("icon_" + std::to_string(size) + ".bin");
        std::string errors;
        ASSERT_EQ(run("--rgba " + std::string(VANDRIX_ROBOT_MASK) + " " + std::to_string(size) + " " + out.string(), dir,
                      &errors),
                  0)
            << errors;
        const std::string file = vandrix::testing::readFile(out);
        ASSERT_EQ(file.size(), 6 + static_cast<std::size_t>(size) * size * 4);
        ASSERT_EQ(file.substr(0, 4), "VXIC");
        ASSERT_EQ((static_cast<unsigned char>(file[4]) | static_cast<unsigned char>(file[5]) << 8), size);
        const auto* rgba = reinterpret_cast<const std::uint8_t*>(file.data() + 6);
        auto dark = [&](int x, int y) { return rgba[(y * size + x) * 4] < 110; };
        EXPECT_FALSE(dark(0, 0));
        EXPECT_FALSE(dark(size - 1, 0));
        long darkPixels = 0;
        bool bottomDark = false;
        std::vector<std::uint8_t> rgb;
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                darkPixels += dark(x, y);
                if (y == size - 1) bottomDark = bottomDark || dark(x, y);
                const std::uint8_t* p = rgba + (y * size + x) * 4;
                EXPECT_EQ(p[3], 255) << x << "," << y;
                rgb.insert(rgb.end(), {p[0], p[1], p[2]});
            }
        }
        const double share = static_cast<double>(darkPixels) / (size * size);
        EXPECT_GT(share, 0.15);
        EXPECT_LT(share, 0.5);
        EXPECT_TRUE(bottomDark) << "the figure does not stand on the bottom edge";
        EXPECT_TRUE(vandrix::testing::writePngRgb((dir / ("icon_" + std::to_string(size) + ".png")).string(),
                                                  rgb.data(), size, size));
        // The PNG the install takes: a PNG file of that size (its IHDR's width and height).
        const fs::path png = dir / ("vandrix_" + std::to_string(size) + ".png");
        ASSERT_EQ(run(std::string(VANDRIX_ROBOT_MASK) + " " + std::to_string(size) + " " + png.string(), dir, &errors), 0)
            << errors;
        const std::string header = vandrix::testing::readFile(png).substr(0, 24);
        ASSERT_EQ(header.size(), 24u);
        EXPECT_EQ(header.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
        EXPECT_EQ(header.substr(12, 4), "IHDR");
        EXPECT_EQ(header.substr(16, 8), std::string({0, 0, static_cast<char>(size >> 8), static_cast<char>(size & 0xff), 0,
                                                     0, static_cast<char>(size >> 8), static_cast<char>(size & 0xff)}));
    }
}

TEST(Icon, AMistakeInTheMaskOrASizeOutOfRangeWritesNothing) {
    const fs::path dir = freshDir("errors");
    {
        std::ofstream(dir / "bad.txt") << "draw rect 0 0 10 10\ndraw circle 5 5\n";
    }
    const fs::path out = dir / "out.png";
    struct Case {
        std::string arguments;
        const char* message;
        int status;
    };
    const Case cases[] = {
        {(dir / "bad.txt").string() + " 64 " + out.string(), "bad.txt:2:", 1},
        {std::string(VANDRIX_ROBOT_MASK) + " 8 " + out.string(), "SIZE is a whole number of pixels from 16 to 1024", 2},
        {std::string(VANDRIX_ROBOT_MASK) + " 64x64 " + out.string(), "not '64x64'", 2},
        {(dir / "missing.txt").string() + " 64 " + out.string(), "missing.txt: No such file", 1},
    };
    for (const Case& c : cases) {
        std::string errors;
        EXPECT_EQ(run(c.arguments, dir, &errors), c.status) << c.arguments;
        EXPECT_NE(errors.find(c.message), std::string::npos) << c.arguments << ": " << errors;
        EXPECT_FALSE(fs::exists(out)) << c.arguments;
    }
}

}  // namespace
