// The sidecar of a recording: written as one line of JSON through a temporary file, read
// back by a small reader of flat JSON objects (strings, numbers, true, false, null).
#include "files/recording_sidecar.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>

#include "host/program.h"
#include "machine/dos_files.h"

namespace dsp {

namespace {

// Turns the facts of a recording into one line of JSON and back, and converts between millisecond
// times and ISO 8601 text. Reading finds the file, takes in a bounded amount of text, splits it
// into a map from names to raw values and then checks the fields it needs. Rate, decimation and
// samples are required; the other fields keep their defaults when they are absent or of the wrong
// kind.
void append_json_string(std::string& text, std::string_view value) {
    text += '"';
    for (const char c : value) {
        if (c == '"' || c == '\\') {
            text += '\\';
            text += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", unsigned(static_cast<unsigned char>(c)));
            text += escape;
        } else {
            text += c;
        }
    }
    text += '"';
}

// Gives the shortest digits that read back as the same double, whatever the locale, so 10000 is
// written as 10000. The longest such text has 24 characters and fits the buffer.
std::string number_text(double value) {
    char digits[32];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    return std::string(digits, result.ptr);
}

// A flat JSON object's members as their raw texts: strings without quotes (escapes undone),
// numbers, true, false and null as written.
struct JsonValue {
    bool is_string = false;
    std::string text;
};

// Reads in one forward pass: at_ never moves back, so members() is good for one call per reader.
// The text is only viewed and must outlive the reader.
class FlatJsonReader {
public:
    explicit FlatJsonReader(std::string_view text) : text_(text) {}

