#include "command_line.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace vandrix {

namespace {

constexpr std::size_t kMostDigits = 18;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool parsePlainNumber(const std::string& text, double* value) {
    const std::size_t point = text.find('.');
    const std::string whole = text.substr(0, point);
    const std::string fraction = point == std::string::npos ? std::string() : text.substr(point + 1);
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
    if (type == fs::file_type::directory) return "is a directory";
    if (type == fs::file_type::fifo) return "is a FIFO, not a regular file";
    if (type == fs::file_type::character || type == fs::file_type::block) return "is a device, not a regular file";
    if (type == fs::file_type::socket) return "is a socket, not a regular file";
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::strerror(errno != 0 ? errno : ENOENT);
    return std::string();
}

std::string outputFileProblem(const std::string& path) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) return "is a directory";
    return std::string();
}

bool sameFile(const std::string& a, const std::string& b) {
    std::error_code ec;
    const bool same = std::filesystem::equivalent(a, b, ec);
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
        if (sameFile(input, output)) return problem(output, "is also an input; give the output another name");
    }
    const std::string reason = outputFileProblem(output);
    return reason.empty() || problem(output, reason);
}

int usageError(const char* program, const std::string& reason) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", program, reason.c_str(), program);
    return 2;
}

}  // namespace vandrix
