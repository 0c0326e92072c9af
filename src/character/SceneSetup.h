#pragma once
// The character's scene steps that need no GL: the empty scene, the conversions after import,
// the animation stack and the clock. The checker tool uses them without the drawing.
#include <memory>
#include <string>
#include <vector>

#include "fbx/Fbx.h"

// An empty scene; prints a message and ends the process with status 1 when none can be made.
std::unique_ptr<fbx::Scene> CreateFbxManagerAndScene();

namespace character {
// One clock step: half a frame period (truncated), back to exactly start once past stop;
// a window with stop <= start never moves.
fbx::Time AdvancePlayTime(fbx::Time play, fbx::Time start, fbx::Time stop, fbx::Time framePeriod);

// The conversions of an imported scene, without GL: axis system and unit (each only when they
// differ from the target), triangulation and split per material. Returns the names of the
// scene's animation stacks, in the scene's order.
std::vector<std::string> ConvertImportedScene(fbx::Scene& scene);

// The stack named stackNames[0] made current; its first layer and its play window (the take of
// the same name, else the default timeline). False, with everything left alone, when there is none.
struct StackSelection {
    const fbx::AnimLayer* layer = nullptr;
    fbx::Time start = 0, stop = 0;
};
bool SelectFirstAnimStack(fbx::Scene& scene, const std::vector<std::string>& stackNames, StackSelection& selection);
}  // namespace character