    std::optional<std::map<std::string, JsonValue>> members() {
        std::map<std::string, JsonValue> found;
        if (!take('{')) return std::nullopt;
        if (take('}')) return found;
        for (;;) {
            std::string name;
            if (!string_value(name) || !take(':')) return std::nullopt;
            JsonValue value;
            skip_blanks();
            if (at_ < text_.size() && text_[at_] == '"') {
                value.is_string = true;
                if (!string_value(value.text)) return std::nullopt;
            } else {
                // A bare value runs up to a comma, a closing brace or a blank. Its spelling is not
                // checked here; that is left to whoever uses the member, as number_of does.
                const std::size_t start = at_;
                while (at_ < text_.size() && text_[at_] != ',' && text_[at_] != '}' && text_[at_] > ' ') ++at_;
                value.text = std::string(text_.substr(start, at_ - start));
                if (value.text.empty()) return std::nullopt;
            }
            // A name that occurs twice keeps its last value.
            found[name] = value;
            if (take('}')) return found;
            if (!take(',')) return std::nullopt;
        }
    }

private:
    void skip_blanks() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\t' || text_[at_] == '\r'))
            ++at_;
    }
    bool take(char c) {
        skip_blanks();
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    // Appends to out, so callers pass an empty string. Text that ends before the closing quote
    // fails at the last take.
    bool string_value(std::string& out) {
        if (!take('"')) return false;
        while (at_ < text_.size() && text_[at_] != '"') {
            char c = text_[at_++];
            if (c == '\\') {
                if (at_ >= text_.size()) return false;
                c = text_[at_++];
                if (c == 'u') {
                    if (at_ + 4 > text_.size()) return false;
                    unsigned code = 0;
                    if (std::from_chars(text_.data() + at_, text_.data() + at_ + 4, code, 16).ec != std::errc{})
                        return false;
                    at_ += 4;
                    // Characters beyond ASCII written as escapes become a question mark. The
                    // writer above escapes only control characters this way, so its own strings
                    // come back unchanged.
                    c = code < 0x80 ? char(code) : '?';
                } else if (c == 'n') {
                    c = '\n';
                } else if (c == 't') {
                    c = '\t';
                }
            }
            out += c;
        }
        return take('"');
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

// The whole text has to be a finite number: 12x fails because characters are left over, and null
// fails because nothing can be read. That is how a null count ends up as an unset one.
std::optional<double> number_of(const JsonValue& value) {
    if (value.is_string) return std::nullopt;
    double number = 0;
    const char* end = value.text.data() + value.text.size();
    const auto result = std::from_chars(value.text.data(), end, number);
    if (result.ec != std::errc{} || result.ptr != end || !std::isfinite(number)) return std::nullopt;
    return number;
}

// Days since 1970-01-01 of a civil date, and back (the proleptic Gregorian calendar).
std::int64_t days_of(int year, unsigned month, unsigned day) {
    using namespace std::chrono;
    return sys_days{std::chrono::year{year} / std::chrono::month{month} / std::chrono::day{day}}
        .time_since_epoch()
        .count();
}

// Seconds east of UTC of the local time at that moment.
std::int64_t local_offset_s(std::int64_t utc_s) {
    const std::time_t moment = std::time_t(utc_s);
    const std::tm* local = std::localtime(&moment);
    if (!local) return 0;
    // The local clock's fields are read as if they were UTC, and the distance to the true moment
    // is the offset: 13:03 local at 12:03 UTC gives 3600. tm_year counts from 1900 and tm_mon from
    // 0, hence the additions.
    const std::int64_t as_if_utc = days_of(local->tm_year + 1900, unsigned(local->tm_mon + 1), unsigned(local->tm_mday)) *
                                       86400 +
                                   local->tm_hour * 3600 + local->tm_min * 60 + local->tm_sec;
    return as_if_utc - utc_s;
}

// Reads digits [at, at + count) as a number; false when they are not all digits.
bool digits_at(std::string_view text, std::size_t at, std::size_t count, int& value) {
    // On failure value may already hold 0 or the digits read so far, so it is usable only after
    // true.
    if (at + count > text.size()) return false;
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

}  // namespace

std::string recording_sidecar_path(const std::string& recording_path) { return recording_path + ".json"; }

std::string recording_sidecar_json(const RecordingSidecar& facts) {
    std::string text = "{\"program\": \"" + std::string(running_program_name()) + "\", \"start_utc\": ";
    if (facts.start_utc_ms)
        append_json_string(text, iso8601_ms(*facts.start_utc_ms));
    else
        text += "null";
    text += ", \"rate_hz\": " + number_text(facts.rate_hz);
    text += ", \"decimation\": " + std::to_string(facts.decimation);
    // Written for other readers of the file; parse_recording_sidecar ignores it and the rate is
    // worked out again from rate_hz and decimation.
    text += ", \"sample_rate_hz\": " + number_text(facts.sample_rate_hz());
    text += ", \"samples\": " + std::to_string(facts.samples);
    text += ", \"source\": ";
    append_json_string(text, facts.source);
    text += ", \"line_errors\": " + (facts.line_errors ? std::to_string(*facts.line_errors) : std::string("null"));
    text += ", \"cut_short\": ";
    text += facts.cut_short ? "true" : "false";
    text += "}\n";
    return text;
}

std::optional<RecordingSidecar> parse_recording_sidecar(std::string_view json) {
    const auto members = FlatJsonReader(json).members();
    if (!members) return std::nullopt;
    const auto member = [&](const char* name) -> const JsonValue* {
        const auto found = members->find(name);
        return found == members->end() ? nullptr : &found->second;
    };
    RecordingSidecar facts;
    const JsonValue* rate = member("rate_hz");
    const JsonValue* decimation = member("decimation");
    const JsonValue* samples = member("samples");
    if (!rate || !decimation || !samples) return std::nullopt;
    const auto rate_hz = number_of(*rate), d = number_of(*decimation), n = number_of(*samples);
    // A decimation of at least 1 keeps sample_rate_hz from dividing by zero, and its upper limit
    // is tested before the cast to int below. A fraction is cut off there, so 2.5 becomes 2.
    if (!rate_hz || !d || !n || *rate_hz <= 0 || *d < 1 || *d > 32767 || *n < 0) return std::nullopt;
    facts.rate_hz = *rate_hz;
    facts.decimation = int(*d);
    facts.samples = std::int64_t(*n);
    if (const JsonValue* start = member("start_utc"); start && start->is_string)
        facts.start_utc_ms = parse_iso8601_ms(start->text);
    if (const JsonValue* source = member("source"); source && source->is_string) facts.source = source->text;
    if (const JsonValue* errors = member("line_errors"))
        if (const auto count = number_of(*errors)) facts.line_errors = std::int64_t(*count);
    // Only the bare word counts; a quoted "true" leaves the flag false.
    if (const JsonValue* cut = member("cut_short")) facts.cut_short = !cut->is_string && cut->text == "true";
    return facts;
}

void write_recording_sidecar(const std::string& recording_path, const RecordingSidecar& facts,
                             std::string_view writer) {
    const std::string text = recording_sidecar_json(facts);
    DosFile file = DosFile::create_whole_at_path(recording_sidecar_path(recording_path), writer);
    file.write(text.data(), text.size());
    file.close();
}

std::optional<RecordingSidecar> read_recording_sidecar(const std::string& recording_path) {
    const std::string path = find_file_any_case(recording_sidecar_path(recording_path));
    if (path.empty()) return std::nullopt;
    std::string text;
    try {
        DosFile file = DosFile::open_for_reading(path);
        // Full pieces reach 65536 bytes after 16 rounds, and the loop then stops. The parser gets
        // what was gathered and refuses it if the object is not closed by then.
        char piece[4096];
        // A sidecar is a line; anything much longer is not one.
        for (std::size_t got; (got = file.read(piece, sizeof piece)) > 0 && text.size() < 65536;)
            text.append(piece, got);
    } catch (const std::exception&) {
        // An exception while opening or reading counts as having no sidecar, so the caller sees
        // one kind of absence.
        return std::nullopt;
    }
    return parse_recording_sidecar(text);
}

std::int64_t now_utc_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string iso8601_ms(std::int64_t utc_ms, bool local) {
    using namespace std::chrono;
    // Division in C++ rounds toward zero, so times before 1970 are rounded down by hand: -1 ms
    // gives -((1 + 999) / 1000), which is second -1.
    const std::int64_t utc_s = utc_ms >= 0 ? utc_ms / 1000 : -((-utc_ms + 999) / 1000);
    const std::int64_t offset_s = local ? local_offset_s(utc_s) : 0;
    const std::int64_t shown_ms = utc_ms + offset_s * 1000;
    // Rounded down like the seconds, which keeps in_day_ms between 0 and 86399999. For -1 ms the
    // day is -1 and the rest 86399999, shown as 1969-12-31T23:59:59.999.
    const std::int64_t day = shown_ms >= 0 ? shown_ms / 86400000 : -((-shown_ms + 86399999) / 86400000);
    const std::int64_t in_day_ms = shown_ms - day * 86400000;
    const year_month_day date{sys_days{days{day}}};
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03d", int(date.year()), unsigned(date.month()),
                  unsigned(date.day()), int(in_day_ms / 3600000), int(in_day_ms / 60000 % 60),
                  int(in_day_ms / 1000 % 60), int(in_day_ms % 1000));
    std::string words = text;
    if (!local) return words + "Z";
    // The sign is taken off first so that the hours and minutes come out positive: -5400 s is
    // split into 1 and 30 and shown as -01:30.
    const std::int64_t east = offset_s < 0 ? -offset_s : offset_s;
    std::snprintf(text, sizeof text, "%c%02d:%02d", offset_s < 0 ? '-' : '+', int(east / 3600), int(east / 60 % 60));
    return words + text;
}

std::optional<std::int64_t> parse_iso8601_ms(std::string_view text, bool local_without_zone) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // The length test has to stand before the first direct index: it covers the positions up to 15
    // that are looked at here. The shortest text accepted ends with the minutes, such as
    // 2027-01-02T12:03.
    if (!digits_at(text, 0, 4, year) || text.size() < 16 || text[4] != '-' || !digits_at(text, 5, 2, month) ||
        text[7] != '-' || !digits_at(text, 8, 2, day) || (text[10] != 'T' && text[10] != ' ') ||
        !digits_at(text, 11, 2, hour) || text[13] != ':' || !digits_at(text, 14, 2, minute))
        return std::nullopt;
    std::size_t at = 16;
    if (at < text.size() && text[at] == ':') {
        if (!digits_at(text, at + 1, 2, second)) return std::nullopt;
        at += 3;
    }
    std::int64_t fraction_ms = 0;
    if (at < text.size() && text[at] == '.') {
        // The scale gives each digit its weight in milliseconds: .5 adds 500, and .123 adds 100,
        // 20 and 3. From the fourth digit on the scale is 0, so finer digits are read past and cut
        // off, not rounded.
        int scale = 100;
        for (++at; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, scale /= 10)
            fraction_ms += (text[at] - '0') * scale;
    }
    // Second 60 is let through for leap seconds and counts as the first second of the next minute.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    std::int64_t offset_s = 0;
    bool local = false;
    if (at == text.size()) {
        local = local_without_zone;
    } else if (text[at] == 'Z' && at + 1 == text.size()) {
    } else if ((text[at] == '+' || text[at] == '-') && at + 6 == text.size() && text[at + 3] == ':') {
        int hours = 0, minutes = 0;
        if (!digits_at(text, at + 1, 2, hours) || !digits_at(text, at + 4, 2, minutes)) return std::nullopt;
        // Positive means east of UTC, so the offset is subtracted at the end: 13:03+01:00 becomes
        // 12:03 UTC.
        offset_s = (text[at] == '-' ? -1 : 1) * (hours * 3600 + minutes * 60);
    } else {
        return std::nullopt;
    }
    const std::int64_t as_if_utc_s =
        days_of(year, unsigned(month), unsigned(day)) * 86400 + hour * 3600 + minute * 60 + second;
    // local_offset_s needs a UTC moment, but only the local time is known, so a first offset gives
    // a near moment and the second call asks there. Say clocks go from +1 to +2 at 01:00 UTC:
    // local 01:30 taken as UTC gives +2, which leads to 23:30 UTC the day before, where the answer
    // is the right +1.
    if (local) offset_s = local_offset_s(as_if_utc_s - local_offset_s(as_if_utc_s));
    return (as_if_utc_s - offset_s) * 1000 + fraction_ms;
}

}  // namespace dsp
