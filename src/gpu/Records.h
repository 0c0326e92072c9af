#pragma once
// Records uploaded to the GPU byte for byte: their layouts are the std140 layouts
// of the shader structures Light and Material and the per-instance attributes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include <glm/glm.hpp>

// A uniform block the programs declare and the binding point its buffer is bound at.
struct UniformBlock {
    const char* name;
    unsigned binding;
};
inline constexpr UniformBlock kLightsBlock{"Lights", 0};        // the LightRecord array
inline constexpr UniformBlock kMaterialsBlock{"Materials", 1};  // the MaterialRecord array

struct LightRecord {
    glm::vec4 ambient{0.0f, 0.0f, 0.0f, 1.0f};
    glm::vec4 diffuse{1.0f};
    glm::vec4 specular{1.0f};
    glm::vec3 position{0.0f};
    float intensity = 1.0f;  // packs into the vec3's 16-byte slot under std140
    float radius = 1.0f;
    float volume = 10.0f;
    std::uint32_t mode = 0;  // 0: update sways the last light; 1: the timeline places it
    std::uint32_t pad1 = 0;

    LightRecord& setAmbient(const glm::vec4& value)
    {
        ambient = value;
        return *this;
    }
    LightRecord& setDiffuse(const glm::vec4& value)
    {
        diffuse = value;
        return *this;
    }
    LightRecord& setSpecular(const glm::vec4& value)
    {
        specular = value;
        return *this;
    }
    void setPosition(const glm::vec3& value) { position = value; }
    const glm::vec3& getPosition() const { return position; }
    void setIntensity(float value) { intensity = value; }
    void setRadius(float value) { radius = value; }
    void setVolume(float value) { volume = value; }
    float getVolume() const { return volume; }
    void setMode(std::uint32_t value) { mode = value; }
};

struct MaterialRecord {
    glm::vec4 ambient;
    glm::vec4 diffuse;
    glm::vec4 emissive;
    glm::vec4 specular;
    float shininess;
    std::uint32_t pad0;
    std::uint32_t pad1;
    std::uint32_t pad2;
};

struct InstanceRecord {
    glm::mat4 modelMatrix{1.0f};
    glm::mat3 normalMatrix{1.0f};

    void setModelMatrix(const glm::mat4& value) { modelMatrix = value; }
    void setNormalMatrix(const glm::mat3& value) { normalMatrix = value; }
};

static_assert(sizeof(LightRecord) == 80);
static_assert(offsetof(LightRecord, diffuse) == 16 && offsetof(LightRecord, specular) == 32);
static_assert(offsetof(LightRecord, position) == 48 && offsetof(LightRecord, intensity) == 60);
static_assert(offsetof(LightRecord, radius) == 64 && offsetof(LightRecord, volume) == 68);
static_assert(offsetof(LightRecord, mode) == 72 && offsetof(LightRecord, pad1) == 76);
static_assert(sizeof(MaterialRecord) == 80);
static_assert(offsetof(MaterialRecord, emissive) == 32 && offsetof(MaterialRecord, shininess) == 64);
static_assert(offsetof(MaterialRecord, pad2) == 76);
static_assert(sizeof(InstanceRecord) == 100 && offsetof(InstanceRecord, normalMatrix) == 64);

// The scene's light list: a first light, extraLightCount lights riding with the ship, a last light.
std::vector<LightRecord> makeLights(int extraLightCount);
// The four materials, indexed by the G-buffer's material id.
std::vector<MaterialRecord> makeMaterials();
