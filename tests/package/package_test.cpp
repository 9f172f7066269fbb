// Vandrix as a user installs it. `cmake --install` puts the three programs, vandrix-xm's live
// player, the desktop entry, the icons and the manual pages in their places and none of the
// build's tools; the installed vandrix-xm finds its player. The manual pages render without a
// warning and list every option of their program's --help. Where the test runs as root, the
// Debian package is made, installed with apt-get, its programs run, and it is removed again.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "process.h"

namespace {

namespace fs = std::filesystem;

const char* const kPrograms[] = {"vandrix", "vandrix-capture", "vandrix-xm"};

fs::path freshDir(const std::string& name) {
    const char* root = std::getenv("VANDRIX_TEST_OUTPUT");
    const fs::path dir = fs::path(root ? root : "/tmp") / "package" / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

struct Result {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs a shell command line; its exit status and what it wrote on each stream.
Result run(const std::string& command, const fs::path& dir) {
    const fs::path out = dir / "stdout.txt";
    const fs::path err = dir / "stderr.txt";
    const int status = std::system(("(" + command + ") >" + out.string() + " 2>" + err.string()).c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, vandrix::testing::readFile(out), vandrix::testing::readFile(err)};
}

// Every long option a program's --help names.
std::set<std::string> helpOptions(const std::string& program) {
    const fs::path dir = freshDir("help_" + program);
    const Result help = run(std::string(VANDRIX_BIN) + "/" + program + " --help", dir);
    std::set<std::string> options;
    const std::regex option("--[a-z][a-z-]*");
    for (auto it = std::sregex_iterator(help.out.begin(), help.out.end(), option); it != std::sregex_iterator(); ++it) {
        options.insert(it->str());
    }
    return options;
}

// Every regular file under a folder, as paths relative to it.
std::set<std::string> filesUnder(const fs::path& root) {
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) files.insert(fs::relative(entry.path(), root).string());
    }
    return files;
}

// Plays the demo's song with an installed vandrix-xm, stops it with Ctrl-C after two seconds, and
// expects that its live player ran: the one line of a machine without a sound card (SDL's dummy
// driver stands for one) and the status of an interrupted play.
void expectPlayFindsItsPlayer(const std::string& program, const fs::path& dir) {
    const Result play = run("SDL_AUDIODRIVER=dummy timeout --preserve-status -s INT 2 " + program + " play " +
                                std::string(VANDRIX_SONG),
                            dir);
    EXPECT_EQ(play.status, 130) << play.err;
    EXPECT_NE(play.err.find("no audio device; playing silently"), std::string::npos) << play.err;
}

TEST(Install, PutsProgramsPlayerEntryIconsAndPagesInPlaceAndNoTools) {
    const fs::path dir = freshDir("install");
    const fs::path prefix = dir / "prefix";
    const Result install =
        run(std::string(VANDRIX_CMAKE) + " --install " + VANDRIX_BUILD_DIR + " --prefix " + prefix.string(), dir);
    ASSERT_EQ(install.status, 0) << install.out << install.err;
    const std::set<std::string> expected = {
        "bin/vandrix",
        "bin/vandrix-capture",
        "bin/vandrix-xm",
        "libexec/vandrix/vandrix-xm-live",
        "share/applications/vandrix.desktop",
        "share/icons/hicolor/48x48/apps/vandrix.png",
        "share/icons/hicolor/128x128/apps/vandrix.png",
        "share/icons/hicolor/256x256/apps/vandrix.png",
        "share/man/man1/vandrix.1",
        "share/man/man1/vandrix-capture.1",
        "share/man/man1/vandrix-xm.1",
    };
    EXPECT_EQ(filesUnder(prefix), expected);
    const Result version = run((prefix / "bin/vandrix").string() + " --version", dir);
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("vandrix ", 0), 0u) << version.out;
    expectPlayFindsItsPlayer((prefix / "bin/vandrix-xm").string(), dir);
}

TEST(Install, ManualPagesRenderCleanlyAndListEveryOption) {
    for (const char* program : kPrograms) {
        SCOPED_TRACE(program);
        const fs::path dir = freshDir(std::string("man_") + program);
        const std::string page = std::string(VANDRIX_BUILD_DIR) + "/installed/man/" + program + ".1";
        // Warnings of every kind; hyphenation off and long lines, so that options stay whole.
        const Result render =
            run(std::string(VANDRIX_GROFF) + " -man -ww -Tascii -P-cbou -rHY=0 -rLL=300n " + page, dir);
        ASSERT_EQ(render.status, 0) << render.err;
        EXPECT_EQ(render.err, "");
        for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "SEE ALSO"}) {
            EXPECT_NE(render.out.find("\n" + std::string(section) + "\n"), std::string::npos) << section;
        }
        const std::set<std::string> options = helpOptions(program);
        EXPECT_FALSE(options.empty());
        for (const std::string& option : options) {
            EXPECT_NE(render.out.find(option), std::string::npos) << option << " is missing";
        }
    }
}

TEST(Install, DesktopEntryIsValid) {
    const std::string validate = VANDRIX_DESKTOP_FILE_VALIDATE;
    if (validate.empty()) GTEST_SKIP() << "desktop-file-validate is not installed (desktop-file-utils)";
    const fs::path dir = freshDir("desktop");
    const Result check = run(validate + " " + VANDRIX_SOURCE_DIR + "/packaging/vandrix.desktop", dir);
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    EXPECT_EQ(check.out + check.err, "");
}

