/*
 * Declares the two depth-recording replay operators. Each Function owns its recording, the loaded
 * path, its GPU textures and the number of the last uploaded frame, and exposes read-only
 * accessors to that state. XEDFunction also owns a shader program and a separate render target,
 * which is its output image.
 */
#pragma once
#include <memory>
#include <string>

#include "graph/Operator.h"
#include "image/DepthRecording.h"

class GpuResource;
class ShaderProgram;

// "XEDDepth": replays a marked depth recording through a shader into a 640 x 480 image.
class XEDDepthOp : public Operator {
public:
    XEDDepthOp();
    class XEDFunction : public Function {
    public:
        XEDFunction();
        ~XEDFunction() override;
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;
        int32_t CurrentFrame() const { return frame_; }
        const DepthRecording& Recording() const { return recording_; }
        GpuResource* Target() const { return target_.get(); }

    private:
        bool CreateTextures();
        void Upload(int32_t frame);

        std::unique_ptr<ShaderProgram> program_;
        std::unique_ptr<GpuResource> depth_;
        // target_ is the RGBA8 image that the shader draws and that XEDDepth outputs.
        std::unique_ptr<GpuResource> target_;
        DepthRecording recording_;
        std::string path_;
        bool loaded_ = false;
        // frame_ is -1 until a frame has been uploaded, and it changes only when an upload
        // succeeds.
        int32_t frame_ = -1;
        // first_ limits the loading of the shader and recording to the first Evaluate.
        bool first_ = true;
    };
};

// "AXEDDepth": replays raw 8-bit frames; the frame texture itself is the image.
class AXEDDepthOp : public Operator {
public:
    AXEDDepthOp();
    class AXEDFunction : public Function {
    public:
        AXEDFunction();
        ~AXEDFunction() override;
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;
        int32_t CurrentFrame() const { return frame_; }
        GpuResource* Texture() const { return texture_.get(); }

    private:
        void Upload(int32_t frame);

        std::unique_ptr<GpuResource> texture_;
        DepthRecording recording_;
        std::string path_;
        bool loaded_ = false;
        int32_t frame_ = -1;
        bool first_ = true;
    };
};
