// Parsing the DSP_KEYS script into keys, waits, mouse events and snapshots.
#include "machine/key_script.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fault.h"
#include "machine/keyboard.h"

namespace dsp {

namespace {

// Never returns, so callers need no result after it. The position passed in counts from 0 and the
// message counts from 1: in "1{foo}" the brace is at index 1 and is reported at position 2.
[[noreturn]] void refuse(std::string_view token, std::size_t position) {
    raise_fault(error_illegal_function_call, "DSP_KEYS: bad token '" + std::string(token) +
                                                 "' at position " + std::to_string(position + 1));
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A non-negative decimal: digits with at most one point ("2", "2.5", ".5", "3.").
bool parse_seconds(std::string_view text, double& seconds) {
    bool digits = false, point = false;
    for (char c : text) {
        if (is_digit(c)) digits = true;
        else if (c == '.' && !point) point = true;
        else return false;
    }
    // Without this an empty text or a lone "." would pass as a number.
    if (!digits) return false;
    // The copy into a string supplies the terminating null that strtod needs and a string_view
    // does not promise.
    seconds = std::strtod(std::string(text).c_str(), nullptr);
    return true;
}

// Spaces around the number are dropped, one leading minus is accepted, and value is written only
// on success.
bool parse_integer(std::string_view text, int& value) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    std::size_t start = (!text.empty() && text.front() == '-') ? 1 : 0;
    // Refuses an empty text or a bare "-". At most six digits, the sign not counted, keeps the
    // value within ±999999, so atoi cannot overflow.
    if (text.size() == start || text.size() - start > 6) return false;
    for (std::size_t i = start; i < text.size(); ++i)
        if (!is_digit(text[i])) return false;
    value = std::atoi(std::string(text).c_str());
    return true;
}

ScriptItem key_item(std::string key) {
    ScriptItem item;
    item.kind = ScriptItem::Kind::key;
    item.key = std::move(key);
    return item;
}

// Holds a reference to the key constant, not a copy, so the constant must outlive the table.
struct NamedKey {
    std::string_view name;
    const std::string& key;
};
// Read in both directions: parse_braced goes from name to key, key_text from key to name.
const NamedKey named_keys[] = {
    {"Enter", key_enter}, {"Esc", key_escape},           {"F1", key_f1},
    {"Up", key_up},       {"Down", key_down},            {"Left", key_left},
    {"Right", key_right}, {"Alt+Left", key_alt_left},    {"Alt+Right", key_alt_right},
    {"Backspace", key_backspace},
};

// The item named inside one pair of braces, or false when the name is none of them.
bool parse_braced(std::string_view name, ScriptItem& item) {
    for (const auto& named : named_keys) {
        if (name == named.name) {
            item = key_item(named.key);
            return true;
        }
    }
    // The cast matters because isalpha is undefined for negative char values. Either case gives
    // the same key: "Ctrl+c" and "Ctrl+C" both become character 3.
    if (name.size() == 6 && name.substr(0, 5) == "Ctrl+" && std::isalpha((unsigned char)name[5])) {
        item = key_item(control_key(name[5]));
        return true;
    }
    if (name == "idle") {
        item = ScriptItem{};
        item.kind = ScriptItem::Kind::idle;
        return true;
    }
    if (name == "down" || name == "up") {
        item = ScriptItem{};
        item.kind = name == "down" ? ScriptItem::Kind::mouse_down : ScriptItem::Kind::mouse_up;
        return true;
    }
    if (name.substr(0, 5) == "wait ") {
        item = ScriptItem{};
        item.kind = ScriptItem::Kind::wait;
        return parse_seconds(name.substr(5), item.seconds);
    }
    if (name.substr(0, 6) == "mouse ") {
        const std::string_view position = name.substr(6);
        const std::size_t comma = position.find(',');
        if (comma == std::string_view::npos) return false;
        item = ScriptItem{};
        item.kind = ScriptItem::Kind::mouse_move;
        // The split is at the first comma, so a second one lands in the y part and fails there as
        // a non-digit.
        return parse_integer(position.substr(0, comma), item.x) &&
               parse_integer(position.substr(comma + 1), item.y);
    }
    // The size test refuses a snapshot with an empty name.
    if (name.substr(0, 5) == "snap " && name.size() > 5) {
        item = ScriptItem{};
        item.kind = ScriptItem::Kind::snap;
        item.name = std::string(name.substr(5));
        return true;
    }
    return false;
}

std::string key_text(const std::string& key) {
    // The names must be tried before the control codes: Enter is 13 and Backspace 8, which would
    // otherwise print as {Ctrl+M} and {Ctrl+H}.
    for (const auto& named : named_keys)
        if (key == named.key) return "{" + std::string(named.name) + "}";
    // Code 3 gives 'A' + 2, hence {Ctrl+C}.
    if (key.size() == 1 && key[0] >= 1 && key[0] <= 26) return "{Ctrl+" + std::string(1, char('A' + key[0] - 1)) + "}";
    return key;
}

// %g drops trailing zeros, so 2.0 prints as "2", and keeps six significant digits.
std::string number_text(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

}  // namespace

std::string script_item_text(const ScriptItem& item) {
    switch (item.kind) {
    case ScriptItem::Kind::key: return key_text(item.key);
    case ScriptItem::Kind::wait: return "{wait " + number_text(item.seconds) + "}";
    case ScriptItem::Kind::mouse_move: return "{mouse " + std::to_string(item.x) + "," + std::to_string(item.y) + "}";
    case ScriptItem::Kind::mouse_down: return "{down}";
    case ScriptItem::Kind::mouse_up: return "{up}";
    case ScriptItem::Kind::snap: return "{snap " + item.name + "}";
    case ScriptItem::Kind::idle: return "{idle}";
    }
    // Reached only if kind holds a value outside the enumeration.
    return "{?}";
}

KeyScript parse_key_script(std::string_view text) {
    KeyScript script;
    for (std::size_t i = 0; i < text.size();) {
        // Outside braces each char is one key, a stray '}' included; '{' always opens a token.
        if (text[i] != '{') {
            // A line end in the script types Enter, as the keyboard would.
            script.items.push_back(key_item(text[i] == '\n' ? key_enter : std::string(1, text[i])));
            ++i;
            continue;
        }
        const std::size_t close = text.find('}', i + 1);
        // With no closing brace, the whole rest of the script is reported as the bad token.
        if (close == std::string_view::npos) refuse(text.substr(i), i);
        const std::string_view token = text.substr(i, close - i + 1);
        ScriptItem item;
        // The parser gets the name without its braces, while the message shows the token with
        // them.
        if (!parse_braced(text.substr(i + 1, close - i - 1), item)) refuse(token, i);
        script.items.push_back(std::move(item));
        i = close + 1;
    }
    return script;
}

}  // namespace dsp
