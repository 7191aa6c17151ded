// SNAPTSR I             stays resident; from then on each press of both
//                       Shift keys together copies the text screen into
//                       the next of its slots (the BIOS buffer gets no key)
// SNAPTSR A FILE        appends "ACKS n", the keyboard acknowledgements
//                       (FAh) seen since SNAPTSR I, to FILE; stays resident
// SNAPTSR W PREFIX      writes the slots taken so far to PREFIX1.TXT,
//                       PREFIX2.TXT, ... as SCRDUMP writes a screen, then
//                       removes the resident copy: INT 09h and the private
//                       vector as they were, its memory given back
//
// DOS runs one program at a time; the resident copy is how a test sees a
// screen that the program replaces before it ends. The second run finds it
// through vector 60h, which points at the signature of the same build.
#include "platform/dos/alignment_records.h"
#include "platform/dos/far_memory.h"
#include "platform/dos/port_io.h"
#include "tests/dos/helpers/helper.h"
#include "tests/dos/helpers/snap_layout.h"

extern "C" {
void snap_keyboard_hook();
void snap_private_entry();
extern const char snap_signature[8];
extern platform::dos::FarPointer snap_previous_keyboard_vector;
extern platform::dos::FarPointer snap_previous_private_vector;
extern volatile uint16_t snap_taken;
extern volatile uint16_t snap_acknowledgements;
extern uint8_t snap_slots[];
extern char __bss_end[]; // the end of what must stay resident
}

namespace {

using platform::dos::FarPointer;

[[gnu::used, gnu::section(".alignment_records")]] constexpr platform::dos::AlignmentRecord snap_data_alignment[] = {
    platform::dos::alignment_record(snap_previous_keyboard_vector),
    platform::dos::alignment_record(snap_previous_private_vector),
    platform::dos::alignment_record(snap_taken),
    platform::dos::alignment_record(snap_acknowledgements),
};

constexpr uint8_t keyboard_vector = 0x09;
constexpr uint8_t private_vector = 0x60; // the first of the user vectors
constexpr uint16_t psp_environment = 0x2C;
constexpr size_t signature_length = sizeof(snap_signature);
constexpr size_t longest_prefix = 7; // leaves one character of the 8 for the slot number
constexpr std::string_view usage_text = "usage: SNAPTSR I | SNAPTSR A file | SNAPTSR W prefix";

uint16_t offset_of(const void* symbol) { return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(symbol)); }

// The segment of the resident copy, or 0 when there is none.
uint16_t resident_segment()
{
    FarPointer entry = platform::dos::dos_get_interrupt_vector(private_vector);
    if (entry.offset != offset_of(reinterpret_cast<const void*>(&snap_private_entry))) return 0;
    uint16_t signature = offset_of(snap_signature);
    for (size_t at = 0; at < signature_length; ++at)
        if (platform::dos::far_read_byte(entry.segment, static_cast<uint16_t>(signature + at)) != snap_signature[at])
            return 0;
    return entry.segment;
}

FarPointer far_read_pointer(uint16_t segment, const FarPointer& field)
{
    uint16_t at = offset_of(&field);
    return {platform::dos::far_read_word(segment, at), platform::dos::far_read_word(segment, static_cast<uint16_t>(at + 2))};
}

// Function 49h; carry set when DOS refuses.
bool free_memory(uint16_t segment)
{
    uint16_t ax = 0x4900;
    bool carry;
    asm volatile("pushw %%es\n\tmovw %w2, %%es\n\tint $0x21\n\tpopw %%es"
                 : "+a"(ax), "=@ccc"(carry)
                 : "r"(segment)
                 : "memory");
    return !carry;
}

[[noreturn]] void refuse(dos_test::DosMachine& machine, std::string_view text)
{
    machine.write_standard_output("SNAPTSR: ");
    machine.write_standard_output(text);
    machine.write_standard_output("\r\n");
    machine.exit_program(1);
}

