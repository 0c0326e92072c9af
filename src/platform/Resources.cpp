#include "platform/Resources.h"

#include "platform/ResourceTable.h"

namespace cinder::app {

DataSourceRef loadResource(const std::string& label, int id, const std::string& type)
{
    for (const auto& entry : detail::embeddedResources()) {
        if (entry.id == id && type == entry.type) {
            // Resource bytes live in the executable's read-only data for the whole run.
            return std::make_shared<DataSource>(label, entry.begin, std::size_t(entry.end - entry.begin));
        }
    }
    throw ResourceLoadExc("no resource \"" + label + "\" with id " + std::to_string(id) + " and type \"" + type + "\"");
}

}  // namespace cinder::app
