// What every program of the project checks on its command line: plain numbers, input files that
// are files, an output that is not the input, and the one-line usage error.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

namespace vandrix {

// A plain non-negative decimal number: digits, optionally a point and more digits ("12", "0.5",
// "12.25"). Nothing else is one: not an empty text, no sign, no spaces, no exponent, no "0x".
// At most 18 digits.
bool parsePlainNumber(const std::string& text, double* value);

// A plain non-negative whole number (digits only) no larger than `limit`.
bool parsePlainCount(const std::string& text, std::uint64_t limit, std::uint64_t* value);

// Why `path` cannot be read as a file: "is a directory", "is a FIFO, not a regular file" (and the
// same for a device or a socket), the system's reason ("No such file or directory", ...), or an
// empty text when it names a regular file that can be opened for reading.
std::string inputFileProblem(const std::string& path);

// Why `path` cannot be written as a file: "is a directory" when it names one, else an empty text
// (whether it can really be written is found out by writing it).
std::string outputFileProblem(const std::string& path);

// True when both paths name one existing file, also through another path or a link.
bool sameFile(const std::string& a, const std::string& b);

// Checks the files a program reads and the one it writes before it starts: every input must be a
// file it can open and the output neither a directory nor one of the inputs. Prints
// "PROGRAM: PATH: REASON" for the first problem on standard error and returns false.
bool checkFiles(const char* program, std::initializer_list<std::string> inputs, const std::string& output);

// Prints "PROGRAM: REASON" and "Try 'PROGRAM --help'." on standard error; returns 2, the exit
// status of a usage error.
int usageError(const char* program, const std::string& reason);

// One option a program takes.
struct CommandOption {
    int id;                // the program's own name for it, at least 0
    const char* longName;  // "window" for --window
    char shortName;        // 'w' for -w, or 0 for none
    bool takesValue;
};

// An operand (a word that is not an option) in the parsed command line.
inline constexpr int kOperand = -1;

// One word of the command line as parsed: an option with its value, or an operand.
struct CommandItem {
    int id = kOperand;   // the option's id, or kOperand
    std::string name;    // the option as written ("--from", "-f"); empty for an operand
    std::string value;   // the option's value, or the operand
};

// Parses argv[1..argc-1] with the C library's getopt_long, every program the same way: options
// and operands in any order; a long option as --name=value or --name value, or by a beginning of
// its name that no other option shares; a short one as -x value or -xvalue, flags together (-qw);
// "-" is an operand (standard input or output), and "--" ends the options. The items come in the
// order given. False with a one-line reason in `error` (an unknown or ambiguous option, a value
// missing, a value given to an option that takes none).
bool parseCommandLine(int argc, const char* const* argv, std::span<const CommandOption> options,
                      std::vector<CommandItem>* items, std::string* error);

// Prints "PROGRAM VERSION" on standard output (-V, --version); returns 0.
int printVersion(const char* program);

// A time written as seconds ("95", "95.25") or as minutes and seconds ("1:35", "1:35.25", the
// seconds two digits below 60), plain digits only, held exactly as numerator / denominator (a
// power of ten, at most six decimals). At most 10^9 seconds.
struct TimeValue {
    std::int64_t numerator = 0;
    std::int64_t denominator = 1;
};
bool parseTime(const std::string& text, TimeValue* time);
// The same as seconds in a double.
bool parseTime(const std::string& text, double* seconds);

}  // namespace vandrix
