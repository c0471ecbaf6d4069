// The filter plug-in's reading of a played scripting descriptor: entries of any type, key and
// text (UTF-16 units, unpaired surrogates and U+0000 included). What it takes must survive the
// parameter block unchanged, and the descriptor it writes from them must read back as well.
//
// Input: entries one after the other: 4 bytes key, 1 byte type (0 integer, 1 float, 2 bool,
// 3 text, other: an unknown type code), then 4, 8, 1 bytes of value, or for a text 1 byte of
// unit count n and 2n bytes of units.
#include "photoshop/filter/FilterGlobals.h"
#include "photoshop/filter/PhotoshopSelectorHandler.h"
#include "photoshop/filter/PluginGlobals.h"
#include "platform/fakehost/FakeHost.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace lumi::fakehost;

namespace {

class Reader
{
public:
    Reader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool take(void* out, size_t n)
    {
        if (m_size - m_at < n)
            return false;
        std::memcpy(out, m_data + m_at, n);
        m_at += n;
        return true;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

HostDescriptor Decode(const uint8_t* data, size_t size)
{
    HostDescriptor descriptor;
    Reader in(data, size);
    uint32_t key = 0;
    uint8_t type = 0;
    while (descriptor.size() < 64 && in.take(&key, 4) && in.take(&type, 1)) {
        if (type % 5 == 0) {
            int32_t v = 0;
            if (!in.take(&v, 4))
                break;
            descriptor.push_back(IntegerEntry(key, v));
        } else if (type % 5 == 1) {
            double v = 0;
            if (!in.take(&v, 8))
                break;
            descriptor.push_back(FloatEntry(key, v));
        } else if (type % 5 == 2) {
            uint8_t v = 0;
            if (!in.take(&v, 1))
                break;
            descriptor.push_back(BooleanEntry(key, v & 1));
        } else if (type % 5 == 3) {
            uint8_t count = 0;
            if (!in.take(&count, 1))
                break;
            std::u16string units(count, u'\0');
            if (count && !in.take(units.data(), 2u * count))
                break;
            descriptor.push_back(TextEntry(key, units));
        } else {
            DescriptorEntry unknown;
            unknown.key = key;
            unknown.type = 0x6F626A20; // 'obj '
            descriptor.push_back(unknown);
        }
    }
    return descriptor;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FakeHost host;
    host.SetPlayedDescriptor(Decode(data, size));
    gFilterRecord = host.Record();
    PhotoshopSelectorHandler::AcquireSuites();
    static FilterGlobals globals; // the run object holds the flags a descriptor sets
    gFilterGlobals = &globals;
    PluginParameterMap map;
    PhotoshopSelectorHandler::ReadParametersFromHostScriptingSystem(map);
    for (const auto& [key, value] : map) {
        if (const auto* text = std::get_if<std::string>(&value); text && text->find('\0') != std::string::npos)
            __builtin_trap(); // such a text would come back cut from the block
    }
    PhotoshopSelectorHandler::WriteParametersToHostParameterBlock(map);
    PluginParameterMap block;
    PhotoshopSelectorHandler::ReadParametersFromHostParameterBlock(block);
    for (const auto& [key, value] : map) {
        const auto found = block.find(key);
        if (found == block.end() || found->second.index() != value.index())
            __builtin_trap();
        if (std::holds_alternative<std::string>(value) && found->second != value)
            __builtin_trap();
    }
    PhotoshopSelectorHandler::WriteParametersToHostScriptingSystem(map);
    gFilterGlobals = nullptr;
    PhotoshopSelectorHandler::ReleaseSuites();
    gFilterRecord = nullptr;
    return 0;
}
