// The demo program. Without arguments it plays full screen with the fixed renderer; the options
// choose a window and the renderer.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "shell/demo.h"
#if VANDRIX_WATCH
#include <string>

#include "content_watch.h"
#endif

#if defined(__SANITIZE_THREAD__)
// A ThreadSanitizer build cannot see the synchronisation inside the uninstrumented system
// libraries (Mesa's llvmpipe threads, Xlib and GLX locking, SDL's own threads); reports whose stacks
// run through those libraries are left out. The program's own code stays checked.
extern "C" const char* __tsan_default_suppressions() {
    return "race:libOSMesa.so\n"
           "race:swrast_dri.so\n"
           "race:libgallium\n"
           "race:libGLX\n"
           "race:libX11.so\n"
           "mutex:libX11.so\n"
           "mutex:libXext.so\n"
           "mutex:libSDL2\n"
           "deadlock:libX11.so\n"
           "deadlock:libGLX\n"
           "deadlock:swrast_dri.so\n"
           "deadlock:libSDL2\n";
}
#endif

namespace {

#if VANDRIX_WATCH
const char* const usage =
    "usage: vandrix [--window] [--renderer fixed|shader] [--from SECONDS] [--watch [--content DIR]]\n"
    "               [--full-resolution] [--stats] [--help] [--version]\n"
#else
const char* const usage =
    "usage: vandrix [--window] [--renderer fixed|shader] [--from SECONDS] [--full-resolution] [--stats]\n"
    "               [--help] [--version]\n"
#endif
    "Plays the demo full screen. Keys: Space pauses and resumes, Left and Right jump 5 seconds,\n"
    "Home starts again, Escape ends it.\n"
    "  --window                  play in a resizable window instead of full screen\n"
    "  --renderer fixed|shader   fixed: OpenGL 1.1 at 512x384, scaled to the screen (the default);\n"
    "                            shader: OpenGL 3.3 shaders at the screen's or window's own size\n"
    "  --from SECONDS            start at this demo time (0 to 224, such as 95 or 95.5)\n"
#if VANDRIX_WATCH
    "  --watch                   live editing: whenever a content source (the scene script, the\n"
    "                            song score, the captions, the masks) is saved, rebuild it and\n"
    "                            show it at once, the demo playing on; a mistake shows its\n"
    "                            file:line: message on the screen and here, and the demo keeps\n"
    "                            what the source last built\n"
    "  --content DIR             with --watch: the sources in DIR, laid out as src/data\n"
    "                            (scene/outpost.scene, song/song.score, captions/captions.txt,\n"
    "                            masks/*.txt), instead of the ones this program was built from\n"
#endif
    "  --full-resolution         shader: always draw at the screen's size (by default the drawing\n"
    "                            resolution goes down while frames miss a 60 Hz refresh)\n"
    "  --stats                   print frames per second and the mean and worst frame time on\n"
    "                            standard error, once a second and at the end\n"
    "  --help                    show this text\n"
    "  --version                 show the program's version\n";

}  // namespace

int main(int argc, char** argv) {
    vandrix::DemoOptions options;
#if VANDRIX_WATCH
    bool watch = false;
    const char* content = nullptr;
#endif
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
            std::fputs(usage, stdout);
            return 0;
        }
        if (std::strcmp(a, "--version") == 0) {
            std::printf("vandrix %s\n", VANDRIX_VERSION);
            return 0;
        }
        if (std::strcmp(a, "--window") == 0) {
            options.windowed = true;
            continue;
        }
        if (std::strcmp(a, "--full-resolution") == 0) {
            options.adaptiveResolution = false;
            continue;
        }
        if (std::strcmp(a, "--stats") == 0) {
            options.stats = true;
            continue;
        }
#if VANDRIX_WATCH
        if (std::strcmp(a, "--watch") == 0) {
            watch = true;
            continue;
        }
        if (std::strcmp(a, "--content") == 0 && i + 1 < argc) {
            content = argv[++i];
            continue;
        }
        if (std::strncmp(a, "--content=", 10) == 0) {
            content = a + 10;
            continue;
        }
#endif
        const char* seconds = nullptr;
        if (std::strcmp(a, "--from") == 0 && i + 1 < argc) {
            seconds = argv[++i];
        } else if (std::strncmp(a, "--from=", 7) == 0) {
            seconds = a + 7;
        }
        if (seconds != nullptr) {
            char* end = nullptr;
            const double value = std::strtod(seconds, &end);
            if (end == seconds || *end != '\0' || !(value >= 0.0 && value <= vandrix::demoEndTime)) {
                std::fprintf(stderr, "vandrix: --from wants seconds from 0 to 224, not '%s'\n%s", seconds, usage);
                return 2;
            }
            options.from = static_cast<float>(value);
            continue;
        }
        const char* value = nullptr;
        if (std::strcmp(a, "--renderer") == 0 && i + 1 < argc) {
            value = argv[++i];
        } else if (std::strncmp(a, "--renderer=", 11) == 0) {
            value = a + 11;
        }
        if (value != nullptr) {
            options.renderer = vandrix::findFrameRenderer(value);
            if (options.renderer != nullptr) continue;
            // The names the usage gives, of which a build may lack one.
            if (std::strcmp(value, "fixed") == 0 || std::strcmp(value, "shader") == 0) {
                std::fprintf(stderr, "vandrix: this build has no %s renderer\n", value);
            } else {
                std::fprintf(stderr, "vandrix: unknown renderer '%s'\n%s", value, usage);
            }
        } else {
            std::fprintf(stderr, "vandrix: unknown option '%s'\n%s", a, usage);
        }
        return 2;
    }
#if VANDRIX_WATCH
    if (content != nullptr && !watch) {
        std::fprintf(stderr, "vandrix: --content goes with --watch\n%s", usage);
        return 2;
    }
    bool shown = false;
    if (watch) {
        const std::string folder = content != nullptr ? content : vandrix::builtContentFolder();
        const std::string unreadable = vandrix::unreadableContentSource(folder);
        if (!unreadable.empty()) {
            std::fprintf(stderr, "vandrix: --watch: cannot read %s\n", unreadable.c_str());
            return 2;
        }
        shown = vandrix::runWatchedDemo(options, folder);
    } else {
        shown = vandrix::runDemo(options);
    }
#else
    const bool shown = vandrix::runDemo(options);
#endif
    if (!shown) {
        std::fprintf(stderr, "vandrix: no display, or no %s with an OpenGL context could be opened on it\n",
                     options.windowed ? "window" : "full-screen window");
        return 1;
    }
    return 0;
}
