// The renderers this build compiled, and the one place that chooses among them.
#include "shell/frame_renderer.h"

#include <cstdio>
#include <cstring>

namespace vandrix {

#if VANDRIX_FIXED_RENDERER
// Only the renderers this build enables are declared here and listed below.
extern const FrameRenderer fixedFrameRenderer;
#endif
#if VANDRIX_SHADER_RENDERER
extern const FrameRenderer shaderFrameRenderer;
#endif

namespace {

// The build's renderers, the default first.
const FrameRenderer* const renderers[] = {
#if VANDRIX_FIXED_RENDERER
    &fixedFrameRenderer,
#endif
#if VANDRIX_SHADER_RENDERER
    &shaderFrameRenderer,
#endif
};

// Opens the fixed renderer in place of `failed`, which cannot run here for the reason `why`.
bool fallBackToFixed(Frame* frame, const FrameRenderer* failed, const std::string& why, const Scene* scene,
                     const FrameRequest& request) {
    // A build without the fixed renderer gets null here.
    const FrameRenderer* fixed = findFrameRenderer("fixed");
    // When the fixed renderer itself is the one that failed, there is nothing left to try, so the
    // plain failure line is printed.
    if (fixed == nullptr || fixed == failed) {
        std::fprintf(stderr, "vandrix: the %s renderer cannot run here: %s\n", failed->name, why.c_str());
        return false;
    }
    std::fprintf(stderr, "vandrix: the %s renderer cannot run here (%s); drawing with the fixed one\n", failed->name,
                 why.c_str());
    // fallBack is false here, so a fixed renderer that also fails prints its own reason and
    // returns false instead of falling back again.
    return openFrame(frame, fixed, scene, request, false);
}

}  // namespace

const FrameRenderer* findFrameRenderer(const char* name) {
    for (const FrameRenderer* r : renderers) {
        if (std::strcmp(r->name, name) == 0) return r;
    }
    return nullptr;
}

const FrameRenderer* defaultFrameRenderer() { return renderers[0]; }

bool openFrame(Frame* frame, const FrameRenderer* wanted, const Scene* scene, const FrameRequest& request,
               bool fallBack) {
    *frame = Frame{};
    // The frame was reset just above, so any failure leaves it closed, which closeFrame accepts.
    if (wanted == nullptr) wanted = defaultFrameRenderer();
    std::string why;
    void* drawing = wanted->create(scene, request, &why);
    if (drawing != nullptr) {
        frame->renderer = wanted;
        frame->drawing = drawing;
        return true;
    }
    if (fallBack) return fallBackToFixed(frame, wanted, why, scene, request);
    std::fprintf(stderr, "vandrix: the %s renderer cannot run here: %s\n", wanted->name, why.c_str());
    return false;
}

void closeFrame(Frame* frame) {
    // A closed frame has a null renderer, so destroy is skipped; the reset makes a repeated close
    // harmless.
    if (frame->renderer != nullptr) frame->renderer->destroy(frame->drawing);
    *frame = Frame{};
}

bool frameUseScene(Frame* frame, const Scene* scene, const FrameRequest& request) {
    const FrameRenderer* renderer = frame->renderer;
    if (renderer == nullptr) return false;
    std::string why;
    // A failing useScene has already destroyed the drawing, so the frame is only cleared, not
    // closed, before the fixed renderer is opened for the new scene.
    if (renderer->useScene(frame->drawing, scene, &why)) return true;
    *frame = Frame{};
    return fallBackToFixed(frame, renderer, why, scene, request);
}

}  // namespace vandrix
