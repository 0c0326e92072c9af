// Writes small valid seed files for the fuzz targets, made by the project's own writers
// (FBX scene export, PNG/JPEG encoder, MP3 encoder of the sound tests):
//   fuzz_seeds DIR   ->  DIR/fbx, DIR/image, DIR/mp3
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <stb_image_write.h>

#include "FbxAsciiScene.h"
#include "FbxBinaryRecords.h"
#include "FbxSampleScene.h"
#include "FileBytes.h"
#include "ToneMp3.h"
#include "VertexCacheBytes.h"
#include "fbx/Fbx.h"

namespace fs = std::filesystem;

namespace {

// The writer tests' scene (skinned, blend-shaped, animated, two materials), with blended
// skinning and its per-point weights, and optionally z up.
std::unique_ptr<fbx::Scene> scene(bool zUp)
{
    // at() throws std::out_of_range if the sample lacks any of the mesh, skin, cluster, stack,
    // layer or child used below, so no seed is written from a partial scene.
    auto s = fbxsample::sampleScene();
    if (zUp)
        s->settings.axes = {2, 1, 1, -1, 0, 1};
    fbx::Mesh& mesh = *s->meshes.at(0);
    fbx::Skin* skin = mesh.skins.at(0);
    skin->type = fbx::SkinningType::Blend;
    // One weight per control point, cycling 0, 0.5, 1: i = 3 gives 0 again.
    for (std::size_t i = 0; i < mesh.controlPoints.size(); ++i)
        skin->blendWeights.push_back(double(i % 3) / 2.0);
    fbx::Node* joint = skin->clusters.at(0)->link;
    fbx::Node* body = mesh.firstNode();
    fbx::AnimStack* stack = s->stacks.at(0);
    // The joint's translation again, with stored weighted tangents and extrapolation on both sides.
    for (int k = 0; k < 3; ++k) {
        // One curve per translation axis k. The keys are at 0, half a second and one second, with
        // values 0, k, 1, so only the middle key differs between axes (0, 1, 2).
        fbx::AnimCurve* t = s->createCurve(stack->layers.at(0), joint, "Lcl Translation", k);
        t->times = {0, fbx::kUnitsPerSecond / 2, fbx::kUnitsPerSecond};
        t->values = {0, float(k), 1};
        // Each key has its own interpolation, and the middle key is the only cubic one and the
        // only one given tangent values.
        t->interp = {fbx::AnimCurve::Interp::Constant, fbx::AnimCurve::Interp::Cubic,
                     fbx::AnimCurve::Interp::ConstantNext};
        t->tangents = {{}, {2.f, -1.f, 0.6f, 0.2f}, {}};
        // The pre and post extrapolations use different modes and carry the counts 2 and -1 as
        // given.
        t->pre = {fbx::AnimCurve::Extrapolation::MirrorRepetition, 2};
        t->post = {fbx::AnimCurve::Extrapolation::RelativeRepetition, -1};
    }
    // A second layer blending over the first, and a joint that leaves out its parent's scaling.
    fbx::AnimLayer* over = s->createLayer(stack, "Over");
    // The second layer overrides in passthrough mode with rotation blended per channel. It
    // animates the joint's rotation channel 2 from 0 to 90 and the body's scaling channel 1 from 1
    // to 3 over one second.
    over->blendMode = fbx::AnimLayer::BlendMode::OverridePassthrough;
    over->rotationByChannel = true;
    fbx::AnimCurve* r = s->createCurve(over, joint, "Lcl Rotation", 2);
    r->times = {0, fbx::kUnitsPerSecond};
    r->values = {0, 90};
    fbx::AnimCurve* sc = s->createCurve(over, body, "Lcl Scaling", 1);
    sc->times = {0, fbx::kUnitsPerSecond};
    sc->values = {1, 3};
    fbx::Node* tip = joint->children.at(0);
    // The joint's first child takes the Rrs inherit type, and its rotation is switched off.
    tip->inheritType = fbx::InheritType::Rrs;
    tip->rotationActive = false;
    return s;
}

// Property templates, which the sample's objects leave some values to.
const std::string kTemplates = R"(Definitions:  {
	ObjectType: "Model" {
		PropertyTemplate: "FbxNode" {
			Properties70:  {
				P: "RotationActive", "bool", "", "",0
				P: "InheritType", "enum", "", "",2
			}
		}
	}
	ObjectType: "AnimationLayer" {
		PropertyTemplate: "FbxAnimLayer" {
			Properties70:  {
				P: "Weight", "Number", "", "A",100
				P: "BlendMode", "enum", "", "",0
			}
		}
	}
}
)";

