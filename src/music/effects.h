// The effects of a pattern cell: the effect byte (0 to 9, then the letters A to Z as 10 to 35), the
// sub-effects of E (the parameter's high nibble) and X, and the names that the tools print.
// Header only: the song tool uses it without the engine.
#pragma once

#include <cstdint>
#include <string_view>

namespace vandrix {

enum class Effect : std::uint8_t {
    arpeggio = 0x00,
    portaUp = 0x01,
    portaDown = 0x02,
    tonePorta = 0x03,
    vibrato = 0x04,
    tonePortaVolumeSlide = 0x05,
    vibratoVolumeSlide = 0x06,
    tremolo = 0x07,
    setPanning = 0x08,
    sampleOffset = 0x09,
    volumeSlide = 0x0a,      // A
    positionJump = 0x0b,     // B
    setVolume = 0x0c,        // C
    patternBreak = 0x0d,     // D
    extended = 0x0e,         // E
    speedTempo = 0x0f,       // F
    globalVolume = 0x10,     // G
    globalVolumeSlide = 0x11,  // H
    keyOff = 0x14,           // K
    envelopePosition = 0x15,  // L
    panningSlide = 0x19,     // P
    multiRetrigger = 0x1b,   // R
    tremor = 0x1d,           // T
    extraFinePorta = 0x21,   // X
};

// The sub-effects of E, selected by the parameter's high nibble.
enum class ExtendedEffect : std::uint8_t {
    finePortaUp = 0x1,
    finePortaDown = 0x2,
    vibratoControl = 0x4,
    setFinetune = 0x5,
    patternLoop = 0x6,
    tremoloControl = 0x7,
    setPanning = 0x8,
    retrigger = 0x9,
    fineVolumeUp = 0xa,
    fineVolumeDown = 0xb,
    noteCut = 0xc,
    noteDelay = 0xd,
    patternDelay = 0xe,
};

constexpr std::uint8_t kEffectCount = 36;

constexpr Effect effectOf(std::uint8_t byte) { return static_cast<Effect>(byte); }
constexpr std::uint8_t effectByte(Effect effect) { return static_cast<std::uint8_t>(effect); }

// The letter or digit that trackers show for an effect byte; '?' beyond Z.
constexpr char effectLetter(std::uint8_t byte) {
    return byte < 10 ? static_cast<char>('0' + byte) : byte < kEffectCount ? static_cast<char>('A' + byte - 10) : '?';
}

// The effect byte for a letter or digit (either case); -1 for anything else.
constexpr int effectFromLetter(char letter) {
    if (letter >= '0' && letter <= '9') return letter - '0';
    if (letter >= 'A' && letter <= 'Z') return letter - 'A' + 10;
    if (letter >= 'a' && letter <= 'z') return letter - 'a' + 10;
    return -1;
}

// What an effect byte does, in a few words; effects that the engine ignores are "(ignored)".
constexpr std::string_view effectName(std::uint8_t byte) {
    constexpr std::string_view names[kEffectCount] = {
        "arpeggio", "porta up", "porta down", "tone porta", "vibrato", "tone porta+slide", "vibrato+slide",
        "tremolo", "panning", "sample offset", "volume slide", "position jump", "volume", "pattern break",
        "extended", "speed/tempo", "global volume", "global slide", "(ignored)", "(ignored)", "key off",
        "envelope position", "(ignored)", "(ignored)", "(ignored)", "panning slide", "(ignored)",
        "multi retrigger", "(ignored)", "tremor", "(ignored)", "(ignored)", "(ignored)", "extra fine porta",
        "(ignored)", "(ignored)"};
    return byte < kEffectCount ? names[byte] : "(unknown)";
}

}  // namespace vandrix
