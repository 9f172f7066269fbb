#include "data/captions.h"

namespace vandrix {
namespace {

struct Table {
    Caption entries[captionCount] = {};
};

// A caption file the build has checked; were it not one, no line would show.
const Table& embedded() {
    static const Table table = [] {
        Table t;
        readCaptionFile(data::captionFile, data::captionFileSize, t.entries);
        return t;
    }();
    return table;
}

Table given;  // the table of the last caption file given to useCaptionFile
bool usingGiven = false;

}  // namespace

const Caption* captionTable() { return usingGiven ? given.entries : embedded().entries; }

const char* captionText(int entry) {
    if (entry < 1 || entry > captionCount) return nullptr;
    const char* text = captionTable()[entry - 1].text;
    return text != nullptr ? text : "";
}

bool useCaptionFile(const unsigned char* bytes, std::size_t size) {
    if (bytes == nullptr) {
        usingGiven = false;
        return true;
    }
    if (!readCaptionFile(bytes, size, given.entries)) return false;
    usingGiven = true;
    return true;
}

}  // namespace vandrix
