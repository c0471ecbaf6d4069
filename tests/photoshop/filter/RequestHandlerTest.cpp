// The run object's answers to the application's pixel, mask and colour requests, against a
// scripted server in the same process: what lands in the shared buffers and the layer, and
// that a request which does not fit its buffer is answered -1 with nothing written.
#include "LinkTestSupport.h"
#include "PluginCall.h"

#include "platform/hostapi/PluginServices.h"
#include "pluginlink/ipc/MessageChecks.h"

#include <cstring>
#include <random>

using lumi::fakehost::DocumentSpec;
using lumi::fakehost::FakeHost;

namespace {

// filterCase picks the fake host's layer layout; case 4 is the layer with a transparency plane
// that the output test uses.
DocumentSpec Spec(int depth, int filterCase = 1, int width = 24, int height = 16)
{
    DocumentSpec spec;
    spec.depth = depth;
    spec.filterCase = filterCase;
    spec.width = width;
    spec.height = height;
    return spec;
}

// Messages store a rectangle as four int32 values in the order left, right, top, bottom.
void PutRect(int32_t* field, const IntRect& r)
{
    field[0] = r.left;
    field[1] = r.right;
    field[2] = r.top;
    field[3] = r.bottom;
}

// Members are built in declaration order: the private folder first, then the host, then the
// plug-in call begun on that host, then the globals, then the server linked to those globals. The
// host's pattern fill gives every sample a known value, and gFilterGlobals points at these globals
// until the link is destroyed.
struct Link {
    explicit Link(const DocumentSpec& spec) : host(spec), call(host)
    {
        host.FillPattern();
        gFilterGlobals = &globals;
    }
    ~Link() { gFilterGlobals = nullptr; }

    // Sends a request and serves it; the reply (empty when none came).
    template <class Request>
    std::vector<unsigned char> Ask(const Request& request)
    {
        // Sending and serving use EXPECT rather than ASSERT so that Ask still returns. A failed
        // step then shows up as an empty reply or a wrong value.
        EXPECT_TRUE(server.ownChannel()->timedSendRequest(&request, sizeof request, 1000));
        EXPECT_TRUE(globals.CheckAndServeOneCallback());
        return server.Reply(200);
    }
    // Reads the int32 that follows the 4-byte selector. A reply shorter than 8 bytes gives -999,
    // which never matches the 0 or -1 the tests expect.
    static int32_t Value(const std::vector<unsigned char>& reply)
    {
        int32_t value = -999;
        if (reply.size() >= 8)
            std::memcpy(&value, reply.data() + 4, 4);
        return value;
    }
    // The result carried by the plug-in's acknowledgement (21) of an output tile.
    int32_t Acknowledged()
    {
        std::vector<std::vector<unsigned char>> messages;
        // Output tiles get no reply on the server's channel. The plug-in answers with its own
        // message, so exactly one write-output response must be waiting.
        const std::vector<int32_t> selectors = server.Drain(&messages);
        EXPECT_EQ(selectors, std::vector<int32_t>{msgBase::kWriteOutputPixelsResponse});
        return messages.empty() ? -999 : Value(messages[0]);
    }
    // The 0xAB fill lets AllBytes show later that a refused or cancelled request left the buffer
    // untouched.
    std::unique_ptr<IPCMemoryBuffer> Buffer(const char* word, int32_t size)
    {
        auto buffer = std::make_unique<IPCMemoryBuffer>(word, globals.baseName(), size, true);
        std::memset(buffer->GetAddress(), 0xAB, static_cast<size_t>(size));
        return buffer;
    }

