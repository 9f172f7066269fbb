// Windows-1250 (Central European) code page: conversion from UTF-8 and back, one character per byte.
#pragma once

#include <string>
#include <string_view>

namespace vandrix {

// The Windows-1250 byte of a Unicode code point, or -1 when the code page has no such character.
// Code points below 128 map to themselves.
int cp1250FromUnicode(char32_t codePoint);

// The Unicode code point of a Windows-1250 byte, or 0 for the five bytes the code page leaves
// undefined (0x81, 0x83, 0x88, 0x90, 0x98).
char32_t unicodeFromCp1250(unsigned char byte);

// Converts UTF-8 text to Windows-1250. On failure returns false and describes the first problem
// (malformed UTF-8, or a character the code page lacks) in `error`.
bool utf8ToCp1250(std::string_view utf8, std::string& out, std::string& error);

}  // namespace vandrix
