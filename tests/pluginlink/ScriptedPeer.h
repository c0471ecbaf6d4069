/*
 * Plays the plug-in's side of the link for tests: the constructor binds handlers to selectors
 * through PluginEndpoint's mapSelectorToFunction, and each handler opens the request's named
 * shared buffer, checks its layout, fills it from or copies it into the pattern image, and
 * answers. Buffers are cached by name prefix in m_buffers and reopened when a request asks or
 * names another file. PeerOptions fix the image's size and depth and script failures at chosen
 * tile counts. Public atomic flags and counters let another thread watch the run, and Log keeps
 * every line in memory and, when g_log is set, in a file.
 */
#pragma once
// The plug-in's side of the link as a scripted peer: serves the application's pixel, mask,
// output and colour requests from an in-memory pattern image (PeerImage.h) and records what it
// was asked. Used by the ipcpeer program and, on a thread of their own, by in-process tests.

#include "PeerImage.h"
#include "PluginEndpoint.h"

#include "pluginlink/ipc/IPCMemoryBuffer.h"
#include "pluginlink/ipc/MessageChecks.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

struct PeerOptions
{
    std::string server;
    std::string name;
    int width = 640;
    int height = 480;
    int depth = 8;
    bool softMask = false;
    int maskNoneFrom = 0;     // with a soft mask: the K-th (1-based) 18 and later answer "no mask data"
    int maskResult = 0;       // the result field of every 19
    int convertResult = -1;   // the result of 32 (0: the pixels are inverted in place)
    bool preload = false;     // keep the whole pattern in memory and copy rows (benchmarks)
    std::string params;
    bool showUI = false;
    bool untilDrawn = false;  // with showUI: stop serving once the window draws (its first 34)
    bool renderAll = false;
    std::string end = "quit";
    int runMs = 3000;
    // The 1-based count of pixel reads whose answer is only tileCode, with no pixels written.
    int tileIndex = 0;
    int tileCode = 0;
    int ackResult = 0;
    // With the default 1, ackResult is the answer of every output tile.
    int ackFrom = 1;          // the first output tile (1-based) acknowledged with ackResult
    // When set, output tiles get no acknowledgement at all.
    bool noAck = false;
    std::string output;
    std::string log;
    std::string serverLog;
    int colorSpace = 0;       // the image's colour space and channel count as message 3 gives them
    int channels = 3;
    bool layerAreaGiven = false; // --layer-area: the rectangles message 3 gives, whatever the size
    int32_t layerArea[4] = {0, 0, 0, 0}; // left, right, top, bottom
    std::string truncate;     // "In": shrink that buffer to its size word after its first tile
    int64_t paramsBytes = 0;  // > 0: send 10 with a buffer this long holding one text record
    int64_t paramsLength = -1; // >= 0: that record's length word, else the rest of the buffer
    std::string linkParams;   // "symlink" or "hardlink": 10 and 12 name a link to linkTarget
    std::string linkTarget;
};

// When null, log lines are kept only in g_logLines.
inline FILE* g_log = nullptr;
inline std::mutex g_logLock;
inline std::vector<std::string> g_logLines; // also kept in memory for in-process tests

inline void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Lines longer than 511 characters are cut by vsnprintf; the lock covers only storing and writing,
// so concurrent callers never interleave a line.
inline void Log(const char* format, ...)
{
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    std::lock_guard<std::mutex> hold(g_logLock);
    g_logLines.emplace_back(line);
    // Flushed after each line so the file is complete even if the process ends abruptly.
    if (g_log) {
        std::fprintf(g_log, "%s\n", line);
        std::fflush(g_log);
    }
}

// Writes to standard output and flushes at once, so a process reading the pipe sees the line
// without waiting for the buffer to fill.
inline void Say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

