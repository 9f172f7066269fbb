// The shader renderer: GLSL programs for the lit, fogged scene and for the overlay quads, the
// scene's vertex buffer, the glyph atlas and the quads of pictures, fade and captions.
#include "render/render_shader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gl_core.h"
#include "scene/windows.h"

namespace vandrix {

namespace {

// Matches the size of the uLightPosition and uLightDiffuse arrays in the scene vertex shader;
// shaderRenderScene passes at most this many lights and drops the rest.
constexpr int maxLights = 8;
// One overlay program for each OVERLAY_MODE value 0, 1 and 2 of the overlay fragment shader.
constexpr int overlayModes = 3;
constexpr int firstGlyphCode = 32;
// Codes 32 to 255: a glyph table must hold exactly these, and shaderDrawText indexes the atlas by
// code minus firstGlyphCode.
constexpr int glyphCount = 224;

// One source for both dialects: the version line (and, for ES, the float precision) goes first.
const char* const sceneVertexSource = R"(
in vec3 aPosition;
in vec3 aNormal;
uniform mat4 uModelViewProjection;
uniform mat4 uModelView;
uniform mat3 uNormalMatrix;
uniform vec3 uAmbient;
uniform vec4 uDiffuse;
uniform vec3 uEmission;
uniform int uLightCount;
uniform vec4 uLightPosition[8];
uniform vec3 uLightDiffuse[8];
flat out vec4 vColor;
out float vFogDistance;

// Lighting per vertex as the fixed pipeline does it: emission, the scene's ambient light on a
// white ambient reflectance, and each light's diffuse term (no light ambient, no specular,
// attenuation 1, no spot). The colour of a polygon is that of its first vertex (flat shading).
void main() {
    vec4 eye = uModelView * vec4(aPosition, 1.0);
    vec3 n = uNormalMatrix * aNormal;
    float len = length(n);
    if (len > 0.0) n /= len;
    vec3 c = uEmission + uAmbient;
    for (int i = 0; i < 8; ++i) {
        if (i >= uLightCount) break;
        vec4 p = uLightPosition[i];
        vec3 l = p.w == 0.0 ? p.xyz : p.xyz - eye.xyz;
        float ll = length(l);
        if (ll > 0.0) l /= ll;
        c += max(dot(n, l), 0.0) * uLightDiffuse[i] * uDiffuse.rgb;
    }
    vColor = vec4(clamp(c, 0.0, 1.0), clamp(uDiffuse.a, 0.0, 1.0));
    vFogDistance = abs(eye.z);
    gl_Position = uModelViewProjection * vec4(aPosition, 1.0);
}
)";

// Compiled twice, with and without FADED; shaderRenderScene takes the faded program only while the
// frame's keep is below 1.
const char* const sceneFragmentSource = R"(
flat in vec4 vColor;
in float vFogDistance;
uniform vec3 uFogColor;
uniform float uFogScale;
uniform float uFogBias;
uniform float uKeep;
out vec4 fragColor;

// Linear fog on the eye-space depth, as the fixed pipeline's default fog distance: the factor
// (end - d) / (end - start) as d * scale + bias. FADED: darkened by the share uKeep a fade to
// black leaves, after the colour is rounded to the 8 bits it would have been stored in first.
void main() {
    float f = clamp(vFogDistance * uFogScale + uFogBias, 0.0, 1.0);
    vec3 c = mix(uFogColor, vColor.rgb, f);
#ifdef FADED
    c = floor(clamp(c, 0.0, 1.0) * 255.0 + 0.5) * (uKeep / 255.0);
#endif
    fragColor = vec4(c, vColor.a);
}
)";

// uPlacement is (2/width, 2/height, -1, -1) for pixel positions, so pixel 0 maps to -1 and the
// frame width to +1; for viewport coordinates it is (1, 1, 0, 0).
const char* const overlayVertexSource = R"(
in vec2 aPosition;
in vec2 aTexCoord;
uniform vec4 uPlacement;
out vec2 vTexCoord;

// Positions scaled and offset into normalised coordinates of the viewport (glyphs are placed in
// window pixels, quads in the viewport's own coordinates); depth 0.5 in the window, as a raster
// position or a quad at z = 0 gets.
void main() {
    vTexCoord = aTexCoord;
    gl_Position = vec4(aPosition * uPlacement.xy + uPlacement.zw, 0.0, 1.0);
}
)";

// shaderDrawQuad takes mode 1 when it has a texture and mode 0 when not; shaderDrawText takes mode
// 2.
const char* const overlayFragmentSource = R"(
in vec2 vTexCoord;
uniform vec4 uColor;
uniform sampler2D uTexture;
out vec4 fragColor;

// One program per mode, chosen by OVERLAY_MODE. 0: the flat colour. 1: an RGBA texture modulated
// by the colour. 2: glyph coverage in the red channel scales the colour's alpha; uncovered texels
// draw nothing, as a bitmap's zero bits.
void main() {
#if OVERLAY_MODE == 0
    fragColor = uColor;
#elif OVERLAY_MODE == 1
    fragColor = uColor * texture(uTexture, vTexCoord);
#else
    float coverage = texture(uTexture, vTexCoord).r;
    if (coverage <= 0.0) discard;
    fragColor = vec4(uColor.rgb, uColor.a * coverage);
#endif
}
)";

// The version directive must be the first line, so the defines go between it and the body; for ES
// the float and int precision follow the version, before anything that uses them.
std::string withHeader(GlslDialect dialect, const std::string& defines, const char* body) {
    std::string s = dialect == GlslDialect::es300 ? "#version 300 es\nprecision highp float;\nprecision highp int;\n"
                                                  : "#version 330 core\n";
    return s + defines + body;
}

// Returns 0 on failure after printing the info log, cut to the 2048-byte buffer, to stderr and
// deleting the shader; callers treat 0 as failure.
GLuint compileShader(GLenum kind, const std::string& source, const char* what) {
    const GLuint shader = glCreateShader(kind);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok) return shader;
    char log[2048] = {};
    glGetShaderInfoLog(shader, sizeof log, nullptr, log);
    std::fprintf(stderr, "vandrix: the %s shader does not compile: %s\n", what, log);
    glDeleteShader(shader);
    return 0;
}

// Links a program whose attribute 0 is the position and attribute 1 the normal or texture
// coordinate.
GLuint linkProgram(GlslDialect dialect, const std::string& defines, const char* vertex, const char* fragment,
                   const char* secondAttribute, const char* what) {
    const GLuint vs = compileShader(GL_VERTEX_SHADER, withHeader(dialect, defines, vertex), what);
    const GLuint fs = compileShader(GL_FRAGMENT_SHADER, withHeader(dialect, defines, fragment), what);
    // When either stage fails, the other is deleted and no program is made.
    if (vs == 0 || fs == 0) {
        if (vs) glDeleteShader(vs);
        if (fs) glDeleteShader(fs);
        return 0;
    }
    const GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    // Locations are bound before linking because a binding only takes effect at link; they must
    // match attributes 0 and 1 set up on the vertex arrays in createShaderRenderer.
    glBindAttribLocation(program, 0, "aPosition");
    glBindAttribLocation(program, 1, secondAttribute);
    glLinkProgram(program);
    // Deleting attached shaders only flags them; GL frees them with the program.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok) return program;
    char log[2048] = {};
    glGetProgramInfoLog(program, sizeof log, nullptr, log);
    std::fprintf(stderr, "vandrix: the %s program does not link: %s\n", what, log);
    glDeleteProgram(program);
    return 0;
}

