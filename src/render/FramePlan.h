#pragma once
// The frame as a list of passes in drawing order, each declaring the images it reads and
// writes. The post chain's steps come from planPostChain; this plan places them in the frame.
#include <string>
#include <vector>

#include "AoMode.h"
#include "PostChain.h"

// The images the passes hand each other, by target and attachment.
enum class Image {
    GBufferAlbedo,    // G-buffer colour attachment 0
    GBufferMaterial,  // 1: material id
    GBufferNormal,    // 2: encoded normal
    GBufferTexCoord,  // 3: texture coordinate
    GBufferDepth,
    ShadowMap,     // the shadow target's depth
    LightBuffer0,  // the light buffer's two colour attachments, the chain's ping-pong pair
    LightBuffer1,
    Glow,       // emissive attachment 0
    BloomBlur,  // emissive attachment 1: the horizontal blur
    Bloom,      // emissive attachment 2: the bloom image
    RayDepth,   // the ray-depth target's depth
    RayMask,    // rays attachment 0: the light spheres, occluded by the scene
    Rays,       // rays attachment 1: the scattered rays
    SaoDepth,   // the SAO depth target's camera-space depth pyramid
    Ao,         // AO attachment 0: the result
    AoBlur,     // AO attachment 1: the horizontal blur
    Window,
};

struct FrameSwitches {
    ChainSwitches chain;  // chain.ambientOcclusion is derived from aoMode
    bool shadows;
    bool bloom;
    bool rays;
    bool mainLight;
    int aoMode;  // AoMode
    bool aoBlur;
    bool lightVolumes;
};

struct FramePass {
    enum Kind {
        GBuffer,
        ShadowMap,
        LightBuffer,
        EmissiveAndBloom,
        LightRays,
        SaoDepth,
        AmbientOcclusion,
        // The chain's steps, as planPostChain orders them.
        DebugGrid,
        AoComposite,
        Copy,
        Fog,
        DepthOfField,
        ColorGrade,
        AoView,
        RayComposite,
        BloomComposite,
        Window,
    };
    Kind kind;
    int read = -1;              // chain steps and the window: the light-buffer attachment read (-1: none)
    int write = -1;             // chain steps: the light-buffer attachment written
    std::vector<Image> reads;   // images sampled; a pass may read what it wrote itself before
    std::vector<Image> writes;  // images drawn into or cleared
};

struct FramePlan {
    std::vector<FramePass> passes;
};

// The name a pass is timed and traced under.
const char* passName(FramePass::Kind kind);
// An image's name in words, for messages.
std::string imageName(Image image);

FramePlan planFrame(const FrameSwitches& s);
