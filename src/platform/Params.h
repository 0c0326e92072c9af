#pragma once
// The tweak panel: entries bound to variables, with keyboard shortcuts in the tweak
// library's option syntax ("key=R", "keyDecr=a keyIncr=A group=`Pass`"). Its windows
// are never drawn; they listen to the application window's keys from creation on.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <glm/glm.hpp>

#include "platform/App.h"
#include "platform/Color.h"
#include "platform/GlFwd.h"

namespace cinder::params {

class InterfaceGl : public std::enable_shared_from_this<InterfaceGl> {
public:
    // Made from a kind and a label; every other field states its default, so that such a
    // short initialiser is not taken for a forgotten field.
    struct Entry {
        enum class Kind { Bool, Float, Enum, Button, Separator };
        Kind kind;
        std::string label;
        bool readOnly = false;
        bool* boolTarget = nullptr;
        float* floatTarget = nullptr;
        int* intTarget = nullptr;
        std::vector<std::string> enumNames{};
        std::function<void()> callback{};
        std::string key{};      // toggles a switch or presses a button
        std::string keyIncr{};  // steps an enum up
        std::string keyDecr{};  // steps an enum down
        std::string group{};
    };

    // Builder over the entry just added.
    class Options {
    public:
        Options(InterfaceGl* panel, std::size_t index) : mPanel(panel), mIndex(index) {}
        Options& key(const std::string& key);
        Options& group(const std::string& group);
        Options& optionsStr(const std::string& options);

    private:
        InterfaceGl* mPanel;
        std::size_t mIndex;
    };

    static InterfaceGlRef create(const std::string& title, glm::ivec2 size,
                                 const ColorA& color = ColorA(0.3f, 0.3f, 0.3f, 0.4f));
    InterfaceGl(std::string title, glm::ivec2 size, const ColorA& color);

    Options addParam(const std::string& label, bool* target, bool readOnly = false);
    Options addParam(const std::string& label, float* target, bool readOnly = false);
    Options addParam(const std::string& label, const std::vector<std::string>& enumNames, int* target,
                     const std::string& optionsStr = "");
    void addButton(const std::string& label, std::function<void()> callback, const std::string& optionsStr = "");
    void addSeparator(const std::string& name = "", const std::string& optionsStr = "");

    // Applies the shortcut of the first entry whose key matches; true if one did.
    bool handleKey(const app::KeyEvent& event);
    // Sets an entry by its label from text ("true", "0", "SAO", "2.5"); false if nothing took it.
    bool setValue(const std::string& label, const std::string& text);

    const std::string& getTitle() const { return mTitle; }
    glm::ivec2 getSize() const { return mSize; }
    const ColorA& getColor() const { return mColor; }
    const std::vector<Entry>& entries() const { return mEntries; }

private:
    Options add(Entry entry, const std::string& optionsStr);
    void applyOptions(Entry& entry, const std::string& options);

    std::string mTitle;
    glm::ivec2 mSize;
    ColorA mColor;
    std::vector<Entry> mEntries;
};

// The name a key event goes by in option strings: the character, or "space" / "escape".
std::string keyName(const app::KeyEvent& event);

}  // namespace cinder::params