// Position xyz then normal xyz, the stride of the scene vertex array.
constexpr int floatsPerVertex = 6;
constexpr int floatsPerTriangle = 3 * floatsPerVertex;

// Triangles of every polygon of every mesh: a fan from the polygon's first vertex, each
// triangle ordered so that the first vertex comes last (the provoking vertex of flat outputs)
// with the winding kept. Each vertex carries the polygon's normal, negated as the fixed
// renderer gives it. Then each surface's triangles once more, last triangle first.
void appendMesh(const Mesh& mesh, std::vector<float>* vertices, ShaderMeshRange* range) {
    // The mesh's bounding box, started from the first point; with no points the range keeps its
    // default box.
    for (int i = 0; i < mesh.pointCount; ++i) {
        const Vec3& p = mesh.points[i];
        if (i == 0) range->lower = range->upper = p;
        range->lower = vec3Make(std::min(range->lower.x, p.x), std::min(range->lower.y, p.y),
                                std::min(range->lower.z, p.z));
        range->upper = vec3Make(std::max(range->upper.x, p.x), std::max(range->upper.y, p.y),
                                std::max(range->upper.z, p.z));
    }
    // A negative surface count is taken as none, leaving first, reversedFirst and count null.
    range->surfaceCount = mesh.surfaceCount > 0 ? mesh.surfaceCount : 0;
    if (range->surfaceCount == 0) return;
    // Arrays owned by the range and freed by freeShaderRenderer.
    range->first = new int[range->surfaceCount];
    range->reversedFirst = new int[range->surfaceCount];
    range->count = new int[range->surfaceCount];
    for (int s = 0; s < range->surfaceCount; ++s) {
        const Surface& surface = mesh.surfaces[s];
        // first is counted in vertices, not floats, as glDrawArrays takes it.
        const int first = static_cast<int>(vertices->size() / floatsPerVertex);
        range->first[s] = first;
        for (int p = 0; p < surface.polygonCount; ++p) {
            const MeshPolygon& polygon = surface.polygons[p];
            const float normal[3] = {-polygon.normal.x, -polygon.normal.y, -polygon.normal.z};
            auto put = [&](int v) {
                const Vec3& point = mesh.points[polygon.indices[v]];
                vertices->insert(vertices->end(), {point.x, point.y, point.z, normal[0], normal[1], normal[2]});
            };
            // A polygon of n vertices gives n - 2 triangles, fewer than three give none. For a
            // pentagon 0..4: (1,2,0), (2,3,0), (3,4,0), each a rotation of (0,v,v+1), so the
            // winding holds and vertex 0 is last.
            for (int v = 1; v + 1 < polygon.vertexCount; ++v) {
                put(v);
                put(v + 1);
                put(0);
            }
        }
        // Every polygon adds whole triangles, so each first and count is a multiple of 3.
        range->count[s] = static_cast<int>(vertices->size() / floatsPerVertex) - first;
        // windows marks a mesh with any transparent surface; shaderRenderScene keeps such meshes
        // out of the reversed leading run.
        if (surface.transparent != 0) range->windows = true;
    }
    // The reversed copies of this mesh come after all of its forward surfaces.
    for (int s = 0; s < range->surfaceCount; ++s) {
        range->reversedFirst[s] = static_cast<int>(vertices->size() / floatsPerVertex);
        for (int k = range->count[s] / 3 - 1; k >= 0; --k) {
            float triangle[floatsPerTriangle];
            // first[s] / 3 is a triangle index because first is a multiple of 3; times 18 floats
            // it gives the offset of triangle k.
            const std::size_t at = static_cast<std::size_t>(range->first[s] / 3 + k) * floatsPerTriangle;
            // Copied out first: inserting into the vector can reallocate it and would invalidate a
            // pointer into its own data.
            std::copy_n(vertices->data() + at, floatsPerTriangle, triangle);
            vertices->insert(vertices->end(), triangle, triangle + floatsPerTriangle);
        }
    }
}

// The inverse transpose of the upper 3x3 of m, column-major, for the normals.
void normalMatrix(const Mat4& m, float out[9]) {
    // m is column-major, so a, b, c form the first row of the upper 3x3.
    const double a = m.m[0], b = m.m[4], c = m.m[8];
    const double d = m.m[1], e = m.m[5], f = m.m[9];
    const double g = m.m[2], h = m.m[6], i = m.m[10];
    const double A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
    const double D = -(b * i - c * h), E = a * i - c * g, F = -(a * h - b * g);
    const double G = b * f - c * e, H = -(a * f - c * d), I = a * e - b * d;
    const double det = a * A + b * B + c * C;
    // A singular matrix gives r = 0 and a zero normal matrix; the vertex shader then leaves the
    // normal at zero and the vertex gets emission and ambient only.
    const double r = det != 0.0 ? 1.0 / det : 0.0;
    // Inverse = adjugate / det with adjugate = cofactor transposed; its transpose is the cofactor
    // matrix itself, stored here column by column.
    const double cof[9] = {A, B, C, D, E, F, G, H, I};  // rows of the cofactor matrix
    // out[col * 3 + row] holds cofactor entry (row, col), column-major, as glUniformMatrix3fv
    // takes it without transposing.
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) out[col * 3 + row] = static_cast<float>(cof[row * 3 + col] * r);
}

// projection times modelview in single precision, summed in the order the fixed pipeline's own
// matrix product takes, so that both renderers put a vertex at the same clip position.
Mat4 projectModelView(const Mat4& p, const Mat4& mv) {
    // r(i, j) is the sum over k of p(i, k) * mv(k, j): a0 to a3 are row i of p, b is column j of
    // mv, and each sum is kept in float step by step.
    Mat4 r;
    for (int i = 0; i < 4; ++i) {
        const float a0 = p.m[i], a1 = p.m[4 + i], a2 = p.m[8 + i], a3 = p.m[12 + i];
        for (int j = 0; j < 4; ++j) {
            const float* b = mv.m + 4 * j;
            float sum = a0 * b[0];
            sum += a1 * b[1];
            sum += a2 * b[2];
            sum += a3 * b[3];
            r.m[4 * j + i] = sum;
        }
    }
    return r;
}

// The greatest eye-space depth (z grows away from the viewer) of the corners of the mesh's box
// placed by the object's matrix.
float farthestDepth(const ShaderMeshRange& range, const Mat4& m) {
    // Eye z is m[2]x + m[6]y + m[10]z + m[14], separable by axis, so the larger product per axis
    // gives the maximum over all eight corners without visiting them. Example: m[2] = -1 with x
    // from -2 to 3 adds 2.
    float z = m.m[14];
    z += std::max(m.m[2] * range.lower.x, m.m[2] * range.upper.x);
    z += std::max(m.m[6] * range.lower.y, m.m[6] * range.upper.y);
    z += std::max(m.m[10] * range.lower.z, m.m[10] * range.upper.z);
    return z;
}

// Where the opaque pass's list (scene order, `count` objects, the first `limit` of them free of
// windows) splits into the reversed leading run and the rest: the split that leaves the fewest
// neighbours drawn farther one first within the runs, the earliest of equals.
int leadingRun(const int* order, int count, int limit, const float* depth) {
    // Neighbours k, k + 1 in scene order: drawn farther first when both are in the leading run
    // (drawn in reverse) and the later one is farther, or both in the rest and the earlier is.
    auto farther = [&](int a, int b) { return depth[order[a]] > depth[order[b]]; };
    // Split 0 puts every object in the rest, so the cost counts each k whose object is farther
    // than the next one.
    int cost = 0;
    for (int k = 0; k + 1 < count; ++k) cost += farther(k, k + 1) ? 1 : 0;
    int best = 0, bestCost = cost;
    // Moving the split up by one moves object split - 1 into the leading run: pair (split - 2,
    // split - 1) now counts when the later is farther, and pair (split - 1, split) stops counting
    // as it straddles the runs. Example: depths 5, 3, 8 cost 1, 0, 0, 1 for splits 0 to 3, giving
    // split 1.
    for (int split = 1; split <= limit; ++split) {
        if (split >= 2) cost += farther(split - 1, split - 2) ? 1 : 0;
        if (split < count) cost -= farther(split - 1, split) ? 1 : 0;
        // Strictly less, so the earliest split wins a tie.
        if (cost < bestCost) {
            best = split;
            bestCost = cost;
        }
    }
    return best;
}

