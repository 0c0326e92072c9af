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
#include "Programs.h"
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

struct SourceSpec {
    int id;
    const char* label;
};

// Every GLSL source, loaded once and shared by the programs that use it.
constexpr SourceSpec kSources[] = {
    // clang-format off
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
    // clang-format on
};

std::string demangledTypeName(const std::exception& e)
{
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status),
                                                std::free);
    return status == 0 && name ? name.get() : typeid(e).name();
}

enum Define { TexCoord, InstancedModel, InvertNormal, NumMaterials, NumLights };

struct ProgramSpec {
    Program program;
    int vertex;
    int fragment;
    int version;
    std::initializer_list<Define> defines;
};

// Creation order.
constexpr ProgramSpec kPrograms[] = {
    {Program::AoComposite, 66, 84, 330, {TexCoord}},
    {Program::Hbao, 66, 85, 330, {TexCoord}},
    {Program::HbaoBlur, 66, 86, 330, {TexCoord}},
    {Program::Sao, 66, 87, 330, {}},
    {Program::SaoBlur, 66, 88, 330, {TexCoord}},
    {Program::SaoCameraDepth, 66, 89, 330, {TexCoord}},
    {Program::BloomBlur, 66, 90, 330, {TexCoord}},
    {Program::BloomComposite, 66, 91, 330, {TexCoord}},
    {Program::BloomHighpass, 66, 92, 330, {TexCoord}},
    {Program::Debug, 66, 93, 330, {TexCoord, NumMaterials}},
    {Program::Emissive, 66, 94, 330, {TexCoord, NumMaterials}},
    {Program::Room, 69, 95, 330, {InvertNormal}},
    {Program::ShipAndMeteors, 69, 95, 330, {TexCoord, InstancedModel}},
    {Program::Character, 70, 71, 330, {TexCoord, InstancedModel}},
    {Program::LightVolumes, 72, 96, 330, {NumMaterials, NumLights}},
    {Program::ShadowedLight, 66, 97, 330, {}},
    {Program::ShadowMap, 66, 83, 330, {InstancedModel}},
    {Program::ColorFractal, 66, 76, 330, {TexCoord}},
    {Program::ColorGalaxy, 66, 77, 430, {TexCoord}},
    {Program::ColorEarth, 66, 78, 330, {TexCoord}},
    {Program::ColorTerrain, 66, 79, 330, {TexCoord}},
    {Program::ColorLogo, 66, 80, 330, {TexCoord}},
    {Program::ColorFractalSections, 66, 81, 330, {TexCoord}},
    {Program::ColorTerrainCredits, 66, 82, 330, {TexCoord}},
    {Program::DepthOfField, 66, 98, 330, {TexCoord}},
    {Program::Fog, 66, 75, 330, {TexCoord}},
    {Program::Fxaa, 66, 74, 330, {TexCoord}},
    {Program::RayComposite, 66, 73, 330, {TexCoord}},
    {Program::RayOcclusion, 66, 68, 330, {TexCoord}},
    {Program::RayScatter, 66, 67, 330, {TexCoord}},
};

// The table lists every program once, in the enumeration's order, so a program is found by its name.
constexpr bool inEnumerationOrder()
{
    int i = 0;
    for (const ProgramSpec& spec : kPrograms)
        if (spec.program != Program(i++))
            return false;
    return i == int(Program::Count);
}

// The meshes the plain batches draw.
enum class Mesh { Rect, Cube, Room, LightSphere };

// A program of the table above, or one of the framework's stock programs.
struct Shader {
    Program program = Program::Count;  // Count: the stock program
    gl::StockShader stock = gl::StockShader::Color;
};
constexpr Shader stock(gl::StockShader kind) { return {Program::Count, kind}; }

// A plain batch: the member it fills (or an element of the colour batches), its mesh and program.
struct BatchSpec {
    gl::BatchRef TrellumeEngineApp::*member;  // null: element `color` of mColorBatches
    Mesh mesh;
    Shader shader;
    std::size_t color = 0;
};

constexpr BatchSpec colorBatch(std::size_t i) { return {nullptr, Mesh::Rect, {kColorPrograms[i].program}, i}; }

}  // namespace

