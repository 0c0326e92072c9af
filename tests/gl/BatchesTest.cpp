// Start-up builds every draw batch with the mesh, program and instance inputs the show's list
// of batches gives it.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "EngineHarness.h"
#include "platform/Batch.h"
#include "platform/GlslProg.h"

using namespace cinder;

namespace {

// Whether the batch's vertex array feeds the program's model-matrix input from an instance buffer.
bool readsInstanceMatrices(const gl::Batch& batch)
{
    // glGetAttribLocation gives -1 when the program has no active input of that name, so a batch
    // whose program lacks the instance matrix answers false here without touching any vertex array
    // binding.
    const GLint location = glGetAttribLocation(batch.getGlslProg()->getHandle(), "vInstanceModelMatrix");
    if (location < 0)
        return false;
    // The attribute queries below read the state of whichever vertex array is bound, so the
    // engine's current binding is saved first and put back before returning; the rest of the setup
    // then sees the same binding it had.
    GLint previous = 0;
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &previous);
    glBindVertexArray(batch.getVaoId());
    GLint enabled = 0, divisor = 0;
    // Only the first location of the matrix input is read; a mat4 input spans four consecutive
    // locations, and the other three are not checked.
    glGetVertexAttribiv(GLuint(location), GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
    glGetVertexAttribiv(GLuint(location), GL_VERTEX_ATTRIB_ARRAY_DIVISOR, &divisor);
    glBindVertexArray(GLuint(previous));
    // Divisor 1 makes the array advance once per instance. An enabled array with divisor 0
    // advances per vertex, so it counts as not instanced.
    return enabled == GL_TRUE && divisor == 1;
}

// The size of the buffer bound at a uniform buffer binding point; 0 when none is.
GLint uniformBufferSize(GLuint binding)
{
    // The indexed query gives the name of the buffer at this uniform binding point. Name 0 means
    // nothing is bound, and the 0 returned then makes any block with a nonzero size fail the
    // comparison.
    GLint buffer = 0, previous = 0, size = 0;
    glGetIntegeri_v(GL_UNIFORM_BUFFER_BINDING, binding, &buffer);
    if (buffer == 0)
        return 0;
    // The size is read through the copy-read target, not the generic uniform buffer target, and
    // the previous copy-read binding is restored. This leaves the engine's uniform buffer bindings
    // untouched by the check.
    glGetIntegerv(GL_COPY_READ_BUFFER_BINDING, &previous);
    glBindBuffer(GL_COPY_READ_BUFFER, GLuint(buffer));
    glGetBufferParameteriv(GL_COPY_READ_BUFFER, GL_BUFFER_SIZE, &size);
    glBindBuffer(GL_COPY_READ_BUFFER, GLuint(previous));
    return size;
}

}  // namespace