void setViewport(PixelRect r) { glViewport(r.x, r.y, r.width, r.height); }

// Draws the triangles of (x, y, s, t) vertices; with scissor rectangles, once in each of them.
void drawOverlayVertices(ShaderRenderer* renderer, const std::vector<float>& vertices,
                         const std::vector<PixelRect>* scissors = nullptr) {
    // The whole vertex list is uploaded on each call to the one overlay buffer, as GL_STREAM_DRAW.
    glBindVertexArray(renderer->overlayArray);
    glBindBuffer(GL_ARRAY_BUFFER, renderer->overlayBuffer);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(float)), vertices.data(),
                 GL_STREAM_DRAW);
    // Four floats per vertex: x, y, s, t.
    const GLsizei count = static_cast<GLsizei>(vertices.size() / 4);
    if (scissors == nullptr) {
        glDrawArrays(GL_TRIANGLES, 0, count);
        return;
    }
    // The caller turns the scissor test on; each rectangle redraws every triangle and the scissor
    // clips it.
    for (const PixelRect& r : *scissors) {
        glScissor(r.x, r.y, r.width, r.height);
        glDrawArrays(GL_TRIANGLES, 0, count);
    }
}

// Rectangles of window pixels that hold every pixel of the quad (corners and texture
// coordinates as shaderDrawQuad takes them, in `viewport`) showing a texel of the parts, none
// of them overlapping: each part's box on the window widened by a pixel all round, row by row
// joined with the others (gaps narrower than mergeGap pixels closed), rows alike stacked.
void quadPartRects(const float corners[8], const float texCoords[8], const TextureParts& parts, PixelRect viewport,
                   std::vector<PixelRect>* out) {
    // Spans closer than this on a row are joined, trading a few empty pixels for fewer rectangles.
    constexpr int mergeGap = 32;
    const float* t = texCoords;
    // The quad's texture-coordinate bounds; place takes each corner to sit at one of these
    // extremes.
    const float s0 = std::min({t[0], t[2], t[4], t[6]}), s1 = std::max({t[0], t[2], t[4], t[6]});
    const float t0 = std::min({t[1], t[3], t[5], t[7]}), t1 = std::max({t[1], t[3], t[5], t[7]});
    // A point (s, t) of the texture on the window: the corners weighted bilinearly by where s
    // and t lie between the texture coordinates of the quad's edges, then the viewport.
    auto place = [&](float s, float tt, float* x, float* y) {
        // fs and ft place the point between the quad's s and t bounds, 0 when the quad has no
        // extent in that coordinate.
        const float fs = s1 > s0 ? (s - s0) / (s1 - s0) : 0.0f, ft = t1 > t0 ? (tt - t0) / (t1 - t0) : 0.0f;
        // nx and ny are normalised viewport coordinates, mapped to window pixels as x = viewport.x
        // + (nx + 1) / 2 * width: nx = 0 in a viewport at 0 of width 640 gives 320.
        float nx = 0.0f, ny = 0.0f;
        for (int c = 0; c < 4; ++c) {
            // Each corner weighs fs or 1 - fs by whether its s is the upper bound, times the same
            // for t; the corner at (s1, t1) gets fs * ft.
            const float w = (t[2 * c] > s0 ? fs : 1.0f - fs) * (t[2 * c + 1] > t0 ? ft : 1.0f - ft);
            nx += w * corners[2 * c];
            ny += w * corners[2 * c + 1];
        }
        *x = static_cast<float>(viewport.x) + (nx + 1.0f) * 0.5f * static_cast<float>(viewport.width);
        *y = static_cast<float>(viewport.y) + (ny + 1.0f) * 0.5f * static_cast<float>(viewport.height);
    };
    const int right = viewport.x + viewport.width, top = viewport.y + viewport.height;
    struct Box {
        int x0, y0, x1, y1;  // first and past-the-end column and row
    };
    std::vector<Box> boxes;
    for (int p = 0; p < parts.count; ++p) {
        const float* q = parts.rects + 4 * p;
        float lx = 0.0f, ly = 0.0f, hx = 0.0f, hy = 0.0f;
        for (int c = 0; c < 4; ++c) {
            float x = 0.0f, y = 0.0f;
            // A part is (s0, t0, s1, t1); bit 0 of c picks s1 over s0 and bit 1 picks t1 over t0,
            // visiting the four corners.
            place(q[c & 1 ? 2 : 0], q[c & 2 ? 3 : 1], &x, &y);
            lx = c == 0 ? x : std::min(lx, x), hx = c == 0 ? x : std::max(hx, x);
            ly = c == 0 ? y : std::min(ly, y), hy = c == 0 ? y : std::max(hy, y);
        }
        // Floor and ceiling widened by one pixel each way cover partly hit pixels; the box is
        // clipped to the viewport.
        const Box b{std::max(viewport.x, static_cast<int>(std::floor(lx)) - 1),
                          std::max(viewport.y, static_cast<int>(std::floor(ly)) - 1),
                          std::min(right, static_cast<int>(std::ceil(hx)) + 1),
                          std::min(top, static_cast<int>(std::ceil(hy)) + 1)};
        // A part wholly outside the viewport gives an empty box and is dropped.
        if (b.x0 < b.x1 && b.y0 < b.y1) boxes.push_back(b);
    }
    // The sweep keeps the spans of the last distinct row; rows with the same spans form one
    // rectangle from openRow.
    std::vector<std::pair<int, int>> previous, current;  // spans of a row: first, end
    int openRow = viewport.y;
    auto close = [&](int row) {
        for (const auto& span : previous) out->push_back({span.first, openRow, span.second - span.first, row - openRow});
    };
    // Runs to top inclusive: that row has no spans, so the rectangles still open are closed there.
    for (int row = viewport.y; row <= top; ++row) {
        current.clear();
        if (row < top) {
            for (const Box& b : boxes)
                if (row >= b.y0 && row < b.y1) current.push_back({b.x0, b.x1});
            std::sort(current.begin(), current.end());
            std::size_t joined = 0;
            for (std::size_t k = 0; k < current.size(); ++k) {
                // Spans are sorted by start, so one starting at most mergeGap past the last kept
                // end joins it, overlaps included. Example: [10, 20) and [45, 60) join into [10,
                // 60) as 45 <= 52.
                if (joined > 0 && current[k].first <= current[joined - 1].second + mergeGap) {
                    current[joined - 1].second = std::max(current[joined - 1].second, current[k].second);
                } else {
                    current[joined++] = current[k];
                }
            }
            current.resize(joined);
        }
        // A change of spans closes the previous run's rectangles at this row; the first row closes
        // nothing as previous starts empty. Spans in a row are disjoint and runs of rows do not
        // overlap, so neither do the rectangles.
        if (current != previous) {
            close(row);
            previous = current;
            openRow = row;
        }
    }
}

