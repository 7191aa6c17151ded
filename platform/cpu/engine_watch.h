#pragma once
// Where this process stands in the engine, for a supervising parent that
// reads it after this process died: plain data, in memory the two share
// once the parent placed it there (else in this process's own).
#include <cstdint>

namespace platform::cpu {

struct EngineWatch {
    // Nonzero while the engine runs guest code, zero while the runner's own
    // code runs (a port access, an interrupt, a write into the ROM): a
    // process that died with this set died inside the engine.
    volatile uint32_t inside = 0;
    // The slice's start, and the last instruction the engine reported
    // executing in it (no_address before the first).
    volatile uint16_t slice_cs = 0;
    volatile uint16_t slice_ip = 0;
    volatile uint32_t last_linear = 0;
};

constexpr uint32_t no_address = 0xFFFFFFFF;

// The process's watch; place_engine_watch moves it into shared memory.
EngineWatch& engine_watch();
void place_engine_watch(EngineWatch* shared);

} // namespace platform::cpu
