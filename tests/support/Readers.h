#pragma once
// The readers of outside input, driven the way the demo drives them. Shared by the fuzz
// targets and the corpus replay test: each returns the reader's error message, or an empty
// string when the input was accepted. None of them may crash, hang or exhaust memory.
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "FileBytes.h"
#include "fbx/Fbx.h"
#include "fbx/VertexCache.h"
#include "platform/Image.h"
#include "platform/Sound.h"
#include "platform/TriMesh.h"

namespace readers {

// What the character does with a scene after import (its GPU caches aside).
inline void prepareScene(fbx::Scene& s)
{
    if (!(s.settings.axes == fbx::AxisSystem::openGL()))
        s.convertAxisSystem(fbx::AxisSystem::openGL());
    if (s.settings.unitScaleFactor != 1.0)
        s.convertUnit(1.0);
    s.triangulate();
    s.splitMeshesPerMaterial();
    (void)fbx::frameDuration(s.settings.timeMode, s.settings.customFrameRate);
}

// What the character's draw evaluates: node transforms through the current stack's layers,
// curves and extrapolation and the inherit types, at times before, inside and after the keys.
// A few nodes serve: a chain can be as deep as the scene is large.
inline void evaluateScene(const fbx::Scene& s)
{
    const fbx::Time times[] = {-fbx::kUnitsPerSecond, 0, fbx::kUnitsPerSecond / 3, 100 * fbx::kUnitsPerSecond};
    for (std::size_t i = 0; i < s.nodes.size() && i < 16; ++i)
        for (fbx::Time t : times)
            (void)s.evaluateGlobalTransform(*s.nodes[i], t);
}

inline std::string readFbx(const std::string& bytes)
{
    std::string error;
    std::unique_ptr<fbx::Scene> scene = fbx::importSceneFromMemory(bytes, error);
    if (!scene)
        return error.empty() ? std::string("rejected without a reason") : error;
    prepareScene(*scene);
    evaluateScene(*scene);
    return {};
}

inline std::string readFbxFile(const std::filesystem::path& path)
{
    std::string error;
    std::unique_ptr<fbx::Scene> scene = fbx::importScene(path, error);
    if (!scene)
        return error.empty() ? std::string("rejected without a reason") : error;
    prepareScene(*scene);
    evaluateScene(*scene);
    return {};
}

inline std::string readObj(const std::string& bytes, const std::string& name)
{
    auto source =
        std::make_shared<cinder::DataSource>(name, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    try {
        cinder::TriMesh mesh = cinder::ObjLoader(source).mesh();
        mesh = cinder::ObjLoader(source, false, false, false).mesh();
    } catch (const cinder::ObjLoadExc& e) {
        return e.what();
    }
    return {};
}

inline std::string readImage(const std::string& bytes, const std::string& name)
{
    auto source =
        std::make_shared<cinder::DataSource>(name, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    try {
        (void)cinder::loadImage(source);
    } catch (const cinder::ImageIoExc& e) {
        return e.what();
    }
    return {};
}

// Vertex-cache files from one input, written into dir (reused): the first byte picks the reader,
// the rest is the file.
//   0: a point cache (.pc2)
//   1: a Maya cache description (XML) alone
//   2, 3: a Maya cache, one data file or one per frame: description, a zero byte, the data
//         (.mc or .mcx as the description says; every frame's file holds the same data: those
//         of frames 0 to 4 and of each channel's first two sample times)
inline std::string readCache(const std::string& input, const std::filesystem::path& dir)
{
    const auto write = [&](const std::string& name, const std::string& bytes) { writeFileBytes(dir / name, bytes); };
    if (input.empty())
        return "empty input";
    const int mode = static_cast<unsigned char>(input[0]) % 4;
    const std::string bytes = input.substr(1);
    std::string error;
    std::vector<double> xyz;
    if (mode == 0) {
        write("c.pc2", bytes);
        fbx::PointCache cache;
        if (cache.open(dir / "c.pc2", error))
            for (double frame : {-1.0, double(cache.startFrame()), cache.startFrame() + 0.5 * cache.sampleRate(), 1e9})
                cache.read(frame, std::size_t(cache.pointCount()), xyz, error);
        return error;
    }
    if (mode == 1) {
        fbx::MayaCacheDescription description;
        fbx::parseMayaCacheDescription(bytes, description, error);
        return error;
    }
    const std::size_t split = bytes.find('\0');
    const std::string xml = bytes.substr(0, split), payload = split == std::string::npos ? "" : bytes.substr(split + 1);
    write("c.xml", xml);
    fbx::MayaCache cache;
    if (!cache.open(dir / "c.xml", error))
        return error;
    const auto& channels = cache.description().channels;
    // The data files, named as Maya names them: by frame, and by the ticks past it.
    std::vector<std::string> names = {"c"};
    for (int frame = 0; frame <= 4; ++frame)
        names.push_back("cFrame" + std::to_string(frame));
    const std::int64_t perFrame = cache.description().timePerFrame;
    for (std::size_t c = 0; c < channels.size() && c < 4 && perFrame > 0; ++c)
        for (const std::int64_t t : {channels[c].startTime, channels[c].startTime + channels[c].samplingRate}) {
            if (t < 0 || t > (std::int64_t(1) << 40))
                continue;
            const std::int64_t frame = t / perFrame, rest = t % perFrame;
            names.push_back("cFrame" + std::to_string(frame) + (rest ? "Tick" + std::to_string(rest) : ""));
        }
    for (const std::string& name : names)
        write(name + (cache.description().wide ? ".mcx" : ".mc"), payload);
    for (std::size_t c = 0; c < channels.size() && c < 4; ++c)
        for (double ticks : {double(channels[c].startTime), 0.5 * double(channels[c].startTime + channels[c].endTime),
                             double(channels[c].endTime), 1e12})
            cache.read(int(c), ticks, 3, xyz, error);
    return error;
}

// Opens the file as the music stream does and decodes up to maxFrames stereo frames.
inline std::string readMp3File(const std::string& path, std::size_t maxFrames = 1 << 16)
{
    cinder::audio::Mp3Decoder decoder;
    std::string error;
    if (!decoder.open(path, 44100, 0, &error))
        return error.empty() ? std::string("rejected without a reason") : error;
    std::vector<std::int16_t> out(2 * 4096);
    for (std::size_t done = 0; done < maxFrames;) {
        const std::size_t got = decoder.read(out.data(), 4096);
        if (got == 0)
            break;
        done += got;
    }
    decoder.rewind();
    return {};
}

}  // namespace readers