// The overlay program with a flat colour (mode 0), a modulated texture (1) or glyph coverage (2),
// for positions in window pixels (pixels true) or in normalised coordinates of the viewport.
void useOverlay(ShaderRenderer* renderer, int mode, const float color[4], unsigned texture, bool pixels) {
    // Leaves culling off and blending on; shaderRenderScene sets both again before drawing the
    // scene.
    const ShaderOverlayProgram& o = renderer->overlay[mode];
    glUseProgram(o.program);
    if (pixels) {
        glUniform4f(o.placement, 2.0f / static_cast<float>(renderer->frameWidth),
                    2.0f / static_cast<float>(renderer->frameHeight), -1.0f, -1.0f);
    } else {
        glUniform4f(o.placement, 1.0f, 1.0f, 0.0f, 0.0f);
    }
    glUniform4f(o.color, color[0], color[1], color[2], color[3]);
    // The sampler reads unit 0; mode 0 ignores the texture, which is then 0.
    glUniform1i(o.texture, 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

// Little-endian readers; the bytes are promoted to int before shifting.
std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// One glyph of a glyph table, its coverage unpacked to one byte per texel, bottom row first.
struct LoadedGlyph {
    // xorig and yorig come from signed bytes; advance is in pixels of the 16-pixel bitmap font.
    int width = 0, height = 0, xorig = 0, yorig = 0, advance = 0;
    std::vector<std::uint8_t> coverage;
};

// Reads the 224 glyphs of a table at p (bitmap rows or coverage bytes). False when it runs out.
bool readGlyphTable(const std::uint8_t* p, const std::uint8_t* end, bool smooth, std::vector<LoadedGlyph>* out) {
    // Sized to 224 up front; on a false return the glyphs read so far stay filled.
    out->assign(glyphCount, LoadedGlyph{});
    for (int i = 0; i < glyphCount; ++i) {
        // Five header bytes per glyph: width, height, signed x and y origin, advance.
        if (end - p < 5) return false;
        LoadedGlyph& g = (*out)[i];
        g.width = p[0];
        g.height = p[1];
        g.xorig = static_cast<std::int8_t>(p[2]);
        g.yorig = static_cast<std::int8_t>(p[3]);
        g.advance = p[4];
        p += 5;
        // Bitmap rows are padded to whole bytes, coverage rows take a byte per texel. Example:
        // width 10 gives 2 bytes a row, and x = 9 is bit 6 of the second byte, most significant
        // bit first.
        const int rowBytes = smooth ? g.width : (g.width + 7) / 8;
        const std::ptrdiff_t bytes = static_cast<std::ptrdiff_t>(rowBytes) * g.height;
        if (end - p < bytes) return false;
        g.coverage.resize(static_cast<std::size_t>(g.width) * g.height);
        for (int row = 0; row < g.height; ++row) {
            const std::uint8_t* src = p + static_cast<std::ptrdiff_t>(row) * rowBytes;
            for (int x = 0; x < g.width; ++x) {
                // A set bit becomes full coverage 255, a clear one 0.
                const std::uint8_t v = smooth ? src[x] : ((src[x / 8] >> (7 - x % 8)) & 1 ? 255 : 0);
                g.coverage[static_cast<std::size_t>(row) * g.width + x] = v;
            }
        }
        p += bytes;
    }
    return true;
}

// The uniform locations of a linked scene program.
void sceneUniforms(ShaderSceneProgram* program) {
    ShaderSceneProgram& s = *program;
    s.modelViewProjection = glGetUniformLocation(s.program, "uModelViewProjection");
    s.modelView = glGetUniformLocation(s.program, "uModelView");
    s.normalMatrix = glGetUniformLocation(s.program, "uNormalMatrix");
    s.ambient = glGetUniformLocation(s.program, "uAmbient");
    s.diffuse = glGetUniformLocation(s.program, "uDiffuse");
    s.emission = glGetUniformLocation(s.program, "uEmission");
    s.lightCount = glGetUniformLocation(s.program, "uLightCount");
    s.lightPosition = glGetUniformLocation(s.program, "uLightPosition");
    s.lightDiffuse = glGetUniformLocation(s.program, "uLightDiffuse");
    s.fogColor = glGetUniformLocation(s.program, "uFogColor");
    s.fogScale = glGetUniformLocation(s.program, "uFogScale");
    s.fogBias = glGetUniformLocation(s.program, "uFogBias");
    // A uniform the program does not use may have location -1, which glUniform calls ignore; uKeep
    // is read only under FADED.
    s.keep = glGetUniformLocation(s.program, "uKeep");
}

}  // namespace

GlslDialect currentGlslDialect() {
    // ES contexts report a version string beginning with OpenGL ES; any other string, or none,
    // selects core 3.3.
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    return version != nullptr && std::strncmp(version, "OpenGL ES", 9) == 0 ? GlslDialect::es300
                                                                             : GlslDialect::core330;
}

bool createShaderRenderer(ShaderRenderer* renderer, const Scene* scene, GlslDialect dialect) {
    *renderer = ShaderRenderer{};
    renderer->dialect = dialect;
    renderer->scene.program = linkProgram(dialect, "", sceneVertexSource, sceneFragmentSource, "aNormal", "scene");
    renderer->fadedScene.program =
        linkProgram(dialect, "#define FADED 1\n", sceneVertexSource, sceneFragmentSource, "aNormal", "scene");
    // Both scene programs must link; either failing fails the renderer.
    bool ok = renderer->scene.program != 0 && renderer->fadedScene.program != 0;
    for (int mode = 0; mode < overlayModes; ++mode) {
        ShaderOverlayProgram& o = renderer->overlay[mode];
        o.program = linkProgram(dialect, "#define OVERLAY_MODE " + std::to_string(mode) + "\n", overlayVertexSource,
                                overlayFragmentSource, "aTexCoord", "overlay");
        ok = ok && o.program != 0;
        o.placement = glGetUniformLocation(o.program, "uPlacement");
        o.color = glGetUniformLocation(o.program, "uColor");
        o.texture = glGetUniformLocation(o.program, "uTexture");
    }
    // Freeing releases whichever programs did link before returning false.
    if (!ok) {
        freeShaderRenderer(renderer);
        return false;
    }
    // Uniform locations are looked up only once every program exists.
    for (ShaderSceneProgram* p : {&renderer->scene, &renderer->fadedScene}) sceneUniforms(p);

    std::vector<float> vertices;
    // All meshes share one vertex buffer, each range holding its surfaces' offsets; scene->meshes
    // is kept so drawing can turn a bound mesh pointer into its range index.
    if (scene != nullptr && scene->meshCount > 0 && scene->meshes != nullptr) {
        renderer->meshes = scene->meshes;
        renderer->meshCount = scene->meshCount;
        renderer->ranges = new ShaderMeshRange[scene->meshCount];
        for (int m = 0; m < scene->meshCount; ++m) appendMesh(scene->meshes[m], &vertices, &renderer->ranges[m]);
    }
    // Scratch for shaderRenderScene's draw order and depths, sized to the object count at
    // creation.
    if (scene != nullptr && scene->objectCount > 0) {
        renderer->objectCount = scene->objectCount;
        renderer->drawOrder = new int[scene->objectCount];
        renderer->drawDepth = new float[scene->objectCount];
    }
    glGenVertexArrays(1, &renderer->sceneArray);
    glGenBuffers(1, &renderer->sceneBuffer);
    glBindVertexArray(renderer->sceneArray);
    glBindBuffer(GL_ARRAY_BUFFER, renderer->sceneBuffer);
    // An empty scene gets a zero-sized buffer from null data.
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(float)),
                 vertices.empty() ? nullptr : vertices.data(), GL_STATIC_DRAW);
    // Attribute 0 is the position and 1 the normal, matching linkProgram's bindings and
    // appendMesh's six-float layout.
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 6 * sizeof(float), nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 6 * sizeof(float),
                          reinterpret_cast<const void*>(3 * sizeof(float)));

    glGenVertexArrays(1, &renderer->overlayArray);
    glGenBuffers(1, &renderer->overlayBuffer);
    glBindVertexArray(renderer->overlayArray);
    // No storage here; drawOverlayVertices fills the buffer on each draw with (x, y, s, t)
    // vertices.
    glBindBuffer(GL_ARRAY_BUFFER, renderer->overlayBuffer);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float), nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float),
                          reinterpret_cast<const void*>(2 * sizeof(float)));
    // Unbinding keeps later buffer and attribute calls from changing either vertex array.
    glBindVertexArray(0);
    return true;
}

