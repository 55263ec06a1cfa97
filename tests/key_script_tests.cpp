// The DSP_KEYS parser: every token, and the refusal of malformed scripts naming the token.
#include <gtest/gtest.h>

#include <string>

#include "fault.h"
#include "machine/key_script.h"
#include "machine/keyboard.h"
#include "machine/machine.h"

namespace dsp {
namespace {

// Sets only the key text and leaves the kind at its default, so the comparisons below hold only
// while a default ScriptItem is a key press.
ScriptItem key(std::string text) {
    ScriptItem item;
    item.key = std::move(text);
    return item;
}

// Sets only the kind. What the kind carries (seconds, x and y, or name) is left at its defaults
// for the test to fill in; the mouse button and idle items are compared just as they come from
// here.
ScriptItem of_kind(ScriptItem::Kind kind) {
    ScriptItem item;
    item.kind = kind;
    return item;
}

TEST(KeyScript, EveryTokenGivesItsItem) {
    struct Case {
        std::string script;
        ScriptItem item;
    };
    // The other waits are copied from this one after its seconds are set, and each then overwrites
    // them, so the four differ in nothing but the time.
    ScriptItem wait = of_kind(ScriptItem::Kind::wait);
    wait.seconds = 2.5;
    ScriptItem wait_whole = wait, wait_fraction = wait, wait_zero = wait;
    wait_whole.seconds = 3;
    wait_fraction.seconds = 0.25;
    wait_zero.seconds = 0;
    // One expected item serves two spellings, with and without a blank after the comma; the
    // negative y shows that a sign is accepted.
    ScriptItem move = of_kind(ScriptItem::Kind::mouse_move);
    move.x = 630;
    move.y = -4;
    // The name holds a slash and a blank: all that follows the first blank up to the closing brace
    // belongs to it.
    ScriptItem snap = of_kind(ScriptItem::Kind::snap);
    snap.name = "out/first shot";
    // A closing brace with no opening one is an ordinary key, and a newline equals {Enter}. Ctrl
    // takes a letter of either case and gives its place in the alphabet: B is 2, v is 22 (hex 16),
    // S is 19 (hex 13). Case matters in names: {Up} is the arrow key, {up} releases the mouse
    // button.
    const Case cases[] = {
        {"a", key("a")},
        {"}", key("}")},
        {"\n", key(key_enter)},
        {"{Enter}", key(key_enter)},
        {"{Esc}", key(key_escape)},
        {"{F1}", key(key_f1)},
        {"{Up}", key(key_up)},
        {"{Down}", key(key_down)},
        {"{Left}", key(key_left)},
        {"{Right}", key(key_right)},
        {"{Alt+Left}", key(key_alt_left)},
        {"{Alt+Right}", key(key_alt_right)},
        {"{Backspace}", key(key_backspace)},
        {"{Ctrl+B}", key("\x02")},
        {"{Ctrl+v}", key("\x16")},
        {"{Ctrl+S}", key("\x13")},
        {"{wait 2.5}", wait},
        {"{wait 3}", wait_whole},
        {"{wait .25}", wait_fraction},
        {"{wait 0}", wait_zero},
        {"{mouse 630,-4}", move},
        {"{mouse 630, -4}", move},
        {"{down}", of_kind(ScriptItem::Kind::mouse_down)},
        {"{up}", of_kind(ScriptItem::Kind::mouse_up)},
        {"{idle}", of_kind(ScriptItem::Kind::idle)},
        {"{snap out/first shot}", snap},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        const KeyScript script = parse_key_script(c.script);
        // Must be fatal, since the next line reads items[0]; a failure here also ends the test
        // before the remaining cases.
        ASSERT_EQ(script.items.size(), 1u);
        EXPECT_EQ(script.items[0], c.item);
    }
}

TEST(KeyScript, ItemsKeepTheirOrder) {
    const KeyScript script = parse_key_script("1{Enter}{wait 2.5}{snap a}{Esc}");
    ASSERT_EQ(script.items.size(), 5u);
    EXPECT_EQ(script.items[0].key, "1");
    EXPECT_EQ(script.items[1].key, key_enter);
    EXPECT_EQ(script.items[2].kind, ScriptItem::Kind::wait);
    EXPECT_EQ(script.items[3].name, "a");
    EXPECT_EQ(script.items[4].key, key_escape);
    // Parsing leaves the read position at the first item, so a script with items is unfinished
    // until they are consumed, while an empty one is finished from the start.
    EXPECT_EQ(script.next, 0u);
    EXPECT_FALSE(script.finished());
    EXPECT_TRUE(parse_key_script("").finished());
}

// Keys after {idle} wait for the program to wait for a key: polls between the steps of a long
// computation see nothing and move the virtual clock not at all, however many there are.
TEST(KeyScript, IdleHoldsTheKeysAfterItUntilTheProgramWaitsForAKey) {
    start_test_machine("a{idle}b{wait 1}c");
    EXPECT_EQ(inkey(), "a");
    // The fatal assertion stops at the first poll that sees a key, instead of reporting up to
    // 100000 failures.
    for (int poll = 0; poll < 100000; ++poll) ASSERT_FALSE(key_waiting());
    EXPECT_EQ(elapsed_seconds(), 0.0);
    // The blocking read is what releases the hold, and passing {idle} costs no virtual time.
    EXPECT_EQ(read_key(), "b");
    EXPECT_EQ(elapsed_seconds(), 0.0);
    EXPECT_EQ(read_key(), "c");  // the wait after it still takes its time
    EXPECT_EQ(elapsed_seconds(), 1.0);
}

// The run's end names the items it never reached as the script wrote them.
TEST(KeyScript, ItemsAreNamedAsTheScriptWritesThem) {
    // The round trip needs the one spelling that is written back. A newline parses to the same
    // item as {Enter}, and a blank after the mouse comma is dropped, so neither could return as
    // typed.
    const std::string script = "a{Enter}{Esc}{F1}{Alt+Left}{Ctrl+D}{wait 2.5}{idle}{mouse 630,-4}{down}{up}{snap out/a}";
    std::string named;
    for (const ScriptItem& item : parse_key_script(script).items) named += script_item_text(item);
    EXPECT_EQ(named, script);
}

TEST(KeyScript, MalformedScriptsAreRefusedNamingTheToken) {
    struct Case {
        std::string script;
        std::string words;
    };
    // Positions count characters from 1 and point at the opening brace: {Enter} fills 1 to 7, so
    // the lone brace after it is at 8. A token that is never closed is quoted to the end of the
    // script.
    const Case cases[] = {
        {"ab{enter}", "DSP_KEYS: bad token '{enter}' at position 3"},  // names are case-sensitive
        {"{Tab}", "DSP_KEYS: bad token '{Tab}' at position 1"},
        {"{}", "DSP_KEYS: bad token '{}' at position 1"},
        {"{Ctrl+1}", "DSP_KEYS: bad token '{Ctrl+1}' at position 1"},
        {"{Ctrl+AB}", "DSP_KEYS: bad token '{Ctrl+AB}' at position 1"},
        {"{wait}", "DSP_KEYS: bad token '{wait}' at position 1"},
        {"{wait -1}", "DSP_KEYS: bad token '{wait -1}' at position 1"},
        {"{wait 1.2.3}", "DSP_KEYS: bad token '{wait 1.2.3}' at position 1"},
        {"{wait 2s}", "DSP_KEYS: bad token '{wait 2s}' at position 1"},
        {"{wait .}", "DSP_KEYS: bad token '{wait .}' at position 1"},
        {"{mouse 10}", "DSP_KEYS: bad token '{mouse 10}' at position 1"},
        {"{mouse x,2}", "DSP_KEYS: bad token '{mouse x,2}' at position 1"},
        {"{mouse 1,2,3}", "DSP_KEYS: bad token '{mouse 1,2,3}' at position 1"},
        {"{snap }", "DSP_KEYS: bad token '{snap }' at position 1"},
        {"{snap}", "DSP_KEYS: bad token '{snap}' at position 1"},
        {"12{Enter", "DSP_KEYS: bad token '{Enter' at position 3"},
        {"{Enter}{", "DSP_KEYS: bad token '{' at position 8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        try {
            parse_key_script(c.script);
            // Reached only when the parser did not throw; the failure is not fatal, so the
            // remaining scripts are still tried.
            ADD_FAILURE() << "accepted";
        } catch (const Fault& fault) {
            EXPECT_EQ(fault.error_number(), error_illegal_function_call);
            EXPECT_EQ(std::string(fault.words()), c.words);
        }
    }
}

}  // namespace
}  // namespace dsp