// The package names of a Depends field ("liba (>= 1), libb | libc").
std::set<std::string> dependencyNames(const std::string& field) {
    std::set<std::string> names;
    const std::regex name("(^|[,|])\\s*([a-z0-9][a-z0-9.+-]*)");
    for (auto it = std::sregex_iterator(field.begin(), field.end(), name); it != std::sregex_iterator(); ++it) {
        names.insert((*it)[2].str());
    }
    return names;
}

// Removes the package when the test ends, however it ends.
struct Uninstall {
    fs::path dir;
    ~Uninstall() {
        run("env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 -q -y purge vandrix", dir);
    }
};

TEST(DebianPackage, InstallsWithItsDependenciesRunsAndUninstalls) {
    if (geteuid() != 0) GTEST_SKIP() << "installing a package needs root";
    const fs::path dir = freshDir("deb");
    if (run("dpkg-query -W -f='${Status}' vandrix | grep -q 'install ok installed'", dir).status == 0) {
        GTEST_SKIP() << "a vandrix package is installed on this machine; the test leaves it alone";
    }
    const Result pack = run(std::string(VANDRIX_CPACK) + " -G DEB --config " + VANDRIX_BUILD_DIR +
                                "/CPackConfig.cmake -B " + dir.string(),
                            dir);
    ASSERT_EQ(pack.status, 0) << pack.out << pack.err;
    fs::path deb;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().extension() == ".deb") deb = entry.path();
    }
    ASSERT_FALSE(deb.empty()) << pack.out;

    // Every shared library the programs link directly comes from a package the package depends
    // on (the libraries those load come with their own packages' dependencies).
    const Result depends = run("dpkg-deb -f " + deb.string() + " Depends", dir);
    ASSERT_EQ(depends.status, 0);
    std::set<std::string> owners;
    for (const char* program : {"vandrix", "vandrix-capture", "vandrix-xm", "vandrix-xm-live"}) {
        const std::string path = std::string(VANDRIX_BIN) + "/" + program;
        // The package of each library named NEEDED, found by where the loader finds it.
        const Result found = run("for lib in $(objdump -p " + path + " | awk '/NEEDED/{print $2}'); do "
                                 "file=$(ldd " + path + " | awk -v n=\"$lib\" '$1==n{print $3}'); "
                                 "for p in \"$file\" \"$(readlink -f \"$file\")\" \"/usr$file\"; do "
                                 "dpkg-query -S \"$p\" 2>/dev/null && break; done | head -n 1 | cut -d: -f1; done",
                                 dir);
        ASSERT_EQ(found.status, 0) << found.err;
        std::istringstream lines(found.out);
        for (std::string owner; std::getline(lines, owner);) owners.insert(owner);
    }
    EXPECT_TRUE(owners.count("libsdl2-2.0-0")) << "vandrix links SDL";
    owners.insert("libgl1");  // SDL loads libGL.so.1 for the window's OpenGL context at run time
    const std::set<std::string> names = dependencyNames(depends.out);
    for (const std::string& owner : owners) {
        EXPECT_TRUE(names.count(owner))
            << owner << " has a library the programs link, but the package does not depend on it: " << depends.out;
    }

    Uninstall uninstall{dir};
    const Result install = run("env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 -q -y "
                               "install --no-install-recommends " +
                                   deb.string(),
                               dir);
    ASSERT_EQ(install.status, 0) << install.out << install.err;

    const Result version = run("/usr/bin/vandrix --version", dir);
    EXPECT_EQ(version.status, 0) << version.err;
    EXPECT_EQ(version.out.rfind("vandrix ", 0), 0u) << version.out;

    const Result info = run("/usr/bin/vandrix-xm info " + std::string(VANDRIX_SONG), dir);
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_EQ(info.out.rfind("title          Carry\n", 0), 0u) << info.out;

    // One second of the demo: 60 frames, the WAV and the manifest.
    const fs::path capture = dir / "capture";
    const Result captured = run("cd " + dir.string() + " && /usr/bin/vandrix-capture --quiet --to 1 capture", dir);
    ASSERT_EQ(captured.status, 0) << captured.err;
    EXPECT_TRUE(fs::exists(capture / "frame_000000.png"));
    EXPECT_TRUE(fs::exists(capture / "frame_000059.png"));
    EXPECT_FALSE(fs::exists(capture / "frame_000060.png"));
    EXPECT_GT(fs::file_size(capture / "audio.wav"), 44100u * 4);
    EXPECT_NE(vandrix::testing::readFile(capture / "manifest.txt").find("frames"), std::string::npos);

    expectPlayFindsItsPlayer("/usr/bin/vandrix-xm", dir);
    EXPECT_EQ(run("man -w vandrix-capture", dir).out, "/usr/share/man/man1/vandrix-capture.1\n");
    EXPECT_TRUE(fs::exists("/usr/share/icons/hicolor/256x256/apps/vandrix.png"));
    EXPECT_TRUE(fs::exists("/usr/share/applications/vandrix.desktop"));
}

}  // namespace
