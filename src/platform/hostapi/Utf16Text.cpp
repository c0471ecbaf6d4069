/*
 * Converts text between UTF-8 and UTF-16. Utf8ToUtf16 decodes each sequence by its lead byte,
 * checks every continuation byte, rejects overlong, surrogate and out-of-range code points, and
 * splits code points above U+FFFF into surrogate pairs. Utf16ToUtf8 joins pairs back and encodes
 * each code point with appendUtf8. ZStringToUtf8 copies a host string out through the suite as
 * UTF-16 and hands the units to Utf16ToUtf8.
 */
#include "platform/hostapi/Utf16Text.h"

namespace lumi::plugin {

namespace {

bool isSurrogate(uint32_t c) { return c >= 0xD800 && c <= 0xDFFF; }
bool isHighSurrogate(uint32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(uint32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Encodes one code point as one to four bytes. For example, U+00E9 gives 0xC0|(0xE9>>6) = 0xC3,
// then 0x80|(0xE9&0x3F) = 0xA9.
void appendUtf8(std::string& out, uint32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

} // namespace

std::vector<uint16_t> Utf8ToUtf16(const std::string& text)
{
    std::vector<uint16_t> out;
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        uint32_t c = s[i];
        int extra = 0;
        uint32_t minimum = 0;
        if (c < 0x80) {
            extra = 0;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1, c &= 0x1F, minimum = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2, c &= 0x0F, minimum = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3, c &= 0x07, minimum = 0x10000;
        } else {
            return {};
        }
        // With i + extra >= n the last continuation byte would lie at or past the end. For
        // example, a lead 0xE2 (extra 2) at n-2 needs s[n], so the text is refused.
        if (extra > 0 && i + static_cast<size_t>(extra) >= n)
            return {};
        for (int k = 1; k <= extra; ++k) {
            if ((s[i + k] & 0xC0) != 0x80)
                return {};
            c = (c << 6) | (s[i + k] & 0x3F);
        }
        // The minimum catches overlong forms: 0xC0 0x80 decodes to 0, which is below 0x80.
        if (c < minimum || c > 0x10FFFF || isSurrogate(c))
            return {};
        i += static_cast<size_t>(extra) + 1;
        // Splits the code point into a surrogate pair. For example, U+1F600 minus 0x10000 is
        // 0xF600, giving 0xD800+0x3D = 0xD83D and 0xDC00+0x200 = 0xDE00.
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back(static_cast<uint16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<uint16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<uint16_t>(c));
        }
    }
    return out;
}

std::string Utf16ToUtf8(const std::vector<uint16_t>& units, UnpairedSurrogate unpaired)
{
    std::string out;
    for (size_t i = 0; i < units.size(); ++i) {
        uint32_t c = units[i];
        // Only a high unit directly followed by a low unit forms a pair; any other surrogate falls
        // to the unpaired rule below.
        if (isHighSurrogate(c) && i + 1 < units.size() && isLowSurrogate(units[i + 1])) {
            c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
        } else if (isSurrogate(c)) {
            if (unpaired == UnpairedSurrogate::EmptyResult)
                return {};
            c = '?';
        }
        appendUtf8(out, c);
    }
    return out;
}

std::string ZStringToUtf8(const ASZStringSuite& suite, ASZString text, UnpairedSurrogate unpaired)
{
    const size_t length = suite.LengthAsUnicodeCString(text);
    // One zeroed unit more than the length leaves room for a terminating zero; the resize below
    // drops it, so no terminator reaches the conversion.
    std::vector<uint16_t> buffer(length + 1, 0);
    if (suite.AsUnicodeCString(text, buffer.data(), buffer.size(), 0) != kSPNoError)
        return {};
    buffer.resize(length);
    return Utf16ToUtf8(buffer, unpaired);
}

} // namespace lumi::plugin
