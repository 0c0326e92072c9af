// Start-up GPU work: programs, textures, meshes, batches and instance buffers.
#include <cxxabi.h>

#include <array>
#include <functional>
#include <future>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/lexical_cast.hpp>

#include "BatchTable.h"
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

// A resource to load: label is the resource name and id the resource id. ProgramSpec refers to a
// source by this id.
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

// Turns the exception's dynamic type into a readable name for the log. __cxa_demangle allocates
// with malloc, so the result is released with std::free.
std::string demangledTypeName(const std::exception& e)
{
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status),
                                                std::free);
    // If demangling fails (a nonzero status or a null result), the mangled name is returned
    // instead.
    return status == 0 && name ? name.get() : typeid(e).name();
}

// Each value indexes both kDefineNames and the value array passed to buildPrograms. DefineCount is
// the size of both.
enum Define { TexCoord, InstancedModel, InvertNormal, NumMaterials, NumLights, DefineCount };

// The preprocessor names of the defines, by Define.
constexpr const char* kDefineNames[] = {"TEX_COORD", "INSTANCED_MODEL", "INVERT_NORMAL", "NUM_MATERIALS", "NUM_LIGHTS"};
// A define added to the enum without a name fails to compile.
static_assert(std::size(kDefineNames) == DefineCount);

// vertex and fragment are source ids from kSources, version is the GLSL version, and defines lists
// the defines the program gets.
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
    // Entry i must be Program(i), and there must be exactly Count entries. If Hbao and HbaoBlur
    // were swapped, entry 1 would be HbaoBlur, not Program(1), and this would return false.
    int i = 0;
    for (const ProgramSpec& spec : kPrograms)
        if (spec.program != Program(i++))
            return false;
    return i == int(Program::Count);
}
// buildPrograms' result is indexed by size_t(Program), and this check makes that indexing correct.
static_assert(inEnumerationOrder());

// Every program of the table in its order; a program that failed to build is empty.
std::vector<gl::GlslProgRef> buildPrograms(const std::map<int, DataSourceRef>& sources,
                                           const std::array<std::string, DefineCount>& values,
                                           const std::function<void()>& onFailure)
{
    std::vector<gl::GlslProgRef> programs;
    // Programs are built in table order, so programs[i] is Program(i).
    for (const ProgramSpec& spec : kPrograms) {
        gl::GlslProg::Format format;
        // at throws std::out_of_range for an id that kSources does not list, rather than adding an
        // empty source.
        format.version(spec.version).vertex(sources.at(spec.vertex)).fragment(sources.at(spec.fragment));
        for (Define define : spec.defines) {
            // An empty value gives a bare define (TEX_COORD); otherwise the define gets its value,
            // so four materials give NUM_MATERIALS 4.
            if (values[define].empty())
                format.define(kDefineNames[define]);
            else
                format.define(kDefineNames[define], values[define]);
        }
        // A failed build still pushes an entry, an empty one, so the later indices stay aligned.
        programs.push_back(buildProgramOrReport(format, onFailure));
    }
    return programs;
}

// A buffer of `count` default instance records, appended to the mesh with the instance layout.
gl::VboRef appendInstances(const gl::VboMeshRef& mesh, int count)
{
    // CUSTOM_0 is 16 floats (the mat4) at offset 0 of a 100-byte stride. CUSTOM_1 is 9 floats (the
    // mat3) at offset 64. The final 1 is the divisor, so both advance once per instance instead of
    // once per vertex.
    geom::BufferLayout layout;
    layout.append(geom::Attrib::CUSTOM_0, 16, sizeof(InstanceRecord), offsetof(InstanceRecord, modelMatrix), 1);
    layout.append(geom::Attrib::CUSTOM_1, 9, sizeof(InstanceRecord), offsetof(InstanceRecord, normalMatrix), 1);
    // Default records hold identity matrices; 10 instances make a 1000-byte buffer.
    const std::vector<InstanceRecord> records(static_cast<std::size_t>(count));
    gl::VboRef vbo =
        gl::Vbo::create(GL_ARRAY_BUFFER, records.size() * sizeof(InstanceRecord), records.data(), GL_DYNAMIC_DRAW);
    // The buffer is returned so the caller keeps a handle for rewriting the records later.
    mesh->appendVbo(layout, vbo);
    return vbo;
}

}  // namespace

