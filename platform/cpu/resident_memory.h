#pragma once
// This process's resident memory, as the kernel counts it; 0 where it
// cannot be read. The processor watches it to bound what the engine's
// translations keep, the runner's fuzzer to retire a worker that grew.
#include <cstddef>
#include <cstdio>
#include <unistd.h>

namespace platform::cpu {

inline size_t resident_bytes()
{
    std::FILE* file = std::fopen("/proc/self/statm", "r");
    if (!file) return 0;
    unsigned long total = 0, resident = 0;
    int fields = std::fscanf(file, "%lu %lu", &total, &resident);
    std::fclose(file);
    return fields == 2 ? resident * static_cast<size_t>(::sysconf(_SC_PAGESIZE)) : 0;
}

} // namespace platform::cpu