class ScriptedPeer : public PluginEndpoint
{
public:
    // Samples are 1 byte at depth 8 and 2 bytes at any other depth; the output starts as zeros
    // sized width × height × 3 samples, so tiles never written stay zero.
    ScriptedPeer(const PeerOptions& options, const std::string& base, int channelPid)
        : PluginEndpoint(base, channelPid)
        , m_options(options)
        , m_bytes(options.depth == 8 ? 1 : 2)
        , m_output(size_t(options.width) * options.height * 3 * m_bytes, 0)
    {
        mapSelectorToFunction(msgBase::kReadScaledInputPixels, [this](msgBase* m) { readPixels(m); });
        mapSelectorToFunction(msgBase::kReadScaledMaskPixels, [this](msgBase* m) { readMask(m); });
        mapSelectorToFunction(msgBase::kWriteOutputPixels, [this](msgBase* m) { writePixels(m); });
        // The result is stored before finished is set, so a thread that sees finished also reads
        // the final result.
        mapSelectorToFunction(msgBase::kFinishedRenderingImage, [this](msgBase* m) {
            result = static_cast<msgFinishedRenderingImage*>(m)->result;
            Log("24 %d %d", static_cast<msgFinishedRenderingImage*>(m)->imageId, result.load());
            finished = true;
        });
        mapSelectorToFunction(msgBase::kConvertColor, [this](msgBase* m) { convertColor(m); });
        mapSelectorToFunction(msgBase::kConverByteImageColorSpace, [this](msgBase* m) { convertImage(m); });
        mapSelectorToFunction(msgBase::kColorCorrect, [this](msgBase* m) { colorCorrect(m); });
        mapSelectorToFunction(msgBase::kProgressAndAbort, [this](msgBase* m) {
            ++progressMessages;
            (void)m;
        });
        mapSelectorToFunction(msgBase::kOnOK, [this](msgBase*) { Log("5"); ++oks; closed = true; });
        mapSelectorToFunction(msgBase::kOnCancel, [this](msgBase*) { Log("6"); ++cancels; closed = true; });
    }

    // Set once a finished-rendering message arrives.
    std::atomic<bool> finished{false};
    // Set by either an OK or a cancel message.
    std::atomic<bool> closed{false};
    // Stays -999 until a finished-rendering message stores its result.
    std::atomic<int> result{-999};
    std::atomic<int> progressMessages{0};
    std::atomic<int> cancels{0};
    std::atomic<int> oks{0};
    std::atomic<int> colorCorrections{0}; // 34s served: only a shown window's preview asks for them
    // Output tiles as received (rows of width × 3 samples).
    const std::vector<unsigned char>& output() const { return m_output; }

    // Writes four 32-bit words (width, height, bytes per sample and 3 channels) followed by the
    // raw output rows.
    void writeOutput(const std::string& path) const
    {
        std::ofstream out(path, std::ios::binary);
        const int32_t header[4] = {m_options.width, m_options.height, m_bytes, 3};
        out.write(reinterpret_cast<const char*>(header), sizeof header);
        out.write(reinterpret_cast<const char*>(m_output.data()), static_cast<std::streamsize>(m_output.size()));
    }

private:
    // The named buffer of a request, opened again when asked or when its name changed.
    IPCMemoryBuffer* buffer(const char* field, const std::string& prefix, bool reopen)
    {
        // Gives no buffer when CheckedBufferName gives no name. One buffer is kept per prefix, so
        // a new name or a reopen request replaces the previous mapping for that prefix.
        const std::optional<std::string> name = CheckedBufferName(field, prefix);
        if (!name)
            return nullptr;
        auto& held = m_buffers[prefix];
        if (!held || reopen || held->fileName() != *name) {
            held = std::make_unique<IPCMemoryBuffer>(false);
            held->openExisting(*name);
        }
        return held.get();
    }

