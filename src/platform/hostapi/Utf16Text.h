#pragma once
// Texts between the plug-ins (UTF-8 inside) and the host (UTF-16 in native byte order, as its
// string suite and descriptors keep them). No GUI toolkit: both plug-ins link this.

#include "platform/hostapi/HostSuites.h"

#include <cstdint>
#include <string>
#include <vector>

namespace lumi::plugin {

// UTF-8 to UTF-16. Text that is not valid UTF-8 (a bad lead byte, a cut or overlong sequence,
// an encoded surrogate, a code point above U+10FFFF) gives an empty result.
std::vector<uint16_t> Utf8ToUtf16(const std::string& text);

// What UTF-16 to UTF-8 does with a surrogate that has no partner.
enum class UnpairedSurrogate {
    EmptyResult, // the units are no text: the result is empty
    Question,    // the unit becomes "?" and the rest is converted
};

std::string Utf16ToUtf8(const std::vector<uint16_t>& units, UnpairedSurrogate unpaired);

// The text of a host string as UTF-8; empty when the suite cannot copy it out.
std::string ZStringToUtf8(const ASZStringSuite& suite, ASZString text, UnpairedSurrogate unpaired);

} // namespace lumi::plugin
