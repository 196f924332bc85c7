// Whether the tests and the programs they run are built with AddressSanitizer
// (build-asan). The sanitizer reserves terabytes of address space and keeps
// freed memory for a while, so a test of memory limits or of a memory peak
// cannot hold such a build to the numbers of a plain one.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitizerBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitizerBuild = true;
#else
constexpr bool kSanitizerBuild = false;
#endif
#else
constexpr bool kSanitizerBuild = false;
#endif
