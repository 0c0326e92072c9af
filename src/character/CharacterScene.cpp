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
    if (!(s.settings.axes == fbx::AxisSystem::openGL()))
        s.convertAxisSystem(fbx::AxisSystem::openGL());
    if (s.settings.unitScaleFactor != 1.0)
        s.convertUnit(1.0);
    mStackNames.clear();
    for (const fbx::AnimStack* stack : s.stacks)
        if (stack)
            mStackNames.push_back(stack->name);
    s.triangulate();
    s.splitMeshesPerMaterial();
    character::AttachSceneCaches(s);
    mFramePeriod = fbx::frameDuration(s.settings.timeMode, s.settings.customFrameRate);
    return true;
}

bool CharacterScene::SelectAnimStack()
{
    if (mStackNames.empty())
        return false;
    fbx::AnimStack* stack = mFbxScene->findStack(mStackNames[0]);
    if (!stack)
        return false;
    mAnimLayer = stack->layers.empty() ? nullptr : stack->layers[0];
    mFbxScene->currentStack = stack;
    if (const fbx::TakeInfo* take = mFbxScene->findTake(mStackNames[0])) {
        mStartTime = take->localStart;
        mStopTime = take->localStop;
    } else {
        mStartTime = mFbxScene->settings.timelineStart;
        mStopTime = mFbxScene->settings.timelineStop;
    }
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
