// The DSP_KEYS script: literal characters; {Enter} {Esc} {F1} {Up} {Down} {Left} {Right}
// {Alt+Left} {Alt+Right} {Backspace} {Ctrl+X} (any letter X); {wait S} (the items after it
// arrive S seconds later); {idle} (the items after it arrive when the program next waits for a
// key with none pending, however often it polls before); {mouse X,Y} moves the pointer; {down} and {up} press and release the
// left button; {snap NAME} writes NAME.bmp and NAME.txt at that moment. A malformed script is
// refused with a message naming the bad token.
//
//   KeyScript script = parse_key_script("1{Enter}{wait 2.5}{snap a}{Esc}");
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace dsp {

struct ScriptItem {
    enum class Kind { key, wait, idle, mouse_move, mouse_down, mouse_up, snap } kind = Kind::key;
    std::string key;        // key: the key in the PC's form
    double seconds = 0;     // wait
    int x = 0, y = 0;       // mouse_move
    std::string name;       // snap
    friend bool operator==(const ScriptItem&, const ScriptItem&) = default;
};

struct KeyScript {
    std::vector<ScriptItem> items;
    std::size_t next = 0;          // first item not yet released
    double release_time = 0;       // time at which items[next] may be released
    bool finished() const { return next >= items.size(); }
    // The next item is an {idle}: nothing more arrives until the program waits for a key.
    bool held_until_idle() const {
        return !finished() && items[next].kind == ScriptItem::Kind::idle;
    }
};

// Faults (error 5) with "DSP_KEYS: bad token '{...}' at position N" for a malformed script.
KeyScript parse_key_script(std::string_view text);

// The item as the script writes it: "x", "{Enter}", "{wait 2}", "{snap a}".
std::string script_item_text(const ScriptItem& item);

}  // namespace dsp
