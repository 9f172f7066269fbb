// Scene images assembled byte by byte, independently of the scene writer.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace vandrix::test {

// Every helper appends to the bytes vector and returns the builder, so entries chain in the order
// the reader expects them, e.g. header, then meshes, then objects.
struct ImageBytes {
    std::vector<std::uint8_t> bytes;

    ImageBytes& u8(unsigned v) {
        bytes.push_back(static_cast<std::uint8_t>(v));
        return *this;
    }
    ImageBytes& i16(int v) {
        // Little-endian, low byte first; a negative value wraps through the unsigned cast, so -1
        // becomes ff ff.
        const auto u = static_cast<std::uint16_t>(v);
        bytes.push_back(static_cast<std::uint8_t>(u & 0xff));
        bytes.push_back(static_cast<std::uint8_t>(u >> 8));
        return *this;
    }
    ImageBytes& i32(std::int32_t v) {
        const auto u = static_cast<std::uint32_t>(v);
        // Four bytes, low byte first, so -1 is written as ff ff ff ff, the form a negative count
        // takes in the image.
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
        return *this;
    }
    ImageBytes& f32(float v) {
        std::uint32_t u;
        // The float's raw IEEE bits go out through i32, so they land in the same little-endian
        // order.
        std::memcpy(&u, &v, 4);
        return i32(static_cast<std::int32_t>(u));
    }
    // A 20-byte name: the text, a NUL, then the given filler up to 20 bytes.
    ImageBytes& name(const std::string& text, std::uint8_t filler = 0) {
        // Always exactly 20 bytes: text of 20 or more characters is cut off and gets no NUL.
        for (std::size_t i = 0; i < 20; ++i) {
            if (i < text.size()) bytes.push_back(static_cast<std::uint8_t>(text[i]));
            else if (i == text.size()) bytes.push_back(0);
            else bytes.push_back(filler);
        }
        return *this;
    }
    ImageBytes& header(int fps, int activeCamera, int cameras, int lights, int groups, int meshes, int objects) {
        i32(fps).i32(activeCamera).i32(cameras).i32(lights).i32(groups).i32(meshes).i32(objects);
        // Seven counts of four bytes and four floats make a 44-byte header.
        return f32(0.25f).f32(0.5f).f32(0.75f).f32(1.0f);
    }
    ImageBytes& key(unsigned shape, float time, float value, float tension = 0, float continuity = 0, float bias = 0) {
        return u8(shape).f32(time).f32(value).f32(tension).f32(continuity).f32(bias);
    }
    ImageBytes& emptyEnvelope(unsigned behaviour = 0) { return u8(behaviour).i32(0); }
    // Behaviour 2 with one key of shape 1 at time 0 holding the value.
    ImageBytes& constantEnvelope(float value) { return u8(2).i32(1).key(1, 0, value); }
    // An object entry whose nine channels have one key each (the scale channels none).
    ImageBytes& object(unsigned type, int recordIndex, int parentIndex, int targetIndex, const std::string& objectName,
                       std::uint8_t filler = 0) {
        u8(type).i32(recordIndex).i32(parentIndex).i32(targetIndex).name(objectName, filler);
        for (int c = 0; c < 9; ++c) {
            // Channels 3 to 5 stay empty; every other channel c holds the constant c.
            if (c >= 3 && c <= 5) emptyEnvelope();
            else constantEnvelope(static_cast<float>(c));
        }
        return f32(0).f32(0).f32(0).f32(0).f32(0).f32(0);
    }
    // A mesh with one opaque surface holding one triangle (0,0,0), (1,0,0), (0,1,0).
    ImageBytes& triangleMesh(const std::string& meshName) {
        name(meshName).i16(1).i16(3).i16(1).u8(0).u8(0);
        name("skin").i16(1).u8(0).u8(0x5a);
        f32(1).f32(0.5f).f32(0.25f).f32(1).f32(0).f32(0).f32(0).f32(1);
        // Three indices 0, 1 and 2 into the three points written next.
        i16(3).i16(0).i16(1).i16(2);
        f32(0).f32(0).f32(0).f32(1).f32(0).f32(0).f32(0).f32(1).f32(0);
        return *this;
    }
};

}  // namespace vandrix::test
