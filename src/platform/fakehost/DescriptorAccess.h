#pragma once
// The members of a descriptor suite that every descriptor store of the simulator answers the
// same way (the filter host's and the automation host's): reading or writing one typed entry
// and walking the key list. The caller finds the store behind the suite's handle (null for a
// handle that is no live descriptor); a store has entries, Find(key) (null when absent) and
// Put(key, type) (a fresh entry of that type under key, replacing one there).

#include "platform/hostapi/AutomationSuites.h"

#include <algorithm>
#include <cstdint>

namespace lumi::fakehost::descriptors {

// Hands the entry under key to read when it has the type; kSPBadParameterError when there is no
// store, no such entry or one of another type.
template <class Store, class Read>
SPErr ReadEntry(Store* store, DescriptorKeyID key, DescriptorTypeID type, Read read)
{
    auto* entry = store ? store->Find(key) : nullptr;
    if (!entry || entry->type != type)
        return kSPBadParameterError;
    read(*entry);
    return kSPNoError;
}

// Hands a fresh entry of the type under key to fill; kSPBadParameterError without a store.
template <class Store, class Fill>
SPErr WriteEntry(Store* store, DescriptorKeyID key, DescriptorTypeID type, Fill fill)
{
    if (!store)
        return kSPBadParameterError;
    fill(store->Put(key, type));
    return kSPNoError;
}

template <class Store>
SPErr TypeOf(Store* store, DescriptorKeyID key, DescriptorTypeID* type)
{
    auto* entry = store ? store->Find(key) : nullptr;
    if (!entry)
        return kSPBadParameterError;
    *type = entry->type;
    return kSPNoError;
}

// The key of the index'th entry; keyOf gives an entry's key.
template <class Store, class KeyOf>
SPErr KeyAt(Store* store, uint32_t index, DescriptorKeyID* key, KeyOf keyOf)
{
    if (!store || index >= store->entries.size())
        return kSPBadParameterError;
    *key = keyOf(store->entries[index]);
    return kSPNoError;
}

template <class Store>
SPErr HasKey(Store* store, DescriptorKeyID key, uint8_t* has)
{
    if (!store)
        return kSPBadParameterError;
    *has = store->Find(key) ? 1 : 0;
    return kSPNoError;
}

template <class Store>
SPErr Count(Store* store, uint32_t* count)
{
    if (!store)
        return kSPBadParameterError;
    *count = static_cast<uint32_t>(store->entries.size());
    return kSPNoError;
}

template <class Store, class KeyOf>
SPErr Erase(Store* store, DescriptorKeyID key, KeyOf keyOf)
{
    if (!store)
        return kSPBadParameterError;
    auto& entries = store->entries;
    entries.erase(std::remove_if(entries.begin(), entries.end(), [&](const auto& e) { return keyOf(e) == key; }),
                  entries.end());
    return kSPNoError;
}

template <class Store>
SPErr Clear(Store* store)
{
    if (!store)
        return kSPBadParameterError;
    store->entries.clear();
    return kSPNoError;
}

} // namespace lumi::fakehost::descriptors
