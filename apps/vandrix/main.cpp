// The demo program. Without arguments it plays full screen with the fixed renderer; the options
// choose a window and the renderer.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "command_line.h"
#include "platform/display.h"
#include "shell/demo.h"
#if VANDRIX_WATCH
#include "content_watch.h"
#endif

#if defined(__SANITIZE_THREAD__)
// A ThreadSanitizer build cannot see the synchronisation inside the uninstrumented system
// libraries (Mesa's llvmpipe threads, Xlib and GLX locking, SDL's own threads); reports whose stacks
// run through those libraries are left out. The program's own code stays checked.
extern "C" const char* __tsan_default_suppressions() {
    // Each line is a ThreadSanitizer suppression in the form kind:pattern, matched against the
    // libraries in a report's stack.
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

// The name printed in usage errors and the version line.
constexpr const char* kProgram = "vandrix";

// kWatch and kContent appear in the table only when VANDRIX_WATCH is set, so without it they are
// never parsed.
enum Option { kWindow, kRenderer, kFrom, kAdaptiveResolution, kStats, kWatch, kContent, kHelp, kVersion };

const vandrix::CommandOption kOptions[] = {
    {kWindow, "window", 'w', false},
    {kRenderer, "renderer", 'r', true},
    {kFrom, "from", 'f', true},
    {kAdaptiveResolution, "adaptive-resolution", 0, false},
    {kStats, "stats", 0, false},
#if VANDRIX_WATCH
    {kWatch, "watch", 0, false},
    {kContent, "content", 0, true},
#endif
    {kHelp, "help", 'h', false},
    {kVersion, "version", 'V', false},
};

// The help lists what this build has: the renderers it was built with, and live editing where
// it has it.
void printHelp() {
    // Which renderers exist is asked at run time, so the help and the -r choices follow what this
    // build registered.
    const bool shader = vandrix::findFrameRenderer("shader") != nullptr;
    const char* renderers = shader ? "fixed|shader" : "fixed";
    // The last argument is an empty string without VANDRIX_WATCH, so the format's %s always has a
    // value.
    std::printf("usage: vandrix [-w] [-r %s] [-f TIME]%s [--stats]%s\n", renderers, shader ? " [--adaptive-resolution]" : "",
#if VANDRIX_WATCH
                " [--watch [--content DIR]]"
#else
                ""
#endif
    );
    std::printf("       vandrix -h | -V\n"
                "Plays the demo full screen. Keys: Space pauses and resumes, Left and Right jump 5 seconds,\n"
                "Home starts again, Escape ends it.\n"
                "  -w, --window              play in a resizable window instead of full screen\n");
    if (shader) {
        std::printf("  -r, --renderer NAME       fixed: OpenGL 1.1 at 512x384, scaled to the screen (the\n"
                    "                            default); shader: OpenGL 3.3 shaders at the screen's or\n"
                    "                            window's own size\n");
    } else {
        std::printf("  -r, --renderer fixed      OpenGL 1.1 at 512x384, scaled to the screen (the only one\n"
                    "                            this build has)\n");
    }
    std::printf("  -f, --from TIME           start at this demo time, 0 to 224 seconds: 95, 95.5 or 1:35.5\n");
    if (shader) {
        std::printf("  --adaptive-resolution     shader: lower the drawing resolution while frames miss a 60 Hz\n"
                    "                            refresh (by default it is always the screen's size)\n");
    }
    std::printf("  --stats                   print frames per second and the mean and worst frame time on\n"
                "                            standard error, once a second and at the end\n"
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
                "  -h, --help                show this text\n"
                "  -V, --version             show the program's version\n");
}

}  // namespace

int main(int argc, char** argv) {
    using vandrix::usageError;
    vandrix::DemoOptions options;
#if VANDRIX_WATCH
    bool watch = false;
    const char* content = nullptr;
#endif
    std::vector<vandrix::CommandItem> items;
    std::string error;
    // A malformed command line, such as an unknown option or a missing value, is reported by
    // parseCommandLine before any item is looked at.
    if (!vandrix::parseCommandLine(argc, argv, kOptions, &items, &error)) return usageError(kProgram, error);
    // This first pass looks only at --help and --version, so they win over every other item, even
    // one refused later: "vandrix --from 999 -h" prints the help.
    for (const vandrix::CommandItem& item : items) {
        if (item.id == kHelp) {
            printHelp();
            return 0;
        }
        if (item.id == kVersion) return vandrix::printVersion(kProgram);
    }
    // The second pass applies the options in order, and the first bad value ends the program with
    // a usage error.
    for (const vandrix::CommandItem& item : items) {
        switch (item.id) {
        case kWindow:
            options.windowed = true;
            break;
        case kAdaptiveResolution:
            options.adaptiveResolution = true;
            break;
        case kStats:
            options.stats = true;
            break;
        case kFrom: {
            double seconds = 0;
            // The time is capped by demoEndTime. A time past the demo's end, such as 300, is
            // refused here rather than after the display opens.
            if (!vandrix::parseTime(item.value, &seconds) || seconds > vandrix::demoEndTime)
                return usageError(kProgram, item.name + " wants a time from 0 to 224 seconds (95, 95.5 or 1:35.5), not '" +
                                                item.value + "'");
            options.from = static_cast<float>(seconds);
            break;
        }
        case kRenderer:
            // findFrameRenderer gives null for a name this build does not register, which the
            // lines below turn into an error.
            options.renderer = vandrix::findFrameRenderer(item.value.c_str());
            if (options.renderer != nullptr) break;
            // The names the usage gives, of which a build may lack one.
            if (item.value == "fixed" || item.value == "shader")
                return usageError(kProgram, "this build has no " + item.value + " renderer");
            return usageError(kProgram, "unknown renderer '" + item.value + "'");
#if VANDRIX_WATCH
        case kWatch:
            watch = true;
            break;
        case kContent:
            content = item.value.c_str();
            break;
#endif
        // Positional arguments have no id of their own and land here; the program takes none.
        default:
            return usageError(kProgram, "unexpected argument '" + item.value + "'");
        }
    }
#if VANDRIX_WATCH
    // --content is refused without --watch rather than ignored.
    if (content != nullptr && !watch) return usageError(kProgram, "--content goes with --watch");
    bool shown = false;
    if (watch) {
        // Without --content, the sources this program was built from are watched.
        const std::string folder = content != nullptr ? content : vandrix::builtContentFolder();
        // Unreadable sources are reported as a usage error before any display or window is opened.
        const std::string unreadable = vandrix::unreadableContentSource(folder);
        if (!unreadable.empty()) return usageError(kProgram, "--watch: cannot read " + unreadable);
        shown = vandrix::runWatchedDemo(options, folder);
    } else {
        shown = vandrix::runDemo(options);
    }
#else
    const bool shown = vandrix::runDemo(options);
#endif
    // runDemo and runWatchedDemo return false when nothing could be shown. The message then comes
    // from displayOpenProblem when it has one, and otherwise names the kind of window asked for.
    if (!shown) {
        const char* problem = vandrix::displayOpenProblem();
        // An empty problem text means no specific reason was recorded.
        if (*problem != '\0') {
            std::fprintf(stderr, "vandrix: %s\n", problem);
        } else {
            std::fprintf(stderr, "vandrix: no display, or no %s with an OpenGL context could be opened on it\n",
                         options.windowed ? "window" : "full-screen window");
        }
        return 1;
    }
    return 0;
}
