#pragma once
// The parameter record stream (pluginlink/ipc/ParameterStream.h) over the application's
// FilterParametersMap. Writing takes the map's entries in ascending key order: QString as text,
// int as int32, bool, double; every other value (the per-locale maps, lists, 64-bit or unsigned
// integers, invalid values) is left out. Reading starts from a new FilterParametersMap (with its
// three empty per-locale maps) and keeps what it read up to the first record that does not lie
// inside the stream.

#include "filter/params/FilterParametersMap.h"

#include <vector>

std::vector<unsigned char> FlattenParameters(const FilterParametersMap& map);
FilterParametersMap UnflattenParameters(const std::vector<unsigned char>& stream);
FilterParametersMap UnflattenParameters(const unsigned char* stream, size_t length);