    PrivateSharedFolder folder;
    FakeHost host;
    PluginCall call;
    LinkedGlobals globals;
    FakeServer server{globals};
};

bool AllBytes(const IPCMemoryBuffer& buffer, unsigned char value)
{
    const auto* p = static_cast<const unsigned char*>(buffer.GetAddress());
    return std::all_of(p, p + buffer.GetSize(), [value](unsigned char b) { return b == value; });
}

msgReadScaledInputPixels InputRequest(const IPCMemoryBuffer& buffer, const IntRect& rect, int bytes, int samples,
                                      bool to8Bits)
{
    msgReadScaledInputPixels request;
    PutRect(request.rect, rect);
    request.samplingRate = 1;
    request.deliverAs8Bit = to8Bits;
    // With reopen set, the plug-in opens the buffer by its name instead of using one it opened
    // earlier.
    request.reopen = 1;
    request.bytesPerSample = bytes;
    request.samplesPerPixel = samples;
    // The stride is the packed row rounded up to a multiple of 4. For example, 10 pixels of 3
    // one-byte samples need 30 bytes and get 32.
    request.rowBytes = (rect.Width() * bytes * samples + 3) & ~3;
    request.colorSpace8 = 0;
    request.channels8 = 3;
    PutBufferName(request.bufferName, buffer.fileName());
    return request;
}

TEST(InputTiles, TheEightBitFlagConvertsOnlySixteenBitDocuments)
{
    for (const int depth : {8, 16}) {
        Link link(Spec(depth));
        const IntRect rect(2, 3, 12, 9);
        auto buffer = link.Buffer("In", 4096);
        const auto reply = link.Ask(InputRequest(*buffer, rect, 1, 3, true));
        ASSERT_EQ(Link::Value(reply), 0) << depth;
        const auto* p = static_cast<const unsigned char*>(buffer->GetAddress());
        // The same rounded stride the request carries, here for 1 byte and 3 samples per pixel.
        const int rowBytes = (rect.Width() * 3 + 3) & ~3;
        for (int y = rect.top; y < rect.bottom; ++y)
            for (int x = rect.left; x < rect.right; ++x)
                for (int c = 0; c < 3; ++c) {
                    const int v = static_cast<int>(link.host.Sample(x, y, c));
                    // A 16-bit sample is scaled down to 0..255 with rounding. For example, 16384
                    // gives (16384 × 255 + 16384) >> 15 = 128, and 32768 gives 255.
                    const int expected = depth == 8 ? v : (v * 255 + 16384) >> 15;
                    ASSERT_EQ(p[(y - rect.top) * rowBytes + (x - rect.left) * 3 + c], expected) << depth;
                }
    }
}

TEST(InputTiles, ACancelledFirstAdvanceIsPassedOnAndNothingCopied)
{
    Link link(Spec(8));
    // The host's first advanceState answers user-cancelled. The reply must carry -128 and the
    // buffer must keep its 0xAB fill.
    link.host.ScriptAdvanceStateResults({kHostUserCanceled});
    auto buffer = link.Buffer("In", 4096);
    EXPECT_EQ(Link::Value(link.Ask(InputRequest(*buffer, IntRect(0, 0, 8, 8), 1, 3, false))), -128);
    EXPECT_TRUE(AllBytes(*buffer, 0xAB));
}

TEST(MaskTiles, AnEightBitTileOfASixteenBitMaskConverts)
{
    Link link(Spec(16));
    const IntRect maskRect(0, 0, 24, 16);
    // A one-channel, 2-byte mask copy of the whole 24 × 16 document. Column x holds x × 1365, so
    // column 23 holds 31395.
    link.globals.maskBuffer = std::make_unique<TWImageBuffer>(maskRect, 2, 1);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 24; ++x)
            reinterpret_cast<uint16_t*>(link.globals.maskBuffer->PixelAddress(x, y))[0] = uint16_t(x * 1365);
    auto buffer = link.Buffer("MaskBuffer", 1024);
    msgReadScaledMaskPixels request;
    PutRect(request.rect, IntRect(0, 0, 24, 4));
    // 24 one-byte mask samples per row need no padding.
    request.rowBytes = 24;
    request.bytesPerSample = 1;
    request.samplesPerPixel = 1;
    request.reopen = 1;
    PutBufferName(request.bufferName, buffer->fileName());
    const auto reply = link.Ask(request);
    ASSERT_EQ(Link::Value(reply), 0);
    // Byte 8 of the reply is set when mask pixels were delivered.
    EXPECT_EQ(reply[8], 1);
    const auto* p = static_cast<const unsigned char*>(buffer->GetAddress());
    for (int x = 0; x < 24; ++x)
        EXPECT_EQ(p[24 * 3 + x], (x * 1365 * 255 + 16384) >> 15);