TEST(Batches, EachBatchHasTheMeshProgramAndInstanceInputsOfItsRow)
{
    // instanced defaults to false, so only the four rows that give it are expected to feed
    // instance matrices.
    struct Row {
        const char* batch;
        const char* mesh;      // batches of one mesh name share one GPU mesh, others do not
        const char* fragment;  // the program's fragment source, or the stock program's kind
        bool instanced = false;
    };
    // Stock rows are told apart by pointer identity (row.fragment == stockColour), not by string
    // content, so a row must name these constants themselves for the stock branch to be taken.
    const char* const stockColour = "stock colour";
    const char* const stockTexture = "stock texture";
    const Row rows[] = {
        // clang-format off
        {"mAoCompositeBatch", "rect", "assets/ao/composite.frag"},
        {"mBloomBlurBatch", "rect", "assets/bloom/blur.frag"},
        {"mBloomCompositeBatch", "rect", "assets/bloom/composite.frag"},
        {"mBloomHighpassBatch", "rect", "assets/bloom/highpass.frag"},
        {"mColorBatches[0]", "rect", "assets/post/color2.frag"},
        {"mColorBatches[1]", "rect", "assets/post/color3.frag"},
        {"mColorBatches[2]", "rect", "assets/post/color.frag"},
        {"mColorBatches[3]", "rect", "assets/post/color4.frag"},
        {"mColorBatches[4]", "rect", "assets/post/color5.frag"},
        {"mColorBatches[5]", "rect", "assets/post/color6.frag"},
        {"mColorBatches[6]", "rect", "assets/post/color7.frag"},
        {"mDebugBatch", "rect", "assets/deferred/debug.frag"},
        {"mDofBatch", "rect", "assets/post/dof.frag"},
        {"mFogBatch", "rect", "assets/post/fog.frag"},
        {"mEmissiveBatch", "rect", "assets/deferred/emissive.frag"},
        {"mFxaaBatch", "rect", "assets/post/fxaa.frag"},
        {"mRoomBatch", "room", "assets/deferred/gbuffer.frag"},
        {"mCharacterBatch", "rect", "assets/deferred/gbufferChar.frag"},
        {"mHbaoBatch", "rect", "assets/ao/hbao/ao.frag"},
        {"mHbaoBlurBatch", "rect", "assets/ao/hbao/blur.frag"},
        {"mLightVolumeBatch", "cube", "assets/deferred/lbuffer_light_dal.frag"},
        {"mShadowLightBatch", "rect", "assets/deferred/lbuffer_shadow.frag"},
        {"mRayCompositeBatch", "rect", "assets/ray/composite.frag"},
        {"mRayOccludeBatch", "rect", "assets/ray/occlude.frag"},
        {"mRayScatterBatch", "rect", "assets/ray/scatter.frag"},
        {"mSaoBatch", "rect", "assets/ao/sao/ao.frag"},
        {"mSaoBlurBatch", "rect", "assets/ao/sao/blur.frag"},
        {"mSaoCszBatch", "rect", "assets/ao/sao/csz.frag"},
        {"mColorRectBatch", "rect", stockColour},
        {"mLightSphereBatch", "light sphere", stockColour},
        {"mTextureRectBatch", "rect", stockTexture},
        {"mShipBatch", "ship", "assets/deferred/gbuffer.frag", true},
        {"mMeteorBatch", "meteor", "assets/deferred/gbuffer.frag", true},
        {"mShipShadowBatch", "ship", "assets/deferred/shadow_map.frag", true},
        {"mMeteorShadowBatch", "meteor", "assets/deferred/shadow_map.frag", true},
        // clang-format on
    };
    // Counted inside the setup callback and compared after the run. This shows that the callback
    // ran, and that no ASSERT cut its loop short: an ASSERT only returns from the lambda.
    int checked = 0;
    EngineRun run;
    run.size = {96, 54};
    run.setup = [&](app::App& app) {
        std::map<std::string, gl::BatchRef> batches;
        // Copied into a map keyed by name. Two batches under one name would merge into one entry,
        // so the size check at the next line would fail.
        for (const auto& [name, batch] : EngineProbe(app).batches())
            batches[name] = batch;
        EXPECT_EQ(batches.size(), std::size(rows)) << "a batch without a row, or a row without a batch";
        std::map<std::string, gl::VboMeshRef> meshes;  // by mesh name
        for (const Row& row : rows) {
            SCOPED_TRACE(row.batch);
            // operator[] inserts an empty reference for a name the engine does not have, which
            // ASSERT_TRUE then reports for that row's trace.
            const gl::BatchRef& batch = batches[row.batch];
            ASSERT_TRUE(batch);
            const gl::GlslProgRef& program = batch->getGlslProg();
            if (row.fragment == stockColour || row.fragment == stockTexture) {
                EXPECT_EQ(program, gl::getStockShader(row.fragment == stockColour ? gl::StockShader::Color
                                                                                  : gl::StockShader::Texture));
            } else {
                const std::string label = program->getLabel();
                // The label must end in " + " followed by the fragment path. The size guard keeps
                // the unsigned subtraction in the compare from wrapping when the label is shorter
                // than the ending.
                const std::string ending = std::string(" + ") + row.fragment;
                EXPECT_TRUE(label.size() >= ending.size() &&
                            label.compare(label.size() - ending.size(), ending.size(), ending) == 0)
                    << label;
            }
            EXPECT_EQ(readsInstanceMatrices(*batch), row.instanced);
            // emplace keeps the first GPU mesh recorded under a mesh name, so every later row of
            // that name must point at that same mesh.
            auto [known, added] = meshes.emplace(row.mesh, batch->getVboMesh());
            EXPECT_EQ(known->second.get(), batch->getVboMesh().get()) << "a second GPU mesh for " << row.mesh;
            // The map grows in row order, so each pair of different mesh names is checked once,
            // from the later of the two rows.
            for (const auto& [name, mesh] : meshes)
                if (name != row.mesh) {
                    EXPECT_NE(mesh.get(), batch->getVboMesh().get()) << row.mesh << " shares the GPU mesh of " << name;
                }
            ++checked;
        }
        // The room takes the G-buffer program with inverted normals, the ship and the meteors
        // the instanced one.
        EXPECT_NE(batches["mRoomBatch"]->getGlslProg(), batches["mShipBatch"]->getGlslProg());
        EXPECT_EQ(batches["mShipBatch"]->getGlslProg(), batches["mMeteorBatch"]->getGlslProg());
        // Quitting from setup ends the run, so run.run() returns; its 0 is checked below.
        app.quit();
    };
    EXPECT_EQ(run.run(), 0);
    EXPECT_EQ(checked, int(std::size(rows)));
}

