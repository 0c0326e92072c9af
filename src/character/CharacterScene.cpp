#include "character/CharacterScene.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

#include <epoxy/gl.h>

#include "character/MeshCaches.h"
#include "platform/Gl.h"

std::unique_ptr<fbx::Scene> CreateFbxManagerAndScene()
{
    // Our FBX layer needs no manager and has no version text of its own to announce.
    try {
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

CharacterScene::CharacterScene(const char* filePath)
    : mFilePath(filePath ? filePath : ""), mFbxScene(CreateFbxManagerAndScene())
{
}

CharacterScene::~CharacterScene()
{
    character::ReleaseSceneCaches(*mFbxScene);
    if (mVertexArray && cinder::gl::detail::isContextCurrent(mContextGeneration))
        glDeleteVertexArrays(1, &mVertexArray);
}

bool CharacterScene::ImportAndPrepare()
{
    std::string error;
    std::unique_ptr<fbx::Scene> scene = fbx::importScene(mFilePath, error);
    if (!scene) {
        std::printf("Error: Unable to import %s: %s\n", mFilePath.c_str(), error.c_str());
        return false;
    }
    return Prepare(std::move(scene));
}

bool CharacterScene::Prepare(std::unique_ptr<fbx::Scene> scene)
{
    if (!scene)
        return false;
    mFbxScene = std::move(scene);
    fbx::Scene& s = *mFbxScene;
    mStackNames = character::ConvertImportedScene(s);
    character::AttachSceneCaches(s);
    mFramePeriod = fbx::frameDuration(s.settings.timeMode, s.settings.customFrameRate);
    return true;
}

bool CharacterScene::SelectAnimStack()
{
    character::StackSelection selection;
    if (!character::SelectFirstAnimStack(*mFbxScene, mStackNames, selection))
        return false;
    mAnimLayer = selection.layer;
    mStartTime = selection.start;
    mStopTime = selection.stop;
    mPlayTime = mStartTime;
    return true;
}

void CharacterScene::AdvanceFrame() { mPlayTime = character::AdvancePlayTime(mPlayTime, mStartTime, mStopTime, mFramePeriod); }

bool CharacterScene::Draw()
{
    const fbx::Node* root = mFbxScene->root();
    if (!root)
        return true;
    if (mVertexArray == 0 || !cinder::gl::detail::isContextCurrent(mContextGeneration)) {
        mContextGeneration = cinder::gl::detail::contextGeneration();
        glGenVertexArrays(1, &mVertexArray);
    }
    GLint previous = 0;
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &previous);
    glBindVertexArray(mVertexArray);
    character::DrawNodeTree(*mFbxScene, *root, mPlayTime, mAnimLayer, mBeforeMeshDraw);
    glBindVertexArray(GLuint(previous));
    return true;
}
