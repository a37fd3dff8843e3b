#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace halvorin
{
// Keeps a VST3 host's run loop alive for a while after the instance is gone.
//
// On Linux a VST3 host lends the plug-in a run loop that polls the plug-in's
// descriptors (its message queue, its X connection). JUCE 8.0.6's hosting
// shares one such loop between all instances and destroys it with the last
// one, but its event loop has already picked, for the turn in which that
// happens, every descriptor that was ready, and it calls ours through the
// destroyed loop afterwards. Any message the plug-in has waiting in that turn
// (the editor's refresh, an X event, a host-display update) then crashes the
// host. No plug-in can promise an empty queue at that instant, so the
// instance keeps a reference to the loop instead and drops it from a timer of
// that same loop, on the host's message thread, two ticks after the instance
// has gone: by then no turn can still hold our descriptors.
//
// Elsewhere, and in hosts that lend no run loop, it holds nothing.
class HostRunLoopHold final : public juce::VST3ClientExtensions
{
public:
    HostRunLoopHold() = default;
    // Any thread: the loop is let go later, on the host's.
    ~HostRunLoopHold() override;

    // The host's message thread, while the instance is being set up.
    void setIHostApplication (Steinberg::FUnknown* host) override;

    HostRunLoopHold (const HostRunLoopHold&) = delete;
    HostRunLoopHold& operator= (const HostRunLoopHold&) = delete;

private:
    struct Keeper;
    // Owned by the host's timer once armed; it deletes itself.
    Keeper* keeper = nullptr;
};
} // namespace halvorin
