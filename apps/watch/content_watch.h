// Live editing: the demo watches its content sources and, when one is saved, rebuilds that piece
// with the content tools' own code and swaps it in at the current demo time while it plays. A
// source with a mistake shows its "file:line: message" on the screen and on standard error, and
// the demo keeps what that source last built.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "shell/demo.h"

namespace vandrix {

// The pieces of content the demo is built from, one source file each.
enum class ContentPiece { scene, song, captions, pictures, mask1, mask2, mask3 };
inline constexpr int contentPieceCount = 7;

// The folder of the content sources the build embedded (src/data of the source tree).
std::string builtContentFolder();

// Where a piece's source lies in a folder laid out as src/data, as src/data/content.txt says
// (scene/outpost.scene, captions/captions.txt, masks/vehicle.txt ...).
std::string contentSourcePath(const std::string& folder, ContentPiece piece);

// The first of the sources under `folder` that is not a file that can be read; empty when
// all can.
std::string unreadableContentSource(const std::string& folder);

// What a piece's source text builds to, by the code of its content tool: the bytes the build
// embeds (the scene image, the XM module, the caption file, the picture file, the one mask's BMP
// file). Empty bytes, with the tool's messages ("name:line: what", one a line) in `error`, for a source with a
// mistake; `name` names the source in them.
struct ContentBuild {
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint8_t> windows;  // the scene's object windows (scene/windows.h), beside its image
    std::string error;
};
// An empty text is a mistake for every piece ("name: the file is empty").
ContentBuild buildContent(ContentPiece piece, const std::string& text, const std::string& name);

// A message made safe for a terminal: well-formed UTF-8, newlines and tabs as they are; other
// control characters (C0, DEL and C1) and bytes that are not UTF-8 as \xNN.
std::string terminalText(const std::string& text);

// A message made ready for drawFrameNote: UTF-8 turned into Windows-1250 (a character it lacks
// becomes '?'), and its lines wrapped at spaces (or anywhere in a word longer than a line) to
// noteLineWidth pixels of the caption glyphs' advances; no more than noteLineLimit lines, the last
// one ending in "..." when some were left out.
std::string noteText(const std::string& utf8);

// The live demo as the options ask, watching the sources under `folder` (laid out as
// src/data). Sources are looked at as soon as the kernel tells of a change in their folders
// (inotify, where the system has it; then also once a second) or else every 25 milliseconds; a
// source that is missing for a moment or changes while it is read (an editor saving by rename, or
// still writing) is read again 25 milliseconds later. A save that does not build, is empty or ends
// inside a line (a copy or an editor writing in place may have left it half-written), and a source
// that is missing, are taken once they have stayed so for 100 milliseconds: a mistake is then
// reported, and a good save swapped in. Every swap prints "vandrix: reloaded NAME in N ms" with
// the split of that time on standard error. False when no window with an OpenGL context could be had.
bool runWatchedDemo(DemoOptions options, const std::string& folder);

}  // namespace vandrix