// Three samples (ticks 200, 400, 600) of three points in the channel "shape", as floats or doubles.
std::string mayaData(bool wide, bool doubles, bool oneSample)
{
    using namespace cachebytes;
    // Header range 200–600 ticks; wide selects the wide form of every block.
    std::string data = header(wide, 200, 600);
    for (int k = 0; k < (oneSample ? 1 : 3); ++k) {
        Points points;
        for (int i = 0; i < 3; ++i)
            points.push_back(glm::dvec3(3 * i, 3 * i + 1, 3 * i + 2) + 10.0 * k);
        // A file of one frame takes its time from the header.
        data += group(wide, "MYCH",
                      (oneSample ? std::string() : block(wide, "TIME", int32(200 + 200 * k))) +
                          channelEntry(wide, "shape", points, doubles));
    }
    return data;
}

std::string mayaDescription(const char* type, const char* format, const char* channelType)
{
    // The range, the time per frame and the sampling values match the data's ticks of 200, 400 and
    // 600.
    return std::string("<?xml version=\"1.0\"?>\n<Autodesk_Cache_File>\n  <cacheType Type=\"") + type + "\" Format=\"" +
           format +
           "\"/>\n  <time Range=\"200-600\"/>\n  <cacheTimePerFrame TimePerFrame=\"200\"/>\n"
           "  <cacheVersion Version=\"2.0\"/>\n  <Channels>\n    <channel0 ChannelName=\"shape\" ChannelType=\"" +
           channelType +
           "\" ChannelInterpretation=\"positions\" SamplingType=\"Regular\" SamplingRate=\"200\" "
           "StartTime=\"200\" EndTime=\"600\"/>\n  </Channels>\n</Autodesk_Cache_File>\n";
}

// Callback for stb's writers: each piece of encoded output is appended to the std::string passed
// as context, so PNG and JPEG bytes are built in memory.
void sink(void* context, void* data, int size)
{
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), std::size_t(size));
}

}  // namespace

