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

#include "fbx/Fbx.h"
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

inline std::string readFbx(const std::string& bytes)
{
    std::string error;
    std::unique_ptr<fbx::Scene> scene = fbx::importSceneFromMemory(bytes, error);
    if (!scene)
        return error.empty() ? std::string("rejected without a reason") : error;
    prepareScene(*scene);
    return {};
}

inline std::string readFbxFile(const std::filesystem::path& path)
{
    std::string error;
    std::unique_ptr<fbx::Scene> scene = fbx::importScene(path, error);
    if (!scene)
        return error.empty() ? std::string("rejected without a reason") : error;
    prepareScene(*scene);
    return {};
}

inline std::string readObj(const std::string& bytes, const std::string& name)
{
    auto source = std::make_shared<cinder::DataSource>(name, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                                      bytes.size());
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
    auto source = std::make_shared<cinder::DataSource>(name, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                                      bytes.size());
    try {
        (void)cinder::loadImage(source);
    } catch (const cinder::ImageIoExc& e) {
        return e.what();
    }
    return {};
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
