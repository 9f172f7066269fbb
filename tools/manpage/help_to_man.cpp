#include <algorithm>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "manpage.h"

namespace vandrix {

namespace {

// Text as roff shows it: backslashes and hyphens escaped, and no line that starts a request.
std::string escape(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '\\') {
            out += "\\e";
        } else if (c == '-') {
            out += "\\-";
        } else {
            out += c;
        }
    }
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
    return out;
}

std::size_t indentOf(const std::string& line) {
    const std::size_t at = line.find_first_not_of(' ');
    return at == std::string::npos ? line.size() : at;
}

std::string trim(const std::string& text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// A term line: at most four spaces in, a term (an option, or one word such as a command), two or
// more spaces, then its text. The term and the column where the text starts.
bool termLine(const std::string& line, std::string* term, std::string* text) {
    const std::size_t indent = indentOf(line);
    if (indent > 4 || indent >= line.size()) return false;
    const std::size_t gap = line.find("  ", indent);
    if (gap == std::string::npos) return false;
    const std::string candidate = line.substr(indent, gap - indent);
    const bool option = candidate[0] == '-';
    const bool word = candidate.find(' ') == std::string::npos;
    if (!option && !word) return false;
    const std::size_t start = line.find_first_not_of(' ', gap);
    if (start == std::string::npos) return false;
    *term = candidate;
    *text = line.substr(start);
    return true;
}

// The term in bold, its arguments in italic: "--size WxH" as \fB\-\-size\fR \fIWxH\fR.
std::string formatTerm(const std::string& term) {
    const std::size_t space = term.find(' ');
    if (space == std::string::npos) return "\\fB" + escape(term) + "\\fR";
    return "\\fB" + escape(term.substr(0, space)) + "\\fR \\fI" + escape(term.substr(space + 1)) + "\\fR";
}

}  // namespace

ManSections helpToMan(const std::string& help) {
    std::vector<std::string> lines;
    std::istringstream in(help);
    for (std::string line; std::getline(in, line);) lines.push_back(line);

    ManSections sections;
    std::string out = ".SH SYNOPSIS\n.nf\n";
    std::size_t i = 0;
    // The usage lines: "usage: " and every line after it indented further than a term line (the
    // usage going on, or another form of it), up to the first other line.
    if (i < lines.size() && lines[i].rfind("usage: ", 0) == 0) {
        out += escape(lines[i].substr(7)) + "\n";
        // Kept in their columns under the first line, less the width of "usage: ".
        for (++i; i < lines.size() && !trim(lines[i]).empty() && indentOf(lines[i]) > 4; ++i) {
            out += escape(lines[i].substr(std::min<std::size_t>(7, indentOf(lines[i])))) + "\n";
        }
    }
    sections.synopsis = out + ".fi\n";
    out = ".SH OPTIONS\n";
    bool inItem = false;      // the last line written belongs to a tagged paragraph
    bool inText = false;      // running text has been written since the last paragraph break
    std::size_t itemIndent = 0;
    for (; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        std::string term;
        std::string text;
        if (trim(line).empty()) {
            inItem = false;
            inText = false;
            continue;
        }
        if (termLine(line, &term, &text)) {
            out += ".TP\n" + formatTerm(term) + "\n" + escape(text) + "\n";
            inItem = true;
            itemIndent = indentOf(line);
            continue;
        }
        if (inItem && indentOf(line) > itemIndent) {
            out += escape(trim(line)) + "\n";
            continue;
        }
        if (inItem || !inText) out += ".PP\n";
        inItem = false;
        inText = true;
        out += escape(trim(line)) + "\n";
    }
    sections.options = out;
    return sections;
}

std::string fillManPage(const std::string& page, const std::string& help, std::string* error) {
    const ManSections sections = helpToMan(help);
    std::string out = page;
    for (const auto& [marker, text] : {std::pair{kUsageMarker, &sections.synopsis}, std::pair{kOptionsMarker, &sections.options}}) {
        const std::string line = marker + std::string("\n");
        const std::size_t at = out.find(line);
        if (at == std::string::npos || (at > 0 && out[at - 1] != '\n')) {
            *error = std::string("no line \"") + marker + "\" where the help text goes";
            return "";
        }
        out.replace(at, line.size(), *text);
    }
    return out;
}

}  // namespace vandrix
