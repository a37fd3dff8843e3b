#pragma once

// Settings chosen at build time (CMake cache variables HALVORIN_MAKER_URL,
// HALVORIN_TIP_URL and HALVORIN_TIP_HANDLE, passed as compile definitions).
// The defaults below only serve a build that does not pass them.
#ifndef HALVORIN_MAKER_URL
#define HALVORIN_MAKER_URL "https://tollbeck.com"
#endif
// TipQrCode.h holds the QR code of this address; regenerate it when it changes.
#ifndef HALVORIN_TIP_URL
#define HALVORIN_TIP_URL "https://account.venmo.com/u/tollbeck"
#endif
#ifndef HALVORIN_TIP_HANDLE
#define HALVORIN_TIP_HANDLE "@tollbeck"
#endif

namespace halvorin
{
inline constexpr const char* makerWebAddress = HALVORIN_MAKER_URL;
inline constexpr const char* tipLinkUrl = HALVORIN_TIP_URL;
inline constexpr const char* tipHandle = HALVORIN_TIP_HANDLE;
} // namespace halvorin