[[noreturn]] void install(dos_test::DosMachine& machine)
{
    using namespace platform::dos;
    if (resident_segment() != 0) refuse(machine, "already resident");
    uint16_t own = code_segment_register();
    // The copy that stays needs no environment; DOS gets it back now.
    uint16_t environment = far_read_word(own, psp_environment);
    if (environment != 0 && free_memory(environment)) {
        far_write_byte(own, psp_environment, 0);
        far_write_byte(own, psp_environment + 1, 0);
    }
    snap_previous_private_vector = dos_get_interrupt_vector(private_vector);
    snap_previous_keyboard_vector = dos_get_interrupt_vector(keyboard_vector);
    dos_set_interrupt_vector(private_vector, {offset_of(reinterpret_cast<const void*>(&snap_private_entry)), own});
    dos_set_interrupt_vector(keyboard_vector, {offset_of(reinterpret_cast<const void*>(&snap_keyboard_hook)), own});
    // Function 31h: end and keep the program segment prefix up to the slots' end.
    auto paragraphs = static_cast<uint16_t>((reinterpret_cast<uintptr_t>(__bss_end) + 15) >> 4);
    asm volatile("int $0x21" : : "a"(uint16_t{0x3100}), "d"(paragraphs) : "memory");
    __builtin_unreachable();
}

platform::DosError write_slots(dos_test::DosMachine& machine, uint16_t resident, std::string_view prefix)
{
    uint16_t taken = platform::dos::far_read_word(resident, offset_of(const_cast<uint16_t*>(&snap_taken)));
    if (taken > SNAP_SLOT_COUNT) taken = SNAP_SLOT_COUNT;
    for (uint16_t slot = 0; slot < taken; ++slot) {
        auto at = static_cast<uint16_t>(offset_of(snap_slots) + slot * SNAP_SLOT_BYTES);
        std::array<char, longest_prefix + sizeof("9.TXT")> name{};
        size_t length = 0;
        for (char c : prefix) name[length++] = c;
        name[length++] = static_cast<char>('1' + slot);
        for (char c : std::string_view(".TXT")) name[length++] = c;
        platform::Cursor cursor{platform::dos::far_read_byte(resident, at + SNAP_CURSOR_ROW),
                                platform::dos::far_read_byte(resident, at + SNAP_CURSOR_COLUMN)};
        uint8_t mode = platform::dos::far_read_byte(resident, at + SNAP_VIDEO_MODE);
        platform::DosError error = dos_test::append_screen(machine, std::string_view(name.data(), length),
                                                           {resident, at, 1}, cursor, mode);
        if (error != platform::DosError::none) return error;
    }
    return platform::DosError::none;
}

// Leaves the copy resident when a later program hooked INT 09h on top of
// it: taking the vector back would cut that program's hook off.
void uninstall(dos_test::DosMachine& machine, uint16_t resident)
{
    using namespace platform::dos;
    FarPointer hook{offset_of(reinterpret_cast<const void*>(&snap_keyboard_hook)), resident};
    if (dos_get_interrupt_vector(keyboard_vector) != hook) refuse(machine, "INT 09h was hooked after it; left resident");
    {
        InterruptsOff quiet;
        dos_set_interrupt_vector(keyboard_vector, far_read_pointer(resident, snap_previous_keyboard_vector));
        dos_set_interrupt_vector(private_vector, far_read_pointer(resident, snap_previous_private_vector));
    }
    if (!free_memory(resident)) refuse(machine, "DOS did not take its memory back");
}

} // namespace

extern "C" [[noreturn]] void dos_main()
{
    using namespace dos_test;
    DosMachine machine;
    Words words = command_words(machine);
    if (words.count == 1 && (words.word[0] == "I" || words.word[0] == "i")) install(machine);
    if (words.count == 2 && (words.word[0] == "A" || words.word[0] == "a")) {
        uint16_t resident = resident_segment();
        if (resident == 0) refuse(machine, "not resident");
        TextLine line;
        line.add("ACKS ")
            .add_decimal(platform::dos::far_read_word(resident, offset_of(const_cast<uint16_t*>(&snap_acknowledgements))))
            .end_line();
        finish(machine, append_to_file(machine, words.word[1], line.bytes()));
    }
    if (words.count == 2 && (words.word[0] == "W" || words.word[0] == "w")) {
        if (words.word[1].empty() || words.word[1].size() > longest_prefix) usage(machine, usage_text);
        uint16_t resident = resident_segment();
        if (resident == 0) refuse(machine, "not resident");
        platform::DosError error = write_slots(machine, resident, words.word[1]);
        uninstall(machine, resident);
        finish(machine, error);
    }
    usage(machine, usage_text);
}
