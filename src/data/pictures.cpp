#include "data/pictures.h"

namespace vandrix {
namespace {

// A picture file the build has checked; were it not one, no picture would show.
const PictureTable& embedded() {
    static const PictureTable table = [] {
        PictureTable t{};
        readPictureFile(data::pictureTableFile, data::pictureTableFileSize, &t);
        return t;
    }();
    return table;
}

PictureTable given{};  // the table of the last picture file given to usePictureFile
bool usingGiven = false;

}  // namespace

const PictureTable& pictureTable() { return usingGiven ? given : embedded(); }

bool usePictureFile(const unsigned char* bytes, std::size_t size) {
    if (bytes == nullptr) {
        usingGiven = false;
        return true;
    }
    if (!readPictureFile(bytes, size, &given)) return false;
    usingGiven = true;
    return true;
}

}  // namespace vandrix