int main(int argc, char** argv)
{
    // Exactly one argument, the output folder, is accepted; anything else exits with status 2.
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds DIR\n");
        return 2;
    }
    const fs::path dir = argv[1];
    // The cache folder is created as well, for the vertex-cache seeds.
    for (const char* t : {"fbx", "cache", "image", "mp3"})
        fs::create_directories(dir / t);

    std::string error;
    // Both exports share one error string. || stops at the first failure, so the message printed
    // is from the export that failed.
    if (!fbx::exportScene(*scene(false), dir / "fbx" / "scene.fbx", error) ||
        !fbx::exportScene(*scene(true), dir / "fbx" / "scene-zup.fbx", error)) {
        std::fprintf(stderr, "fuzz_seeds: %s\n", error.c_str());
        return 1;
    }
    // The ASCII scene is written with the property templates above.
    writeFileBytes(dir / "fbx" / "scene-ascii.fbx", fbxsample::asciiScene(kTemplates));

    // Vertex caches, as the cache fuzz target takes them (a mode byte first).
    cachebytes::Bytes pc2;
    // 3 points and 2 samples, all explicitly little-endian, followed by 18 floats (2 samples × 3
    // points × 3 coordinates).
    pc2.raw(std::string("POINTCACHE2\0", 12)).u32le(1).u32le(3).f32le(0.0f).f32le(1.0f).u32le(2);
    for (int i = 0; i < 18; ++i)
        pc2.f32le(float(i));
    // The first byte selects the reader: 0 a point cache, 1 a description alone, 2 a one-file
    // cache and 3 a per-frame cache. In modes 2 and 3 a zero byte separates the description from
    // the data.
    writeFileBytes(dir / "cache" / "points.pc2", std::string(1, '\0') + pc2.s);
    writeFileBytes(dir / "cache" / "description.xml",
                   std::string(1, '\1') + mayaDescription("OneFile", "mcc", "FloatVectorArray"));
    // The mc seeds hold floats in the narrow form and the mcx seeds hold doubles in the wide form.
    // Each description names the matching format and channel type.
    writeFileBytes(dir / "cache" / "onefile-mc", std::string(1, '\2') +
                                                     mayaDescription("OneFile", "mcc", "FloatVectorArray") +
                                                     std::string(1, '\0') + mayaData(false, false, false));
    writeFileBytes(dir / "cache" / "onefile-mcx", std::string(1, '\2') +
                                                      mayaDescription("OneFile", "mcx", "DoubleVectorArray") +
                                                      std::string(1, '\0') + mayaData(true, true, false));
    // Per-frame data has a single sample, with no TIME block.
    writeFileBytes(dir / "cache" / "perframe-mc", std::string(1, '\3') +
                                                      mayaDescription("OneFilePerFrame", "mcc", "FloatVectorArray") +
                                                      std::string(1, '\0') + mayaData(false, false, true));
    writeFileBytes(dir / "cache" / "perframe-mcx", std::string(1, '\3') +
                                                       mayaDescription("OneFilePerFrame", "mcx", "DoubleVectorArray") +
                                                       std::string(1, '\0') + mayaData(true, true, true));

    // A gradient in every channel count the decoder widens, as PNG and as JPEG.
    for (int channels = 1; channels <= 4; ++channels) {
        const int w = 13, h = 7;
        // 13 × 7 pixels with 1 to 4 channels; each byte is i × 37 truncated to 8 bits, so i = 7
        // gives 259 → 3.
        std::vector<unsigned char> pixels(std::size_t(w * h * channels));
        for (std::size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = static_cast<unsigned char>(i * 37);
        std::string png, jpg;
        // The row stride is exactly w × channels, so rows are tightly packed; the JPEG is written
        // at quality 80.
        stbi_write_png_to_func(sink, &png, w, h, channels, pixels.data(), w * channels);
        stbi_write_jpg_to_func(sink, &jpg, w, h, channels, pixels.data(), 80);
        writeFileBytes(dir / "image" / ("gradient" + std::to_string(channels) + ".png"), png);
        writeFileBytes(dir / "image" / ("gradient" + std::to_string(channels) + ".jpg"), jpg);
    }

    // Short tones: stereo, mono, another rate and bit rate.
    const tonemp3::Tone tones[] = {
        {0.1, 44100, 2, 440.0, 0.0, 128}, {0.1, 22050, 1, 300.0, 0.2, 32}, {0.1, 48000, 2, 1000.0, 0.0, 320}};
    int n = 0;
    for (const tonemp3::Tone& t : tones) {
        const std::vector<unsigned char> mp3 = tonemp3::encode(t);
        writeFileBytes(dir / "mp3" / ("tone" + std::to_string(n++) + ".mp3"), std::string(mp3.begin(), mp3.end()));
    }
    // A local declaration lets main call writeVariantSeeds, which is defined later in the file.
    void writeVariantSeeds(const fs::path& fbxDir);
    // This must follow the export, because it reads scene.fbx back.
    writeVariantSeeds(dir / "fbx");
    return 0;
}

