#include "processor/RegularFile.h"

#include <cerrno>
#include <filesystem>

#if ! JUCE_WINDOWS
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace halvorin
{
namespace
{
std::filesystem::path pathOf (const juce::File& file)
{
#if JUCE_WINDOWS
    return std::filesystem::path (file.getFullPathName().toWideCharPointer());
#else
    return std::filesystem::path (file.getFullPathName().toStdString());
#endif
}
} // namespace

bool isRegularFile (const juce::File& file)
{
    if (file == juce::File())
        return false;

    std::error_code error;
    return std::filesystem::is_regular_file (pathOf (file), error);
}

bool readRegularFile (const juce::File& file, std::size_t maximumBytes, juce::MemoryBlock& bytes)
{
    bytes.reset();

    if (! isRegularFile (file))
        return false;

#if JUCE_WINDOWS
    // Named pipes live outside the file system here, so the check above is enough.
    juce::FileInputStream stream (file);

    // Read no more than one byte past the limit, in case the file grew.
    return ! stream.failedToOpen()
        && stream.readIntoMemoryBlock (bytes, (juce::ssize_t) maximumBytes + 1) <= maximumBytes;
#else
    // The path may have been swapped for a pipe since the check: open without
    // waiting, and look again at what was opened.
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);

    if (fd < 0)
        return false;

    struct stat info
    {};
    bool ok = ::fstat (fd, &info) == 0 && S_ISREG (info.st_mode) && (std::size_t) info.st_size <= maximumBytes;

    if (ok)
    {
        char buffer[8192];

        for (;;)
        {
            const auto got = ::read (fd, buffer, sizeof (buffer));

            if (got < 0 && errno == EINTR)
                continue;

            if (got == 0)
                break;

            // Stop one byte past the limit, in case the file grew.
            if (got < 0 || bytes.getSize() + (std::size_t) got > maximumBytes)
            {
                ok = false;
                break;
            }

            bytes.append (buffer, (std::size_t) got);
        }
    }

    ::close (fd);

    if (! ok)
        bytes.reset();

    return ok;
#endif
}
} // namespace halvorin