    // Counts every pixel request first, so tileIndex counts refused requests too. The rectangle is
    // logged as left, top, right, bottom.
    void readPixels(msgBase* m)
    {
        const auto* request = static_cast<msgReadScaledInputPixels*>(m);
        ++m_tiles;
        Log("16 %d,%d,%d,%d reopen=%d", request->rect[0], request->rect[2], request->rect[1], request->rect[3],
            request->reopen);
        msgReadScaledInputPixelsResponse reply;
        // The scripted failure answers with tileCode and touches no buffer.
        if (m_options.tileIndex == m_tiles) {
            reply.value = m_options.tileCode;
            sendResponse(&reply, sizeof reply);
            return;
        }
        IPCMemoryBuffer* in = buffer(request->bufferName, "In", request->reopen);
        const WirePixelLayout layout{request->rect[0], request->rect[1], request->rect[2], request->rect[3],
                                     request->rowBytes, request->bytesPerSample, request->samplesPerPixel};
        // Refuses a layout too large for the buffer, a sample size or channel count other than the
        // image's, and a rectangle outside the image.
        if (!in || PixelLayoutProblem(layout, in->GetSize()) || request->bytesPerSample != m_bytes ||
            request->samplesPerPixel != 3 || request->rect[0] < 0 || request->rect[2] < 0 ||
            request->rect[1] > m_options.width || request->rect[3] > m_options.height) {
            reply.value = -1;
            sendResponse(&reply, sizeof reply);
            return;
        }
        auto* base = static_cast<unsigned char*>(in->GetAddress());
        // The preload path returns before shrinkOnce, so truncate only acts when rows are
        // generated per pixel.
        if (m_options.preload) {
            // Like a host that copies rows out of its own layer.
            const size_t sourceRow = size_t(m_options.width) * 3 * m_bytes;
            // The whole pattern is built on the first request only and reused after.
            if (m_image.empty()) {
                m_image.resize(sourceRow * m_options.height);
                for (int y = 0; y < m_options.height; ++y)
                    for (int x = 0; x < m_options.width; ++x)
                        for (int c = 0; c < 3; ++c) {
                            const uint16_t v = PeerSample(x, y, c, m_options.depth);
                            std::memcpy(&m_image[y * sourceRow + (size_t(x) * 3 + c) * m_bytes], &v, m_bytes);
                        }
            }
            // Bytes copied per row: the rectangle's width × 3 samples; the destination advances by
            // the request's rowBytes, which may include padding.
            const size_t bytes = size_t(request->rect[1] - request->rect[0]) * 3 * m_bytes;
            for (int y = request->rect[2]; y < request->rect[3]; ++y)
                std::memcpy(base + int64_t(y - request->rect[2]) * request->rowBytes,
                            &m_image[y * sourceRow + size_t(request->rect[0]) * 3 * m_bytes], bytes);
            reply.value = 0;
            sendResponse(&reply, sizeof reply);
            return;
        }
        // Each sample is computed from PeerSample for its absolute image position, while the
        // destination offset is relative to the rectangle's top-left corner.
        for (int y = request->rect[2]; y < request->rect[3]; ++y) {
            unsigned char* row = base + int64_t(y - request->rect[2]) * request->rowBytes;
            for (int x = request->rect[0]; x < request->rect[1]; ++x) {
                for (int c = 0; c < 3; ++c) {
                    const uint16_t v = PeerSample(x, y, c, m_options.depth);
                    const size_t at = (size_t(x - request->rect[0]) * 3 + c) * m_bytes;
                    if (m_bytes == 1)
                        row[at] = static_cast<unsigned char>(v);
                    else
                        std::memcpy(row + at, &v, 2);
                }
            }
        }
        reply.value = 0;
        // The shrink happens after the tile is written, so this tile's pixels are in place before
        // the file is cut.
        shrinkOnce("In", *in);
        sendResponse(&reply, sizeof reply);
    }

    // Cuts the buffer's file down to its size word once, when the options name it.
    void shrinkOnce(const char* which, const IPCMemoryBuffer& buffer)
    {
        // Runs only for the buffer named in truncate and only once per peer; the log line records
        // truncate's return value, 0 on success and -1 on failure.
        if (m_options.truncate != which || m_shrunk)
            return;
        m_shrunk = true;
        Log("shrank %s to 4 bytes: %d", buffer.fileName().c_str(), ::truncate(buffer.path().c_str(), 4));
    }