void freeShaderRenderer(ShaderRenderer* renderer) {
    if (renderer == nullptr) return;
    for (const ShaderSceneProgram* p : {&renderer->scene, &renderer->fadedScene})
        if (p->program) glDeleteProgram(p->program);
    for (const ShaderOverlayProgram& o : renderer->overlay)
        if (o.program) glDeleteProgram(o.program);
    if (renderer->sceneArray) glDeleteVertexArrays(1, &renderer->sceneArray);
    if (renderer->sceneBuffer) glDeleteBuffers(1, &renderer->sceneBuffer);
    if (renderer->overlayArray) glDeleteVertexArrays(1, &renderer->overlayArray);
    if (renderer->overlayBuffer) glDeleteBuffers(1, &renderer->overlayBuffer);
    // meshCount is 0 whenever ranges was never made, so the loop reads no null array.
    for (int m = 0; m < renderer->meshCount; ++m) {
        delete[] renderer->ranges[m].first;
        delete[] renderer->ranges[m].reversedFirst;
        delete[] renderer->ranges[m].count;
    }
    delete[] renderer->ranges;
    delete[] renderer->drawOrder;
    delete[] renderer->drawDepth;
    *renderer = ShaderRenderer{};
}

void shaderBeginFrame(ShaderRenderer* renderer, int width, int height, float fade) {
    renderer->frameWidth = width;
    renderer->frameHeight = height;
    // A blended quad's opacity reaches an 8-bit frame as a whole 255th; so does the darkening.
    const float opacity = std::clamp(fade, 0.0f, 1.0f);
    // Example: fade 0.5 gives round(127.5) = 128, so keep = 127/255, about 0.498; fade 0 or below
    // gives keep 1, the unfaded path.
    renderer->keep = 1.0f - std::round(opacity * 255.0f) / 255.0f;
}

