// The shader renderer: the scene and the frame's overlays drawn with GLSL programs and vertex
// buffers, on an OpenGL 3.3 core or OpenGL ES 3.0 context (and on any compatibility context of
// 3.3 or later). It draws what the fixed-function renderer draws, at any frame size.
#pragma once

#include <cstddef>
#include <cstdint>

#include "scene/scene.h"

namespace vandrix {

// The shading-language dialect the programs are compiled in.
enum class GlslDialect {
    core330,  // "#version 330 core"
    es300,    // "#version 300 es"
};

// The dialect that suits the context now current: es300 on an OpenGL ES context.
GlslDialect currentGlslDialect();

// A rectangle of window pixels, counted from the bottom-left corner as OpenGL does.
struct PixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// Where one mesh's triangles lie in the scene's vertex buffer, surface by surface, in their own
// order and again in reverse order (the last triangle first); and the box its points lie in.
struct ShaderMeshRange {
    int surfaceCount = 0;
    int* first = nullptr;         // first vertex of each surface
    int* reversedFirst = nullptr; // first vertex of each surface's triangles in reverse order
    int* count = nullptr;         // vertex count of each surface
    bool windows = false;         // a surface is transparent (drawn blended in the opaque pass)
    Vec3 lower, upper;            // the bounding box, in the mesh's own coordinates
};

struct ShaderSceneProgram {
    unsigned program = 0;
    int modelViewProjection = -1, modelView = -1, normalMatrix = -1, ambient = -1, diffuse = -1, emission = -1;
    int lightCount = -1, lightPosition = -1, lightDiffuse = -1, fogColor = -1, fogScale = -1, fogBias = -1;
    int keep = -1;
};

struct ShaderOverlayProgram {
    unsigned program = 0;
    int placement = -1, color = -1, texture = -1;
};

// The programs, the scene's vertex buffer (built once per scene) and the overlay's streamed
// quad buffer.
struct ShaderRenderer {
    GlslDialect dialect = GlslDialect::core330;
    ShaderSceneProgram scene;
    ShaderSceneProgram fadedScene;  // the same, darkened by a fade as a blended quad would

