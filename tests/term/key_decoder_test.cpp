// The terminal's bytes for typed keys and the keystroke words they become.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/term/key_decoder.h"

namespace {

using platform::KeystrokeWord;
using platform::term::KeyDecoder;

// An xterm-like entry, as terminfo would give it.
KeyDecoder xterm_like()
{
    // In each word the high byte is the scan code and the low byte the character: F1 gives 3Bh
    // with 00h, while the cursor keys and Delete carry E0h as keys of the enhanced keyboard.
    return KeyDecoder({
        {"\x1BOP", 0x3B00},    // F1
        {"\x1B[24~", 0x8600},  // F12
        {"\x1BOA", 0x48E0},    // Up
        {"\x1B[1;5D", 0x73E0}, // Ctrl+Left
        {"\x1B[3~", 0x53E0},   // Delete
    });
}

// With settled false the decoder may hold back bytes that could still grow into a sequence; with
// true it must decide on what it has.
std::vector<KeystrokeWord> decode(KeyDecoder& decoder, const std::string& bytes, bool settled)
{
    decoder.feed(bytes);
    std::vector<KeystrokeWord> words;
    while (auto word = decoder.next(settled)) words.push_back(*word);
    return words;
}

struct Case {
    const char* what;
    std::string bytes;
    std::vector<KeystrokeWord> words;
};

TEST(KeyDecoder, BytesOfOneBurstBecomeTheirKeystrokes)
{
    // A hex escape swallows the hex digits after it, so "\x1B" and "1" stand as two literals;
    // joined, they would be read as the single number 1B1h.
    const Case cases[] = {
        {"letters and digits", "aZ5", {0x1E61, 0x2C5A, 0x0635}},
        {"Enter, Tab, Backspace (DEL)", "\r\t\x7F", {0x1C0D, 0x0F09, 0x0E08}},
        {"Ctrl+A and Ctrl+C", "\x01\x03", {0x1E01, 0x2E03}},
        {"function and cursor keys from the entry", "\x1BOP\x1B[24~\x1BOA", {0x3B00, 0x8600, 0x48E0}},
        {"Ctrl+Left and Delete", "\x1B[1;5D\x1B[3~", {0x73E0, 0x53E0}},
        {"Alt+x and Alt+1 as Esc prefixes", "\x1Bx\x1B"
                                            "1",
         {0x2D00, 0x7800}},
        {"an unknown control sequence is dropped whole", "\x1B[99;9zq", {0x1071}},
        {"Esc twice is two Esc keys", "\x1B\x1B", {0x011B, 0x011B}},
        {"a character beyond ASCII has no key", "\xC3\xA9"
                                                "b",
         {0x3062}},
    };
    for (const Case& test : cases) {
        // A new decoder for each case, so that bytes left undecided by one cannot change the next.
        KeyDecoder decoder = xterm_like();
        EXPECT_EQ(decode(decoder, test.bytes, true), test.words) << test.what;
    }
}

TEST(KeyDecoder, EscWaitsForTheEscapeDelayBeforeItIsAKey)
{
    KeyDecoder decoder = xterm_like();
    EXPECT_TRUE(decode(decoder, "\x1B", false).empty());
    EXPECT_TRUE(decoder.undecided());
    // No new bytes: only the settled flag turns the waiting Esc into a key.
    EXPECT_EQ(decode(decoder, "", true), std::vector<KeystrokeWord>{0x011B});
    EXPECT_FALSE(decoder.undecided());
}

TEST(KeyDecoder, ASequenceSplitAcrossReadsIsOneKey)
{
    KeyDecoder decoder = xterm_like();
    // These bytes begin F12's sequence, so nothing comes out until "4~" completes it, even
    // unsettled.
    EXPECT_TRUE(decode(decoder, "\x1B[2", false).empty());
    EXPECT_EQ(decode(decoder, "4~", false), std::vector<KeystrokeWord>{0x8600});
    EXPECT_TRUE(decode(decoder, "\x1B[", false).empty()); // could still become a sequence
    EXPECT_EQ(decode(decoder, "", true), std::vector<KeystrokeWord>{0x1A00}); // it did not: Alt+[
}

} // namespace
