#pragma once
// Data that an assembly file defines and C++ declares: the assembler aligns
// only what it is told, while the compiler assumes what the C++ type says
// and may act on it (dropping an address's low bit it believes is zero, for
// one). Each record names such a datum and the alignment C++ assumes for
// it; the records go to a section that is never loaded, and script/build-dos
// checks every one of them in the linked image. Define them as
//
//   [[gnu::used, gnu::section(".alignment_records")]]
//   constexpr AlignmentRecord records[] = {alignment_record(datum), ...};
#include <cstddef>
#include <cstdint>

namespace platform::dos {

struct AlignmentRecord {
    const volatile void* datum;
    uint32_t alignment;
};

template <class T>
constexpr AlignmentRecord alignment_record(const volatile T& datum)
{
    return {&datum, alignof(T)};
}

} // namespace platform::dos
