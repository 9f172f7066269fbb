// A manual page's text from its template and a program's --help text (tools/manpage/manpage.cpp
// describes the form).
#pragma once

#include <string>

namespace vandrix {

// The lines of a page template that the help text replaces (roff comments): the usage lines
// become the SYNOPSIS section, the rest the OPTIONS section.
inline constexpr const char* kUsageMarker = ".\\\" --help: the usage lines go here";
inline constexpr const char* kOptionsMarker = ".\\\" --help: the options go here";

struct ManSections {
    std::string synopsis;  // ".SH SYNOPSIS" and the usage lines
    std::string options;   // ".SH OPTIONS" and the rest of the help text
};

// The help text in man(7) form.
ManSections helpToMan(const std::string& help);

// The template with its two help lines replaced by the sections of helpToMan(help). Empty, with
// the reason in `error`, when the template lacks one of them.
std::string fillManPage(const std::string& page, const std::string& help, std::string* error);

}  // namespace vandrix
