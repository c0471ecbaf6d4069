// The parameter record stream as both ends read it: the plug-in's map and the application's
// FilterParametersMap. Whatever a reader takes from a stream must come back unchanged through
// its own writer and reader.
#include "LinkFuzzSupport.h"

#include "filter/params/FilterParametersMap.h"
#include "pluginlink/ParameterRecordStream.h"
#include "pluginlink/ipc/ParameterStream.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An exact-size copy, so that any read past the stream is seen.
    std::vector<unsigned char> stream(data, data + size);

    size_t visited = 0;
    const size_t consumed = WalkParameterRecords(stream.data(), stream.size(), [&](const ParameterRecord& record) {
        if (record.payload < stream.data() + 9 || record.payload + record.length > stream.data() + stream.size())
            __builtin_trap();
        ++visited;
    });
    if (consumed > stream.size())
        __builtin_trap();

    const PluginParameterMap plugin = UnflattenPluginParameters(stream);
    if (plugin.size() > visited || !fuzz::SameMaps(UnflattenPluginParameters(FlattenPluginParameters(plugin)), plugin))
        __builtin_trap();

    const FilterParametersMap application = UnflattenParameters(stream);
    const FilterParametersMap again = UnflattenParameters(FlattenParameters(application));
    if (again.size() != application.size())
        __builtin_trap();
    for (auto it = application.constBegin(); it != application.constEnd(); ++it) {
        const QVariant& value = it.value();
        const QVariant other = again.value(it.key());
        // NaN is the one value that differs from itself; it travels bit for bit.
        if (value.typeId() == QMetaType::Double && other.typeId() == QMetaType::Double) {
            const double a = value.toDouble(), b = other.toDouble();
            if (std::memcmp(&a, &b, sizeof a) != 0)
                __builtin_trap();
        } else if (value != other) {
            __builtin_trap();
        }
    }
    return 0;
}