    // Every mask request is counted before any check, so maskNoneFrom counts all of them.
    void readMask(msgBase* m)
    {
        const auto* request = static_cast<msgReadScaledMaskPixels*>(m);
        Log("18 %d,%d,%d,%d reopen=%d", request->rect[0], request->rect[2], request->rect[1], request->rect[3],
            request->reopen);
        msgReadScaledMaskPixelsResponse reply;
        reply.result = m_options.maskResult;
        ++m_maskTiles;
        // Without a soft mask, when the request wants no mask, or once the count reaches
        // maskNoneFrom, the reply goes out with maskDelivered left as the message's default.
        if (!m_options.softMask || request->noMaskWanted ||
            (m_options.maskNoneFrom > 0 && m_maskTiles >= m_options.maskNoneFrom)) {
            sendResponse(&reply, sizeof reply);
            return;
        }
        IPCMemoryBuffer* mask = buffer(request->bufferName, "MaskBuffer", request->reopen);
        const WirePixelLayout layout{request->rect[0], request->rect[1], request->rect[2], request->rect[3],
                                     request->rowBytes, request->bytesPerSample, 1};
        // The mask has one sample per pixel, so its layout is checked with a channel count of 1.
        if (!mask || PixelLayoutProblem(layout, mask->GetSize()) || request->bytesPerSample != m_bytes) {
            reply.result = -1;
            sendResponse(&reply, sizeof reply);
            return;
        }
        auto* base = static_cast<unsigned char*>(mask->GetAddress());
        for (int y = request->rect[2]; y < request->rect[3]; ++y) {
            unsigned char* row = base + int64_t(y - request->rect[2]) * request->rowBytes;
            for (int x = request->rect[0]; x < request->rect[1]; ++x) {
                // The mask covers the whole image from 0,0, so each sample depends only on its
                // absolute position.
                const uint16_t v = PeerMask(x, y, 0, 0, m_options.width, m_options.height, m_options.depth);
                if (m_bytes == 1)
                    row[x - request->rect[0]] = static_cast<unsigned char>(v);
                else
                    std::memcpy(row + 2 * (x - request->rect[0]), &v, 2);
            }
        }
        reply.maskDelivered = 1;
        sendResponse(&reply, sizeof reply);
    }

    // The answer code is chosen before the checks, and the tile count rises even for refused
    // tiles.
    void writePixels(msgBase* m)
    {
        const auto* request = static_cast<msgWriteOutputPixels*>(m);
        Log("20 %d,%d,%d,%d reopen=%d name=%.32s", request->rect[0], request->rect[2], request->rect[1],
            request->rect[3], request->reopen, request->bufferName);
        IPCMemoryBuffer* out = buffer(request->bufferName, "OutData", request->reopen);
        const WirePixelLayout layout{request->rect[0], request->rect[1], request->rect[2], request->rect[3],
                                     request->rowBytes, request->bytesPerSample, request->samplesPerPixel};
        // With ackFrom 3, tiles 1 and 2 are answered 0 and tile 3 onward ackResult.
        int32_t code = ++m_outputTiles >= m_options.ackFrom ? m_options.ackResult : 0;
        if (!out || PixelLayoutProblem(layout, out->GetSize()) || request->bytesPerSample != m_bytes ||
            request->samplesPerPixel != 3) {
            code = -1;
        } else {
            const auto* base = static_cast<const unsigned char*>(out->GetAddress());
            // Copies only the part of the tile inside the image; for example a tile from x -5 to
            // 10 copies columns 0 to 9, read from offset 5 in the tile's row.
            for (int y = std::max(0, request->rect[2]); y < std::min(m_options.height, request->rect[3]); ++y) {
                for (int x = std::max(0, request->rect[0]); x < std::min(m_options.width, request->rect[1]); ++x) {
                    const size_t from = int64_t(y - request->rect[2]) * request->rowBytes +
                                        size_t(x - request->rect[0]) * 3 * m_bytes;
                    std::memcpy(&m_output[(size_t(y) * m_options.width + x) * 3 * m_bytes], base + from, 3 * m_bytes);
                }
            }
        }
        // The tile is still copied into the output, but no answer is sent.
        if (m_options.noAck)
            return;
        msgWriteOutputPixelsResponse ack;
        ack.value = code;
        // The acknowledgement goes as a separate message rather than as the response of the
        // request.
        sendMessage(ack);
    }

    void convertColor(msgBase* m)
    {
        // The reply starts as a copy of the request, so every field not changed below goes back as
        // received.
        auto* request = static_cast<msgConvertColor*>(m);
        Log("31 %d %d,%d,%d,%d %d", request->sourceSpace, request->components[0], request->components[1],
            request->components[2], request->components[3], request->destinationSpace);
        // A fixed, visible conversion: every component plus the destination space's code.
        msgConvertColor reply = *request;
        // For example component 10 converted to space 3 comes back as 13.
        for (short& c : reply.components)
            c = static_cast<short>(c + request->destinationSpace);
        reply.result = 0;
        sendResponse(&reply, sizeof reply);
    }

