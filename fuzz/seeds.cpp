// Writes small valid seed files for the fuzz targets, made by the project's own writers
// (FBX scene export, PNG/JPEG encoder, MP3 encoder of the sound tests):
//   fuzz_seeds DIR   ->  DIR/fbx, DIR/image, DIR/mp3
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <stb_image_write.h>

#include "ToneMp3.h"
#include "fbx/Fbx.h"

namespace fs = std::filesystem;

namespace {

// A skinned, blend-shaped, animated mesh with two materials: every object kind the reader builds.
std::unique_ptr<fbx::Scene> scene(bool zUp)
{
    auto s = std::make_unique<fbx::Scene>();
    s->settings.timeMode = fbx::TimeMode::Frames24;
    s->settings.unitScaleFactor = 2.54;
    if (zUp) s->settings.axes = {2, 1, 1, -1, 0, 1};
    fbx::Node* joint = s->createNode("Joint", nullptr);
    joint->attribute = fbx::AttributeType::Skeleton;
    joint->skeletonType = fbx::SkeletonType::LimbNode;
    joint->preRotation = {-90, 0, 0};
    joint->rotationOrder = fbx::RotationOrder::ZYX;
    fbx::Node* body = s->createNode("Body", nullptr);
    fbx::Mesh* mesh = s->createMesh("Body", body);
    for (int i = 0; i < 6; ++i) mesh->controlPoints.push_back({i % 3, i / 3, 0.5 * i, 1});
    mesh->addPolygon({0, 1, 4, 3});
    mesh->addPolygon({1, 2, 5});
    fbx::LayerElement<glm::dvec3> normals;
    normals.mapping = fbx::Mapping::ByPolygonVertex;
    normals.direct = {{0, 0, 1}, {0, 0, 1}, {0, 1, 0}, {0, 1, 0}, {1, 0, 0}, {1, 0, 0}, {1, 0, 0}};
    mesh->normals.push_back(normals);
    fbx::LayerElement<glm::dvec2> uvs;
    uvs.name = "map1";
    uvs.mapping = fbx::Mapping::ByPolygonVertex;
    uvs.reference = fbx::Reference::IndexToDirect;
    uvs.direct = {{0, 0}, {1, 0}, {1, 1}};
    uvs.index = {0, 1, 2, 0, 2, 1, 0};
    mesh->uvs.push_back(uvs);
    fbx::LayerElement<int> materials;
    materials.mapping = fbx::Mapping::ByPolygon;
    materials.reference = fbx::Reference::IndexToDirect;
    materials.index = {1, 0};
    mesh->materials.push_back(materials);
    fbx::Material* paint = s->createMaterial("Paint");
    paint->textures["DiffuseColor"].push_back(s->createTexture("Tex", "paint.tga"));
    fbx::Material* trim = s->createMaterial("Trim");
    body->materials = {paint, trim};
    fbx::Skin* skin = s->createSkin(mesh);
    skin->type = fbx::SkinningType::Blend;
    skin->blendWeights = {0, 0.5, 1, 1, 0.5, 0};
    fbx::Cluster* c = s->createCluster(skin, joint);
    c->indices = {0, 1, 5};
    c->weights = {1.0, 0.5, 0.25};
    fbx::BlendShapeChannel* ch = s->createChannel(s->createBlendShape(mesh), "Open");
    fbx::Shape* shape = s->createShape(ch, 100.0);
    shape->controlPoints[2].y += 2.0;
    fbx::AnimStack* stack = s->createStack("Take 001");
    fbx::AnimLayer* layer = s->createLayer(stack, "Base");
    fbx::AnimCurve* curve = s->createCurve(layer, ch, "DeformPercent", 0);
    curve->times = {0, fbx::kUnitsPerSecond};
    curve->values = {0, 100};
    for (int k = 0; k < 3; ++k) {
        fbx::AnimCurve* t = s->createCurve(layer, joint, "Lcl Translation", k);
        t->times = {0, fbx::kUnitsPerSecond / 2, fbx::kUnitsPerSecond};
        t->values = {0, float(k), 1};
        t->interp = {fbx::AnimCurve::Interp::Constant, fbx::AnimCurve::Interp::Cubic, fbx::AnimCurve::Interp::ConstantNext};
        // Stored, weighted tangents and extrapolation on both sides.
        t->tangents = {{}, {2.f, -1.f, 0.6f, 0.2f}, {}};
        t->pre = {fbx::AnimCurve::Extrapolation::MirrorRepetition, 2};
        t->post = {fbx::AnimCurve::Extrapolation::RelativeRepetition, -1};
    }
    // A second layer blending over the first with a keyed weight, and a joint that leaves out
    // its parent's scaling.
    fbx::AnimLayer* over = s->createLayer(stack, "Over");
    over->blendMode = fbx::AnimLayer::BlendMode::OverridePassthrough;
    over->rotationByChannel = true;
    fbx::AnimCurve* r = s->createCurve(over, joint, "Lcl Rotation", 2);
    r->times = {0, fbx::kUnitsPerSecond};
    r->values = {0, 90};
    fbx::AnimCurve* sc = s->createCurve(over, body, "Lcl Scaling", 1);
    sc->times = {0, fbx::kUnitsPerSecond};
    sc->values = {1, 3};
    fbx::Node* tip = s->createNode("Tip", joint);
    tip->inheritType = fbx::InheritType::Rrs;
    tip->rotationActive = false;
    s->takes.push_back({"Take 001", 0, fbx::kUnitsPerSecond});
    return s;
}

const char* kAscii = R"(; FBX 7.4.0 project file
FBXHeaderExtension:  {
	FBXVersion: 7400
}
Definitions:  {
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
GlobalSettings:  {
	Properties70:  {
		P: "UpAxis", "int", "Integer", "",2
		P: "FrontAxis", "int", "Integer", "",1
		P: "FrontAxisSign", "int", "Integer", "",-1
		P: "UnitScaleFactor", "double", "Number", "",2.54
		P: "TimeMode", "enum", "", "",11
	}
}
Objects:  {
	Geometry: 100, "Geometry::Box", "Mesh" {
		Vertices: *15 {
			a: 0,0,0,1,0,0,1,1,0,0,1,0,2,2,0
		}
		PolygonVertexIndex: *7 {
			a: 0,1,2,-4,1,2,-5
		}
		LayerElementNormal: 0 {
			MappingInformationType: "ByControlPoint"
			ReferenceInformationType: "Direct"
			Normals: *15 { a: 0,0,1,0,0,1,0,0,1,0,0,1,0,0,1 }
		}
		LayerElementUV: 0 {
			Name: "map1"
			MappingInformationType: "ByPolygonVertex"
			ReferenceInformationType: "IndexToDirect"
			UV: *4 { a: 0,0,1,1 }
			UVIndex: *7 { a: 0,1,1,0,0,1,1 }
		}
		LayerElementMaterial: 0 {
			MappingInformationType: "ByPolygon"
			ReferenceInformationType: "IndexToDirect"
			Materials: *2 { a: 0,1 }
		}
	}
	Model: 200, "Model::Box", "Mesh" {
		Properties70:  {
			P: "RotationOrder", "enum", "", "",4
			P: "Lcl Translation", "Lcl Translation", "", "A",1,2,3
			P: "GeometricTranslation", "Vector3D", "Vector", "",0,0,0.5
		}
	}
	Model: 201, "Model::Bone", "LimbNode" {
		Properties70:  {
			P: "RotationActive", "bool", "", "",1
			P: "PreRotation", "Vector3D", "Vector", "",0,0,90
		}
	}
	NodeAttribute: 300, "NodeAttribute::", "LimbNode" {
		TypeFlags: "Skeleton"
	}
	Deformer: 400, "Deformer::Skin", "Skin" {
		SkinningType: "Linear"
	}
	Deformer: 401, "SubDeformer::Cluster Bone", "Cluster" {
		Indexes: *3 { a: 0,2,4 }
		Weights: *3 { a: 0.5,1,1 }
		TransformLink: *16 { a: 1,0,0,0,0,1,0,0,0,0,1,0,5,6,7,1 }
	}
	Deformer: 402, "Deformer::Morph", "BlendShape" {
	}
	Deformer: 403, "SubDeformer::Smile", "BlendShapeChannel" {
		DeformPercent: 25
		FullWeights: *1 { a: 100 }
	}
	Geometry: 101, "Geometry::Smile", "Shape" {
		Indexes: *1 { a: 2 }
		Vertices: *3 { a: 0,0,1 }
	}
	Material: 500, "Material::Red", "" {
		Properties70:  {
			P: "DiffuseColor", "Color", "", "A",1,0,0
		}
	}
	Material: 501, "Material::Blue", "" {
	}
	Texture: 600, "Texture::Skin", "" {
		FileName: "C:/art/skin.tga"
	}
	AnimationStack: 700, "AnimStack::Walk", "" {
	}
	AnimationLayer: 701, "AnimLayer::Base", "" {
	}
	AnimationCurveNode: 702, "AnimCurveNode::T", "" {
		Properties70:  {
			P: "d|X", "Number", "", "A",1
		}
	}
	AnimationCurve: 703, "AnimCurve::", "" {
		KeyTime: *2 { a: 0,46186158000 }
		KeyValueFloat: *2 { a: 1,11 }
		KeyAttrFlags: *1 { a: 8452 }
		KeyAttrRefCount: *1 { a: 2 }
	}
}
Connections:  {
	C: "OO",200,0
	C: "OO",201,200
	C: "OO",100,200
	C: "OO",300,201
	C: "OO",500,200
	C: "OO",501,200
	C: "OP",600,500, "DiffuseColor"
	C: "OO",400,100
	C: "OO",401,400
	C: "OO",201,401
	C: "OO",402,100
	C: "OO",403,402
	C: "OO",101,403
	C: "OO",701,700
	C: "OO",702,701
	C: "OP",702,200, "Lcl Translation"
	C: "OP",703,702, "d|X"
}
Takes:  {
	Take: "Walk" {
		LocalTime: 0,46186158000
	}
}
)";

// Maya cache chunks as Maya writes them: tag, big-endian size (FOR8 files: 4 bytes of padding,
// not zero in Maya's files, and 8), data, padding to 4 or 8 bytes; a group's bytes are not padded.
std::string be(std::uint64_t v, int bytes)
{
    std::string out;
    for (int k = bytes - 1; k >= 0; --k) out += char((v >> (8 * k)) & 0xff);
    return out;
}

std::string chunkHeader(bool wide, const char* tag, std::size_t size)
{
    return std::string(tag, 4) + (wide ? std::string("\xab\x01\0\0", 4) + be(size, 8) : be(size, 4));
}

std::string block(bool wide, const char* tag, const std::string& data)
{
    std::string b = chunkHeader(wide, tag, data.size()) + data;
    const std::size_t align = wide ? 8 : 4;
    b.append((align - data.size() % align) % align, '\0');
    return b;
}

std::string group(bool wide, const char* type, const std::string& children)
{
    return chunkHeader(wide, wide ? "FOR8" : "FOR4", 4 + children.size()) + std::string(type, 4) + children;
}

// Three samples (ticks 200, 400, 600) of three points in the channel "shape", as floats or doubles.
std::string mayaData(bool wide, bool doubles, bool oneSample)
{
    std::string data = group(wide, "CACH", block(wide, "VRSN", std::string("0.1\0", 4)) + block(wide, "STIM", be(200, 4)) +
                                               block(wide, "ETIM", be(600, 4)));
    for (int k = 0; k < (oneSample ? 1 : 3); ++k) {
        std::string values;
        for (int i = 0; i < 9; ++i) {
            const double v = i + 10.0 * k;
            if (doubles) {
                std::uint64_t bits;
                std::memcpy(&bits, &v, 8);
                values += be(bits, 8);
            } else {
                const float f = float(v);
                std::uint32_t bits;
                std::memcpy(&bits, &f, 4);
                values += be(bits, 4);
            }
        }
        // A file of one frame takes its time from the header.
        data += group(wide, "MYCH", (oneSample ? std::string() : block(wide, "TIME", be(200 + 200 * k, 4))) + block(wide, "CHNM", std::string("shape", 6)) +
                                        block(wide, "SIZE", be(3, 4)) + block(wide, doubles ? "DVCA" : "FVCA", values));
    }
    return data;
}

std::string mayaDescription(const char* type, const char* format, const char* channelType)
{
    return std::string("<?xml version=\"1.0\"?>\n<Autodesk_Cache_File>\n  <cacheType Type=\"") + type + "\" Format=\"" +
           format + "\"/>\n  <time Range=\"200-600\"/>\n  <cacheTimePerFrame TimePerFrame=\"200\"/>\n"
           "  <cacheVersion Version=\"2.0\"/>\n  <Channels>\n    <channel0 ChannelName=\"shape\" ChannelType=\"" +
           channelType + "\" ChannelInterpretation=\"positions\" SamplingType=\"Regular\" SamplingRate=\"200\" "
           "StartTime=\"200\" EndTime=\"600\"/>\n  </Channels>\n</Autodesk_Cache_File>\n";
}

std::string le32(std::uint32_t v)
{
    std::string out;
    for (int k = 0; k < 4; ++k) out += char((v >> (8 * k)) & 0xff);
    return out;
}

void sink(void* context, void* data, int size)
{
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), std::size_t(size));
}

