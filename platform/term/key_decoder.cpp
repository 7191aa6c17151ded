/*
 * Turns a stream of terminal bytes into BIOS keystroke words, one per call. The constructor builds
 * a table of multi-byte sequences; feed() appends bytes to pending_, and next() takes whole keys
 * off its front, dropping what stands for no key. Because Esc is both a key and the start of
 * longer sequences, next() returns nothing while the bytes are ambiguous, and the caller asks
 * again with settled set once the escape delay has passed.
 */
#include "platform/term/key_decoder.h"

#include <algorithm>
#include <string_view>

#include "platform/sim/keystrokes.h"
#include "platform/term/terminfo.h"

namespace platform::term {

namespace {

namespace keystroke = platform::sim::keystroke;
using keystroke::EditingKey;
using keystroke::Modifier;

constexpr char escape_byte = '\x1B';
constexpr uint8_t delete_byte = 0x7F;
// In these words the high byte is the key's scan code and the low byte its character, which is 0
// with Alt: 0E00h is scan code 0Eh, Backspace.
constexpr KeystrokeWord alt_backspace = 0x0E00;
constexpr KeystrokeWord alt_enter = 0x1C00;
constexpr KeystrokeWord alt_tab = 0xA500;

// ncurses numbers the function keys with modifiers in blocks of twelve:
// kf13-kf24 Shift, kf25-kf36 Ctrl, kf37-kf48 Ctrl+Shift, kf49-kf60 Alt,
// kf61-kf63 Alt+Shift.
constexpr Modifier function_blocks[] = {Modifier::none, Modifier::shift, Modifier::ctrl, Modifier::ctrl, Modifier::alt, Modifier::alt};

struct EditingCapability {
    EditingKey key;
    const char* plain;   // standard capability
    const char* shifted; // standard capability of the shifted key
    const char* extended; // stem of the extended names: kUP, kUP3 (Alt), kUP5 (Ctrl), ...
};
constexpr EditingCapability editing_capabilities[] = {
    {EditingKey::up, "kcuu1", "kri", "kUP"},        {EditingKey::down, "kcud1", "kind", "kDN"},
    {EditingKey::left, "kcub1", "kLFT", "kLFT"},    {EditingKey::right, "kcuf1", "kRIT", "kRIT"},
    {EditingKey::home, "khome", "kHOM", "kHOM"},    {EditingKey::end, "kend", "kEND", "kEND"},
    {EditingKey::page_up, "kpp", "kPRV", "kPRV"},   {EditingKey::page_down, "knp", "kNXT", "kNXT"},
    {EditingKey::insert, "kich1", "kIC", "kIC"},    {EditingKey::del, "kdch1", "kDC", "kDC"},
};
// The extended names' suffixes, in xterm's numbering of modifier sets.
struct ModifierSuffix {
    const char* suffix;
    Modifier modifier;
};
// A set of several modifiers is reduced to one: Ctrl wins over Shift (6), and Alt wins over both
// (4 and 7).
constexpr ModifierSuffix modifier_suffixes[] = {
    {"", Modifier::shift}, {"2", Modifier::shift}, {"3", Modifier::alt}, {"4", Modifier::alt},
    {"5", Modifier::ctrl}, {"6", Modifier::ctrl},  {"7", Modifier::alt},
};

// Keypad keys that terminals in keypad transmit mode send apart from the grey ones.
struct KeypadCapability {
    const char* name;
    EditingKey key;
};
constexpr KeypadCapability keypad_capabilities[] = {
    {"ka1", EditingKey::home}, {"ka3", EditingKey::page_up}, {"kc1", EditingKey::end}, {"kc3", EditingKey::page_down},
};

// Where two capabilities have the same bytes the first one added keeps them, so the order of the
// calls to add decides which key is meant.
std::vector<KeyDecoder::Sequence> sequences_from_terminfo(uint8_t& backspace_byte)
{
    std::vector<KeyDecoder::Sequence> sequences;
    auto add = [&](const std::string& name, std::optional<KeystrokeWord> word) {
        std::string bytes = terminfo::string_capability(name.c_str());
        if (bytes.size() < 2 || !word) return; // single bytes are decoded as such
        bool known = std::any_of(sequences.begin(), sequences.end(), [&](const auto& s) { return s.bytes == bytes; });
        if (!known) sequences.push_back(KeyDecoder::Sequence{bytes, *word});
    };
    for (int number = 1; number <= 63; ++number) {
        // kf30, for example, gives block 29 / 12 = 2, Ctrl, and key 29 % 12 + 1 = 6, so Ctrl+F6.
        // The last, kf63, falls in block 5, the end of the table.
        Modifier modifier = function_blocks[(number - 1) / 12];
        add("kf" + std::to_string(number), keystroke::function_key((number - 1) % 12 + 1, modifier));
    }
    for (const EditingCapability& key : editing_capabilities) {
        add(key.plain, keystroke::grey_key(key.key, Modifier::none));
        add(key.shifted, keystroke::grey_key(key.key, Modifier::shift));
        for (const ModifierSuffix& suffix : modifier_suffixes)
            add(std::string(key.extended) + suffix.suffix, keystroke::grey_key(key.key, suffix.modifier));
    }
    for (const KeypadCapability& key : keypad_capabilities) add(key.name, keystroke::keypad_key(key.key, Modifier::none));
    add("kent", keystroke::keypad_enter);
    add("kcbt", keystroke::shift_tab);
    std::string backspace = terminfo::string_capability("kbs");
    // Anything but a single byte leaves the caller's default standing.
    if (backspace.size() == 1) backspace_byte = static_cast<uint8_t>(backspace[0]);
    return sequences;
}

} // namespace

// Called in the body, not the initializer list: backspace_byte_ is declared after sequences_, so
// its default of 7Fh would otherwise be set over the byte found here.
KeyDecoder::KeyDecoder() { sequences_ = sequences_from_terminfo(backspace_byte_); }

KeyDecoder::KeyDecoder(std::vector<Sequence> sequences) : sequences_(std::move(sequences)) {}

std::optional<KeystrokeWord> KeyDecoder::single_byte(uint8_t byte) const
{
    // Tested first because a terminal's Backspace may send 08h, which would otherwise be read as a
    // control code below.
    if (byte == backspace_byte_ || byte == delete_byte) return keystroke::backspace;
    if (byte == '\r') return keystroke::enter;
    if (byte == '\t') return keystroke::tab;
    if (byte == static_cast<uint8_t>(escape_byte)) return keystroke::escape;
    if (byte < 0x20) return keystroke::for_control_code(byte);
    if (byte < 0x80) return keystroke::for_character(static_cast<char>(byte));
    return std::nullopt;
}

std::optional<KeystrokeWord> KeyDecoder::alt_byte(uint8_t byte) const
{
    if (byte == backspace_byte_ || byte == delete_byte) return alt_backspace;
    if (byte == '\r') return alt_enter;
    if (byte == '\t') return alt_tab;
    if (byte >= 0x20 && byte < 0x7F) return keystroke::for_alt_character(static_cast<char>(byte));
    return std::nullopt; // Alt with Ctrl and a letter stores nothing
}

// Gives the length of a complete sequence at the front of pending_, or 0 when it is unfinished or
// no such sequence. Esc [ 9 9 ~ has its final byte at index 4 and gives 5.
size_t KeyDecoder::unknown_sequence_length() const
{
    // ECMA-48: CSI is Esc [, parameter bytes 30h-3Fh, intermediates 20h-2Fh,
    // one final byte 40h-7Eh; SS3 is Esc O and one byte.
    if (pending_.size() < 2) return 0;
    if (pending_[1] == 'O') return pending_.size() >= 3 ? 3 : 0;
    if (pending_[1] != '[') return 0;
    for (size_t at = 2; at < pending_.size(); ++at) {
        auto byte = static_cast<uint8_t>(pending_[at]);
        if (byte >= 0x40 && byte <= 0x7E) return at + 1;
        if (byte < 0x20 || byte > 0x3F) return 0; // not a control sequence after all
    }
    return 0;
}

std::optional<KeystrokeWord> KeyDecoder::next(bool settled)
{
    while (!pending_.empty()) {
        auto first = static_cast<uint8_t>(pending_[0]);
        if (first >= 0x80) {
            // A character beyond ASCII: the US keyboard has no key for it.
            size_t length = 1;
            while (length < pending_.size() && (static_cast<uint8_t>(pending_[length]) & 0xC0) == 0x80) ++length;
            // The lead byte goes together with its continuation bytes. Those that arrive in a
            // later feed are also 80h or more and are dropped then.
            pending_.erase(0, length);
            continue;
        }
        if (first != static_cast<uint8_t>(escape_byte)) {
            pending_.erase(0, 1);
            if (auto word = single_byte(first)) return word;
            continue;
        }

        const Sequence* match = nullptr;
        bool longer_possible = false;
        for (const Sequence& sequence : sequences_) {
            if (std::string_view(pending_).starts_with(sequence.bytes)) {
                // The longest match wins, so a sequence that begins with a shorter one is not cut
                // in two.
                if (!match || sequence.bytes.size() > match->bytes.size()) match = &sequence;
            } else if (std::string_view(sequence.bytes).starts_with(pending_)) {
                // Here pending_ is a true prefix of the sequence, as an equal one would have
                // matched above.
                longer_possible = true;
            }
        }
        if (match && !longer_possible) {
            pending_.erase(0, match->bytes.size());
            return match->word;
        }
        // More bytes could still change the answer: a lone Esc may begin a sequence or an Alt key,
        // and a match may grow into a longer one.
        if (!settled && (longer_possible || pending_.size() == 1)) return std::nullopt;
        if (match) {
            pending_.erase(0, match->bytes.size());
            return match->word;
        }
        // Comes after the search of the table, so only sequences that are not in it are dropped.
        if (size_t length = unknown_sequence_length()) {
            pending_.erase(0, length);
            continue;
        }
        if (pending_.size() == 1) {
            pending_.clear();
            return keystroke::escape;
        }
        auto second = static_cast<uint8_t>(pending_[1]);
        if (second == static_cast<uint8_t>(escape_byte)) {
            // The second Esc stays in pending_, since it may itself begin a sequence, as in Esc
            // Esc [ A.
            pending_.erase(0, 1); // Esc twice: two Esc keys
            return keystroke::escape;
        }
        if (second == '[' || second == 'O') {
            // Once settled, exactly two bytes fall through to alt_byte and are read as Alt with [
            // or O.
            if (!settled) return std::nullopt; // the rest of a control sequence may follow
            if (pending_.size() > 2) {
                pending_.clear(); // the rest of it never came
                continue;
            }
        }
        // Both bytes go even if Alt gives no word. After Esc C3h A9h the A9h left over is dropped
        // on the next round as a byte beyond ASCII.
        pending_.erase(0, 2);
        if (auto word = alt_byte(second)) return word;
    }
    return std::nullopt;
}

} // namespace platform::term
