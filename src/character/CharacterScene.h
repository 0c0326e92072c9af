#pragma once
// The animated character: imports an FBX file, brings it to the renderer's axes and unit,
// triangulates it and splits it per material, hangs GPU caches on its meshes and materials,
// keeps the animation clock and draws the node tree at the current time.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "character/NodeTree.h"
#include "character/SceneSetup.h"
#include "fbx/Fbx.h"

class CharacterScene {
public:
    explicit CharacterScene(const char* filePath);
    ~CharacterScene();
    CharacterScene(const CharacterScene&) = delete;
    CharacterScene& operator=(const CharacterScene&) = delete;

    // Imports the file and prepares the scene; false (scene left empty) when the import fails.
    // Needs the GL context current (the mesh caches are built here).
    bool ImportAndPrepare();
    // Prepares an already imported scene (conversions, stack names, caches, frame period).
    bool Prepare(std::unique_ptr<fbx::Scene> scene);
    // Selects the first animation stack and its play window; false when there is none.
    bool SelectAnimStack();
    void AdvanceFrame();
    // Draws the node tree at the play time; always true. Needs the GL context current.
    bool Draw();
    // Called before each mesh's draws with the model matrix the mesh is drawn with.
    void SetBeforeMeshDraw(character::BeforeMeshDraw beforeMeshDraw) { mBeforeMeshDraw = std::move(beforeMeshDraw); }

    const std::string& FilePath() const { return mFilePath; }
    fbx::Time FramePeriod() const { return mFramePeriod; }
    fbx::Time StartTime() const { return mStartTime; }
    fbx::Time StopTime() const { return mStopTime; }
    fbx::Time PlayTime() const { return mPlayTime; }
    fbx::Scene& FbxScene() const { return *mFbxScene; }
    const fbx::AnimLayer* AnimLayer() const { return mAnimLayer; }
    const std::vector<std::string>& StackNames() const { return mStackNames; }

private:
    std::string mFilePath;
    fbx::Time mFramePeriod = 0;
    fbx::Time mStartTime = 0;
    fbx::Time mStopTime = 0;
    fbx::Time mPlayTime = 0;
    std::unique_ptr<fbx::Scene> mFbxScene;
    const fbx::AnimLayer* mAnimLayer = nullptr;
    std::vector<std::string> mStackNames;
    character::BeforeMeshDraw mBeforeMeshDraw;
    // The walk's attribute setup needs a vertex array object in a core profile; made on the
    // first draw, so the caller's own is left as it was.
    unsigned mVertexArray = 0;
    std::uint64_t mContextGeneration = 0;  // of mVertexArray
};
