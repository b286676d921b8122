#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "app/DisplaySettings.h"

class Adapter;
class GraphicsContext;

// Owns the picture that reaches the window: an offscreen RGBA8 back buffer presented by a
// vertically flipped blit (Direct3D row order on top of GL's bottom-up default framebuffer).
class Screen {
public:
    Screen(GraphicsContext& context, const DisplaySettings& settings);
    ~Screen();
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    int Width() const { return width_; }
    int Height() const { return height_; }
    uint32_t Flags() const { return flags_; }
    Adapter& GetAdapter() { return *adapter_; }

    // Rebuilds the size-dependent targets; the caller has already filtered minimise and no-change.
    void Resize(int width, int height);
    // Shows the back buffer with the given swap interval (headless: only finishes the frame).
    void Present(int syncInterval);

    void ClearBackBuffer(float r, float g, float b, float a);
    // Back-buffer pixels as RGBA8, row 0 at the top.
    std::vector<uint8_t> ReadBackBuffer();

private:
    void CreateTargets();
    void ReleaseTargets();

    GraphicsContext& context_;
    std::unique_ptr<Adapter> ownedAdapter_;
    Adapter* adapter_ = nullptr;
    uint32_t flags_ = 0;
    int width_ = 0;
    int height_ = 0;
    uint32_t colorFormat_ = 0;
    uint32_t depthFormat_ = 0;
    int swapInterval_ = -1;
    unsigned backBufferTexture_ = 0;
    unsigned backBufferFramebuffer_ = 0;
};

// Process-wide Screen (null before start-up and after shutdown).
Screen* CurrentScreen();
// Installs a new Screen; an existing one is reported and destroyed.
void SetCurrentScreen(std::unique_ptr<Screen> screen);
void DestroyCurrentScreen();
