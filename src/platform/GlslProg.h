#pragma once
// GLSL programs: a format of version, sources and ordered defines, compiled and linked
// into one RAII program with typed uniform setters.
#include <cstdint>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <epoxy/gl.h>
#include <glm/glm.hpp>

#include "platform/GlFwd.h"
#include "platform/Resources.h"

namespace cinder::gl {

class GlslProgExc : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
class GlslProgCompileExc : public GlslProgExc {
public:
    using GlslProgExc::GlslProgExc;
};
class GlslProgLinkExc : public GlslProgExc {
public:
    using GlslProgExc::GlslProgExc;
};

class GlslProg {
public:
    class Format {
    public:
        Format& version(int v)
        {
            mVersion = v;
            return *this;
        }
        // The source keeps its path hint as its label.
        Format& vertex(const DataSourceRef& source);
        Format& fragment(const DataSourceRef& source);
        // Source text given directly (label empty).
        Format& vertex(std::string text, std::string label = {});
        Format& fragment(std::string text, std::string label = {});
        Format& define(std::string name)
        {
            mDefines.push_back(std::move(name));
            return *this;
        }
        Format& define(const std::string& name, const std::string& value)
        {
            mDefines.push_back(name + " " + value);
            return *this;
        }

        int getVersion() const { return mVersion; }
        const std::string& getVertex() const { return mVertex; }
        const std::string& getFragment() const { return mFragment; }
        const std::vector<std::string>& getDefines() const { return mDefines; }
        const std::string& getVertexLabel() const { return mVertexLabel; }
        const std::string& getFragmentLabel() const { return mFragmentLabel; }

    private:
        int mVersion = 330;
        std::string mVertex, mFragment;
        std::string mVertexLabel, mFragmentLabel;
        std::vector<std::string> mDefines;
    };

    // The text handed to the compiler: the version line (the source's own wins over the
    // format's number), one "#define" line per define in order, then the source without
    // its own version line.
    static std::string preprocess(std::string_view source, int version, const std::vector<std::string>& defines);

    // Compiles both stages and links; throws GlslProgCompileExc or GlslProgLinkExc.
    static GlslProgRef create(const Format& format);
    static GlslProgRef create(const std::string& vertexText, const std::string& fragmentText);

    explicit GlslProg(const Format& format);
    ~GlslProg();
    GlslProg(const GlslProg&) = delete;
    GlslProg& operator=(const GlslProg&) = delete;

    GLuint getHandle() const { return mHandle; }
    const std::string& getLabel() const { return mLabel; }
    void bind() const;

    // Setters write into the program without disturbing the bound program. A name the
    // program lacks is logged once and ignored; a type that does not match the declared
    // one is logged once and refused (samplers take int).
    void uniform(const std::string& name, int value) const;
    void uniform(const std::string& name, float value) const;
    void uniform(const std::string& name, bool value) const;
    void uniform(const std::string& name, const glm::vec2& value) const;
    void uniform(const std::string& name, const glm::vec3& value) const;
    void uniform(const std::string& name, const glm::vec4& value) const;
    void uniform(const std::string& name, const glm::ivec2& value) const;
    void uniform(const std::string& name, const glm::mat3& value) const;
    void uniform(const std::string& name, const glm::mat4& value) const;
    // Points the named uniform block at a binding point.
    void uniformBlock(const std::string& name, GLuint binding) const;

    struct Input {
        GLint location = -1;
        GLenum type = 0;
        GLint count = 1;
    };
    // -1 when the program declares no such active attribute.
    GLint getAttribLocation(const std::string& name) const;
    const Input* findAttrib(const std::string& name) const;
    const Input* findUniform(const std::string& name) const;
    bool hasUniform(const std::string& name) const { return findUniform(name) != nullptr; }

private:
    enum class Kind { Int, Float, Bool, Vec2, Vec3, Vec4, IVec2, Mat3, Mat4 };
    // Location for a setter of this kind, or -1 after logging why not.
    GLint locate(const std::string& name, Kind kind) const;
    void introspect();

    GLuint mHandle = 0;
    std::uint64_t mGeneration = 0;
    std::string mLabel;
    std::map<std::string, Input, std::less<>> mUniforms;
    std::map<std::string, Input, std::less<>> mAttribs;
    mutable std::set<std::string, std::less<>> mLoggedNames;
};

}  // namespace cinder::gl