    // A 16-bit tile of this mask is fine; without a mask copy nothing is delivered.
    request.bytesPerSample = 2;
    // Two bytes per sample double the stride to 48.
    request.rowBytes = 48;
    EXPECT_EQ(link.Ask(request)[8], 1);
    // With no mask copy the same request still answers 0, but byte 8 reports that nothing was
    // delivered.
    link.globals.maskBuffer.reset();
    const auto none = link.Ask(request);
    EXPECT_EQ(Link::Value(none), 0);
    EXPECT_EQ(none[8], 0);
}

msgWriteOutputPixels OutputRequest(const IPCMemoryBuffer& buffer, const IntRect& rect, int bytes, int samples)
{
    msgWriteOutputPixels request;
    PutRect(request.rect, rect);
    request.bytesPerSample = bytes;
    request.samplesPerPixel = samples;
    request.rowBytes = (rect.Width() * bytes * samples + 3) & ~3;
    request.channels = 3;
    PutBufferName(request.bufferName, buffer.fileName());
    request.reopen = 1;
    return request;
}

TEST(OutputTiles, ColoursAreWrittenAndTransparencyKept)
{
    // Filter case 4: a layer with a transparency plane, written with or without it.
    for (const int samples : {3, 4}) {
        Link link(Spec(8, 4));
        const IntRect rect(4, 2, 20, 10);
        auto buffer = link.Buffer("OutData", 4096);
        auto* p = static_cast<unsigned char*>(buffer->GetAddress());
        // 16 pixels of 3 or 4 one-byte samples give 48 or 64 bytes, both already multiples of 4.
        const int rowBytes = (rect.Width() * samples + 3) & ~3;
        for (int y = 0; y < rect.Height(); ++y)
            for (int x = 0; x < rect.Width(); ++x)
                for (int c = 0; c < samples; ++c)
                    p[y * rowBytes + x * samples + c] = static_cast<unsigned char>(x + y * 3 + c * 50);
        // The whole layer's alpha is recorded first, so the 3-sample case can show that the
        // transparency plane did not change.
        std::vector<double> alphaBefore;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 24; ++x)
                alphaBefore.push_back(link.host.Sample(x, y, 3));
        // Sent and served by hand rather than through Ask, because the plug-in answers an output
        // tile with an acknowledgement message, not a reply.
        link.server.sendMessage(OutputRequest(*buffer, rect, 1, samples));
        ASSERT_TRUE(link.globals.CheckAndServeOneCallback());
        EXPECT_EQ(link.Acknowledged(), 0);
        // Ending and beginning the call commits the written tile, so Sample afterwards reads the
        // layer as the host holds it.
        link.call.End();
        link.call.Begin();
        for (int y = rect.top; y < rect.bottom; ++y)
            for (int x = rect.left; x < rect.right; ++x) {
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(link.host.Sample(x, y, c), (x - rect.left) + (y - rect.top) * 3 + c * 50);
                const double alpha = link.host.Sample(x, y, 3);
                if (samples == 3)
                    ASSERT_EQ(alpha, alphaBefore[y * 24 + x]) << "transparency unchanged";
                else
                    ASSERT_EQ(alpha, (x - rect.left) + (y - rect.top) * 3 + 150);
            }
    }
}

