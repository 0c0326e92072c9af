// Building the scene of a version 6 file.
#include "fbx/Builder.h"
#include "fbx/CurveKeys.h"

#include <algorithm>
#include <cmath>

namespace fbx::detail {

namespace {

class Builder6 : public Builder {
public:
    using Builder::Builder;

    // Version 6 files: objects are named, not numbered ("Model::Cube"), a model holds its own
    // geometry, skins, clusters and vertex caches are Deformer objects linked to the model, and animation
    // comes in takes. Each named object gets a number here so that the same connections and
    // finishing steps as for 7.x files build the scene.
    void buildVersion6(const std::vector<Element>& top)
    {
        takes(top);
        mNumbers["Model::Scene"] = 0;
        forEachIn(top, "Objects", [&](const Element& o) { object6(o); });
        forEachIn(top, "Connections", [&](const Element& c) {
            if (c.name == "Connect" && c.props.size() >= 3)
                connect6(c);
        });
        // A texture linked to a model serves as the diffuse map of its materials.
        for (const auto& [texture, node] : mModelTextures)
            for (Material* m : node->materials)
                if (m->textures["DiffuseColor"].empty())
                    m->textures["DiffuseColor"].push_back(texture);
        forEachIn(top, "Takes", [&](const Element& t) {
            if (t.name == "Take")
                take6(t);
        });
        finish();
    }

private:
    std::unordered_map<std::string, std::int64_t> mNumbers;      // 6.x names to numbers
    std::unordered_map<std::int64_t, std::int64_t> mGeometryOf;  // 6.x model to its geometry
    std::unordered_map<std::int64_t, std::vector<std::pair<std::string, std::int64_t>>> mShapeChannels;
    std::vector<std::pair<Texture*, Node*>> mModelTextures;
    std::int64_t mNextNumber = 1;

    // "Class::Name" whether stored so or as "Name\0\1Class".
    static std::string fullName(const std::string& s)
    {
        const std::size_t sep = s.find(std::string("\0\1", 2));
        if (sep == std::string::npos)
            return s;
        return s.substr(sep + 2) + "::" + s.substr(0, sep);
    }

    std::int64_t number6(const std::string& name)
    {
        auto [it, added] = mNumbers.emplace(fullName(name), 0);
        if (added)
            it->second = mNextNumber++;
        return it->second;
    }

    void object6(const Element& o)
    {
        if (o.name == "GlobalSettings") {
            globalSettings(o);
            return;
        }
        if (o.props.empty())
            return;
        const std::int64_t id = number6(o.str(0));
        const std::string name = objectName(o.str(0));
        const std::string kind = o.str(1);
        const Properties p(&o);
        if (o.name == "Model") {
            model(o, id, name, p);
            if (kind == "Mesh" || o.child("Vertices")) {
                const std::int64_t geometry = mNextNumber++;
                mesh(o, geometry, name);
                mGeometryOf[id] = geometry;
                connect("OO", geometry, id, {});
                shapes6(o, geometry);
            } else {
                const std::int64_t attr = mNextNumber++;
                attribute(o, attr, kind);
                connect("OO", attr, id, {});
            }
        } else if (o.name == "Material" || o.name == "Texture" || o.name == "Deformer") {
            object(o, id, name, kind, p);
        } else if (o.name == "Cache") {
            cache(id, name, p);
        }
    }

    // Blend-shape targets sit in the model as Shape records; each becomes a channel of one
    // blend shape, animated by the take channel of the same name.
    void shapes6(const Element& o, std::int64_t geometry)
    {
        std::int64_t blend = 0;
        for (const Element& sh : o.children) {
            if (sh.name != "Shape")
                continue;
            if (!blend) {
                blend = mNextNumber++;
                BlendShape* b = mScene.createBlendShape(nullptr);
                b->id = std::uint64_t(blend);
                mBlendShapes[blend] = b;
                connect("OO", blend, geometry, {});
            }
            const std::string name = sh.str(0);
            const std::int64_t channel = mNextNumber++, target = mNextNumber++;
            BlendShapeChannel* c = mScene.createChannel(nullptr, name);
            c->id = std::uint64_t(channel);
            mChannels[channel] = c;
            shape(sh, target, name);
            connect("OO", channel, blend, {});
            connect("OO", target, channel, {});
            mShapeChannels[geometry].push_back({name, channel});
        }
    }

    void connect6(const Element& c)
    {
        auto known = [&](const std::string& n) { return mNumbers.find(fullName(n)); };
        const auto child = known(c.str(1)), parent = known(c.str(2));
        if (child == mNumbers.end() || parent == mNumbers.end())
            return;
        std::int64_t to = parent->second;
        if (Texture* t = find(mTextures, child->second); t && find(mNodes, to)) {
            mModelTextures.push_back({t, find(mNodes, to)});
            return;
        }
        // Deformers hang on the model in these files, on its geometry in the model here.
        if (mSkins.count(child->second) || mBlendShapes.count(child->second) || mCaches.count(child->second))
            if (auto g = mGeometryOf.find(to); g != mGeometryOf.end())
                to = g->second;
        connect(c.str(0), child->second, to, c.str(3));
    }

