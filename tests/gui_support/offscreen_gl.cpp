// Surfaceless EGL on Mesa through libepoxy, and framebuffer objects for offscreen GL tests.
#include "gui_support/offscreen_gl.hpp"

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <algorithm>

namespace gui_support {

namespace {

// Gives GL tests a current OpenGL 3.3 core context without a window, and a framebuffer to draw
// into and read back. The first call that needs the display and context creates them, and later
// calls share them; when setup fails, the reason stays in `failure` and is reported again instead
// of a retry. The context must be current before an OffscreenFramebuffer is built, used or
// destroyed and before solid_texture runs, since they issue GL calls directly.
struct Offscreen {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    std::string failure;
};

Offscreen& offscreen() {
    // Made once and kept for the process: see the header on why it is never terminated.
    static Offscreen* made = [] {
        auto* o = new Offscreen;
        o->display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        EGLint major = 0;
        EGLint minor = 0;
        if (o->display == EGL_NO_DISPLAY || !eglInitialize(o->display, &major, &minor)) {
            o->failure = "no surfaceless EGL display";
            return o;
        }
        // EGL starts out bound to OpenGL ES, so without this the context request below would not
        // be for desktop OpenGL.
        if (!eglBindAPI(EGL_OPENGL_API)) {
            o->failure = "EGL cannot bind desktop OpenGL";
            return o;
        }
        const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                     3,
                                     EGL_CONTEXT_MINOR_VERSION,
                                     3,
                                     EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                     EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                     EGL_NONE};
        // No config is named because no EGL surface is ever bound; the colour format comes from
        // the renderbuffer instead.
        o->context = eglCreateContext(o->display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
        if (o->context == EGL_NO_CONTEXT) o->failure = "EGL gave no OpenGL 3.3 core context";
        return o;
    }();
    return *made;
}

}  // namespace

bool make_offscreen_gl_current(std::string& why) {
    Offscreen& o = offscreen();
    if (!o.failure.empty()) {
        why = o.failure;
        return false;
    }
    if (!eglMakeCurrent(o.display, EGL_NO_SURFACE, EGL_NO_SURFACE, o.context)) {
        why = "eglMakeCurrent failed";
        return false;
    }
    return true;
}

void release_offscreen_gl() {
    const Offscreen& o = offscreen();
    // After a failed setup there is no usable context to let go of, so this does nothing.
    if (o.failure.empty()) eglMakeCurrent(o.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

OffscreenFramebuffer::OffscreenFramebuffer(int width, int height) : width_(width), height_(height) {
    glGenRenderbuffers(1, &color_);
    glBindRenderbuffer(GL_RENDERBUFFER, color_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    glGenFramebuffers(1, &framebuffer_);
    // The binding outlasts the constructor, and clear, read and pixel do not bind again: they act
    // on whichever framebuffer is bound when they are called.
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color_);
    glViewport(0, 0, width, height);
}

OffscreenFramebuffer::~OffscreenFramebuffer() {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer_);
    glDeleteRenderbuffers(1, &color_);
}

void OffscreenFramebuffer::clear(std::array<float, 4> rgba) {
    // glClear respects the scissor box, so a box left on by earlier drawing would leave the rest
    // uncleared. The test stays off afterwards.
    glDisable(GL_SCISSOR_TEST);
    glClearColor(rgba[0], rgba[1], rgba[2], rgba[3]);
    glClear(GL_COLOR_BUFFER_BIT);
}

std::vector<std::uint8_t> OffscreenFramebuffer::read() const {
    std::vector<std::uint8_t> bottom_up(static_cast<std::size_t>(width_) * height_ * 4);
    // Rows must be packed without padding: at an alignment of 8, a row of 3 pixels (12 bytes)
    // would take 16 and the read would overrun the buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, bottom_up.data());
    std::vector<std::uint8_t> rows(bottom_up.size());
    const std::size_t stride = static_cast<std::size_t>(width_) * 4;
    for (int y = 0; y < height_; ++y) {
        // With a height of 4, row 0 of the result comes from GL row 3 and row 3 from GL row 0.
        std::copy_n(bottom_up.begin() + static_cast<std::ptrdiff_t>((height_ - 1 - y) * stride), stride,
                    rows.begin() + static_cast<std::ptrdiff_t>(y * stride));
    }
    return rows;
}

std::array<std::uint8_t, 4> OffscreenFramebuffer::pixel(int x, int y) const {
    std::array<std::uint8_t, 4> out{};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, height_ - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    return out;
}

unsigned solid_texture(int width, int height, std::array<std::uint8_t, 4> rgba) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
    for (std::size_t i = 0; i < pixels.size(); i += 4) std::copy(rgba.begin(), rgba.end(), pixels.begin() + i);
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    // The default minifying filter wants a full mipmap chain; ending the chain at level 0 makes
    // this single image a complete texture.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return name;
}

}  // namespace gui_support
