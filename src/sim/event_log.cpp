/*
 * Writes simulation events as JSON, one object per line. EventFields gathers a text of members,
 * each starting with a comma; EventLog::Write puts time, peer and event name in front, appends
 * that text and closes the object. It then counts the event by name and hands the line to the
 * callback and the stream, where those are set.
 */
#include "sim/event_log.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace sim {

void EventFields::AppendString(std::string& out, std::string_view s) {
    out += '"';
    for (char ch : s) {
        // Where char is signed, UTF-8 bytes from 0x80 up would be negative and pass for control
        // characters below.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += ch;  // UTF-8 passes through (the hints are Chinese)
                }
        }
    }
    out += '"';
}

void EventFields::AppendNumber(std::string& out, double value) {
    // JSON has no way to write NaN or infinity.
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    // Rounded first, so that -0.0004 does not come out as "-0.000".
    double rounded = std::round(value * 1000.0) / 1000.0;
    // Rounding -0.0004 gives -0.0, which equals 0; the assignment drops its sign.
    if (rounded == 0) rounded = 0;
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, rounded, std::chars_format::fixed, 3);
    // Too long for the buffer: 1e70 has 71 digits before the point and becomes null.
    if (ec != std::errc()) {
        out += "null";
        return;
    }
    out.append(buf, end);
}

void EventFields::Key(std::string_view key) {
    // A leading comma is right even for the first field, because Write puts its own members before
    // the text.
    text_ += ',';
    AppendString(text_, key);
    text_ += ':';
}

EventFields& EventFields::Str(std::string_view key, std::string_view value) {
    Key(key);
    AppendString(text_, value);
    return *this;
}

EventFields& EventFields::StrOrNull(std::string_view key, std::string_view value) {
    if (value.empty()) {
        Key(key);
        text_ += "null";
        return *this;
    }
    return Str(key, value);
}

EventFields& EventFields::Int(std::string_view key, int64_t value) {
    Key(key);
    text_ += std::to_string(value);
    return *this;
}

EventFields& EventFields::Num(std::string_view key, double value) {
    Key(key);
    AppendNumber(text_, value);
    return *this;
}

EventFields& EventFields::Bool(std::string_view key, bool value) {
    Key(key);
    text_ += value ? "true" : "false";
    return *this;
}

EventFields& EventFields::Vec(std::string_view key, common::Vec2 value) {
    // (1.5, -2) becomes [1.500,-2.000].
    Key(key);
    text_ += '[';
    AppendNumber(text_, value.x);
    text_ += ',';
    AppendNumber(text_, value.y);
    text_ += ']';
    return *this;
}

EventFields& EventFields::StrList(std::string_view key, const std::vector<std::string>& values) {
    Key(key);
    text_ += '[';
    for (size_t i = 0; i < values.size(); ++i) {
        // No comma before the first item, so an empty list gives [].
        if (i) text_ += ',';
        AppendString(text_, values[i]);
    }
    text_ += ']';
    return *this;
}

EventFields& EventFields::IntList(std::string_view key, const std::vector<int64_t>& values) {
    Key(key);
    text_ += '[';
    for (size_t i = 0; i < values.size(); ++i) {
        if (i) text_ += ',';
        text_ += std::to_string(values[i]);
    }
    text_ += ']';
    return *this;
}

// With one field x = 3 the line reads {"t":1.500,"peer":"a","event":"b","x":3}.
void EventLog::Write(double t, std::string_view peer, std::string_view event, const EventFields& fields) {
    std::string line = "{\"t\":";
    EventFields::AppendNumber(line, t);
    line += ",\"peer\":";
    EventFields::AppendString(line, peer);
    line += ",\"event\":";
    EventFields::AppendString(line, event);
    line += fields.text();
    line += '}';
    ++total_;
    // A string is built only for a name not seen before.
    if (auto it = counts_.find(event); it != counts_.end())
        ++it->second;
    else
        counts_.emplace(std::string(event), 1);
    // The callback gets the line without its newline, and after counting, so Count already
    // includes this event.
    if (onLine) onLine(line);
    if (out_) {
        *out_ << line << '\n';
    }
}

uint64_t EventLog::Count(std::string_view event) const {
    // Looking up with find leaves no entry behind for an unknown name.
    auto it = counts_.find(event);
    return it == counts_.end() ? 0 : it->second;
}

}  // namespace sim
