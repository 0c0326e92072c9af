// Start-up GPU work: programs, textures, meshes, batches and instance buffers.
#include <cxxabi.h>

#include <array>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/lexical_cast.hpp>

#include "ColorPrograms.h"
#include "ProgramBuild.h"
#include "TextureTable.h"
#include "TrellumeEngineApp.h"
#include "platform/Batch.h"
#include "platform/Buffer.h"
#include "platform/GlslProg.h"
#include "platform/Image.h"
#include "platform/Log.h"
#include "platform/Texture.h"
#include "platform/TriMesh.h"

using namespace cinder;

namespace {

// Pairs a resource id with the label passed to loadResource. The id is also the key that kPrograms
// uses to name its vertex and fragment sources.
struct SourceSpec {
    int id;
    const char* label;
};

// Every GLSL source, loaded once and shared by the programs that use it.
constexpr SourceSpec kSources[] = {
    {66, "assets/pass_through.vert"},          {67, "assets/ray/scatter.frag"},
    {68, "assets/ray/occlude.frag"},           {69, "assets/deferred/gbuffer.vert"},
    {70, "assets/deferred/gbufferChar.vert"},  {71, "assets/deferred/gbufferChar.frag"},
    {72, "assets/deferred/lbuffer_light.vert"}, {73, "assets/ray/composite.frag"},
    {74, "assets/post/fxaa.frag"},             {75, "assets/post/fog.frag"},
    {76, "assets/post/color.frag"},            {77, "assets/post/color2.frag"},
    {78, "assets/post/color3.frag"},           {79, "assets/post/color4.frag"},
    {80, "assets/post/color5.frag"},           {81, "assets/post/color6.frag"},
    {82, "assets/post/color7.frag"},           {83, "assets/deferred/shadow_map.frag"},
    {84, "assets/ao/composite.frag"},          {85, "assets/ao/hbao/ao.frag"},
    {86, "assets/ao/hbao/blur.frag"},          {87, "assets/ao/sao/ao.frag"},
    {88, "assets/ao/sao/blur.frag"},           {89, "assets/ao/sao/csz.frag"},
    {90, "assets/bloom/blur.frag"},            {91, "assets/bloom/composite.frag"},
    {92, "assets/bloom/highpass.frag"},        {93, "assets/deferred/debug.frag"},
    {94, "assets/deferred/emissive.frag"},     {95, "assets/deferred/gbuffer.frag"},
    {96, "assets/deferred/lbuffer_light_dal.frag"}, {97, "assets/deferred/lbuffer_shadow.frag"},
    {98, "assets/post/dof.frag"},
};

// Gets the readable name of the exception's dynamic type from the C++ ABI demangler. If demangling
// fails, it falls back to the raw name from typeid.
std::string demangledTypeName(const std::exception& e)
{
    int status = 0;
    // The demangler returns a heap buffer, or null on failure, so the pointer is owned with
    // std::free as its deleter and released when the function returns.
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status),
                                                 std::free);
    // A status of 0 means success. Either branch is copied into the returned std::string before
    // name frees its buffer.
    return status == 0 && name ? name.get() : typeid(e).name();
}

// Each enumerator adds one preprocessor define to a program's format. NumMaterials and NumLights
// also carry a count taken when the programs are built.
enum Define { TexCoord, InstancedModel, InvertNormal, NumMaterials, NumLights };

// vertex and fragment are resource ids from kSources, and version is the GLSL version number
// passed to the format.
struct ProgramSpec {
    int vertex;
    int fragment;
    int version;
    std::vector<Define> defines;
};

