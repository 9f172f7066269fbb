// Writes a program's manual page from a page template and the program's own --help text, so that
// the page lists exactly the options the program takes.
//   vandrix-manpage TEMPLATE OUTPUT PROGRAM [ARGUMENT...]
// runs PROGRAM with the arguments (its --help), and writes TEMPLATE to OUTPUT with two of its lines
// replaced by the help text in man(7) form (manpage.h names them):
//   - the "usage:" line and the lines that go on from it become the SYNOPSIS section;
//   - a line of a term, two or more spaces and a text ("  --fps N[/D]   frame rate ...", or
//     "info    prints ...") becomes a tagged paragraph, the term's first word bold and the rest
//     italic; lines indented further below it go on with its text;
//   - other lines are running text under OPTIONS; an empty line starts a new paragraph.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "manpage.h"

namespace {

constexpr const char* kProgram = "vandrix-manpage";

// The standard output of a program run with the arguments; false when it cannot be run or fails.
bool helpText(char** argv, std::string* text) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        execv(argv[0], argv);
        _exit(127);
    }
    close(fds[1]);
    char buffer[4096];
    ssize_t n = 0;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) text->append(buffer, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s TEMPLATE OUTPUT PROGRAM [ARGUMENT...]\n", kProgram);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "%s: cannot read %s\n", kProgram, argv[1]);
        return 1;
    }
    const std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string help;
    if (!helpText(argv + 3, &help) || help.empty()) {
        std::fprintf(stderr, "%s: %s gave no help text\n", kProgram, argv[3]);
        return 1;
    }
    std::string error;
    const std::string out = vandrix::fillManPage(page, help, &error);
    if (out.empty()) {
        std::fprintf(stderr, "%s: %s: %s\n", kProgram, argv[1], error.c_str());
        return 1;
    }
    const std::string tmp = std::string(argv[2]) + ".tmp";
    std::ofstream file(tmp, std::ios::binary);
    file << out;
    file.close();
    if (!file || std::rename(tmp.c_str(), argv[2]) != 0) {
        std::remove(tmp.c_str());
        std::fprintf(stderr, "%s: cannot write %s\n", kProgram, argv[2]);
        return 1;
    }
    return 0;
}
