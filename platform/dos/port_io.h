#pragma once
// The processor's I/O instructions and its interrupt flag.
#include <cstdint>

namespace platform::dos {

inline uint8_t in_byte(uint16_t port)
{
    uint8_t value;
    asm volatile("inb %w1, %b0" : "=a"(value) : "Nd"(port));
    return value;
}

inline void out_byte(uint16_t port, uint8_t value)
{
    asm volatile("outb %b0, %w1" : : "a"(value), "Nd"(port));
}

// Keeps interrupts out for its lifetime and puts the interrupt flag back
// as it found it.
class InterruptsOff {
public:
    InterruptsOff() { asm volatile("pushfl\n\tpopl %0\n\tcli" : "=rm"(flags_) : : "memory"); }
    ~InterruptsOff() { asm volatile("pushl %0\n\tpopfl" : : "g"(flags_) : "memory", "cc"); }
    InterruptsOff(const InterruptsOff&) = delete;
    InterruptsOff& operator=(const InterruptsOff&) = delete;

private:
    uint32_t flags_;
};

} // namespace platform::dos