// Creation order; the index + 1 is the program's number.
const ProgramSpec kPrograms[] = {
    {66, 84, 330, {TexCoord}},                  // 1 ao composite
    {66, 85, 330, {TexCoord}},                  // 2 hbao
    {66, 86, 330, {TexCoord}},                  // 3 hbao blur
    {66, 87, 330, {}},                          // 4 sao
    {66, 88, 330, {TexCoord}},                  // 5 sao blur
    {66, 89, 330, {TexCoord}},                  // 6 sao camera-space depth
    {66, 90, 330, {TexCoord}},                  // 7 bloom blur
    {66, 91, 330, {TexCoord}},                  // 8 bloom composite
    {66, 92, 330, {TexCoord}},                  // 9 bloom high-pass
    {66, 93, 330, {TexCoord, NumMaterials}},    // 10 debug
    {66, 94, 330, {TexCoord, NumMaterials}},    // 11 emissive
    {69, 95, 330, {InvertNormal}},              // 12 room
    {69, 95, 330, {TexCoord, InstancedModel}},  // 13 ship and meteors
    {70, 71, 330, {TexCoord, InstancedModel}},  // 14 character
    {72, 96, 330, {NumMaterials, NumLights}},   // 15 light volumes
    {66, 97, 330, {}},                          // 16 shadowed light
    {66, 83, 330, {InstancedModel}},            // 17 shadow map
    {66, 76, 330, {TexCoord}},                  // 18 colour: fractal
    {66, 77, 430, {TexCoord}},                  // 19 colour: galaxy
    {66, 78, 330, {TexCoord}},                  // 20 colour: earth
    {66, 79, 330, {TexCoord}},                  // 21 colour: terrain
    {66, 80, 330, {TexCoord}},                  // 22 colour: logo
    {66, 81, 330, {TexCoord}},                  // 23 colour: fractal
    {66, 82, 330, {TexCoord}},                  // 24 colour: terrain
    {66, 98, 330, {TexCoord}},                  // 25 depth of field
    {66, 75, 330, {TexCoord}},                  // 26 fog
    {66, 74, 330, {TexCoord}},                  // 27 fxaa
    {66, 73, 330, {TexCoord}},                  // 28 ray composite
    {66, 68, 330, {TexCoord}},                  // 29 ray occlusion
    {66, 67, 330, {TexCoord}},                  // 30 ray scatter
};

}  // namespace