// Builds the app's GPU objects in dependency order: shader sources, textures and meshes first,
// then programs, batches and instance buffers, then uniforms. Any exception while loading
// resources logs, quits with an error and returns before anything that uses them is built.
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
            // Each picture decodes on its own thread. data is captured by value so the source
            // outlives this loop iteration.
            pictures.push_back(std::async(std::launch::async, [data] { return loadImage(data); }));
        }
        // pictures[i] lines up with kTextures[i] because both loops walk the same table. get()
        // rethrows a decode failure into the catch below.
        for (std::size_t i = 0; i < pictures.size(); ++i)
            this->*TextureTable::kTextures[i].member = gl::Texture2d::create(pictures[i].get());

        // Must come before the mesh array, which dereferences mRoomMesh and mShipMesh.
        loadMeshes();
    } catch (const std::exception& e) {
        // The executable carries these files; reaching here means a broken build.
        CI_LOG_E("start-up resource failed: " << e.what());
        quitWithError();
        // Returning here leaves the programs, batches and every texture after the failing one
        // unset.
        return;
    }

    // Define values by Define; empty: the define has none.
    std::array<std::string, DefineCount> defineValues;
    // mMaterials and mLights must already be filled here, because their sizes become the
    // NUM_MATERIALS and NUM_LIGHTS values compiled into the programs.
    defineValues[NumMaterials] = boost::lexical_cast<std::string>(mMaterials.size());
    defineValues[NumLights] = boost::lexical_cast<std::string>(mLights.size());
    // A failure only requests the quit, so the remaining programs still build and every compile
    // error appears in one run.
    const std::vector<gl::GlslProgRef> programs = buildPrograms(sources, defineValues, [this] { quitWithError(); });

    // The meshes in Mesh order.
    std::array<gl::VboMeshRef, std::size_t(Mesh::Count)> meshes = {
        gl::VboMesh::create(geom::rect()),
        gl::VboMesh::create(geom::cube(glm::vec3(2.0f))),
        gl::VboMesh::create(*mRoomMesh),
        gl::VboMesh::create(*mShipMesh),
        gl::VboMesh::create(geom::sphere(glm::vec3(0.0f), 1.0f, 64)),  // the meteor
        gl::VboMesh::create(geom::sphere(glm::vec3(0.0f), 1.0f, 12)),  // the light sphere
    };

    // Binds the two per-instance attributes that appendInstances lays out to the shader inputs of
    // these names.
    const gl::Batch::AttribMapping instanceMapping = {{geom::Attrib::CUSTOM_0, "vInstanceModelMatrix"},
                                                      {geom::Attrib::CUSTOM_1, "vInstanceNormalMatrix"}};
    // A program that failed to build leaves its batch empty; start-up has already asked to quit.
    auto build = [&](const BatchDecl& spec) {
        // Program::Count marks a stock shader chosen by spec.shader.stock; any other value indexes
        // the built programs.
        const gl::GlslProgRef program = spec.shader.program == Program::Count
                                            ? gl::getStockShader(spec.shader.stock)
                                            : programs[std::size_t(spec.shader.program)];
        // spec.of returns the app member the batch goes into. Instanced batches get the instance
        // attribute mapping.
        spec.of(*this) = program ? gl::Batch::create(meshes[std::size_t(spec.mesh)], program,
                                                     spec.instanced ? instanceMapping : gl::Batch::AttribMapping())
                                 : gl::BatchRef();
    };
    // The first pass builds only non-instanced batches, from the meshes as they are now.
    for (const BatchDecl& spec : BatchTable::kBatches)
        if (!spec.instanced)
            build(spec);
    // Instanced objects: the buffers must be appended before their batches are made.
    mShipInstanceVbo = appendInstances(meshes[std::size_t(Mesh::Ship)], mShipInstanceCount);
    // The counts are read from the members, so they must be set before this point.
    mMeteorInstanceVbo = appendInstances(meshes[std::size_t(Mesh::Meteor)], mMeteorInstanceCount);
    // The second pass builds the instanced batches, now that their meshes carry the instance
    // buffers.
    for (const BatchDecl& spec : BatchTable::kBatches)
        if (spec.instanced)
            build(spec);

    // Runs only after every batch slot has been assigned.
    updateUniforms();
}

// The label is built before the try, so the handler can log it. Only GlslProgExc is caught; any
// other exception propagates to the caller.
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

// Both meshes are read from OBJ resources. The name passed is the same for both, so the id (300 or
// 301) picks the file.
void TrellumeEngineApp::loadMeshes()
{
    auto load = [](int id) {
        ObjLoader loader(app::loadResource("objects/room.obj", id, "MESH"), true, true, true);
        auto mesh = std::make_shared<TriMesh>(std::move(loader.mesh()));
        // Normals are computed only when the file supplies none.
        if (!mesh->hasNormals())
            mesh->recalculateNormals();
        return mesh;
    };
    mRoomMesh = load(300);
    mShipMesh = load(301);
}
