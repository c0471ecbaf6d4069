/*
 * Supplies the default IRunAnalytics: a stateless adapter that sends values and flushes through
 * Analytics::Collector() and routes the recording, sending and exit calls to
 * Analytics::Instance().
 */
#include "app/RunAnalytics.h"

namespace {

class ProcessRunAnalytics final : public IRunAnalytics
{
public:
    void sendEvent(const QString& category, const QString& key, const QString& value) override
    {
        Analytics::Collector().sendEvent(category, key, value);
    }
    void flush() override { Analytics::Collector().flush(); }
    bool IsRecording() const override { return Analytics::Instance()->IsRecording(); }
    void EnableSendingifAllowed() override { Analytics::Instance()->EnableSendingifAllowed(); }
    void exiting() override { Analytics::Instance()->exiting(); }
};

} // namespace

// Each call makes a new adapter; as it holds no state, every adapter reaches the same process-wide
// collector.
std::shared_ptr<IRunAnalytics> IRunAnalytics::ProcessCollector()
{
    return std::make_shared<ProcessRunAnalytics>();
}
