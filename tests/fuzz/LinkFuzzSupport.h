#pragma once
// Shared by the link's harnesses: the plug-in's parameter maps compared as the stream carries
// them, doubles by their bits (a NaN travels unchanged, yet differs from itself).

#include "pluginlink/ipc/ParameterStream.h"

#include <cstring>

namespace fuzz {

inline bool SameMaps(const PluginParameterMap& a, const PluginParameterMap& b)
{
    if (a.size() != b.size())
        return false;
    for (const auto& [key, value] : a) {
        const auto other = b.find(key);
        if (other == b.end() || other->second.index() != value.index())
            return false;
        if (const double* x = std::get_if<double>(&value)) {
            const double y = std::get<double>(other->second);
            if (std::memcmp(x, &y, sizeof y) != 0)
                return false;
        } else if (other->second != value) {
            return false;
        }
    }
    return true;
}

} // namespace fuzz
