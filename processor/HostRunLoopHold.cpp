#include "processor/HostRunLoopHold.h"

#if JUCE_LINUX || JUCE_BSD
// The SDK's own headers shadow names; the warnings are theirs, not ours.
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wshadow", "-Wnon-virtual-dtor")
#include <pluginterfaces/gui/iplugview.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

#include <atomic>
#include <cstring>
#include <memory>
#include <utility>
#endif

namespace halvorin
{
#if JUCE_LINUX || JUCE_BSD

namespace sb = Steinberg;

// Plain C++ and the host's interface only: it outlives the instance, and may
// outlive the module's own copy of JUCE, which the last instance shuts down.
struct HostRunLoopHold::Keeper final : public sb::Linux::ITimerHandler
{
    explicit Keeper (sb::Linux::IRunLoop* counted) : runLoop (counted) {}

    void PLUGIN_API onTimer() override
    {
        // The first tick after the instance went may share the turn that
        // deleted it; a later one comes in a turn of its own.
        if (! instanceGone.load() || ++ticksSinceGone < 2)
            return;

        // Unregistering destroys the host's caller of this tick, which touches
        // nothing of itself after calling us; dropping the reference may
        // destroy the loop, with nothing of ours registered in it any more.
        runLoop->unregisterTimer (this);
        auto* loop = std::exchange (runLoop, nullptr);
        delete this;
        loop->release();
    }

    // The host keeps a plain pointer to a timer handler; its life is ours.
    sb::tresult PLUGIN_API queryInterface (const sb::TUID asked, void** object) override
    {
        if (std::memcmp (asked, INLINE_UID_OF (sb::Linux::ITimerHandler), sizeof (sb::TUID)) == 0
            || std::memcmp (asked, INLINE_UID_OF (sb::FUnknown), sizeof (sb::TUID)) == 0)
        {
            *object = this;
            return sb::kResultOk;
        }

        *object = nullptr;
        return sb::kNoInterface;
    }

    sb::uint32 PLUGIN_API addRef() override { return 1; }
    sb::uint32 PLUGIN_API release() override { return 1; }

    sb::Linux::IRunLoop* runLoop;
    std::atomic<bool> instanceGone { false };
    int ticksSinceGone = 0; // the host's message thread only
};

HostRunLoopHold::~HostRunLoopHold()
{
    if (keeper != nullptr)
        keeper->instanceGone = true;
}

void HostRunLoopHold::setIHostApplication (sb::FUnknown* host)
{
    if (keeper != nullptr || host == nullptr)
        return;

    sb::Linux::IRunLoop* runLoop = nullptr;

    if (host->queryInterface (INLINE_UID_OF (sb::Linux::IRunLoop), (void**) &runLoop) != sb::kResultOk
        || runLoop == nullptr)
        return;

    // A tenth of a second: soon after the instance has gone, and little work
    // for the host meanwhile.
    auto armed = std::make_unique<Keeper> (runLoop);

    if (runLoop->registerTimer (armed.get(), 100) != sb::kResultOk)
    {
        runLoop->release();
        return;
    }

    keeper = armed.release();
}

#else

HostRunLoopHold::~HostRunLoopHold() = default;

void HostRunLoopHold::setIHostApplication (Steinberg::FUnknown*) {}

#endif
} // namespace halvorin