TEST(OutputTiles, ACancelledAdvanceOrAnotherChannelCountWritesNothing)
{
    Link link(Spec(8));
    auto buffer = link.Buffer("OutData", 4096);
    const std::vector<double> before = [&] {
        std::vector<double> v;
        for (int x = 0; x < 24; ++x)
            v.push_back(link.host.Sample(x, 0, 0));
        return v;
    }();
    // The cancel is scripted before the first request, so only that request meets it.
    link.host.ScriptAdvanceStateResults({kHostUserCanceled});
    link.server.sendMessage(OutputRequest(*buffer, IntRect(0, 0, 24, 4), 1, 3));
    ASSERT_TRUE(link.globals.CheckAndServeOneCallback());
    EXPECT_EQ(link.Acknowledged(), -128);
    // Two samples on a three-plane layer would write nothing: refused, not reported as done.
    link.server.sendMessage(OutputRequest(*buffer, IntRect(0, 0, 24, 4), 1, 2));
    ASSERT_TRUE(link.globals.CheckAndServeOneCallback());
    EXPECT_EQ(link.Acknowledged(), -1);
    // After the commit, row 0 must hold its original samples, showing that neither request reached
    // the layer.
    link.call.End();
    link.call.Begin();
    for (int x = 0; x < 24; ++x)
        EXPECT_EQ(link.host.Sample(x, 0, 0), before[x]);
}

TEST(ShrunkBuffers, ATileThroughABufferTheServerCutShortIsAnsweredMinusOne)
{
    // The server cuts each buffer down to its size word: the request fails and the host's process
    // (this one) goes on.
    Link link(Spec(8));
    link.globals.maskBuffer = std::make_unique<TWImageBuffer>(IntRect(0, 0, 24, 16), 1, 1);
    const IntRect rect(0, 0, 24, 16);
    const int32_t size = 64 * 1024; // rows past the first page of the file

    auto in = link.Buffer("In", size);
    msgReadScaledInputPixels input = InputRequest(*in, rect, 1, 3, false);
    input.rowBytes = 4096; // each row on a page of its own
    // Truncating to 4 bytes before the request means the plug-in opens a file far shorter than 16
    // rows at a 4096-byte stride. The plug-in must answer -1, and this process must keep running.
    ASSERT_EQ(::truncate(in->path().c_str(), 4), 0);
    EXPECT_EQ(Link::Value(link.Ask(input)), -1) << "input tile";

    auto mask = link.Buffer("MaskBuffer", size);
    msgReadScaledMaskPixels maskRequest;
    PutRect(maskRequest.rect, rect);
    maskRequest.rowBytes = 4096;
    maskRequest.bytesPerSample = 1;
    maskRequest.samplesPerPixel = 1;
    maskRequest.reopen = 1;
    PutBufferName(maskRequest.bufferName, mask->fileName());
    ASSERT_EQ(::truncate(mask->path().c_str(), 4), 0);
    const auto maskReply = link.Ask(maskRequest);
    EXPECT_EQ(Link::Value(maskReply), -1) << "mask tile";
    EXPECT_EQ(maskReply[8], 0) << "no mask delivered";

    auto out = link.Buffer("OutData", size);
    msgWriteOutputPixels output = OutputRequest(*out, rect, 1, 3);
    output.rowBytes = 4096;
    // Cut after the plug-in mapped it: the first tile went through, the next one meets the cut.
    link.server.sendMessage(output);
    ASSERT_TRUE(link.globals.CheckAndServeOneCallback());
    EXPECT_EQ(link.Acknowledged(), 0);
    ASSERT_EQ(::truncate(out->path().c_str(), 4), 0);
    // With reopen cleared, the second tile goes through the buffer opened for the first, which now
    // runs past the file's end.
    output.reopen = 0;
    link.server.sendMessage(output);
    ASSERT_TRUE(link.globals.CheckAndServeOneCallback());
    EXPECT_EQ(link.Acknowledged(), -1) << "output tile";
}

