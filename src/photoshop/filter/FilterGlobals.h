#pragma once
// The run object of one filter run: the plug-in's protocol endpoint (a ServerProxy) and the
// holder of the run's state (the selection mask copy, the run's flags, the holders of the
// application's shared buffers, the display-correction bitmap).
//
// It sends the plug-in's own messages (environment 2, image 3/4, new-layer flag 22, show
// dialog 7, render 23), exchanges parameters with the server (10, 12, 14), and turns the
// server's OK (5), Cancel (6), finished rendering (24) and progress (36) into RemoteResult and
// host progress. The pixel, mask and colour requests (16, 18, 20, 30, 31, 32, 34) are answered
// in FilterGlobalsRequests.cpp; each checks the buffer name, rectangle and layout the request
// gives before it touches any memory, and answers -1 when they do not fit.
//
// Result codes the server sends in 24 become RemoteResult: 0, 1, -1, -108 stay; -128 (the user
// cancelled in the host) → 1; -12100 → -108; anything else → -1.
//
// Destruction: a run object that is still connected, neither detached nor quitting (a run that
// ended by an exception), tells the server to quit without waiting for room, so the server does
// not outlive the run. Host's main thread only.

#include "imaging/IntRect.h"
#include "imaging/TWImageBuffer.h"
#include "photoshop/filter/ServerProxy.h"
#include "pluginlink/ipc/IPCMemoryBuffer.h"
#include "pluginlink/ipc/ParameterStream.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class FilterGlobals;

// Process-wide state of the run (the selector dispatch sets and reads it).
extern int32_t RemoteResult;
extern double ProgressStart;
extern double ProgressEnd;
extern bool hasParameterBlock;
extern bool runningInsideAutolayer;
extern FilterGlobals* gFilterGlobals;

// The host identity of Photoshop, compared without regard to case.
inline constexpr const char* kPhotoshopHostIdentifier = "com.adobe.Photoshop";

class FilterGlobals : public ServerProxy
{
public:
    FilterGlobals();
    ~FilterGlobals() override;

    void Init(int) {}

    void SendEnvironment();
    void SendApplyingInNewLayer();
    void SendImage(const IntRect& layerArea, const IntRect& documentArea, msgBase::enSelector selector);
    void GetDocumentName(char* buffer, int size);
    void ShowUI();
    void TriggerRendering();
    void serveCallbacksUntilDone() override;
    virtual long GetHostWindowID() { return 0; }

    // Parameters exchanged with the server.
    int32_t GetParametersSize();
    PluginParameterMap GetParameters();
    // False when the server refused them (its reply 11 is -1): a run must not go on with the
    // server's defaults standing in for the look.
    bool SetParameters(const PluginParameterMap& map);
    static std::vector<unsigned char> FlattenParameters(const PluginParameterMap& map);
    static PluginParameterMap UnflattenParameters(const std::vector<unsigned char>& stream);
    void GetNewLayerParams(bool& below, bool& duplicate, bool& duplicateLayer, std::string& filterName,
                           std::string& filterId, unsigned char name[130]);

    // Handlers that steer the run.
    void ProcessOnOK(msgBase* message);
    void ProcessOnCancel(msgBase* message);
    void ProcessFinishedRenderingImage(msgBase* message);
    void ProcessProgressAbort(msgBase* message);
    // Pixel, mask and colour requests (FilterGlobalsRequests.cpp).
    void ProcessReadScaledInputPixels(msgBase* message);
    void ProcessReadScaledMaskPixels(msgBase* message);
    void ProcessWriteOutputPixels(msgBase* message);
    void ProcessPickColor(msgBase* message);
    void ProcessConvertColor(msgBase* message);
    void ProcessConverByteImageColorSpace(msgBase* message);
    void ProcessColorCorrect(msgBase* message);
    // 0 when the mask tile was copied, -1 when the request does not fit.
    int ReadMaskPixels(const struct msgReadScaledMaskPixels& request);
    void ProcessColorCorrectCocoa(const struct msgColorCorrect& request);

    // The map from the server's result code (24) to RemoteResult.
    static int32_t MapRemoteResult(int32_t code);

    std::unique_ptr<TWImageBuffer> maskBuffer;
    bool uniformlyMaxMask = true;
    bool autoSelecting = false;
    bool outputOnNewLayer = false;
    bool autolayerRun = false;
    bool parametersValid = true;
    bool suppressFinalRendering = false;
    bool smartLayerRerun = false;
    bool applyingInNewLayer = false;
    IPCMemoryBuffer inPixelsBuffer{true};
    IPCMemoryBuffer outPixelsBuffer{true};
    IPCMemoryBuffer maskPixelsBuffer{true};
    IPCMemoryBuffer colorCorrectInBuffer{true};
    IPCMemoryBuffer colorCorrectOutBuffer{true};
    bool hostIsPhotoshop12 = false;
    // The display-correction bitmap (ARGB32 premultiplied), kept while the tile size stays.
    std::shared_ptr<std::vector<unsigned char>> displayMemory;
    bool displayContext = false;
    double displayRect[4] = {0, 0, 0, 0};
    int displayBitmapsMade = 0; // how often a new bitmap was made (tests)

private:
    // Maps the holder onto the file the request names when it names another one or asks for
    // a re-open. The name must be the expected word followed by the run's base name (and an
    // optional counter); false when it is not, nothing mapped then.
    bool Reopen(IPCMemoryBuffer& holder, const char* nameField, const char* word, bool reopen);
    bool CheckedName(const char* nameField, const char* word, std::string& name) const;
};
