#pragma once
// The host simulator's side for automation plug-ins: one document of layers, the scripting
// system's objects (descriptors with objects, references, enumerations, unit floats and lists;
// references; lists), the action-control suite (events played on the document, object reads,
// event notifiers, history steps) and the registry, served through a basic suite of its own.
//
// Events it plays on the document: 'CpTL' (copy of the current layer above it; scriptable to
// fail with -25570), 'Dplc' (duplicate above), 'Mk  ' (a new empty layer above, or below with
// "below" true; scriptable -25920), 'Dlt ' (an entry of the current layer's "filterFX" list by
// index), 'setd' (transparency as selection, dropping the selection, the current layer's name
// or opacity). Any other event is recorded; the filter's event (by its string identifier)
// is handed to the filter runner a test or the simulator program installs. After every event,
// the notifiers registered for it or for 'All ' are called with it.
//
// Pixels: with a filter host's document attached (AttachDocument), every layer holds samples of
// its own and the document holds the current layer's: a copy or duplicate copies them, a new
// layer is empty (all samples 0), and the filter's event runs the filter on the layer that is
// current then. Layers() shows the document's latest samples in the current layer once
// SyncDocument() ran (the simulator does so after each event).
//
// One FakeAutomationHost is active at a time (the suites carry no context). Main thread only.

#include "platform/fakehost/FakeHost.h"
#include "platform/hostapi/AutomationSuites.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace lumi::fakehost {

struct FakeLayer {
    std::string name;
    int opacity = 100;
    bool background = false;
    bool smartObject = false;
    int filterFX = 0;     // entries of a smart object's smart filter list
    // The layer's samples in the attached document's form (FakeHost::RawPixels); empty without
    // a document.
    std::vector<uint8_t> pixels;
};

struct PlayedEvent {
    std::string event;    // four characters, or the string identifier
    HostDescriptor descriptor; // its scalar keys
    std::string summary;  // e.g. "Mk  below=1", "setd selection=transparency"
};

struct HistoryStep {
    std::string name;
    std::vector<std::string> events;
};

class FakeAutomationHost {
public:
    FakeAutomationHost();
    ~FakeAutomationHost();
    FakeAutomationHost(const FakeAutomationHost&) = delete;
    FakeAutomationHost& operator=(const FakeAutomationHost&) = delete;

    SPBasicSuite* Basic() { return &basic_; }

    // ---- the document ----
    std::vector<FakeLayer>& Layers() { return layers_; }   // bottom to top
    int& Current() { return current_; }                    // position in Layers()
    std::string& Selection() { return selection_; }        // "", "transparency", "rect"
    bool HasBackground() const { return !layers_.empty() && layers_.front().background; }

    // ---- the host ----
    // Elements: the application's "limited" property (absent when limitedKnown is false) and
    // its major version 'VrsM'.
    void SetHostFacts(bool limitedKnown, bool limited, int majorVersion);
    void FailEvent(const std::string& event, SPErr error) { failures_[event] = error; }
    // Called when the filter's event (string identifier filterEvent) is played.
    void SetFilterRunner(const std::string& filterEvent, std::function<SPErr(const HostDescriptor&)> runner);
    // The host's notification of an event that just ran (e.g. a filter run).
    void NotifyEvent(DescriptorEventID event, const HostDescriptor& descriptor);
    DescriptorEventID StringID(const std::string& id);
    // One registry with a filter host in the same process: what the automation plug-in
    // registers, the filter plug-in sees (and the other way round).
    void ShareRegistryWith(FakeHost* host) { shared_ = host; }
    // The document whose samples are the current layer's; every layer starts with its samples.
    void AttachDocument(FakeHost* document);
    // Copies the document's samples into the current layer.
    void SyncDocument();
    // Gives a string identifier a chosen type identifier (e.g. at the edge of the range).
    void MapStringID(const std::string& id, DescriptorTypeID type) { stringIds_[id] = type; }

    // ---- what a test inspects ----
    const std::vector<PlayedEvent>& Played() const { return played_; }
    const std::vector<HistoryStep>& History() const { return history_; }
    int Notifiers() const { return static_cast<int>(notifiers_.size()); }
    std::map<std::string, HostDescriptor>& Registry() { return registry_; }
    int LiveObjects() const;
    std::vector<std::string> Summaries() const;

    struct Impl;

private:
    friend struct Impl;
    SPBasicSuite basic_{};
    std::vector<FakeLayer> layers_;
    int current_ = 0;
    std::string selection_;
    bool limitedKnown_ = false, limited_ = false;
    int majorVersion_ = 13;
    std::map<std::string, SPErr> failures_;
    std::string filterEvent_;
    std::function<SPErr(const HostDescriptor&)> filterRunner_;
    struct Notifier {
        DescriptorEventID event;
        PIActionNotifyProc proc;
        void* data;
    };
    std::vector<Notifier> notifiers_;
    std::vector<PlayedEvent> played_;
    std::vector<HistoryStep> history_;
    int suspended_ = 0;
    std::map<std::string, HostDescriptor> registry_;
    std::map<std::string, DescriptorTypeID> stringIds_;
    FakeAutomationHost* previous_ = nullptr;
    FakeHost* shared_ = nullptr;
    FakeHost* document_ = nullptr;
};

} // namespace lumi::fakehost
