#pragma once
#include <span>

namespace cinder::app::detail {

// One file built into the executable (generated from resources/resources.list).
struct ResourceEntry {
    const char* type;
    int id;
    const char* label;
    const unsigned char* begin;
    const unsigned char* end;
};

std::span<const ResourceEntry> embeddedResources();

}  // namespace cinder::app::detail