void shaderClear(ShaderRenderer* renderer, float red, float green, float blue) {
    // glClear obeys the scissor test and the depth and colour masks, so all three are opened
    // before the whole frame is cleared.
    glDisable(GL_SCISSOR_TEST);
    glViewport(0, 0, renderer->frameWidth, renderer->frameHeight);
    // Under a fade, the colour as an 8-bit frame holds it, darkened.
    auto darkened = [k = renderer->keep](float c) {
        // The colour is rounded to its 8-bit value, then scaled by keep as the faded scene shader
        // does; keep 1 leaves it untouched.
        return k < 1.0f ? std::round(std::clamp(c, 0.0f, 1.0f) * 255.0f) * (k / 255.0f) : c;
    };
    glClearColor(darkened(red), darkened(green), darkened(blue), 1.0f);
#if defined(__EMSCRIPTEN__) || defined(VANDRIX_GLES)
    // ES has only the float form of the depth clear.
    glClearDepthf(1.0f);
#else
    glClearDepth(1.0);
#endif
    glDepthMask(GL_TRUE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void shaderClearOutside(ShaderRenderer* renderer, PixelRect keep) {
    const int w = renderer->frameWidth, h = renderer->frameHeight;
    // Bars below and above span the full width, left and right only the kept rectangle's height,
    // so no pixel is cleared twice. Example: 800 by 600 keeping {80, 0, 640, 600} clears two 80 by
    // 600 bars and skips the empty top and bottom.
    const PixelRect bars[4] = {
        {0, 0, w, keep.y},                                          // below
        {0, keep.y + keep.height, w, h - keep.y - keep.height},     // above
        {0, keep.y, keep.x, keep.height},                           // left
        {keep.x + keep.width, keep.y, w - keep.x - keep.width, keep.height},  // right
    };
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glEnable(GL_SCISSOR_TEST);
    for (const PixelRect& b : bars) {
        if (b.width <= 0 || b.height <= 0) continue;
        glScissor(b.x, b.y, b.width, b.height);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    glDisable(GL_SCISSOR_TEST);
}

void shaderRenderScene(ShaderRenderer* renderer, Scene* scene, float time, PixelRect area) {
    if (scene == nullptr) return;
    const float k = renderer->keep;
    // The faded program only while a fade darkens the frame, by the keep shaderBeginFrame worked
    // out.
    const ShaderSceneProgram& s = k < 1.0f ? renderer->fadedScene : renderer->scene;
    setViewport(area);
    glDisable(GL_SCISSOR_TEST);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glDepthMask(GL_TRUE);
    glFrontFace(GL_CCW);
    // Front-face culling with counter-clockwise fronts, the state render_gl.h asks of the fixed
    // renderer.
    glCullFace(GL_FRONT);
    glEnable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    // Only the blend function is set here; blending itself is switched on per transparent surface.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glUseProgram(s.program);
    glBindVertexArray(renderer->sceneArray);

    glUniform3f(s.ambient, scene->ambient[0], scene->ambient[1], scene->ambient[2]);
    glUniform1f(s.keep, k);
    glUniform3f(s.fogColor, scene->fogColor[0], scene->fogColor[1], scene->fogColor[2]);
    const float fogRange = scene->fogEnd - scene->fogStart;
    // The fog factor (end - d) / (end - start) as d * scale + bias. Example: start 10, end 50 give
    // scale -1/40 and bias 1.25, so d = 30 yields 0.5. Equal start and end give scale 0 and bias
    // 1, no fog.
    glUniform1f(s.fogScale, fogRange != 0.0f ? -1.0f / fogRange : 0.0f);
    glUniform1f(s.fogBias, fogRange != 0.0f ? scene->fogEnd / fogRange : 1.0f);
    scene->activeCamera = 1;
    Mat4 projection = matIdentity();
    // With no camera the projection is the identity and the modelview alone places vertices.
    if (scene->cameraCount != 0) projection = matPerspective(scene->nearPlane, scene->farPlane, scene->cameras[0].zoom);

    float positions[maxLights * 4] = {};
    float diffuse[maxLights * 3] = {};
    // Lights beyond maxLights are not passed; a negative count gives none.
    const int lights = scene->lightCount < maxLights ? scene->lightCount : maxLights;
    for (int i = 0; i < lights; ++i) {
        const Light& l = scene->lights[i];
        float* p = positions + 4 * i;
        // Same positions and directions as render_gl.cpp computes, with no matrix applied after,
        // as the fixed renderer sets them under an identity modelview.
        if (l.type == kLightPoint) {
            const Vec3 at = transformPoint(vec3Make(0.0f, 0.0f, 0.0f), l.matrix);
            p[0] = at.x, p[1] = at.y, p[2] = at.z, p[3] = 1.0f;
        } else if (l.type == kLightDirectional) {
            const Vec3 a = transformPoint(vec3Make(0.0f, 0.0f, 0.0f), l.matrix);
            const Vec3 b = transformPoint(vec3Make(0.0f, 0.0f, 1.0f), l.matrix);
            const Vec3 d = vec3Normalize(vec3Sub(b, a));
            p[0] = d.x, p[1] = d.y, p[2] = d.z, p[3] = 0.0f;
        } else {
            p[2] = 1.0f;  // a light of no known kind shines down the view, as a fresh GL light does
        }
        for (int k = 0; k < 3; ++k) diffuse[3 * i + k] = l.color[k];
    }
    glUniform1i(s.lightCount, lights > 0 ? lights : 0);
    // With no lights the arrays are not uploaded; the shader loop stops at uLightCount.
    if (lights > 0) {
        glUniform4fv(s.lightPosition, lights, positions);
        glUniform3fv(s.lightDiffuse, lights, diffuse);
    }

    // One object, its surfaces and triangles in their order or (reversed) last first.
    auto draw = [&](SceneObject& object, bool reversed) {
        Mesh* mesh = boundMesh(object);
        // The mesh pointer becomes its index in the array the vertex buffer was built from; a mesh
        // outside it has no triangles and is skipped.
        const std::ptrdiff_t index = mesh - renderer->meshes;
        if (renderer->meshes == nullptr || index < 0 || index >= renderer->meshCount) return;
        // The object's matrix is written into the mesh, as the fixed renderer does, and read back
        // from it for the uniforms.
        mesh->matrix = object.matrix;
        float nm[9];
        normalMatrix(mesh->matrix, nm);
        const Mat4 mvp = projectModelView(projection, mesh->matrix);
        glUniformMatrix4fv(s.modelViewProjection, 1, GL_FALSE, mvp.m);
        glUniformMatrix4fv(s.modelView, 1, GL_FALSE, mesh->matrix.m);
        glUniformMatrix3fv(s.normalMatrix, 1, GL_FALSE, nm);
        const ShaderMeshRange& range = renderer->ranges[index];
        for (int n = 0; n < range.surfaceCount; ++n) {
            // Reversed walks surfaces last first and draws each from its reversed copy, so the
            // whole mesh goes triangle by triangle in reverse.
            const int k = reversed ? range.surfaceCount - 1 - n : n;
            const Surface& surface = mesh->surfaces[k];
            // A surface without triangles changes no state and draws nothing.
            if (range.count[k] == 0) continue;
            // Transparent surfaces blend without depth writes or culling, then restore the scene
            // state.
            if (surface.transparent != 0) {
                glDepthMask(GL_FALSE);
                glDisable(GL_CULL_FACE);
                glEnable(GL_BLEND);
            }
            glUniform4fv(s.diffuse, 1, surface.diffuse);
            glUniform3fv(s.emission, 1, surface.emission);
            glDrawArrays(GL_TRIANGLES, reversed ? range.reversedFirst[k] : range.first[k], range.count[k]);
            if (surface.transparent != 0) {
                glDisable(GL_BLEND);
                glDepthMask(GL_TRUE);
                glEnable(GL_CULL_FACE);
            }
        }
    };
    const double frame = static_cast<double>(scene->fps) * static_cast<double>(time);
    int* const order = renderer->drawOrder;
    float* const depth = renderer->drawDepth;
    // limit stays -1 until the first object whose mesh has windows, then holds that object's
    // position in order.
    int count = 0, limit = -1;
    const int objects = std::min(scene->objectCount, renderer->objectCount);
    for (int i = 0; i < objects; ++i) {
        const SceneObject& object = scene->objects[i];
        const Mesh* mesh = boundMesh(object);
        // The opaque list takes, in scene order, visible objects whose mesh is not flagged
        // transparent and lies in the buffer.
        if (!objectVisibleAtFrame(*scene, i, frame) || mesh == nullptr || mesh->transparent != 0) continue;
        const std::ptrdiff_t index = mesh - renderer->meshes;
        if (renderer->meshes == nullptr || index < 0 || index >= renderer->meshCount) continue;
        const ShaderMeshRange& range = renderer->ranges[index];
        if (range.windows && limit < 0) limit = count;
        // depth is indexed by scene object, order by position in the list.
        depth[i] = farthestDepth(range, object.matrix);
        order[count++] = i;
    }
    // The leading run goes from its end back to the scene's first object, the rest onwards.
    const int split = leadingRun(order, count, limit < 0 ? count : limit, depth);
    auto windows = [&](int k) {
        // Every object in order passed the range checks, so the index is valid.
        return renderer->ranges[boundMesh(scene->objects[order[k]]) - renderer->meshes].windows;
    };
    int lead = split - 1, rest = split;
    // Merges the two runs nearer first: the leading run's next object is taken while it is not
    // farther than the rest's next, or that one has windows, or the rest is used up. Leading
    // objects draw reversed with GL_LEQUAL, the rest forward with GL_LESS.
    while (lead >= 0 || rest < count) {
        const bool fromLead =
            lead >= 0 && (rest >= count || windows(rest) || depth[order[lead]] <= depth[order[rest]]);
        glDepthFunc(fromLead ? GL_LEQUAL : GL_LESS);
        draw(scene->objects[order[fromLead ? lead-- : rest++]], fromLead);
    }
    // Transparent meshes follow all opaque ones, in scene order, drawn forward.
    glDepthFunc(GL_LESS);
    for (int i = 0; i < scene->objectCount; ++i) {
        SceneObject& object = scene->objects[i];
        const Mesh* mesh = boundMesh(object);
        if (mesh != nullptr && mesh->transparent != 0) draw(object, false);
    }
    glBindVertexArray(0);
}

void findTextureParts(TextureParts* parts, const std::uint8_t* rgba, int width, int height, int block) {
    *parts = TextureParts{};
    if (rgba == nullptr || width <= 0 || height <= 0 || block <= 0) return;
    // A block is seen when any texel in it has nonzero alpha; blocks at the right and top edges
    // are cut to the image.
    auto seen = [&](int bx, int by) {
        for (int y = by * block; y < std::min(height, (by + 1) * block); ++y)
            for (int x = bx * block; x < std::min(width, (bx + 1) * block); ++x)
                if (rgba[(static_cast<std::size_t>(y) * width + x) * 4 + 3] != 0) return true;
        return false;
    };
    std::vector<float> rects;
    // Rounded up so a partial edge block counts. Example: width 100 with block 32 gives 4 columns.
    const int columns = (width + block - 1) / block, rows = (height + block - 1) / block;
    for (int by = 0; by < rows; ++by) {
        for (int bx = 0; bx < columns;) {
            if (!seen(bx, by)) {
                ++bx;
                continue;
            }
            // A run of seen blocks on one block row becomes one rectangle (s0, t0, s1, t1) in 0..1
            // texture coordinates, its far edge clipped to the image. Example: blocks 1 to 3 at
            // width 100, block 32, give s from 0.32 to 1.0.
            const int start = bx;
            while (bx < columns && seen(bx, by)) ++bx;
            rects.insert(rects.end(), {static_cast<float>(start * block) / static_cast<float>(width),
                                       static_cast<float>(by * block) / static_cast<float>(height),
                                       static_cast<float>(std::min(width, bx * block)) / static_cast<float>(width),
                                       static_cast<float>(std::min(height, (by + 1) * block)) /
                                           static_cast<float>(height)});
        }
    }
    parts->count = static_cast<int>(rects.size() / 4);
    // Allocated even when no block is seen; freeTextureParts deletes it.
    parts->rects = new float[rects.size()];
    std::copy(rects.begin(), rects.end(), parts->rects);
}

void freeTextureParts(TextureParts* parts) {
    if (parts == nullptr) return;
    delete[] parts->rects;
    *parts = TextureParts{};
}

void shaderDrawQuad(ShaderRenderer* renderer, const float corners[8], const float texCoords[8], unsigned texture,
                    const float color[4], PixelRect viewport, const TextureParts* parts) {
    const float k = renderer->keep;
    // Colour darkened by keep, alpha kept, so a quad fades to black with the scene.
    const float darkened[4] = {color[0] * k, color[1] * k, color[2] * k, color[3]};
    useOverlay(renderer, texture != 0 ? 1 : 0, darkened, texture, false);
    setViewport(viewport);
    // Depth test off for the quad, turned back on at the end as the scene expects.
    glDisable(GL_DEPTH_TEST);
    static const float noTexCoords[8] = {};
    // Without texture coordinates every vertex samples (0, 0); mode 0 ignores them.
    const float* t = texCoords != nullptr ? texCoords : noTexCoords;
    std::vector<float> v;
    // Corners 0, 1, 3 and 1, 2, 3: two triangles sharing the diagonal from corner 1 to 3, so the
    // corners go round the quad.
    for (int c : {0, 1, 3, 1, 2, 3}) v.insert(v.end(), {corners[2 * c], corners[2 * c + 1], t[2 * c], t[2 * c + 1]});
    // A multisampled target is drawn in one go: with several samples a pixel, llvmpipe lets the
    // samples of the row under a scissor rectangle through, and where two rectangles meet that row
    // was blended twice (a dark seam across a silhouette).
    GLint sampleBuffers = 0;
    // The sample count is asked for only when the parts could be drawn by scissor.
    if (parts != nullptr && texCoords != nullptr) glGetIntegerv(GL_SAMPLE_BUFFERS, &sampleBuffers);
    if (parts == nullptr || texCoords == nullptr || sampleBuffers != 0) {
        drawOverlayVertices(renderer, v);
    } else {
        // The whole quad each time (so every pixel samples exactly the texel it would), cut by
        // scissor rectangles around the parts.
        std::vector<PixelRect> rects;
        quadPartRects(corners, texCoords, *parts, viewport, &rects);
        // When no part yields a rectangle, nothing is drawn.
        if (!rects.empty()) {
            glEnable(GL_SCISSOR_TEST);
            drawOverlayVertices(renderer, v, &rects);
            glDisable(GL_SCISSOR_TEST);
        }
    }
    glEnable(GL_DEPTH_TEST);
}

bool createGlyphAtlas(GlyphAtlas* atlas, const std::uint8_t* bitmaps, std::size_t bitmapsSize,
                      const std::uint8_t* smoothFile, std::size_t smoothSize, float scale) {
    *atlas = GlyphAtlas{};
    std::vector<LoadedGlyph> layout;  // the 16-pixel bitmaps: advances, and the glyphs at scale 1
    // The bitmap file starts with its tag, the first code and the glyph count, both 16-bit
    // little-endian; any mismatch or short table fails the atlas.
    if (bitmaps == nullptr || bitmapsSize < 8 || std::memcmp(bitmaps, "VXGL", 4) != 0 ||
        le16(bitmaps + 4) != firstGlyphCode || le16(bitmaps + 6) != glyphCount ||
        !readGlyphTable(bitmaps + 8, bitmaps + bitmapsSize, false, &layout))
        return false;
    constexpr int bitmapHeight = 16;
    std::vector<LoadedGlyph> shapes;
    atlas->pixelHeight = bitmapHeight;
    // Smooth tables are used only above scale 1 with a tagged file. Byte 4 is the table count;
    // each table has a 16-bit height and a 32-bit byte length before its data.
    if (scale > 1.0f && smoothFile != nullptr && smoothSize >= 5 && std::memcmp(smoothFile, "VXGS", 4) == 0) {
        const float wanted = bitmapHeight * scale;
        const std::uint8_t* p = smoothFile + 5;
        const std::uint8_t* const end = smoothFile + smoothSize;
        const std::uint8_t* chosen = nullptr;
        const std::uint8_t* chosenEnd = nullptr;
        int chosenHeight = 0;
        // A later table replaces the chosen one while the chosen height is below wanted, so the
        // choice is the first table at least wanted high, or the last. Example: heights 16, 24,
        // 32, 48 at scale 1.75, wanted 28, choose 32 with drawScale 0.875.
        for (int k = 0; k < smoothFile[4] && end - p >= 6; ++k) {
            const int height = le16(p);
            const std::uint32_t bytes = le32(p + 2);
            p += 6;
            // A table running past the file fails the whole atlas rather than falling back to the
            // bitmaps; so does an unreadable chosen table.
            if (static_cast<std::uint64_t>(end - p) < bytes) return false;
            if (chosen == nullptr || static_cast<float>(chosenHeight) < wanted) {
                chosen = p;
                chosenEnd = p + bytes;
                chosenHeight = height;
            }
            p += bytes;
        }
        if (chosen != nullptr) {
            if (!readGlyphTable(chosen, chosenEnd, true, &shapes)) return false;
            atlas->smooth = true;
            atlas->pixelHeight = chosenHeight;
            atlas->drawScale = wanted / static_cast<float>(chosenHeight);
        }
    }
    const std::vector<LoadedGlyph>& source = atlas->smooth ? shapes : layout;

    // Rows of glyphs, one texel of space around each, in a texture 1024 texels wide.
    constexpr int atlasWidth = 1024;
    // Shelf packing: glyphs go left to right from x 1, a new row starts when one would reach the
    // last texel, each row as high as its tallest glyph plus a texel of gap.
    int x = 1, y = 1, rowHeight = 0;
    for (int i = 0; i < glyphCount; ++i) {
        const LoadedGlyph& g = source[i];
        if (x + g.width + 1 > atlasWidth) {
            x = 1;
            y += rowHeight + 1;
            rowHeight = 0;
        }
        GlyphAtlas::Glyph& out = atlas->glyphs[i];
        out.x = static_cast<std::uint16_t>(x);
        out.y = static_cast<std::uint16_t>(y);
        out.width = static_cast<std::uint8_t>(g.width);
        out.height = static_cast<std::uint8_t>(g.height);
        out.xorig = static_cast<float>(g.xorig);
        out.yorig = static_cast<float>(g.yorig);
        // Advances always come from the bitmap table, so smooth glyphs keep the bitmap font's
        // spacing; shaderDrawText scales them.
        out.advance = layout[i].advance;
        x += g.width + 1;
        if (g.height > rowHeight) rowHeight = g.height;
    }
    // The height rounds up to a power of two. Example: a last row at y 35 and 17 high needs 53,
    // giving 64.
    int height = 1;
    while (height < y + rowHeight + 1) height *= 2;
    std::vector<std::uint8_t> texels(static_cast<std::size_t>(atlasWidth) * height, 0);
    for (int i = 0; i < glyphCount; ++i) {
        const LoadedGlyph& g = source[i];
        const GlyphAtlas::Glyph& at = atlas->glyphs[i];
        // Coverage rows, bottom first, go into rising atlas rows, so t grows with the glyph's
        // height as y does on screen.
        for (int row = 0; row < g.height; ++row)
            std::memcpy(&texels[static_cast<std::size_t>(at.y + row) * atlasWidth + at.x],
                        &g.coverage[static_cast<std::size_t>(row) * g.width], static_cast<std::size_t>(g.width));
    }
    atlas->width = atlasWidth;
    atlas->height = height;
    glGenTextures(1, &atlas->texture);
    glBindTexture(GL_TEXTURE_2D, atlas->texture);
    // Linear for smooth coverage drawn at drawScale, nearest for bitmaps drawn at whole pixels.
    const GLint filter = atlas->smooth ? GL_LINEAR : GL_NEAREST;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    GLint alignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    // Alignment 1 for one-byte texels; the caller's alignment is restored after the upload.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, atlasWidth, height, 0, GL_RED, GL_UNSIGNED_BYTE, texels.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    return true;
}

void freeGlyphAtlas(GlyphAtlas* atlas) {
    if (atlas == nullptr) return;
    if (atlas->texture != 0) glDeleteTextures(1, &atlas->texture);
    *atlas = GlyphAtlas{};
}

void shaderDrawText(ShaderRenderer* renderer, const GlyphAtlas* atlas, float x, float y, float scale,
                    const char* text, std::size_t length, const float color[4]) {
    // An atlas without texture, or empty text, draws nothing.
    if (atlas->texture == 0 || length == 0) return;
    std::vector<float> v;
    // Six vertices of four floats per glyph.
    v.reserve(length * 24);
    const float k = atlas->drawScale;
    const float invW = 1.0f / static_cast<float>(atlas->width);
    const float invH = 1.0f / static_cast<float>(atlas->height);
    float pen = x;
    for (std::size_t i = 0; i < length; ++i) {
        const int code = static_cast<unsigned char>(text[i]);
        // Codes below 32 have no glyph and do not move the pen; after the cast to unsigned char,
        // codes 32 to 255 all index the atlas.
        if (code < firstGlyphCode) continue;
        const GlyphAtlas::Glyph& g = atlas->glyphs[code - firstGlyphCode];
        if (g.width != 0 && g.height != 0) {
            float x0, y0;
            if (atlas->smooth) {
                // Smooth glyphs sit at fractional pixels, their origins scaled by drawScale.
                x0 = pen - g.xorig * k;
                y0 = y - g.yorig * k;
            } else {
                // Whole pixels, as a bitmap is placed: the pen less the origin, rounded down.
                constexpr float epsilon = 0.0001f;
                // The epsilon keeps a pen just under a whole number from losing a pixel to
                // rounding: pen 9.99995 with origin 0 gives 10.
                x0 = std::floor(pen + epsilon - g.xorig);
                y0 = std::floor(y + epsilon - g.yorig);
            }
            // The quad is drawScale times the glyph's texel size; the scale argument multiplies
            // only the advance.
            const float x1 = x0 + g.width * k, y1 = y0 + g.height * k;
            const float s0 = g.x * invW, t0 = g.y * invH;
            const float s1 = (g.x + g.width) * invW, t1 = (g.y + g.height) * invH;
            v.insert(v.end(), {x0, y0, s0, t0, x1, y0, s1, t0, x1, y1, s1, t1,
                               x0, y0, s0, t0, x1, y1, s1, t1, x0, y1, s0, t1});
        }
        // Glyphs without texels, such as the space, still advance the pen.
        pen += static_cast<float>(g.advance) * scale;
    }
    if (v.empty()) return;
    useOverlay(renderer, 2, color, atlas->texture, true);
    glViewport(0, 0, renderer->frameWidth, renderer->frameHeight);
    // Depth writes on with GL_LESS: a pixel a covered texel has written at the overlay depth
    // rejects later fragments at that depth in this draw, so overlapping glyphs do not blend twice
    // there.
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glDepthMask(GL_TRUE);
    drawOverlayVertices(renderer, v);
}

unsigned shaderCreateTexture(const std::uint8_t* rgba, int width, int height) {
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    // Nearest filtering for both directions keeps the texture complete without mipmaps; rgba holds
    // width * height four-byte texels, bottom row first.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return name;
}

void shaderDeleteTexture(unsigned texture) {
    // A name of 0 is skipped.
    if (texture == 0) return;
    const GLuint name = texture;
    glDeleteTextures(1, &name);
}

bool createShaderTarget(ShaderTarget* target, int width, int height, int samples) {
    *target = ShaderTarget{};
    GLint most = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &most);
    // The request is capped at GL_MAX_SAMPLES, and below 2 means single-sampled. Example: 8 with a
    // cap of 4 gives 4; 1 gives 0.
    if (samples > most) samples = most;
    if (samples < 2) samples = 0;
    target->width = width;
    target->height = height;
    target->samples = samples;
    // Captures samples by reference, so its value at each call decides whether that storage is
    // multisampled.
    auto renderbuffer = [&](GLenum format) {
        GLuint name = 0;
        glGenRenderbuffers(1, &name);
        glBindRenderbuffer(GL_RENDERBUFFER, name);
        if (samples > 0) {
            glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, format, width, height);
        } else {
            glRenderbufferStorage(GL_RENDERBUFFER, format, width, height);
        }
        return name;
    };
    glGenFramebuffers(1, &target->framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, target->framebuffer);
    target->color = renderbuffer(GL_RGBA8);
    if (samples > 0) {
        // The driver may give more samples than asked for (never fewer): keep what it gave.
        GLint given = 0;
        glBindRenderbuffer(GL_RENDERBUFFER, target->color);
        glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_SAMPLES, &given);
        // The depth buffer is made after this with the same count, since a framebuffer's
        // attachments must agree in samples to be complete.
        if (given > samples) samples = given;
        target->samples = samples;
    }
    target->depth = renderbuffer(GL_DEPTH_COMPONENT24);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, target->color);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, target->depth);
    bool ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (ok && samples > 0) {
        const int saved = samples;
        // The resolve target is single-sampled: samples is set to 0 for its renderbuffer and put
        // back for the record.
        samples = 0;
        glGenFramebuffers(1, &target->resolved);
        glBindFramebuffer(GL_FRAMEBUFFER, target->resolved);
        target->resolvedColor = renderbuffer(GL_RGBA8);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, target->resolvedColor);
        ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        samples = saved;
    }
    // Freeing deletes whatever was made and binds the default framebuffer.
    if (!ok) {
        freeShaderTarget(target);
        return false;
    }
    // On success the target is left bound for drawing.
    bindShaderTarget(target);
    return true;
}