    ShaderOverlayProgram overlay[3];  // flat colour, modulated texture, glyph coverage
    unsigned sceneArray = 0, sceneBuffer = 0;
    const Mesh* meshes = nullptr;  // the scene's mesh array the ranges belong to
    int meshCount = 0;
    ShaderMeshRange* ranges = nullptr;
    int objectCount = 0;           // of the scene; room for the opaque pass's order:
    int* drawOrder = nullptr;      // objects of the opaque pass, in the order drawn
    float* drawDepth = nullptr;    // by object: the depth the order goes by
    unsigned overlayArray = 0, overlayBuffer = 0;
    int frameWidth = 0, frameHeight = 0;  // the frame the overlays are placed in
    float keep = 1.0f;  // the share of the colour the frame's fade to black leaves
};

// Compiles the programs and builds the vertex buffer of every mesh of scene (flat polygons, one
// normal each). Needs a current context of OpenGL 3.3 or OpenGL ES 3.0 or later. False, with a
// reason on standard error, when a program does not compile or link; the renderer is then freed.
bool createShaderRenderer(ShaderRenderer* renderer, const Scene* scene, GlslDialect dialect);

// Deletes what create made; the context must still be current. Safe on a freed renderer.
void freeShaderRenderer(ShaderRenderer* renderer);

// Sets the frame (window pixels) that the overlay calls place their quads in and draws into,
// and the opacity of the frame's fade to black (0: none). The fade is not a quad of its own:
// the clear colour, the scene and the quads are darkened by it as they are drawn, as a black
// quad of that opacity blended over them would leave them; text is drawn as it is.
void shaderBeginFrame(ShaderRenderer* renderer, int width, int height, float fade);

// Clears the whole frame to (red, green, blue, 1) and depth 1, and every pixel outside `keep` to black.
void shaderClear(ShaderRenderer* renderer, float red, float green, float blue);
void shaderClearOutside(ShaderRenderer* renderer, PixelRect keep);

// Draws the scene as updateScene left it for `time` into `area`, lit and fogged as the fixed
// pipeline does it: the ambient light, directional and point lights, linear fog, the opaque
// pass with the box windows, then the transparent pass. Leaves no state the overlays rely on.
//
// The opaque objects are drawn nearer ones first where that keeps the picture, so that hidden
// pixels fail the depth test before they are shaded: the scene lists its ground and hills
// first. A leading run of the scene's objects (none with windows) is drawn in reverse, each
// object's triangles in reverse, with the depth test passing at equal depth; the rest in the
// scene's order with the test passing at lesser depth; the two runs interleaved nearest first,
// every run before the first object with windows. At every pixel the nearest fragment wins and,
// among fragments at equal depth, the one first in the scene, as in the scene's own order.
void shaderRenderScene(ShaderRenderer* renderer, Scene* scene, float time, PixelRect area);

// The parts of an RGBA texture that are not wholly transparent: rectangles in texture
// coordinates, (s0, t0, s1, t1) each, made of whole blocks of texels.
struct TextureParts {
    float* rects = nullptr;
    int count = 0;
};

// Finds the parts of width x height texels (rows as given), `block` x `block` texels at a time,
// blocks side by side in a row joined into one rectangle.
void findTextureParts(TextureParts* parts, const std::uint8_t* rgba, int width, int height, int block);
void freeTextureParts(TextureParts* parts);

// A quad given by four corners (x, y pairs) in normalised coordinates of `viewport`, clipped to
// it: a flat colour (texture 0), or an RGBA texture modulated by the colour, blended
// source-alpha over. With `parts` (texture coordinates at the corners at the edges of the
// texture's rectangle, as a whole picture has them), only those parts of the quad are drawn:
// a texel of alpha 0 leaves the frame as it is, so the picture is the same with fewer pixels
// blended.
void shaderDrawQuad(ShaderRenderer* renderer, const float corners[8], const float texCoords[8], unsigned texture,
                    const float color[4], PixelRect clip, const TextureParts* parts = nullptr);

// Caption glyphs packed into one single-channel texture. The pen moves by the 16-pixel glyphs'
// whole-pixel advances times `scale`, so a line keeps its layout at every frame size.
struct GlyphAtlas {
    unsigned texture = 0;
    int width = 0, height = 0;
    int pixelHeight = 0;  // of the glyphs in the atlas
    bool smooth = false;  // anti-aliased, drawn with linear filtering; otherwise bitmaps drawn 1:1
    float drawScale = 1.0f;  // atlas pixels to frame pixels
    struct Glyph {
        std::uint16_t x = 0, y = 0;  // texel of the bottom-left corner
        std::uint8_t width = 0, height = 0;
        float xorig = 0.0f, yorig = 0.0f;  // atlas pixels, as glBitmap takes them
        int advance = 0;                    // of the 16-pixel glyph, whole pixels
    } glyphs[224];
};

// Builds the atlas for glyphs `scale` times the 16-pixel size: the bitmap glyphs at a scale of 1
// (or less), otherwise the smallest smooth size at least that large (or the largest there is).
// `bitmaps` is the glyph file of the 16-pixel bitmaps, `smoothFile` the file of smooth sizes
// (null: bitmaps only). False when the files are malformed.
bool createGlyphAtlas(GlyphAtlas* atlas, const std::uint8_t* bitmaps, std::size_t bitmapsSize,
                      const std::uint8_t* smoothFile, std::size_t smoothSize, float scale);
void freeGlyphAtlas(GlyphAtlas* atlas);

// Draws the Windows-1250 bytes text with the pen starting at window position (x, y), as
// glRasterPos and glCallLists of bitmap glyphs do: each glyph placed at the pen minus its origin
// (snapped down to whole pixels for bitmaps), depth-tested at depth 0.5 and written.
void shaderDrawText(ShaderRenderer* renderer, const GlyphAtlas* atlas, float x, float y, float scale,
                    const char* text, std::size_t length, const float color[4]);

// Makes an RGBA texture of width x height texels (rows as given), nearest filtering.
unsigned shaderCreateTexture(const std::uint8_t* rgba, int width, int height);
void shaderDeleteTexture(unsigned texture);

// An offscreen frame of width x height pixels to draw into: RGBA8 colour and 24-bit depth,
// multisampled when samples > 1 (resolved when read).
struct ShaderTarget {
    int width = 0, height = 0;
    int samples = 0;  // samples per pixel the context gave; 0 when not multisampled
    unsigned framebuffer = 0, color = 0, depth = 0;  // drawn into
    unsigned resolved = 0, resolvedColor = 0;        // single-sampled copy, when multisampled
};

// Makes the target: samples are capped at what the context offers, and may come out higher where
// the driver has no count between (samples holds what it gave). False when the context cannot
// make such a framebuffer; nothing is left behind then.
bool createShaderTarget(ShaderTarget* target, int width, int height, int samples);
void freeShaderTarget(ShaderTarget* target);

// Binds the target for drawing.
void bindShaderTarget(const ShaderTarget* target);

// Reads the finished frame as RGBA bytes, rows bottom-up (width * height * 4 bytes), resolving
// the samples first. Leaves the target bound for drawing.
void readShaderTarget(const ShaderTarget* target, std::uint8_t* rgba);

}  // namespace vandrix
