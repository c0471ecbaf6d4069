// Checks of peer-supplied names and pixel layouts.
#include "pluginlink/ipc/MessageChecks.h"
#include "pluginlink/ipc/Messages.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(MessageChecks, BufferNames)
{
    struct Case {
        const char* why;
        std::string bytes; // up to 32 bytes, zero-padded
        std::string prefix;
        bool accepted;
    };
    // The field holds kBufferNameBytes (32) bytes: a name is accepted only with its prefix,
    // without '/' or '.', not empty and with a terminating zero inside the field, so 31 characters
    // is the most.
    const std::vector<Case> cases = {
        {"plain name with the prefix", "SetParams1234_0", "SetParams", true},
        {"prefix missing", "GetParams1234", "SetParams", false},
        {"a path", "SetParams/../x", "SetParams", false},
        {"a dot", "SetParams.x", "SetParams", false},
        {"empty", "", "", false},
        {"31 characters fit", std::string(31, 'a'), "", true},
        {"32 characters have no terminating zero", std::string(32, 'a'), "", false},
    };
    for (const Case& c : cases) {
        char field[kBufferNameBytes] = {};
        // Copies at most the field's size and leaves the rest zero, so the 32-character case fills
        // the field with no terminator.
        std::memcpy(field, c.bytes.data(), std::min(c.bytes.size(), kBufferNameBytes));
        EXPECT_EQ(CheckedBufferName(field, c.prefix).has_value(), c.accepted) << c.why;
    }
    char field[kBufferNameBytes];
    // The field is not zeroed first, so the put itself must end the name for the check to read
    // back OutData12.
    EXPECT_TRUE(PutBufferName(field, "OutData12"));
    EXPECT_EQ(*CheckedBufferName(field, "OutData"), "OutData12");
    // A 32-character name is refused on writing, matching the reader's limit.
    EXPECT_FALSE(PutBufferName(field, std::string(32, 'x')));
}

TEST(MessageChecks, PixelLayoutsAgainstThePayload)
{
    struct Case {
        const char* why;
        WirePixelLayout layout;
        int64_t payload;
        bool fits;
    };
    // Worked fit: 500 pixels of 3 samples of 2 bytes make a 3000-byte row, equal to the stride,
    // and 500 rows fill 1,500,000 bytes exactly; a 501st row needs 1,503,000.
    const std::vector<Case> cases = {
        {"500 rows of a 3-sample 16-bit tile", {0, 500, 0, 500, 3000, 2, 3}, 500 * 3000, true},
        {"one row too many", {0, 500, 0, 501, 3000, 2, 3}, 500 * 3000, false},
        {"stride shorter than the row", {0, 500, 0, 1, 2996, 2, 3}, 1 << 20, false},
        {"stride not a multiple of 4", {0, 3, 0, 1, 9, 1, 3}, 1 << 20, false},
        {"empty rectangle", {5, 5, 0, 1, 4, 1, 1}, 1 << 20, false},
        {"exchanged edges", {10, 0, 0, 1, 40, 1, 1}, 1 << 20, false},
        {"sample size 3", {0, 1, 0, 1, 4, 3, 1}, 1 << 20, false},
        {"no samples", {0, 1, 0, 1, 4, 1, 0}, 1 << 20, false},
        {"a product that overflows 32 bits", {0, 1 << 30, 0, 1 << 30, 1 << 30, 1, 1}, int64_t(1) << 40, false},
        {"int32 extremes", {INT32_MIN, INT32_MAX, 0, 1, 4, 1, 1}, int64_t(1) << 40, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(!PixelLayoutProblem(c.layout, c.payload).has_value(), c.fits) << c.why;
}

TEST(MessageChecks, OnlyRgbImagesOfEightOrSixteenBitsAreRendered)
{
    struct Case {
        const char* why;
        uint8_t colorSpace, channels, bytes;
        bool rendered;
    };
    // Only colour space 0 with 3 channels and 1 or 2 bytes a sample is rendered.
    const std::vector<Case> cases = {
        {"RGB, 8 bits", 0, 3, 1, true},
        {"RGB, 16 bits", 0, 3, 2, true},
        {"grey as the plug-in announces it", 4, 1, 1, false},
        {"grey, 16 bits", 4, 1, 2, false},
        {"one channel without a colour space", 0, 1, 1, false},
        {"two channels", 0, 2, 1, false},
        {"255 channels", 0, 255, 1, false},
        {"CMYK", 2, 4, 1, false},
        {"Lab, three channels", 3, 3, 1, false},
        {"RGB, 32 bits", 0, 3, 4, false},
        {"no sample size", 0, 3, 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(!ImageModeProblem(c.colorSpace, c.channels, c.bytes).has_value(), c.rendered) << c.why;
}

TEST(MessageChecks, ImageRectanglesThatNoImageHasAreRefused)
{
    struct Case {
        const char* why;
        int32_t left, top, right, bottom;
        const char* problem; // nullptr: taken
    };
    // Arguments run left, top, right, bottom; an empty rectangle is taken, and the int32 extremes,
    // whose width does not fit in 32 bits, are reported as a side over 2^30.
    const std::vector<Case> cases = {
        {"a photograph's layer", 0, 0, 6000, 4000, nullptr},
        {"a layer off the document's origin", -50, -20, 100, 80, nullptr},
        {"empty", 10, 10, 10, 10, nullptr},
        {"right < left", 300, 0, 0, 200, "the layer's rectangle (300, 0)-(0, 200) is inverted"},
        {"bottom < top", 0, 200, 300, 0, "the layer's rectangle (0, 200)-(300, 0) is inverted"},
        {"a side over 2^30", -2000000000, 0, 2000000000, 1, "the layer's rectangle (-2000000000, 0)-(2000000000, 1) has a side over 2^30 pixels"},
        {"int32 extremes", INT32_MIN, 0, INT32_MAX, 1, "the layer's rectangle (-2147483648, 0)-(2147483647, 1) has a side over 2^30 pixels"},
    };
    for (const Case& c : cases) {
        const std::optional<std::string> problem = ImageRectangleProblem("layer", c.left, c.top, c.right, c.bottom);
        // value_or turns a taken rectangle into "taken", so each case compares one string: the
        // exact message or that word.
        EXPECT_EQ(problem.value_or("taken"), c.problem ? c.problem : "taken") << c.why;
    }
}
