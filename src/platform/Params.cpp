/*
 * A panel of labelled entries that point into variables owned by the caller, changed by key
 * presses or by text. create registers a key listener that holds only a weak pointer, so it does
 * nothing once the panel is destroyed. Each Options returned by add refers to its entry by index
 * into mEntries, so later additions that reallocate the vector leave it valid. Option strings are
 * parsed when an entry is added and may be applied again through optionsStr.
 */
#include "platform/Params.h"

#include <charconv>
#include <sstream>

#include "platform/Log.h"

namespace cinder::params {

// Space and Escape get names, any other character from 1 to 127 maps to itself (for example 'a'
// gives "a"), and everything else gives an empty name, which handleKey ignores.
std::string keyName(const app::KeyEvent& event)
{
    if (event.code == app::KeyEvent::Space)
        return "space";
    if (event.code == app::KeyEvent::Escape)
        return "escape";
    if (event.character > 0 && event.character < 0x80)
        return std::string(1, char(event.character));
    return {};
}

InterfaceGl::Options& InterfaceGl::Options::key(const std::string& key)
{
    mPanel->mEntries[mIndex].key = key;
    return *this;
}

InterfaceGl::Options& InterfaceGl::Options::group(const std::string& group)
{
    mPanel->mEntries[mIndex].group = group;
    return *this;
}

InterfaceGl::Options& InterfaceGl::Options::optionsStr(const std::string& options)
{
    mPanel->applyOptions(mPanel->mEntries[mIndex], options);
    return *this;
}

InterfaceGlRef InterfaceGl::create(const std::string& title, glm::ivec2 size, const ColorA& color)
{
    auto panel = std::make_shared<InterfaceGl>(title, size, color);
    // When App::get returns null, no listener is registered, and keys reach the panel only through
    // direct handleKey calls.
    if (app::App* app = app::App::get()) {
        std::weak_ptr<InterfaceGl> weak = panel;
        app->addKeyListener([weak](const app::KeyEvent& event) {
            if (auto live = weak.lock())
                live->handleKey(event);
        });
    }
    return panel;
}

InterfaceGl::InterfaceGl(std::string title, glm::ivec2 size, const ColorA& color)
    : mTitle(std::move(title)), mSize(size), mColor(color)
{
}

InterfaceGl::Options InterfaceGl::add(Entry entry, const std::string& optionsStr)
{
    applyOptions(entry, optionsStr);
    mEntries.push_back(std::move(entry));
    // The index stays valid however the vector grows, because entries are only appended.
    return Options(this, mEntries.size() - 1);
}

InterfaceGl::Options InterfaceGl::addParam(const std::string& label, bool* target, bool readOnly)
{
    Entry entry{Entry::Kind::Bool, label};
    entry.boolTarget = target;
    entry.readOnly = readOnly;
    return add(std::move(entry), "");
}

InterfaceGl::Options InterfaceGl::addParam(const std::string& label, float* target, bool readOnly)
{
    Entry entry{Entry::Kind::Float, label};
    entry.floatTarget = target;
    entry.readOnly = readOnly;
    return add(std::move(entry), "");
}

InterfaceGl::Options InterfaceGl::addParam(const std::string& label, const std::vector<std::string>& enumNames,
                                           int* target, const std::string& optionsStr)
{
    Entry entry{Entry::Kind::Enum, label};
    entry.intTarget = target;
    entry.enumNames = enumNames;
    return add(std::move(entry), optionsStr);
}

void InterfaceGl::addButton(const std::string& label, std::function<void()> callback, const std::string& optionsStr)
{
    Entry entry{Entry::Kind::Button, label};
    entry.callback = std::move(callback);
    add(std::move(entry), optionsStr);
}

void InterfaceGl::addSeparator(const std::string& name, const std::string& optionsStr)
{
    add(Entry{Entry::Kind::Separator, name}, optionsStr);
}

// Option strings are blank-separated name=value pairs; a value may be quoted in backticks.
void InterfaceGl::applyOptions(Entry& entry, const std::string& options)
{
    std::istringstream words(options);
    std::string word;
    // For example "key=k group=`Main`" sets key "k" and group "Main". Words split at blanks, so
    // backticks strip only the quotes around a single word.
    while (words >> word) {
        const auto eq = word.find('=');
        if (eq == std::string::npos) {
            CI_LOG_W("panel entry \"" << entry.label << "\": option without a value: " << word);
            continue;
        }
        const std::string name = word.substr(0, eq);
        std::string value = word.substr(eq + 1);
        // A value needs at least two characters to lose its quotes, so a lone backtick stays as it
        // is.
        if (value.size() >= 2 && value.front() == '`' && value.back() == '`')
            value = value.substr(1, value.size() - 2);
        if (name == "key")
            entry.key = value;
        else if (name == "keyIncr")
            entry.keyIncr = value;
        else if (name == "keyDecr")
            entry.keyDecr = value;
        else if (name == "group")
            entry.group = value;
        else
            CI_LOG_W("panel entry \"" << entry.label << "\": unknown option " << name);
    }
}

bool InterfaceGl::handleKey(const app::KeyEvent& event)
{
    const std::string name = keyName(event);
    if (name.empty())
        return false;
    // Entries are tried in insertion order, and the first match consumes the key, so a later entry
    // bound to the same key never sees it. Read-only entries never react.
    for (Entry& entry : mEntries) {
        if (entry.readOnly)
            continue;
        switch (entry.kind) {
        case Entry::Kind::Bool:
            if (entry.key == name) {
                *entry.boolTarget = !*entry.boolTarget;
                return true;
            }
            break;
        case Entry::Kind::Button:
            if (entry.key == name) {
                entry.callback();
                return true;
            }
            break;
        case Entry::Kind::Enum: {
            // Stepping clamps to the list: with three names, last is 2, so incrementing at 2 stays
            // at 2 and decrementing at 0 stays at 0.
            const int last = int(entry.enumNames.size()) - 1;
            if (entry.keyIncr == name) {
                *entry.intTarget = std::min(*entry.intTarget + 1, last);
                return true;
            }
            if (entry.keyDecr == name) {
                *entry.intTarget = std::max(*entry.intTarget - 1, 0);
                return true;
            }
            break;
        }
        default: break;
        }
    }
    return false;
}

bool InterfaceGl::setValue(const std::string& label, const std::string& text)
{
    // Only the first writable entry with this label decides the result. Unparseable text returns
    // false without trying later entries that share the label.
    for (Entry& entry : mEntries) {
        if (entry.label != label || entry.readOnly)
            continue;
        switch (entry.kind) {
        case Entry::Kind::Bool:
            if (text == "true" || text == "1" || text == "on")
                *entry.boolTarget = true;
            else if (text == "false" || text == "0" || text == "off")
                *entry.boolTarget = false;
            else
                return false;
            return true;
        case Entry::Kind::Float: {
            float value = 0;
            // from_chars must consume the whole text: "1.5" is accepted, while "1.5x" and " 1.5"
            // are refused.
            const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
            if (ec != std::errc() || end != text.data() + text.size())
                return false;
            *entry.floatTarget = value;
            return true;
        }
        case Entry::Kind::Enum:
            for (std::size_t i = 0; i < entry.enumNames.size(); ++i) {
                // Text matches either a name or a decimal index, tested index by index, so "2"
                // picks index 2 unless an earlier entry is named "2".
                if (entry.enumNames[i] == text || std::to_string(i) == text) {
                    *entry.intTarget = int(i);
                    return true;
                }
            }
            return false;
        // Buttons and separators take no text value, so they answer false at once.
        default: return false;
        }
    }
    return false;
}

}  // namespace cinder::params
