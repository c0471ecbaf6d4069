#pragma once
// A parameter map as a descriptor file of the host simulator (fakehost --descriptor): one line per
// key, "CODE TYPE VALUE" with the key's four characters, TEXT (newlines and backslashes escaped),
// long, doub (round-trip precision) or bool.

#include "pluginlink/ipc/ParameterStream.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <variant>

// Writes map to path; false when the file could not be written.
inline bool WriteFakehostDescriptor(const std::string& path, const PluginParameterMap& map)
{
    std::ofstream out(path);
    for (const auto& [key, value] : map) {
        const char code[5] = {char(uint32_t(key) >> 24), char(uint32_t(key) >> 16), char(uint32_t(key) >> 8),
                              char(key), 0};
        out << code << ' ';
        if (const auto* text = std::get_if<std::string>(&value)) {
            std::string escaped;
            for (char c : *text)
                escaped += c == '\n' ? std::string("\\n") : c == '\\' ? std::string("\\\\") : std::string(1, c);
            out << "TEXT " << escaped;
        } else if (const auto* i = std::get_if<int32_t>(&value)) {
            out << "long " << *i;
        } else if (const auto* d = std::get_if<double>(&value)) {
            char number[64];
            std::snprintf(number, sizeof number, "%.17g", *d);
            out << "doub " << number;
        } else if (const auto* b = std::get_if<bool>(&value)) {
            out << "bool " << (*b ? 1 : 0);
        }
        out << '\n';
    }
    out.close();
    return bool(out);
}
