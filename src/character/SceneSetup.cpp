/*
 * Prepares and steps the character scene without GL. It creates an empty scene, converts an
 * imported one to OpenGL axes, unit scale 1, triangles and one mesh per material, and picks the
 * first animation stack with its play window. It also advances the play clock. The intended order
 * is: create the scene, import into it, call ConvertImportedScene, pass the returned names to
 * SelectFirstAnimStack, then call AdvancePlayTime each frame.
 */
#include "character/SceneSetup.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

std::unique_ptr<fbx::Scene> CreateFbxManagerAndScene()
{
    // Our FBX layer needs no manager and has no version text of its own to announce.
    try {
        // Only a std::exception thrown while constructing the scene is caught. The message is
        // flushed before exit so that it is not lost.
        return std::make_unique<fbx::Scene>();
    } catch (const std::exception&) {
        std::printf("Error: Unable to create FBX scene!\n");
        std::fflush(stdout);
        std::exit(1);
    }
}

namespace character {

fbx::Time AdvancePlayTime(fbx::Time play, fbx::Time start, fbx::Time stop, fbx::Time framePeriod)
{
    if (stop <= start)
        return play;
    // The clock moves half a period per call. With a period of 1000, 0 becomes 500. Starting from
    // 900 with stop 1000, the result 1400 is past stop, so play returns to start.
    play += framePeriod / 2;
    return play > stop ? start : play;
}

std::vector<std::string> ConvertImportedScene(fbx::Scene& s)
{
    if (!(s.settings.axes == fbx::AxisSystem::openGL()))
        s.convertAxisSystem(fbx::AxisSystem::openGL());
    if (s.settings.unitScaleFactor != 1.0)
        s.convertUnit(1.0);
    std::vector<std::string> names;
    // Null stacks are skipped, so the list can be shorter than scene.stacks.
    for (const fbx::AnimStack* stack : s.stacks)
        if (stack)
            names.push_back(stack->name);
    s.triangulate();
    s.splitMeshesPerMaterial();
    return names;
}

bool SelectFirstAnimStack(fbx::Scene& scene, const std::vector<std::string>& stackNames, StackSelection& selection)
{
    if (stackNames.empty())
        return false;
    // The stack is looked up by its name, and an unknown name returns false before the selection
    // or the current stack is touched.
    fbx::AnimStack* stack = scene.findStack(stackNames[0]);
    if (!stack)
        return false;
    selection.layer = stack->layers.empty() ? nullptr : stack->layers[0];
    scene.currentStack = stack;
    if (const fbx::TakeInfo* take = scene.findTake(stackNames[0])) {
        selection.start = take->localStart;
        selection.stop = take->localStop;
    } else {
        selection.start = scene.settings.timelineStart;
        selection.stop = scene.settings.timelineStop;
    }
    return true;
}

}  // namespace character
