// The few symbols the compiler calls on its own, in place of a C library
// and a C++ runtime. ES equals DS throughout, so the string instructions
// work on our one segment.
#include <cstddef>
#include <cstdint>

#include "platform/dos/dos_machine.h"

extern "C" {

void* memcpy(void* destination, const void* source, size_t count)
{
    void* d = destination;
    asm volatile("rep movsb" : "+D"(d), "+S"(source), "+c"(count) : : "memory");
    return destination;
}

void* memmove(void* destination, const void* source, size_t count)
{
    if (destination <= source || static_cast<const char*>(source) + count <= destination)
        return memcpy(destination, source, count);
    // Overlapping, destination above: copy from the top down.
    void* d = static_cast<char*>(destination) + count - 1;
    const void* s = static_cast<const char*>(source) + count - 1;
    asm volatile("std\n\trep movsb\n\tcld" : "+D"(d), "+S"(s), "+c"(count) : : "memory", "cc");
    return destination;
}

void* memset(void* destination, int value, size_t count)
{
    void* d = destination;
    asm volatile("rep stosb" : "+D"(d), "+c"(count) : "a"(value) : "memory");
    return destination;
}

int memcmp(const void* left, const void* right, size_t count)
{
    auto l = static_cast<const unsigned char*>(left);
    auto r = static_cast<const unsigned char*>(right);
    for (; count != 0; --count, ++l, ++r)
        if (*l != *r) return *l < *r ? -1 : 1;
    return 0;
}

void* memchr(const void* area, int value, size_t count)
{
    auto byte = static_cast<const unsigned char*>(area);
    for (; count != 0; --count, ++byte)
        if (*byte == static_cast<unsigned char>(value)) return const_cast<unsigned char*>(byte);
    return nullptr;
}

size_t strlen(const char* text)
{
    size_t length = 0;
    while (text[length] != '\0') ++length;
    return length;
}

// A call through a pure virtual function is a fault in the program: end it,
// undoing the hooks.
void __cxa_pure_virtual() { platform::dos::end_after_fault(); }

// There are no global destructors to register: the program never returns.
void* __dso_handle = nullptr;
int __cxa_atexit(void (*)(void*), void*, void*) { return 0; }

// Function-local statics: one thread, no exceptions, so a flag will do.
int __cxa_guard_acquire(uint64_t* guard) { return *reinterpret_cast<uint8_t*>(guard) == 0; }
void __cxa_guard_release(uint64_t* guard) { *reinterpret_cast<uint8_t*>(guard) = 1; }
void __cxa_guard_abort(uint64_t*) {}

// What the header-only library calls when a check fails (an abort after a
// bad optional access, say): a fault in the program.
void abort() { platform::dos::end_after_fault(); }

} // extern "C"

// Range checks of the header-only library (string_view::substr and
// friends) end up here; without exceptions a failed check is a fault.
namespace std {
void __throw_out_of_range_fmt(const char*, ...) { platform::dos::end_after_fault(); }
void __throw_out_of_range(const char*) { platform::dos::end_after_fault(); }
void __throw_length_error(const char*) { platform::dos::end_after_fault(); }
void __throw_logic_error(const char*) { platform::dos::end_after_fault(); }
void __throw_invalid_argument(const char*) { platform::dos::end_after_fault(); }
} // namespace std

// Virtual destructors name the deleting destructor, which names these;
// nothing in the kit allocates, so they can never run.
void operator delete(void*) noexcept { platform::dos::end_after_fault(); }
void operator delete(void*, size_t) noexcept { platform::dos::end_after_fault(); }