TEST(Colours, PickedColoursComeBackInRgbUnlessCmykOrGrey)
{
    // Lab and HSB picks are expected back in space 0, while CMYK and grey stay in their own space.
    // The expected values come from the fake host's own conversion, so only the choice of target
    // space is under test here.
    const struct { int space; int16_t picked[4]; int expectedSpace; } cases[] = {
        {kColorServicesLab, {200, 128, 128, 0}, 0},        // Lab → RGB
        {kColorServicesHSB, {120, 255, 255, 0}, 0},        // HSB → RGB
        {kColorServicesCMYK, {10, 20, 30, 40}, kColorServicesCMYK},
        {kColorServicesGray, {0, 0, 0, 99}, kColorServicesGray},
    };
    for (const auto& c : cases) {
        Link link(Spec(8));
        link.host.ScriptPickedColor(c.space, c.picked);
        msgColorPick request;
        request.colorSpace = 0;
        const auto reply = link.Ask(request);
        msgColorPickResponse response;
        // The whole slot is copied into the response, so its fields are read at the message's own
        // layout.
        std::memcpy(static_cast<void*>(&response), reply.data(), sizeof response);
        EXPECT_EQ(response.result, 0) << c.space;
        EXPECT_EQ(response.colorSpace, c.expectedSpace) << c.space;
        int16_t expected[4];
        FakeHost::HostConvert(c.space, c.picked, c.expectedSpace, expected);
        EXPECT_EQ(std::memcmp(response.color, expected, sizeof expected), 0) << c.space;
    }
    Link link(Spec(8));
    // When the picker is cancelled, the response's result is 1 rather than an error.
    link.host.ScriptPickerCancel();
    msgColorPickResponse response;
    const auto reply = link.Ask(msgColorPick());
    std::memcpy(static_cast<void*>(&response), reply.data(), sizeof response);
    EXPECT_EQ(response.result, 1);
}

// A Link whose host identifies as Photoshop through the service hooks, with no display profile.
// hostIsPhotoshop12 is set directly rather than read from the host. The hooks are cleared on
// destruction so later tests see no identifier.
struct Correction : Link {
    Correction(bool photoshop12) : Link(Spec(8))
    {
        LumiPluginServiceHooks hooks{};
        hooks.hostIdentifier = kPhotoshopHostIdentifier;
        static const unsigned char none[1] = {0};
        hooks.displayProfile = nullptr;
        (void)none;
        LumiPlugin_SetServiceHooks(&hooks);
        globals.hostIsPhotoshop12 = photoshop12;
    }
    ~Correction() { LumiPlugin_SetServiceHooks(nullptr); }

    msgColorCorrect Request(const IPCMemoryBuffer& in, const IPCMemoryBuffer* out, int width, int height)
    {
        msgColorCorrect request;
        request.left = 0;
        request.right = width;
        request.top = 0;
        request.bottom = height;
        // For a width of 6, 18 bytes round up to a stride of 20.
        request.rowBytes = (width * 3 + 3) & ~3;
        request.bytesPerSample = 1;
        request.samplesPerPixel = 3;
        request.bytesPerPixel = 3;
        request.colorSpace = 0;
        request.channels = 3;
        PutBufferName(request.sourceName, in.fileName());
        request.reopenSource = 1;
        // Without a destination buffer, the result is written back into the source at the source's
        // stride.
        request.inPlace = out ? 0 : 1;
        if (out) {
            PutBufferName(request.destinationName, out->fileName());
            request.reopenDestination = 1;
        }
        return request;
    }
};