// The plain batches in creation order; the instanced ones follow their buffers.
struct PlainBatches {
    using T = TrellumeEngineApp;
    static constexpr BatchSpec kBatches[] = {
        // clang-format off
        {&T::mAoCompositeBatch, Mesh::Rect, {Program::AoComposite}},
        {&T::mBloomBlurBatch, Mesh::Rect, {Program::BloomBlur}},
        {&T::mBloomCompositeBatch, Mesh::Rect, {Program::BloomComposite}},
        {&T::mBloomHighpassBatch, Mesh::Rect, {Program::BloomHighpass}},
        colorBatch(0), colorBatch(1), colorBatch(2), colorBatch(3), colorBatch(4), colorBatch(5), colorBatch(6),
        {&T::mDebugBatch, Mesh::Rect, {Program::Debug}},
        {&T::mDofBatch, Mesh::Rect, {Program::DepthOfField}},
        {&T::mFogBatch, Mesh::Rect, {Program::Fog}},
        {&T::mEmissiveBatch, Mesh::Rect, {Program::Emissive}},
        {&T::mFxaaBatch, Mesh::Rect, {Program::Fxaa}},
        {&T::mRoomBatch, Mesh::Room, {Program::Room}},
        {&T::mCharacterBatch, Mesh::Rect, {Program::Character}},  // holds the program only; never drawn
        {&T::mHbaoBatch, Mesh::Rect, {Program::Hbao}},
        {&T::mHbaoBlurBatch, Mesh::Rect, {Program::HbaoBlur}},
        {&T::mLightVolumeBatch, Mesh::Cube, {Program::LightVolumes}},
        {&T::mShadowLightBatch, Mesh::Rect, {Program::ShadowedLight}},
        {&T::mRayCompositeBatch, Mesh::Rect, {Program::RayComposite}},
        {&T::mRayOccludeBatch, Mesh::Rect, {Program::RayOcclusion}},
        {&T::mRayScatterBatch, Mesh::Rect, {Program::RayScatter}},
        {&T::mSaoBatch, Mesh::Rect, {Program::Sao}},
        {&T::mSaoBlurBatch, Mesh::Rect, {Program::SaoBlur}},
        {&T::mSaoCszBatch, Mesh::Rect, {Program::SaoCameraDepth}},
        {&T::mColorRectBatch, Mesh::Rect, stock(gl::StockShader::Color)},
        {&T::mLightSphereBatch, Mesh::LightSphere, stock(gl::StockShader::Color)},
        {&T::mTextureRectBatch, Mesh::Rect, stock(gl::StockShader::Texture)},
        // clang-format on
    };

    static gl::BatchRef& slot(TrellumeEngineApp& app, const BatchSpec& spec)
    {
        return spec.member ? app.*spec.member : app.mColorBatches[spec.color];
    }
};

