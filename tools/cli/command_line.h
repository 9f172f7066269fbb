// What every program of the project checks on its command line: plain numbers, input files that
// are files, an output that is not the input, and the one-line usage error.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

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

}  // namespace vandrix
