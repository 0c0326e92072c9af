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

// The switches that decide the frame's passes and their settings, each read by the plan alone
// (and by the target sizing, which builds what the passes need).
struct FrameSwitches {
    bool debugView;
    bool fog;
    bool depthOfField;
    bool color;
    bool aoView;
    bool lightVolumes;
    bool shadows;
    bool bloom;
    bool rays;
    bool mainLight;
    int aoMode;  // AoMode
    bool aoBlur;
    bool fxaa;
    float demoTime;    // the light pass's pictures change with it
    bool roomPicture;  // the room is drawn or held still: the light pass reads the room's picture
};

// Picture ids (the texture table's) the light pass samples at channels 0 and 7.
struct LightPictures {
    int channel0 = 0;
    int channel7 = 0;
};

// What a pass does beyond the images it touches, stated by the plan; each pass reads its own.
struct PassSettings {
    AoMode aoMode = AoNone;    // ambient occlusion: the program that runs (None: the target is only cleared)
    bool raysTile = false;     // debug grid: a tile of the scattered rays
    bool fxaa = false;         // window: through FXAA (which carries the fade), else a plain copy
    LightPictures pictures{};  // light buffer
};

// Light-buffer attachment 0 or 1 as an image.
Image lightBufferImage(int attachment);

struct FramePass {
    PassKind kind;
    int read = -1;              // chain steps and the window: the light-buffer attachment read (-1: none)
    int write = -1;             // chain steps: the light-buffer attachment written
    std::vector<Image> reads;   // images sampled; a pass may read what it wrote itself before
    std::vector<Image> writes;  // images drawn into or cleared; none: the step draws nothing
    PassSettings settings;

    bool readsImage(Image image) const;
    bool writesImage(Image image) const;
    // Chain steps and the window: the light-buffer image read (the chain's latest) and written.
    Image input() const { return lightBufferImage(read); }
    Image output() const { return lightBufferImage(write); }
};

struct FramePlan {
    std::vector<FramePass> passes;
};

// Steps that run inside the scope the step before them leaves open: the wireframes over the
// bloom composite's image, and the refresh inside the window pass.
bool runsInsidePrevious(PassKind kind);

// The light pass's pictures at a demo time: the room's (or, without the room, the dark image)
// at both channels, except that channel 7 flickers between two intro pictures from 100 to 125 s.
LightPictures lightPictures(float demoTime, bool roomPicture);

// The name a pass is timed and traced under.
const char* passName(PassKind kind);
// An image's name in words, for messages.
std::string imageName(Image image);

FramePlan planFrame(const FrameSwitches& s);