// The record counts start-up builds into the programs are those of the buffers it binds: every
// active uniform block of every batch's program spans exactly the buffer at its binding, so a
// program never reads past the lights or materials, nor stops short of the last one.
TEST(Batches, EachUniformBlockSpansTheBufferBoundAtItsBinding)
{
    // Collects the names of every active block across all programs. At the end it must be exactly
    // Lights and Materials, so any other block name in any batch fails the test.
    std::set<std::string> checked;
    EngineRun run;
    run.size = {96, 54};
    run.setup = [&](app::App& app) {
        for (const auto& [name, batch] : EngineProbe(app).batches()) {
            SCOPED_TRACE(name);
            ASSERT_TRUE(batch);
            const GLuint program = batch->getGlslProg()->getHandle();
            GLint blocks = 0;
            // Only active blocks are counted: a block the program declares but never reads is left
            // out by the linker, and nothing checks its binding.
            glGetProgramiv(program, GL_ACTIVE_UNIFORM_BLOCKS, &blocks);
            for (GLuint block = 0; block < GLuint(blocks); ++block) {
                char blockName[64] = "";
                // GL writes at most 63 characters plus the terminator into the 64-byte buffer, so
                // a longer block name would appear truncated in the set.
                glGetActiveUniformBlockName(program, block, sizeof blockName, nullptr, blockName);
                GLint binding = 0, size = 0;
                glGetActiveUniformBlockiv(program, block, GL_UNIFORM_BLOCK_BINDING, &binding);
                // GL_UNIFORM_BLOCK_DATA_SIZE is the byte size the linked program lays out for the
                // block. It is compared with the size of the buffer actually bound at the block's
                // binding point, and 0 when none is bound.
                glGetActiveUniformBlockiv(program, block, GL_UNIFORM_BLOCK_DATA_SIZE, &size);
                EXPECT_EQ(size, uniformBufferSize(GLuint(binding))) << blockName << " at binding " << binding;
                checked.insert(blockName);
            }
        }
        app.quit();
    };
    EXPECT_EQ(run.run(), 0);
    EXPECT_EQ(checked, (std::set<std::string>{"Lights", "Materials"}));
}