TEST(DisplayCorrection, RowsComeOutUprightInBgraAndTheBitmapIsKeptPerSize)
{
    Correction link(true);
    auto in = link.Buffer("CCOutBuffer", 65536);
    auto out = link.Buffer("CCInBuffer", 65536);
    // rowBytes 20 matches the stride Request computes for a width of 6.
    const int width = 6, height = 5, rowBytes = 20;
    auto* p = static_cast<unsigned char*>(in->GetAddress());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            p[y * rowBytes + x * 3 + 0] = static_cast<unsigned char>(10 + y * 40); // red by row
            p[y * rowBytes + x * 3 + 1] = static_cast<unsigned char>(x * 30);
            p[y * rowBytes + x * 3 + 2] = 77;
        }
    EXPECT_EQ(Link::Value(link.Ask(link.Request(*in, out.get(), width, height))), 0);
    const auto* q = static_cast<const unsigned char*>(out->GetAddress());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The destination is packed at width × 4 bytes per row, in blue, green, red, alpha
            // order with alpha 255. Red changes with the row, so a flipped image would fail the
            // third check.
            const unsigned char* px = q + (y * width + x) * 4;
            EXPECT_EQ(px[0], 77);
            EXPECT_EQ(px[1], x * 30);
            EXPECT_EQ(px[2], 10 + y * 40) << "row " << y << " upright";
            EXPECT_EQ(px[3], 255);
        }
    // Reply always copies a full slot, so a size of 768 only shows that a reply came. A second
    // request of the same size makes no new bitmap, while a 4 × 4 request makes another.
    EXPECT_EQ(link.Ask(link.Request(*in, out.get(), width, height)).size(), 768u);
    EXPECT_EQ(link.globals.displayBitmapsMade, 1);
    EXPECT_EQ(link.Ask(link.Request(*in, out.get(), 4, 4)).size(), 768u);
    EXPECT_EQ(link.globals.displayBitmapsMade, 2);

    // In place: red, green, blue triples at the request's stride.
    EXPECT_EQ(Link::Value(link.Ask(link.Request(*in, nullptr, width, height))), 0);
    // After the in-place pass, the first byte of each source row still holds that row's red value.
    for (int y = 0; y < height; ++y)
        EXPECT_EQ(p[y * rowBytes], 10 + y * 40);
}

TEST(DisplayCorrection, BeforePhotoshop12NothingIsTouched)
{
    Correction link(false);
    auto in = link.Buffer("CCOutBuffer", 4096);
    auto out = link.Buffer("CCInBuffer", 4096);
    // Before Photoshop 12 the request still answers 0, but it touches neither buffer and makes no
    // display call.
    EXPECT_EQ(Link::Value(link.Ask(link.Request(*in, out.get(), 8, 8))), 0);
    EXPECT_TRUE(AllBytes(*in, 0xAB));
    EXPECT_TRUE(AllBytes(*out, 0xAB));
    EXPECT_EQ(link.host.CountCalls("displayPixels"), 0u);
}

