// The manual pages' help sections: a program's --help text in man(7) form, and the page template
// filled with it.
#include <gtest/gtest.h>

#include <string>

#include "manpage.h"

namespace vandrix {
namespace {

// A help text with what the three programs' texts have: usage lines that go on, prose, options
// with arguments and texts that go on below them, a command word as a term, and characters roff
// would take as its own.
constexpr const char* kHelp =
    "usage: prog [--window] [--from SECONDS]\n"
    "            [--help]\n"
    "       prog info FILE\n"
    "Plays it. Keys: Space pauses,\n"
    "Escape ends it.\n"
    "\n"
    "  --window                 in a window\n"
    "  --size WxH               frame size, such as 1920x1080; the text goes\n"
    "                           on here\n"
    "info    prints a \\ backslash\n"
    "\n"
    ".dot starts this line\n";

TEST(ManPage, HelpTextBecomesSynopsisAndTaggedOptions) {
    const ManSections man = helpToMan(kHelp);
    EXPECT_EQ(man.synopsis,
              ".SH SYNOPSIS\n.nf\n"
              "prog [\\-\\-window] [\\-\\-from SECONDS]\n"
              "     [\\-\\-help]\n"
              "prog info FILE\n"
              ".fi\n");
    EXPECT_EQ(man.options,
              ".SH OPTIONS\n"
              ".PP\nPlays it. Keys: Space pauses,\nEscape ends it.\n"
              ".TP\n\\fB\\-\\-window\\fR\nin a window\n"
              ".TP\n\\fB\\-\\-size\\fR \\fIWxH\\fR\nframe size, such as 1920x1080; the text goes\non here\n"
              ".TP\n\\fBinfo\\fR\nprints a \\e backslash\n"
              ".PP\n\\&.dot starts this line\n");
}

TEST(ManPage, TemplateTakesBothSectionsAndNeedsBothLines) {
    const std::string page = std::string(".TH PROG 1\n.SH NAME\nprog \\- a program\n") + kUsageMarker +
                             "\n.SH DESCRIPTION\nIt runs.\n" + kOptionsMarker + "\n.SH SEE ALSO\n";
    std::string error;
    const std::string filled = fillManPage(page, "usage: prog [--window]\n  --window  in a window\n", &error);
    EXPECT_EQ(filled,
              ".TH PROG 1\n.SH NAME\nprog \\- a program\n"
              ".SH SYNOPSIS\n.nf\nprog [\\-\\-window]\n.fi\n"
              ".SH DESCRIPTION\nIt runs.\n"
              ".SH OPTIONS\n.TP\n\\fB\\-\\-window\\fR\nin a window\n"
              ".SH SEE ALSO\n")
        << error;
    for (const char* marker : {kUsageMarker, kOptionsMarker}) {
        std::string without = page;
        without.erase(without.find(marker), std::string(marker).size() + 1);
        error.clear();
        EXPECT_EQ(fillManPage(without, kHelp, &error), "");
        EXPECT_NE(error.find(marker), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace vandrix