    // A take becomes an animation stack with one layer; its model channels become curves.
    void take6(const Element& t)
    {
        AnimStack* stack = mScene.createStack(t.str(0));
        if (const Element* local = t.child("LocalTime"); local && local->props.size() >= 2) {
            stack->localStart = local->integer(0);
            stack->localStop = local->integer(1);
        }
        AnimLayer* layer = mScene.createLayer(stack, "Layer0");
        for (const Element& m : t.children) {
            if (m.name != "Model" || m.props.empty())
                continue;
            const auto it = mNumbers.find(fullName(m.str(0)));
            if (it == mNumbers.end())
                continue;
            Node* node = find(mNodes, it->second);
            if (!node)
                continue;
            for (const Element& ch : m.children) {
                if (ch.name != "Channel")
                    continue;
                if (ch.str(0) == "Transform") {
                    static const std::pair<const char*, const char*> kParts[] = {
                        {"T", "Lcl Translation"}, {"R", "Lcl Rotation"}, {"S", "Lcl Scaling"}};
                    for (const Element& part : ch.children)
                        for (const auto& [code, property] : kParts)
                            if (part.name == "Channel" && part.str(0) == code)
                                for (const Element& axis : part.children) {
                                    static const char* kAxes[] = {"X", "Y", "Z"};
                                    for (int k = 0; k < 3; ++k)
                                        if (axis.name == "Channel" && axis.str(0) == kAxes[k])
                                            if (AnimCurve* c = curve6(axis))
                                                layer->curves[{node, property}][std::size_t(k)] = c;
                                }
                    continue;
                }
                // A blend-shape channel's weight, named after its shape.
                if (auto g = mGeometryOf.find(it->second); g != mGeometryOf.end())
                    for (const auto& [name, channel] : mShapeChannels[g->second])
                        if (name == ch.str(0))
                            if (AnimCurve* c = curve6(ch))
                                layer->curves[{find(mChannels, channel), "DeformPercent"}][0] = c;
            }
        }
    }

    // Keys as "time,value,interpolation[,modifiers]..." in one list. Interpolations are the
    // capitals C, L and U; what follows a key's capital up to the next key's time (two
    // places before the next capital) are lowercase modes and numbers:
    // - C: "n" holds the next key's value (constant-next), anything else the key's own;
    // - U: "s" or "b" and the two slopes of user or broken tangents, or "a" for an automatic
    //   tangent; then the weights: "a" and both, "r" or "l" and one, or "n" for none.
    AnimCurve* curve6(const Element& channel)
    {
        const Element* keys = channel.child("Key");
        if (!keys || keys->props.empty())
            return nullptr;
        auto letter = [&](std::size_t k) -> char {
            const Prop& v = keys->props[k];
            if (v.type == 'C' || (v.type == 'S' && v.s.size() == 1))
                return v.s.empty() ? 0 : v.s[0];
            return 0;
        };
        auto isCapital = [&](std::size_t k) {
            const char l = letter(k);
            return l >= 'A' && l <= 'Z';
        };
        AnimCurve* c = mScene.createCurve(nullptr, nullptr, {}, 0);
        if (const Element* d = channel.child("Default"))
            c->defaultValue = d->number(0);
        extrapolations(channel, *c);
        const std::size_t n = keys->props.size();
        std::vector<bool> automatic;
        std::size_t k = 0;
        while (k + 2 <= n) {
            const Prop& time = keys->props[k];
            const Prop& value = keys->props[k + 1];
            if (letter(k) || letter(k + 1))
                break;  // not a key: the list is broken here
            AnimCurve::Interp mode = AnimCurve::Interp::Linear;
            std::size_t next = k + 2;
            bool isAutomatic = false;
            AnimCurve::Tangents tangents;
            if (next < n && isCapital(next)) {
                const char l = letter(next);
                ++next;
                std::size_t cap = next;
                while (cap < n && !isCapital(cap))
                    ++cap;
                const std::size_t end = cap < n ? (cap >= next + 2 ? cap - 2 : n) : n;
                auto modifier = [&](std::size_t i) { return i < end ? letter(i) : char(0); };
                auto number = [&](std::size_t i, float& out) {
                    if (i < end && !letter(i) && std::isfinite(keys->props[i].d))
                        out = float(keys->props[i].d);
                };
                if (l == 'C') {
                    mode = modifier(next) == 'n' ? AnimCurve::Interp::ConstantNext : AnimCurve::Interp::Constant;
                } else if (l == 'U') {
                    mode = AnimCurve::Interp::Cubic;
                    std::size_t weights = next + 1;
                    if (modifier(next) == 's' || modifier(next) == 'b') {
                        number(next + 1, tangents.rightSlope);
                        number(next + 2, tangents.nextLeftSlope);
                        weights = next + 3;
                    } else {
                        isAutomatic = true;  // "a", or a mode whose numbers are not known
                    }
                    switch (modifier(weights)) {
                    case 'a':
                        number(weights + 1, tangents.rightWeight);
                        number(weights + 2, tangents.nextLeftWeight);
                        break;
                    case 'r': number(weights + 1, tangents.rightWeight); break;
                    case 'l': number(weights + 1, tangents.nextLeftWeight); break;
                    default: break;
                    }
                }
                next = end;
            }
            if (c->times.empty() || time.i >= c->times.back()) {
                c->times.push_back(time.i);
                c->values.push_back(float(value.d));
                c->interp.push_back(mode);
                c->tangents.push_back(tangents);
                automatic.push_back(isAutomatic);
            }
            k = next;
        }
        // Automatic keys: the slopes either side come from the neighbours.
        for (std::size_t i = 0; i < automatic.size(); ++i)
            if (automatic[i])
                setAutomaticSlopes(*c, i, 0.0, 0.0, kDefaultAutoTangent);
        return c;
    }
};

}  // namespace

void buildVersion6(Scene& scene, std::uint64_t fileSize, const std::vector<Element>& top)
{
    Builder6(scene, fileSize).buildVersion6(top);
}

}  // namespace fbx::detail
