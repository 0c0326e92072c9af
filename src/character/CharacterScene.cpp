/*
 * Owns an imported FBX scene for the character, together with its animation clock and a vertex
 * array object for drawing. `ImportAndPrepare` or `Prepare` must run first, then `SelectAnimStack`
 * to set the play window. After that, `AdvanceFrame` moves the clock and `Draw` walks the node
 * tree at the current play time.
 */
#include "character/CharacterScene.h"

#include <cstdio>

#include <epoxy/gl.h>

#include "character/MeshCaches.h"
#include "platform/Gl.h"

// A null path becomes an empty string, and a scene is created at once, so `mFbxScene` is set
// before any import.
CharacterScene::CharacterScene(const char* filePath)
    : mFilePath(filePath ? filePath : ""), mFbxScene(CreateFbxManagerAndScene())
{
}

CharacterScene::~CharacterScene()
{
    character::ReleaseSceneCaches(*mFbxScene);
    // The vertex array is deleted only while the context it was made in is current.
    if (mVertexArray && cinder::gl::detail::isContextCurrent(mContextGeneration))
        glDeleteVertexArrays(1, &mVertexArray);
}

bool CharacterScene::ImportAndPrepare()
{
    std::string error;
    std::unique_ptr<fbx::Scene> scene = fbx::importScene(mFilePath, error);
    // On a failed import the message is printed and the previously held scene stays in place.
    if (!scene) {
        std::printf("Error: Unable to import %s: %s\n", mFilePath.c_str(), error.c_str());
        return false;
    }
    return Prepare(std::move(scene));
}

bool CharacterScene::Prepare(std::unique_ptr<fbx::Scene> scene)
{
    // A null scene is refused and the current one is kept.
    if (!scene)
        return false;
    mFbxScene = std::move(scene);
    fbx::Scene& s = *mFbxScene;
    mStackNames = character::ConvertImportedScene(s);
    character::AttachSceneCaches(s);
    // The frame period comes from the scene's time mode and custom frame rate, and `AdvanceFrame`
    // steps the clock by it.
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
    // Play starts at the beginning of the selected stack's window.
    mPlayTime = mStartTime;
    return true;
}

void CharacterScene::AdvanceFrame()
{
    mPlayTime = character::AdvancePlayTime(mPlayTime, mStartTime, mStopTime, mFramePeriod);
}

bool CharacterScene::Draw()
{
    const fbx::Node* root = mFbxScene->root();
    if (!root)
        return true;
    // A vertex array is made the first time, and again whenever the current context generation
    // differs from the one it was made under.
    if (mVertexArray == 0 || !cinder::gl::detail::isContextCurrent(mContextGeneration)) {
        mContextGeneration = cinder::gl::detail::contextGeneration();
        glGenVertexArrays(1, &mVertexArray);
    }
    GLint previous = 0;
    // The caller's vertex array binding is saved here and restored after the walk.
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &previous);
    glBindVertexArray(mVertexArray);
    character::DrawNodeTree(*mFbxScene, *root, mPlayTime, mAnimLayer, mBeforeMeshDraw);
    glBindVertexArray(GLuint(previous));
    return true;
}
