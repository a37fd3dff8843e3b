#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

// Files chosen by the user or found in a folder may be named pipes or devices,
// which juce::File::existsAsFile accepts. Opening a pipe for reading waits
// until something writes to it, which would freeze the message thread (or the
// render tool), so files from outside are checked and read here.
namespace halvorin
{
// Whether the path names a regular file (after following links).
bool isRegularFile (const juce::File& file);

// Reads a regular file of at most maximumBytes into bytes. Fails, without
// waiting, on anything else: a missing file, a folder, a pipe, a device, a
// file that cannot be opened or one larger than the limit.
bool readRegularFile (const juce::File& file, std::size_t maximumBytes, juce::MemoryBlock& bytes);
} // namespace halvorin
