/*
 * Opens an SDL window with an OpenGL ES context, and reads the drawn picture back to write it as a
 * PNG. Open first takes a share of the process-wide video subsystem, then tries one window and
 * context per GLES version until one fits; the destructor releases the context, the window and
 * that share. The share count is a plain int without a lock, so opening and destroying windows
 * must not overlap between threads. For a picture, SavePng passes the result of ReadPixels to
 * SaveRgbaPng, which also works without a window.
 */
#include "client/render/window.h"

#include <SDL_image.h>

#include <cstring>

#include "client/render/gl.h"

namespace client {

namespace {
// SDL's video subsystem is shared by every window of the process.
int videoUsers = 0;

// The count goes up before the test, so just the first user initialises SDL. A failed start takes
// its count back here, because Open then returns before a Window exists whose destructor could do
// it.
bool InitVideo(std::string& error) {
    if (videoUsers++ > 0) return true;
    // Under X11 an ES context needs EGL (through GLX Mesa refuses it); the environment still decides.
    SDL_SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        --videoUsers;
        error = std::string("no display: ") + SDL_GetError();
        return false;
    }
    return true;
}

// Pairs with one successful InitVideo: with two windows the count falls from 2 to 1 to 0, and
// SDL's video stops at the second call.
void QuitVideo() {
    if (--videoUsers == 0) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// These attributes are global SDL state read when a window and its context are created, so this
// has to run before SDL_CreateWindow. The reset drops what the previous attempt had set.
void RequestContext(int major) {
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, major);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
}
}  // namespace

std::unique_ptr<Window> Window::Open(const WindowOptions& options, std::string& error) {
    if (!InitVideo(error)) return nullptr;
    // From here the Window holds the video share, so every return that drops w gives it back
    // through the destructor.
    std::unique_ptr<Window> w(new Window());
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (options.hidden) flags |= SDL_WINDOW_HIDDEN;
    if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    // The pixel format is settled when the window is created, so each version gets a new window
    // rather than just a new context.
    for (int major : {3, 2}) {
        RequestContext(major);
        w->window_ = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                      options.width, options.height, flags);
        if (!w->window_) {
            error = std::string("cannot open a window: ") + SDL_GetError();
            continue;
        }
        w->context_ = SDL_GL_CreateContext(w->window_);
        int stencil = 0;
        // The requested size is a wish; this reads what the context really has, and fewer than 8
        // bits counts as a failed attempt.
        if (w->context_) SDL_GL_GetAttribute(SDL_GL_STENCIL_SIZE, &stencil);
        if (w->context_ && stencil >= 8) {
            w->glesVersion_ = major;
            break;
        }
        // The message is built before the cleanup below, whose SDL calls could replace the text
        // that SDL_GetError returns.
        error = w->context_ ? "the GL context has no 8-bit stencil"
                            : std::string("no OpenGL ES context: ") + SDL_GetError();
        if (w->context_) SDL_GL_DeleteContext(w->context_);
        // Both handles go back to null because the destructor tests them and would otherwise
        // release them a second time.
        w->context_ = nullptr;
        SDL_DestroyWindow(w->window_);
        w->window_ = nullptr;
    }
    if (!w->context_) return nullptr;  // the destructor releases the video subsystem
    // When GLES 3 was refused and GLES 2 worked, the first attempt's message is still in error.
    error.clear();
    SDL_GL_MakeCurrent(w->window_, w->context_);
    // Frames are paced by the app's loop, not by the display.
    SDL_GL_SetSwapInterval(0);
    return w;
}

// The context goes before the window it was made for. Both may be null after a failed Open, yet
// the video share is returned regardless.
Window::~Window() {
    if (context_) SDL_GL_DeleteContext(context_);
    if (window_) SDL_DestroyWindow(window_);
    QuitVideo();
}

int Window::width() const {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window_, &w, &h);
    return w;
}

int Window::height() const {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window_, &w, &h);
    return h;
}

float Window::density() const {
    int ww = 0, wh = 0;
    SDL_GetWindowSize(window_, &ww, &wh);
    // For example, 2560 drawable pixels across 1280 window points give 2.0; a width of 0 gives 1.0
    // instead of a division by zero.
    return ww > 0 ? float(width()) / float(ww) : 1.0f;
}

void Window::MakeCurrent() const {
    SDL_GL_MakeCurrent(window_, context_);
}

void Window::Swap() const {
    SDL_GL_SwapWindow(window_);
}

// Call it before Swap, since the back buffer's content is undefined afterwards. It leaves this
// context current, framebuffer 0 bound and the pack alignment at 1.
std::vector<uint8_t> Window::ReadPixels() const {
    MakeCurrent();
    const int w = width(), h = height();
    std::vector<uint8_t> bottomUp(size_t(w) * size_t(h) * 4);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
    std::vector<uint8_t> out(bottomUp.size());
    const size_t row = size_t(w) * 4;
    // OpenGL delivers the bottom row first, so the rows are copied in reverse: with h = 720,
    // output row 0 comes from row 719.
    for (int y = 0; y < h; ++y) std::memcpy(&out[size_t(y) * row], &bottomUp[size_t(h - 1 - y) * row], row);
    return out;
}

bool Window::SavePng(const std::filesystem::path& file) const {
    return SaveRgbaPng(file, ReadPixels(), width(), height());
}

bool SaveRgbaPng(const std::filesystem::path& file, const std::vector<uint8_t>& rgba, int width, int height) {
    // The surface reads straight from this buffer, so a short one is refused: 1280 x 720 needs
    // 3,686,400 bytes.
    if (rgba.size() < size_t(width) * size_t(height) * 4) return false;
    // The surface borrows the pixels, so rgba must outlive it and freeing it leaves them alone.
    // The format names a packed 32-bit value, which on a little-endian machine lies in memory as
    // R, G, B, A.
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(rgba.data()), width, height, 32,
                                                        width * 4, SDL_PIXELFORMAT_ABGR8888);
    if (!s) return false;
    std::error_code ec;
    // A failure here is not reported by itself; without the directory the save below fails and
    // gives false.
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
    const bool ok = IMG_SavePNG(s, file.string().c_str()) == 0;
    SDL_FreeSurface(s);
    return ok;
}

}  // namespace client