TEST(MalformedRequests, AreRefusedWithoutWritingAnything)
{
    Link link(Spec(8, 4));
    auto in = link.Buffer("In", 4096);
    auto out = link.Buffer("OutData", 4096);
    const IntRect good(0, 0, 8, 8);
    // Copies at most the field's size, so a name that fills the field is left without a
    // terminating NUL.
    auto named = [](msgReadScaledInputPixels r, const char* name) {
        std::memset(r.bufferName, 0, sizeof r.bufferName);
        std::memcpy(r.bufferName, name, std::min<size_t>(std::strlen(name), sizeof r.bufferName));
        return r;
    };
    const msgReadScaledInputPixels base = InputRequest(*in, good, 1, 4, false);
    std::vector<std::pair<const char*, msgReadScaledInputPixels>> cases;
    // Each of these names differs from the expected word plus this run's base name.
    cases.emplace_back("a path", named(base, ("../In" + link.globals.baseName() + "0").c_str()));
    cases.emplace_back("a slash", named(base, ("In/" + link.globals.baseName()).c_str()));
    cases.emplace_back("another word", named(base, ("OutData" + link.globals.baseName() + "0").c_str()));
    cases.emplace_back("another run", named(base, "In99999990"));
    cases.emplace_back("no NUL", named(base, "In0123456789012345678901234567890123"));
    auto edit = [&](const char* why, auto change) {
        msgReadScaledInputPixels r = base;
        change(r);
        cases.emplace_back(why, r);
    };
    edit("inverted", [](auto& r) { std::swap(r.rect[0], r.rect[1]); });
    // The width of this rectangle overflows int32.
    edit("overflowing", [](auto& r) { r.rect[0] = INT32_MIN; r.rect[1] = INT32_MAX; });
    // 8 pixels of 4 one-byte samples need 32 bytes, so 28 is too small.
    edit("stride too small", [](auto& r) { r.rowBytes = 28; });
    // 34 bytes is enough for a row but is not a multiple of 4.
    edit("stride not a multiple of 4", [](auto& r) { r.rowBytes = 34; });
    edit("sample size 3", [](auto& r) { r.bytesPerSample = 3; });
    // A stride of 128 fits 8 pixels × 4 samples × 4 bytes, so only the sample size is wrong.
    edit("sample size 4", [](auto& r) { r.bytesPerSample = 4; r.rowBytes = 128; });
    // A stride of 48 fits 8 pixels × 6 samples, so only the sample count is wrong.
    edit("six samples", [](auto& r) { r.samplesPerPixel = 6; r.rowBytes = 48; });
    // 200 rows of 32 bytes need 6400 bytes, more than the 4096-byte buffer.
    edit("rows beyond the payload", [](auto& r) { r.rect[3] = 200; });
    edit("sampling rate 0", [](auto& r) { r.samplingRate = 0; });
    for (const auto& [why, request] : cases) {
        EXPECT_EQ(Link::Value(link.Ask(request)), -1) << why;
        EXPECT_TRUE(AllBytes(*in, 0xAB)) << why;
    }

    // The same for output tiles: -1, the layer untouched.
    msgWriteOutputPixels write = OutputRequest(*out, IntRect(0, 0, 100, 100), 1, 4);
    link.server.sendMessage(write);
    ASSERT_TRUE(link.globals.CheckAndServeOneCallback());
    EXPECT_EQ(link.Acknowledged(), -1);
    // No advanceState call shows that the write was refused before the host was touched.
    EXPECT_EQ(link.host.CountCalls("advanceState"), 0u);
}

TEST(MalformedRequests, ARandomStreamIsSurvived)
{
    Link link(Spec(8, 4));
    auto in = link.Buffer("In", 4096);
    auto mask = link.Buffer("MaskBuffer", 4096);
    auto out = link.Buffer("OutData", 4096);
    auto ccIn = link.Buffer("CCOutBuffer", 4096);
    auto ccOut = link.Buffer("CCInBuffer", 4096);
    auto convert = link.Buffer("imagecnvcolor", 4096);
    link.globals.hostIsPhotoshop12 = true;
    link.globals.maskBuffer = std::make_unique<TWImageBuffer>(IntRect(0, 0, 24, 16), 1, 1);
    // The fixed seed makes every run replay the same stream.
    std::mt19937 random(20261212);
    const int selectors[] = {16, 18, 20, 31, 32, 34};
    const IPCMemoryBuffer* names[] = {in.get(), mask.get(), out.get(), ccIn.get(), ccOut.get(), convert.get()};
    for (int i = 0; i < 600; ++i) {
        unsigned char slot[kMessageSlotBytes];
        for (auto& b : slot)
            b = static_cast<unsigned char>(random() % 4 == 0 ? random() : random() % 40);
        int32_t selector = selectors[random() % 6];
        std::memcpy(slot, &selector, 4);
        // Often a real buffer name at each name position, so the checks behind it are reached.
        const std::string name = names[random() % 6]->fileName();
        for (int at : {41, 42, 43, 44, 39, 74})
            if (random() % 2)
                std::memcpy(slot + at, name.c_str(), name.size() + 1);
        ASSERT_TRUE(link.server.ownChannel()->timedSendRequest(slot, sizeof slot, 1000));
        try {
            link.globals.CheckAndServeOneCallback();
        } catch (const std::exception& error) {
            // A name that passes the checks but names a file of another size is the transport's
            // refusal; anything else is a fault.
            EXPECT_NE(dynamic_cast<const InterProcessException*>(&error), nullptr) << error.what();
        }
        // Emptying both directions after each message keeps one message's leftover answers from
        // being read with the next.
        link.server.Reply(0);
        link.server.Drain();
    }
}

} // namespace