    void convertImage(msgBase* m)
    {
        const auto* request = static_cast<msgConverByteImageColorSpace*>(m);
        Log("32 %d>%d", request->sourceSpace, request->targetSpace);
        msgConverByteImageColorSpaceResponse reply;
        // Any value other than 0 is answered without touching the buffer.
        reply.value = m_options.convertResult;
        if (reply.value == 0) {
            // This buffer is reopened on every request.
            IPCMemoryBuffer* image = buffer(request->bufferName, "imagecnvcolor", true);
            const WirePixelLayout layout{request->rect[0], request->rect[1], request->rect[2], request->rect[3],
                                         request->rowBytes, 1, request->samplesPerPixel};
            if (!image || PixelLayoutProblem(layout, image->GetSize())) {
                reply.value = -1;
            } else {
                auto* bytes = static_cast<unsigned char*>(image->GetAddress());
                // Inverts whole rows including any padding up to rowBytes, for example 2 rows of
                // 200 bytes invert 400 bytes.
                const int64_t count = int64_t(request->rect[3] - request->rect[2]) * request->rowBytes;
                for (int64_t i = 0; i < count; ++i)
                    bytes[i] = static_cast<unsigned char>(255 - bytes[i]);
            }
        }
        sendResponse(&reply, sizeof reply);
    }

    // Counts every colour-correction request; a bad source layout, an in-place request or a
    // too-small target leaves the target unwritten, yet the same default reply is always sent.
    void colorCorrect(msgBase* m)
    {
        const auto* request = static_cast<msgColorCorrect*>(m);
        Log("34 %d,%d in-place=%d", request->left, request->top, request->inPlace);
        ++colorCorrections;
        if (IPCMemoryBuffer* source = buffer(request->sourceName, "CCOutBuffer", request->reopenSource)) {
            const WirePixelLayout layout{request->left, request->right, request->top, request->bottom,
                                         request->rowBytes, request->bytesPerSample, request->samplesPerPixel};
            if (!PixelLayoutProblem(layout, source->GetSize())) {
                const int width = request->right - request->left;
                const int height = request->bottom - request->top;
                const auto* in = static_cast<const unsigned char*>(source->GetAddress());
                IPCMemoryBuffer* target = request->inPlace ? nullptr : buffer(request->destinationName, "CCInBuffer", request->reopenDestination);
                // The target must hold 4 bytes per pixel in packed rows, with no row padding.
                if (target && int64_t(width) * height * 4 <= target->GetSize()) {
                    // Display order blue, green, red, 255, packed rows.
                    auto* out = static_cast<unsigned char*>(target->GetAddress());
                    for (int y = 0; y < height; ++y)
                        for (int x = 0; x < width; ++x) {
                            const unsigned char* p = in + int64_t(y) * request->rowBytes + size_t(x) * request->samplesPerPixel;
                            unsigned char* q = out + (int64_t(y) * width + x) * 4;
                            q[0] = p[2]; q[1] = p[1]; q[2] = p[0]; q[3] = 255;
                        }
                }
            }
        }
        msgColorCorrectResponse reply;
        sendResponse(&reply, sizeof reply);
    }

    // A copy of the options, so the caller's may change without effect on a running peer.
    PeerOptions m_options;
    int m_bytes;
    std::vector<unsigned char> m_output;
    // One mapped buffer per name prefix, replaced whenever a request names another file or asks
    // for a reopen.
    std::map<std::string, std::unique_ptr<IPCMemoryBuffer>> m_buffers;
    // Pixel requests seen, including the scripted failure and refused ones.
    int m_tiles = 0;
    int m_outputTiles = 0;
    int m_maskTiles = 0;
    // Makes the truncation happen at most once per peer.
    bool m_shrunk = false;
    // The whole pattern for the preload path, empty until the first pixel request.
    std::vector<unsigned char> m_image;
};