void writeBytes(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds DIR\n");
        return 2;
    }
    const fs::path dir = argv[1];
    for (const char* t : {"fbx", "cache", "image", "mp3"}) fs::create_directories(dir / t);

    std::string error;
    if (!fbx::exportScene(*scene(false), dir / "fbx" / "scene.fbx", error) ||
        !fbx::exportScene(*scene(true), dir / "fbx" / "scene-zup.fbx", error)) {
        std::fprintf(stderr, "fuzz_seeds: %s\n", error.c_str());
        return 1;
    }
    writeBytes(dir / "fbx" / "scene-ascii.fbx", kAscii);

    // Vertex caches, as the cache fuzz target takes them (a mode byte first).
    std::string pc2 = std::string("POINTCACHE2\0", 12) + le32(1) + le32(3) + le32(0) + le32(0x3f800000) + le32(2);
    for (int i = 0; i < 18; ++i) {
        const float f = float(i);
        std::uint32_t bits;
        std::memcpy(&bits, &f, 4);
        pc2 += le32(bits);
    }
    writeBytes(dir / "cache" / "points.pc2", std::string(1, '\0') + pc2);
    writeBytes(dir / "cache" / "description.xml", std::string(1, '\1') + mayaDescription("OneFile", "mcc", "FloatVectorArray"));
    writeBytes(dir / "cache" / "onefile-mc", std::string(1, '\2') + mayaDescription("OneFile", "mcc", "FloatVectorArray") +
                                             std::string(1, '\0') + mayaData(false, false, false));
    writeBytes(dir / "cache" / "onefile-mcx", std::string(1, '\2') + mayaDescription("OneFile", "mcx", "DoubleVectorArray") +
                                              std::string(1, '\0') + mayaData(true, true, false));
    writeBytes(dir / "cache" / "perframe-mc", std::string(1, '\3') + mayaDescription("OneFilePerFrame", "mcc", "FloatVectorArray") +
                                              std::string(1, '\0') + mayaData(false, false, true));
    writeBytes(dir / "cache" / "perframe-mcx", std::string(1, '\3') + mayaDescription("OneFilePerFrame", "mcx", "DoubleVectorArray") +
                                               std::string(1, '\0') + mayaData(true, true, true));

    // A gradient in every channel count the decoder widens, as PNG and as JPEG.
    for (int channels = 1; channels <= 4; ++channels) {
        const int w = 13, h = 7;
        std::vector<unsigned char> pixels(std::size_t(w * h * channels));
        for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<unsigned char>(i * 37);
        std::string png, jpg;
        stbi_write_png_to_func(sink, &png, w, h, channels, pixels.data(), w * channels);
        stbi_write_jpg_to_func(sink, &jpg, w, h, channels, pixels.data(), 80);
        writeBytes(dir / "image" / ("gradient" + std::to_string(channels) + ".png"), png);
        writeBytes(dir / "image" / ("gradient" + std::to_string(channels) + ".jpg"), jpg);
    }

    // Short tones: stereo, mono, another rate and bit rate.
    const tonemp3::Tone tones[] = {{0.1, 44100, 2, 440.0, 0.0, 128}, {0.1, 22050, 1, 300.0, 0.2, 32},
                                   {0.1, 48000, 2, 1000.0, 0.0, 320}};
    int n = 0;
    for (const tonemp3::Tone& t : tones) {
        const std::vector<unsigned char> mp3 = tonemp3::encode(t);
        writeBytes(dir / "mp3" / ("tone" + std::to_string(n++) + ".mp3"), std::string(mp3.begin(), mp3.end()));
    }
    return 0;
}