void freeShaderTarget(ShaderTarget* target) {
    if (target == nullptr) return;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // Unbound first so no deleted framebuffer stays bound.
    for (GLuint* fb : {&target->framebuffer, &target->resolved})
        if (*fb) glDeleteFramebuffers(1, fb);
    for (GLuint* rb : {&target->color, &target->depth, &target->resolvedColor})
        if (*rb) glDeleteRenderbuffers(1, rb);
    *target = ShaderTarget{};
}

void bindShaderTarget(const ShaderTarget* target) { glBindFramebuffer(GL_FRAMEBUFFER, target->framebuffer); }

void readShaderTarget(const ShaderTarget* target, std::uint8_t* rgba) {
    GLint alignment = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    // Alignment 1 for the read, the caller's restored after; rgba must hold width * height * 4
    // bytes, bottom row first.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // The blit obeys the scissor test, so it is turned off to resolve the whole target.
    glDisable(GL_SCISSOR_TEST);
    if (target->resolved != 0) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, target->framebuffer);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target->resolved);
        // A multisampled target is resolved into the single-sampled one, which is then read.
        glBlitFramebuffer(0, 0, target->width, target->height, 0, 0, target->width, target->height,
                          GL_COLOR_BUFFER_BIT, GL_NEAREST);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, target->resolved);
    } else {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, target->framebuffer);
    }
    glReadPixels(0, 0, target->width, target->height, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    glPixelStorei(GL_PACK_ALIGNMENT, alignment);
    // Rebinds GL_FRAMEBUFFER, as the read and draw bindings were changed separately.
    bindShaderTarget(target);
}

}  // namespace vandrix