// Runs in four steps: it loads every resource, builds the programs in kPrograms order, wraps them
// in batches over shared meshes, then attaches the instance buffers. Any exception while loading
// logs the error, quits and returns before a single program is made.
void TrellumeEngineApp::createBatches()
{
    // Keyed by resource id, so program formats can look up their sources by the same ids.
    // operator[] below would insert an empty entry for an id missing from kSources.
    std::map<int, DataSourceRef> sources;
    try {
        // Vertex and fragment sources alike are requested with the "FRAG" type.
        for (const SourceSpec& source : kSources)
            sources[source.id] = app::loadResource(source.label, source.id, "FRAG");

        // Pictures decode in parallel; textures are still created in table order.
        std::vector<std::future<Surface8u>> pictures;
        // Each image decode runs on its own thread. The lambda captures only the DataSourceRef, by
        // value, so it stays valid after the loop iteration ends.
        for (const TextureSpec& texture : TextureTable::kTextures) {
            DataSourceRef data = app::loadResource(texture.label, texture.id, "IMAGE");
            pictures.push_back(std::async(std::launch::async, [data] { return loadImage(data); }));
        }
        // get() waits on each future in order and rethrows any decode error into the catch below.
        // GL texture creation stays on this thread.
        for (std::size_t i = 0; i < pictures.size(); ++i)
            this->*TextureTable::kTextures[i].member = gl::Texture2d::create(pictures[i].get());

        // Must complete before mRoomMesh and mShipMesh are dereferenced to build VBO meshes
        // further down.
        loadMeshes();
    } catch (const std::exception& e) {
        // The executable carries these files; reaching here means a broken build.
        CI_LOG_E("start-up resource failed: " << e.what());
        // Returning here means no batch is ever built from a missing resource.
        quitWithError();
        return;
    }

    // The counts become define text. For example, four lights give NUM_LIGHTS "4". The shaders see
    // the sizes as they are at this call.
    const std::string numLights = boost::lexical_cast<std::string>(mLights.size());
    const std::string numMaterials = boost::lexical_cast<std::string>(mMaterials.size());

    // A failed build logs, asks to quit and yields a null program. The loop still goes on, so
    // every failing pair gets logged in one run.
    auto makeProgram = [this](const gl::GlslProg::Format& format) {
        return buildProgramOrReport(format, [this] { quitWithError(); });
    };

    std::vector<gl::GlslProgRef> programs;
    // programs ends up in kPrograms order, so program(n) below returns kPrograms[n - 1]'s build.
    for (const ProgramSpec& spec : kPrograms) {
        gl::GlslProg::Format format;
        format.version(spec.version).vertex(sources[spec.vertex]).fragment(sources[spec.fragment]);
        for (Define define : spec.defines) {
            switch (define) {
            case TexCoord: format.define("TEX_COORD"); break;
            case InstancedModel: format.define("INSTANCED_MODEL"); break;
            case InvertNormal: format.define("INVERT_NORMAL"); break;
            case NumMaterials: format.define("NUM_MATERIALS", numMaterials); break;
            case NumLights: format.define("NUM_LIGHTS", numLights); break;
            }
        }
        programs.push_back(makeProgram(format));
    }
    // Numbers are 1-based. program(1) is programs[0], and anything outside 1 to 30 indexes out of
    // range.
    auto program = [&](int number) { return programs[std::size_t(number - 1)]; };

    // The unit rectangle is shared by every full-screen pass. draw stretches it over each target
    // with fullTargetMatrices.
    const gl::VboMeshRef rect = gl::VboMesh::create(geom::rect());
    const gl::VboMeshRef cube = gl::VboMesh::create(geom::cube(glm::vec3(2.0f)));
    const gl::VboMeshRef room = gl::VboMesh::create(*mRoomMesh);
    const gl::VboMeshRef ship = gl::VboMesh::create(*mShipMesh);
    const gl::VboMeshRef meteor = gl::VboMesh::create(geom::sphere(glm::vec3(0.0f), 1.0f, 64));
    // The light sphere uses 12 segments, against the meteor's 64.
    const gl::VboMeshRef lightSphere = gl::VboMesh::create(geom::sphere(glm::vec3(0.0f), 1.0f, 12));

    // A program that failed to build leaves its batch empty; start-up has already asked to quit.
    auto batch = [](const gl::VboMeshRef& mesh, const gl::GlslProgRef& prog, const gl::Batch::AttribMapping& map = {}) {
        // Returns a null BatchRef when the program failed, rather than passing a null program to
        // Batch::create.
        return prog ? gl::Batch::create(mesh, prog, map) : gl::BatchRef();
    };
    mAoCompositeBatch = batch(rect, program(1));
    mBloomBlurBatch = batch(rect, program(7));
    mBloomCompositeBatch = batch(rect, program(8));
    mBloomHighpassBatch = batch(rect, program(9));
    // Built in kColorPrograms order. For example, index 0 (Galaxy) takes program 19. mColorBatches
    // may hold at most seven entries.
    for (std::size_t i = 0; i < mColorBatches.size(); ++i)
        mColorBatches[i] = batch(rect, program(kColorPrograms[i].program));
    mDebugBatch = batch(rect, program(10));
    mDofBatch = batch(rect, program(25));
    mFogBatch = batch(rect, program(26));
    mEmissiveBatch = batch(rect, program(11));
    mFxaaBatch = batch(rect, program(27));
    mRoomBatch = batch(room, program(12));
    mCharacterBatch = batch(rect, program(14));
    mHbaoBatch = batch(rect, program(2));
    mHbaoBlurBatch = batch(rect, program(3));
    mLightVolumeBatch = batch(cube, program(15));
    mShadowLightBatch = batch(rect, program(16));
    mRayCompositeBatch = batch(rect, program(28));
    mRayOccludeBatch = batch(rect, program(29));
    mRayScatterBatch = batch(rect, program(30));
    mSaoBatch = batch(rect, program(4));
    mSaoBlurBatch = batch(rect, program(5));
    mSaoCszBatch = batch(rect, program(6));
    // Stock shaders do not go through makeProgram, so these three batches never come out null.
    mColorRectBatch = batch(rect, gl::getStockShader(gl::StockShader::Color));
    mLightSphereBatch = batch(lightSphere, gl::getStockShader(gl::StockShader::Color));
    mTextureRectBatch = batch(rect, gl::getStockShader(gl::StockShader::Texture));

    // Instanced objects: the buffers must be appended before their batches are made.
    geom::BufferLayout instanceLayout;
    // Each instance attribute advances once per instance (divisor 1). The mat4 spans 16 floats and
    // the mat3 spans 9, both strided by a whole InstanceRecord, so one buffer feeds both.
    instanceLayout.append(geom::Attrib::CUSTOM_0, 16, sizeof(InstanceRecord), offsetof(InstanceRecord, modelMatrix), 1);
    instanceLayout.append(geom::Attrib::CUSTOM_1, 9, sizeof(InstanceRecord), offsetof(InstanceRecord, normalMatrix), 1);
    // The vectors only size the buffers, one record per instance. The counts must match the
    // instance counts that draw passes.
    const std::vector<InstanceRecord> meteorRecords(static_cast<std::size_t>(mMeteorInstanceCount));
    const std::vector<InstanceRecord> shipRecords(static_cast<std::size_t>(mShipInstanceCount));
    mShipInstanceVbo = gl::Vbo::create(GL_ARRAY_BUFFER, shipRecords.size() * sizeof(InstanceRecord),
                                       shipRecords.data(), GL_DYNAMIC_DRAW);
    mMeteorInstanceVbo = gl::Vbo::create(GL_ARRAY_BUFFER, meteorRecords.size() * sizeof(InstanceRecord),
                                         meteorRecords.data(), GL_DYNAMIC_DRAW);
    // The same layout is appended to both meshes. Each mesh gets its own buffer.
    ship->appendVbo(instanceLayout, mShipInstanceVbo);
    meteor->appendVbo(instanceLayout, mMeteorInstanceVbo);
    // Maps the custom attributes to the shader input names. drawCharacter queries these same names
    // on its own program.
    const gl::Batch::AttribMapping instanceMapping = {{geom::Attrib::CUSTOM_0, "vInstanceModelMatrix"},
                                                      {geom::Attrib::CUSTOM_1, "vInstanceNormalMatrix"}};
    // The ship and meteor batches share program 13, and their shadow batches share program 17.
    // draw therefore sets uMaterialId before each draw.
    mShipBatch = batch(ship, program(13), instanceMapping);
    mMeteorBatch = batch(meteor, program(13), instanceMapping);
    mShipShadowBatch = batch(ship, program(17), instanceMapping);
    mMeteorShadowBatch = batch(meteor, program(17), instanceMapping);

    // Called last, because it works on the batches made above.
    updateUniforms();
}

// Only GlslProgExc is caught, so any other exception reaches the caller. The label is built first
// so the log names both the vertex and fragment sources.
gl::GlslProgRef buildProgramOrReport(const gl::GlslProg::Format& format, const std::function<void()>& onFailure)
{
    const std::string label = format.getVertexLabel() + " + " + format.getFragmentLabel();
    try {
        return gl::GlslProg::create(format);
    } catch (const gl::GlslProgExc& e) {
        CI_LOG_E(label << ", exception type: " << demangledTypeName(e) << ", what: " << e.what());
        onFailure();
        // Returns a null program, which the batch helper in createBatches turns into an empty
        // batch.
        return {};
    }
}

void TrellumeEngineApp::loadMeshes()
{
    auto load = [](int id) {
        // Both meshes use the same label; only the resource id differs.
        ObjLoader loader(app::loadResource("objects/room.obj", id, "MESH"), true, true, true);
        auto mesh = std::make_shared<TriMesh>(std::move(loader.mesh()));
        // Normals are computed only when the file supplies none.
        if (!mesh->hasNormals())
            mesh->recalculateNormals();
        return mesh;
    };
    // Resource ids 300 and 301 select the room and the ship.
    mRoomMesh = load(300);
    mShipMesh = load(301);
}