void TrellumeEngineApp::createBatches()
{
    std::map<int, DataSourceRef> sources;
    try {
        for (const SourceSpec& source : kSources)
            sources[source.id] = app::loadResource(source.label, source.id, "FRAG");

        // Pictures decode in parallel; textures are still created in table order.
        std::vector<std::future<Surface8u>> pictures;
        for (const TextureSpec& texture : TextureTable::kTextures) {
            DataSourceRef data = app::loadResource(texture.label, texture.id, "IMAGE");
            pictures.push_back(std::async(std::launch::async, [data] { return loadImage(data); }));
        }
        for (std::size_t i = 0; i < pictures.size(); ++i)
            this->*TextureTable::kTextures[i].member = gl::Texture2d::create(pictures[i].get());

        loadMeshes();
    } catch (const std::exception& e) {
        // The executable carries these files; reaching here means a broken build.
        CI_LOG_E("start-up resource failed: " << e.what());
        quitWithError();
        return;
    }

    const std::string numLights = boost::lexical_cast<std::string>(mLights.size());
    const std::string numMaterials = boost::lexical_cast<std::string>(mMaterials.size());

    auto makeProgram = [this](const gl::GlslProg::Format& format) {
        return buildProgramOrReport(format, [this] { quitWithError(); });
    };

    std::vector<gl::GlslProgRef> programs;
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
    static_assert(inEnumerationOrder());
    auto program = [&](Program p) { return programs[std::size_t(p)]; };

    const gl::VboMeshRef rect = gl::VboMesh::create(geom::rect());
    const gl::VboMeshRef cube = gl::VboMesh::create(geom::cube(glm::vec3(2.0f)));
    const gl::VboMeshRef room = gl::VboMesh::create(*mRoomMesh);
    const gl::VboMeshRef ship = gl::VboMesh::create(*mShipMesh);
    const gl::VboMeshRef meteor = gl::VboMesh::create(geom::sphere(glm::vec3(0.0f), 1.0f, 64));
    const gl::VboMeshRef lightSphere = gl::VboMesh::create(geom::sphere(glm::vec3(0.0f), 1.0f, 12));

    // A program that failed to build leaves its batch empty; start-up has already asked to quit.
    auto batch = [](const gl::VboMeshRef& mesh, const gl::GlslProgRef& prog, const gl::Batch::AttribMapping& map = {}) {
        return prog ? gl::Batch::create(mesh, prog, map) : gl::BatchRef();
    };
    auto meshOf = [&](Mesh mesh) {
        switch (mesh) {
        case Mesh::Cube: return cube;
        case Mesh::Room: return room;
        case Mesh::LightSphere: return lightSphere;
        case Mesh::Rect: break;
        }
        return rect;
    };
    auto programOf = [&](const Shader& shader) {
        return shader.program == Program::Count ? gl::getStockShader(shader.stock) : program(shader.program);
    };
    for (const BatchSpec& spec : PlainBatches::kBatches)
        PlainBatches::slot(*this, spec) = batch(meshOf(spec.mesh), programOf(spec.shader));

    // Instanced objects: the buffers must be appended before their batches are made.
    geom::BufferLayout instanceLayout;
    instanceLayout.append(geom::Attrib::CUSTOM_0, 16, sizeof(InstanceRecord), offsetof(InstanceRecord, modelMatrix), 1);
    instanceLayout.append(geom::Attrib::CUSTOM_1, 9, sizeof(InstanceRecord), offsetof(InstanceRecord, normalMatrix), 1);
    const std::vector<InstanceRecord> meteorRecords(static_cast<std::size_t>(mMeteorInstanceCount));
    const std::vector<InstanceRecord> shipRecords(static_cast<std::size_t>(mShipInstanceCount));
    mShipInstanceVbo = gl::Vbo::create(GL_ARRAY_BUFFER, shipRecords.size() * sizeof(InstanceRecord), shipRecords.data(),
                                       GL_DYNAMIC_DRAW);
    mMeteorInstanceVbo = gl::Vbo::create(GL_ARRAY_BUFFER, meteorRecords.size() * sizeof(InstanceRecord),
                                         meteorRecords.data(), GL_DYNAMIC_DRAW);
    ship->appendVbo(instanceLayout, mShipInstanceVbo);
    meteor->appendVbo(instanceLayout, mMeteorInstanceVbo);
    const gl::Batch::AttribMapping instanceMapping = {{geom::Attrib::CUSTOM_0, "vInstanceModelMatrix"},
                                                      {geom::Attrib::CUSTOM_1, "vInstanceNormalMatrix"}};
    mShipBatch = batch(ship, program(Program::ShipAndMeteors), instanceMapping);
    mMeteorBatch = batch(meteor, program(Program::ShipAndMeteors), instanceMapping);
    mShipShadowBatch = batch(ship, program(Program::ShadowMap), instanceMapping);
    mMeteorShadowBatch = batch(meteor, program(Program::ShadowMap), instanceMapping);

    updateUniforms();
}

gl::GlslProgRef buildProgramOrReport(const gl::GlslProg::Format& format, const std::function<void()>& onFailure)
{
    const std::string label = format.getVertexLabel() + " + " + format.getFragmentLabel();
    try {
        return gl::GlslProg::create(format);
    } catch (const gl::GlslProgExc& e) {
        CI_LOG_E(label << ", exception type: " << demangledTypeName(e) << ", what: " << e.what());
        onFailure();
        return {};
    }
}

void TrellumeEngineApp::loadMeshes()
{
    auto load = [](int id) {
        ObjLoader loader(app::loadResource("objects/room.obj", id, "MESH"), true, true, true);
        auto mesh = std::make_shared<TriMesh>(std::move(loader.mesh()));
        if (!mesh->hasNormals())
            mesh->recalculateNormals();
        return mesh;
    };
    mRoomMesh = load(300);
    mShipMesh = load(301);
}
