#pragma once
// What a test watches of a run on the simulated AT, and the hooks with which
// it plays a misbehaving chip or disk. The machine makes one only when a test
// asks for it (SimMachine::probe()): a run for a user carries none, and
// keeps none of these records, which nothing bounds.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cmos_registers.h"

namespace platform::sim {

class SimMachine;

struct ToneRecord {
    uint32_t frequency_hz;
    uint32_t start_tick; // the BIOS count since midnight
    uint32_t end_tick;   // 0 while sounding
};

// Every port access and every screen or file call, in order, for tests that
// check what happened while the update hold was in force.
struct TraceEntry {
    enum class Kind : uint8_t { port_read, port_write, screen, file } kind;
    uint16_t port = 0;
    uint8_t value = 0;
};

class Probe {
public:
    // --- What the test sets ---
    // Sees every port write after the machine has acted on it: lets a test
    // play a chip that misbehaves at a chosen moment.
    std::function<void(SimMachine&, uint16_t port, uint8_t value)> port_write_observer;
    // Sees a file that was open for writing once it is closed: lets a test
    // play a disk that gives back other bytes than it took.
    std::function<void(const std::filesystem::path&)> written_file_closed_observer;
    // Plays a chip caught in its update cycle whatever its time base says:
    // register A reads with UIP set for the next reads, or for every read
    // while stuck.
    void stage_update_in_progress(int reads) { update_in_progress_reads_ = reads; }
    void stick_update_in_progress(bool stuck) { update_in_progress_stuck_ = stuck; }

    // --- What the test looks back on ---
    const std::vector<ToneRecord>& tones() const { return tones_; }
    const std::vector<TraceEntry>& trace() const { return trace_; }
    void clear_trace() { trace_.clear(); }
    // Everything written to standard output, redirected or not.
    const std::string& standard_output() const { return standard_output_; }

    // --- What the machine tells it ---
    void note(TraceEntry::Kind kind, uint16_t port = 0, uint8_t value = 0) { trace_.push_back(TraceEntry{kind, port, value}); }
    void tone_started(uint32_t frequency_hz, uint32_t tick) { tones_.push_back(ToneRecord{frequency_hz, tick, 0}); }
    void tone_ended(uint32_t tick)
    {
        if (!tones_.empty()) tones_.back().end_tick = tick;
    }
    void wrote_standard_output(std::string_view text) { standard_output_.append(text); }
    // Register A as the program reads it, with UIP as the test stages it.
    uint8_t register_a_read(uint8_t value)
    {
        if (!update_in_progress_stuck_ && update_in_progress_reads_ == 0) return value;
        if (update_in_progress_reads_ > 0) --update_in_progress_reads_;
        return static_cast<uint8_t>(value | cmos_reg::a_update_in_progress);
    }

private:
    int update_in_progress_reads_ = 0;
    bool update_in_progress_stuck_ = false;
    std::vector<ToneRecord> tones_;
    std::vector<TraceEntry> trace_;
    std::string standard_output_;
};

} // namespace platform::sim