// File variants other writers make: the exported scene big-endian (arrays raw and compressed)
// and with a property of the one-byte type Z; ASCII non-finite numbers in values, counts and
// indices; FBX 7.1 blend shapes (Shape records in the geometry, their curve node on it).
namespace {

// Non-finite spellings appear in values, in an array count (*1.#INF) and in polygon indices and
// key attributes, on objects wired up by the connections so that they reach import.
const char kNonFiniteAscii[] = R"(; FBX 7.4.0 project file
FBXHeaderExtension:  {
	FBXVersion: 7400
}
Objects:  {
	Geometry: 10, "Geometry::Tri", "Mesh" {
		Vertices: *9 {
			a: 1.#INF,-1.#IND,1.#QNAN,nan,inf,-inf,1e5,2E-3,-1.#INF00
		}
		PolygonVertexIndex: *1.#INF {
			a: 0,1.#QNAN,-1.#INF
		}
	}
	Model: 20, "Model::Tri", "Mesh" {
		Properties70:  {
			P: "Lcl Translation", "Lcl Translation", "", "A",1.#INF,-nan(ind),-1.#IND00
			P: "RotationOrder", "enum", "", "",1.#INF
		}
	}
	AnimationStack: 30, "AnimStack::Take", "" {
	}
	AnimationLayer: 31, "AnimLayer::Base", "" {
	}
	AnimationCurveNode: 32, "AnimCurveNode::T", "" {
	}
	AnimationCurve: 33, "AnimCurve::", "" {
		KeyTime: *2 {
			a: -1.#INF,1.#QNAN
		}
		KeyValueFloat: *2 {
			a: nan(123),1.#INF
		}
		KeyAttrFlags: *1 {
			a: 1.#INF
		}
		KeyAttrRefCount: *1 {
			a: -1.#IND
		}
	}
}
Connections:  {
	C: "OO",20,0
	C: "OO",10,20
	C: "OO",31,30
	C: "OO",32,31
	C: "OP",32,20, "Lcl Translation"
	C: "OP",33,32, "d|X"
}
)";

// Negative polygon indices close a polygon as -(i+1), so the mesh is the triangles (0,1,2) and
// (0,2,3) over four points. The Frown shape's index 99 lies past those points. The geometry's
// Smile property is driven by the curve node connected to it.
const char kShapes71Ascii[] = R"(; FBX 7.1.0 project file
FBXHeaderExtension:  {
	FBXVersion: 7100
}
Objects:  {
	Geometry: 10, "Geometry::", "Mesh" {
		Properties70:  {
			P: "Smile", "Number", "", "A+",100
		}
		Vertices: *12 {
			a: 0,0,0,1,0,0,0,1,0,0,0,1
		}
		PolygonVertexIndex: *6 {
			a: 0,1,-3,0,2,-4
		}
		Shape: "Smile" {
			Indexes: *2 {
				a: 1,3
			}
			Vertices: *6 {
				a: 0,0.5,0,0,0,-0.5
			}
		}
		Shape: "Frown" {
			Indexes: *2 {
				a: 2,99
			}
			Vertices: *6 {
				a: 0.25,0,0,1,1,1
			}
		}
	}
	Model: 20, "Model::Face", "Mesh" {
	}
	AnimationStack: 30, "AnimStack::Take", "" {
	}
	AnimationLayer: 31, "AnimLayer::Base", "" {
	}
	AnimationCurveNode: 32, "AnimCurveNode::Smile", "" {
		Properties70:  {
			P: "d|Smile", "Number", "", "A",100
		}
	}
	AnimationCurve: 33, "AnimCurve::", "" {
		KeyTime: *2 {
			a: 0,46186158000
		}
		KeyValueFloat: *2 {
			a: 0,100
		}
	}
}
Connections:  {
	C: "OO",20,0
	C: "OO",10,20
	C: "OO",31,30
	C: "OO",32,31
	C: "OP",32,10, "Smile"
	C: "OP",33,32, "d|Smile"
}
)";

}  // namespace

void writeVariantSeeds(const fs::path& fbxDir)
{
    // The exported scene's records are read back and written big-endian, once with raw arrays and
    // once with compressed arrays.
    const std::string scene = fileBytes(fbxDir / "scene.fbx");
    fbxrecords::File big = fbxrecords::read(scene);
    big.bigEndian = true;
    writeFileBytes(fbxDir / "scene-big-endian.fbx", fbxrecords::write(big, false));
    writeFileBytes(fbxDir / "scene-big-endian-compressed.fbx", fbxrecords::write(big, true));
    // A copy of the scene with a property of the one-byte type Z.
    writeFileBytes(fbxDir / "scene-type-z.fbx", fbxrecords::withTypeZ(scene, 7));
    writeFileBytes(fbxDir / "nonfinite-ascii.fbx", kNonFiniteAscii);
    writeFileBytes(fbxDir / "shapes-7100-ascii.fbx", kShapes71Ascii);
}
