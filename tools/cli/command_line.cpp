/*
 * Implements the command-line checks the project's tools share: whole numbers, decimals and times
 * are read digit by digit instead of through the C library's lenient parsers, input and output
 * paths are checked by file type before anything is opened, and getopt_long's results are turned
 * into an ordered list of CommandItem values. parseCommandLine builds getopt_long's option tables
 * from the caller's CommandOption span. Each long option's id carries its index in that span, so
 * the loop can map every answer back to its option. Its error text names the option as the user
 * wrote it.
 */
#include "command_line.h"

#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace vandrix {

namespace {

// Eighteen digits stay at most 10^18 - 1, well under 2^64, so the accumulation in parsePlainCount
// cannot overflow before the limit is checked.
constexpr std::size_t kMostDigits = 18;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool parsePlainNumber(const std::string& text, double* value) {
    const std::size_t point = text.find('.');
    const std::string whole = text.substr(0, point);
    const std::string fraction = point == std::string::npos ? std::string() : text.substr(point + 1);
    // Rejects ".5" (empty whole part) and "12." (a point with no digits after it); a second point,
    // as in "1.2.3", lands in the fraction and fails the digit check below.
    if (whole.empty() || (point != std::string::npos && fraction.empty())) return false;
    if (whole.size() + fraction.size() > kMostDigits) return false;
    for (const std::string* part : {&whole, &fraction})
        for (const char c : *part)
            if (!isDigit(c)) return false;
    *value = std::strtod(text.c_str(), nullptr);
    return true;
}

bool parsePlainCount(const std::string& text, std::uint64_t limit, std::uint64_t* value) {
    if (text.empty() || text.size() > kMostDigits) return false;
    std::uint64_t v = 0;
    for (const char c : text) {
        if (!isDigit(c)) return false;
        // Builds the value left to right: "205" gives 2, then 20, then 205.
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (v > limit) return false;
    *value = v;
    return true;
}

std::string inputFileProblem(const std::string& path) {
    std::error_code ec;
    namespace fs = std::filesystem;
    // The type first: opening a FIFO that nobody writes to would wait for a writer for good, and a
    // device such as /dev/zero has no size to read.
    const fs::file_type type = fs::status(path, ec).type();
    // With `ec`, a path that cannot be examined, such as a missing file, yields a type that none
    // of these tests match, so it falls through to the open below, which reports the system's
    // reason.
    if (type == fs::file_type::directory) return "is a directory";
    if (type == fs::file_type::fifo) return "is a FIFO, not a regular file";
    if (type == fs::file_type::character || type == fs::file_type::block) return "is a device, not a regular file";
    if (type == fs::file_type::socket) return "is a socket, not a regular file";
    // errno is cleared so a stale value is not reported; ENOENT stands in when the stream fails
    // without setting errno.
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::strerror(errno != 0 ? errno : ENOENT);
    return std::string();
}

std::string outputFileProblem(const std::string& path) {
    std::error_code ec;
    // The error_code overload returns false when the path does not exist yet, so a new output is
    // no problem.
    if (std::filesystem::is_directory(path, ec)) return "is a directory";
    return std::string();
}

bool sameFile(const std::string& a, const std::string& b) {
    std::error_code ec;
    const bool same = std::filesystem::equivalent(a, b, ec);
    // equivalent reports an error when either path is missing, as a not-yet-written output usually
    // is; that case counts as different files.
    return !ec && same;
}

bool checkFiles(const char* program, std::initializer_list<std::string> inputs, const std::string& output) {
    auto problem = [program](const std::string& path, const std::string& reason) {
        std::fprintf(stderr, "%s: %s: %s\n", program, path.c_str(), reason.c_str());
        return false;
    };
    for (const std::string& input : inputs) {
        const std::string reason = inputFileProblem(input);
        if (!reason.empty()) return problem(input, reason);
        // Only checked once the input is known to be readable, and the first problem found ends
        // the check.
        if (sameFile(input, output)) return problem(output, "is also an input; give the output another name");
    }
    const std::string reason = outputFileProblem(output);
    // problem() always returns false, so this is false exactly when a reason was printed.
    return reason.empty() || problem(output, reason);
}

int usageError(const char* program, const std::string& reason) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", program, reason.c_str(), program);
    return 2;
}

namespace {

// Option ids as getopt_long returns them: above every character, so that a short option's
// character, a long option's id and getopt_long's own answers ('?', ':', 1) never meet.
constexpr int kLongBase = 0x1000;

// The long option a word such as "--win=3" names, without the dashes and the value.
std::string longNameOf(const char* word) {
    // Skips the two dashes and cuts at '=': "--win=3" gives "win".
    std::string name = word + 2;
    return name.substr(0, name.find('='));
}

// The options whose long names begin with `prefix`, for an ambiguous abbreviation.
std::string candidates(std::span<const CommandOption> options, const std::string& prefix) {
    std::string list;
    for (const CommandOption& o : options)
        if (std::strncmp(o.longName, prefix.c_str(), prefix.size()) == 0)
            list += std::string(list.empty() ? "" : ", ") + "--" + o.longName;
    return list;
}

const CommandOption* byShortName(std::span<const CommandOption> options, int c) {
    // The zero test keeps a character of 0 from matching every option that has no short name.
    for (const CommandOption& o : options)
        if (o.shortName != 0 && o.shortName == c) return &o;
    return nullptr;
}

}  // namespace

bool parseCommandLine(int argc, const char* const* argv, std::span<const CommandOption> options,
                      std::vector<CommandItem>* items, std::string* error) {
    items->clear();
    // "-" first: operands come back in their place (code 1) and argv is never reordered, whatever
    // POSIXLY_CORRECT says. ":" then: a missing value is told apart from an unknown option.
    std::string shortNames = "-:";
    std::vector<option> longOptions;
    for (const CommandOption& o : options) {
        if (o.shortName != 0) {
            shortNames += o.shortName;
            if (o.takesValue) shortNames += ':';
        }
        // The id kLongBase + index lets the code that follows recover the CommandOption from
        // getopt_long's answer; with a null flag pointer getopt_long returns this value.
        longOptions.push_back({o.longName, o.takesValue ? required_argument : no_argument, nullptr,
                               kLongBase + static_cast<int>(&o - options.data())});
    }
    // getopt_long needs an all-null entry to find the end of the table.
    longOptions.push_back({nullptr, 0, nullptr, 0});
    char* const* words = const_cast<char* const*>(argv);
    // 0 starts a new scan on both the GNU and the mingw-w64 getopt_long, which keep their state
    // between calls.
    optind = 0;
    // getopt_long prints nothing itself; every problem goes out through `error`.
    opterr = 0;
    for (;;) {
        // The index of the word this call starts at; a fresh scan with optind 0 starts at argv[1].
        const int before = optind == 0 ? 1 : optind;
        const int c = getopt_long(argc, words, shortNames.c_str(), longOptions.data(), nullptr);
        if (c == -1) break;
        // The last word this call consumed, or the current word while getopt_long is still inside
        // a group of short flags such as -qw.
        const char* word = argv[optind > before ? optind - 1 : before];
        const bool longWord = std::strncmp(word, "--", 2) == 0;
        // Code 1 comes from the leading "-" in shortNames: an operand met in place, its text in
        // optarg.
        if (c == 1) {
            items->push_back({kOperand, std::string(), optarg});
            continue;
        }
        if (c == '?' || c == ':') {
            // A value given to an option that takes none is '?' on GNU and ':' on mingw-w64: the
            // option itself tells the two cases apart.
            const int which = optopt;
            const CommandOption* named = which >= kLongBase ? &options[static_cast<std::size_t>(which - kLongBase)]
                                                            : byShortName(options, which);
            // An unknown or ambiguous long option leaves optopt at 0; two or more candidates make
            // it ambiguous.
            if (longWord && which == 0) {
                const std::string name = longNameOf(word);
                const std::string list = candidates(options, name);
                *error = list.find(',') != std::string::npos
                             ? "option '--" + name + "' is ambiguous; it may be " + list
                             : "unknown option '--" + name + "'";
            } else if (named == nullptr) {
                *error = std::string("unknown option '-") + static_cast<char>(which) + "'";
            } else if (named->takesValue) {
                *error = std::string("option '") + (longWord ? std::string("--") + named->longName
                                                             : std::string("-") + named->shortName) +
                         "' needs a value";
            } else {
                *error = std::string("option '--") + named->longName + "' takes no value";
            }
            return false;
        }
        // c is either an encoded long id or the short option's character.
        const CommandOption* o = c >= kLongBase ? &options[static_cast<std::size_t>(c - kLongBase)] : byShortName(options, c);
        if (o == nullptr) {
            *error = std::string("unknown option '") + word + "'";
            return false;
        }
        CommandItem item;
        item.id = o->id;
        // A long option is named by its full name even when it was given abbreviated.
        item.name = c >= kLongBase ? std::string("--") + o->longName : std::string("-") + o->shortName;
        if (o->takesValue && optarg != nullptr) item.value = optarg;
        items->push_back(std::move(item));
    }
    // getopt_long only stops early at "--"; every word after it is an operand.
    for (int i = optind; i < argc; ++i) items->push_back({kOperand, std::string(), argv[i]});
    return true;
}

int printVersion(const char* program) {
    std::printf("%s %s\n", program, VANDRIX_VERSION);
    return 0;
}

bool parseTime(const std::string& text, TimeValue* time) {
    constexpr std::int64_t kMostSeconds = 1000000000;
    constexpr std::int64_t kFinest = 1000000;
    const std::size_t colon = text.find(':');
    std::string seconds = text;
    std::int64_t minutes = 0;
    if (colon != std::string::npos) {
        std::uint64_t m = 0;
        const std::string tail = text.substr(colon + 1);
        // Two digits of seconds below 60, then an optional fraction: 1:05, 1:05.5.
        if (!parsePlainCount(text.substr(0, colon), static_cast<std::uint64_t>(kMostSeconds / 60), &m) ||
            tail.size() < 2 || !isDigit(tail[0]) || !isDigit(tail[1]) || tail[0] > '5' ||
            (tail.size() > 2 && tail[2] != '.'))
            return false;
        minutes = static_cast<std::int64_t>(m);
        seconds = tail;
    }
    const std::size_t point = seconds.find('.');
    const std::string whole = seconds.substr(0, point);
    const std::string fraction = point == std::string::npos ? std::string() : seconds.substr(point + 1);
    std::uint64_t w = 0;
    std::uint64_t f = 0;
    if (!parsePlainCount(whole, static_cast<std::uint64_t>(kMostSeconds), &w)) return false;
    // At most six fraction digits, and parsePlainCount rejects an empty fraction such as "5.".
    if (point != std::string::npos && (fraction.size() > 6 || !parsePlainCount(fraction, kFinest, &f))) return false;
    std::int64_t denominator = 1;
    // The denominator is 10 to the number of fraction digits, so trailing zeros are kept:
    // "1:35.25" gives 100 and a numerator of 95 * 100 + 25 = 9525.
    for (std::size_t i = 0; i < fraction.size(); ++i) denominator *= 10;
    const std::int64_t total = minutes * 60 + static_cast<std::int64_t>(w);
    // Exactly 10^9 seconds passes only with a zero fraction.
    if (total > kMostSeconds || (total == kMostSeconds && f != 0)) return false;
    time->numerator = total * denominator + static_cast<std::int64_t>(f);
    time->denominator = denominator;
    return true;
}

bool parseTime(const std::string& text, double* seconds) {
    TimeValue time;
    if (!parseTime(text, &time)) return false;
    *seconds = static_cast<double>(time.numerator) / static_cast<double>(time.denominator);
    return true;
}

}  // namespace vandrix
