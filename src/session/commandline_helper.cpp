/*
 * Turns an argument list into a table of dashed keys and applies one list of option rules to it.
 * Parse builds the table; HasArg, GetArg and GetNumber read the copy kept by the current world,
 * while Check and UnknownKeys work on the table they are handed. Keys are stored with their dash,
 * which the three world readers add themselves and ReadNumber expects from its caller.
 */
#include "session/commandline_helper.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>

#include "platform/core/world.h"

namespace session {

namespace {

std::string Lower(std::string s) {
    // The parameter is unsigned char because std::tolower is undefined for negative values, which
    // a plain char can hold for non-ASCII bytes.
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Per world, built on first use.
struct CommandlineTable {
    // The arguments are parsed only here, so later changes to them are not seen and repeats are
    // warned about once per world.
    explicit CommandlineTable(platform::World& w) {
        std::vector<std::string> warnings;
        table = CommandlineHelper::Parse(w.app().args, &warnings);
        for (auto& line : warnings) w.log().Warning(line);
    }
    CommandlineHelper::Table table;
};

const CommandlineHelper::Table& CurrentTable() {
    return platform::World::Current().Get<CommandlineTable>().table;
}

}  // namespace

CommandlineHelper::Table CommandlineHelper::Parse(const std::vector<std::string>& args,
                                                  std::vector<std::string>* warnings) {
    Table table;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string arg = Lower(args[i]);
        // Values come round here again, since the index moves by one, and are skipped for lack of
        // a dash. From "-port 80 extra -max", 80 goes to -port, extra is dropped and -max gets no
        // value.
        if (arg.empty() || arg[0] != '-') continue;
        std::optional<std::string> value;
        if (i + 1 < args.size()) {
            std::string next = Lower(args[i + 1]);
            // An empty argument counts as a value, so Check can tell an empty name from a missing
            // one. "-5" does not: it becomes a key of its own.
            if (next.empty() || next[0] != '-') value = std::move(next);
        }
        auto it = table.find(arg);
        if (it != table.end() && warnings)
            warnings->push_back("command-line option " + arg +
                                " is given more than once; the last value is used");
        // Assignment lets the last use win even when it has no value: "-port 80 -port" leaves
        // -port without one.
        table[arg] = std::move(value);
    }
    return table;
}

bool CommandlineHelper::HasArg(std::string_view key) {
    return CurrentTable().contains("-" + std::string(key));
}

std::optional<std::string> CommandlineHelper::GetArg(std::string_view key) {
    auto& t = CurrentTable();
    auto it = t.find("-" + std::string(key));
    // An absent key and a key without a value both give none; HasArg tells them apart.
    return it == t.end() ? std::nullopt : it->second;
}

const std::vector<CommandlineHelper::Option>& CommandlineHelper::Options() {
    static const std::vector<Option> options{
        {"-port", Option::Number, 0, 65535},
        {"-max", Option::Number, 1, 65535},
        {"-name", Option::Text},
        {"-min", Option::Number, 1, 65535},
        {"-url", Option::Text},
        {"-mode", Option::Text},
        {"-map", Option::Text},
        {"-scene", Option::Text},
        {"-stats", Option::Text},
        {"-metrics", Option::Number, 0, 65535},
        {"-log-format", Option::Text},
        {"-agones", Option::Flag},
        {"-help", Option::Flag},
        {"-h", Option::Flag},
        {"--help", Option::Flag},
    };
    return options;
}

std::string CommandlineHelper::KnownKeys() {
    std::string keys;
    for (const auto& o : Options()) {
        // Compared as string_view, because == on two const char* would compare addresses.
        if (std::string_view(o.key) == "-h" || std::string_view(o.key) == "--help") continue;
        if (!keys.empty()) keys += ' ';
        keys += o.key;
    }
    return keys;
}

std::optional<long long> CommandlineHelper::ReadNumber(std::string_view key, std::string_view text) {
    for (const auto& o : Options()) {
        if (o.key != key || o.kind != Option::Number) continue;
        long long v = 0;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
        // "80x" fails because reading stops before the end, and a number too big for long long
        // fails through ec. The dash test also turns away "-0", which would otherwise read as 0.
        if (text.empty() || text[0] == '-' || ec != std::errc() || end != text.data() + text.size() ||
            v < o.lo || v > o.hi)
            return std::nullopt;
        return v;
    }
    return std::nullopt;
}

std::vector<std::string> CommandlineHelper::Check(const Table& table) {
    std::vector<std::string> errors;
    for (const auto& o : Options()) {
        auto it = table.find(o.key);
        // A word after a flag is stored as its value but never reported.
        if (it == table.end() || o.kind == Option::Flag) continue;
        if (!it->second) {
            errors.push_back(fmt::format(
                "{} needs a value (one that begins with \"-\" is read as another option)", o.key));
            continue;
        }
        if (o.kind == Option::Number && !ReadNumber(o.key, *it->second))
            errors.push_back(fmt::format("invalid value for {}: \"{}\" (expected {}..{})", o.key, *it->second,
                                         o.lo, o.hi));
        if (o.kind == Option::Text && it->second->empty())
            errors.push_back(fmt::format("{} needs a value, not an empty text", o.key));
    }
    return errors;
}

std::vector<std::string> CommandlineHelper::UnknownKeys(const Table& table) {
    std::vector<std::string> unknown;
    // The map iterates in sorted key order, so the result does not follow the order typed.
    for (const auto& [key, value] : table) {
        bool known = false;
        for (const auto& o : Options()) known = known || key == o.key;
        if (!known) unknown.push_back(key);
    }
    return unknown;
}

std::optional<long long> CommandlineHelper::GetNumber(std::string_view key) {
    if (!HasArg(key)) return std::nullopt;
    auto value = GetArg(key);
    const std::string dashed = "-" + std::string(key);
    if (!value) {
        // Both warnings build the same id from the dashed key, such as "bad-number-port".
        platform::World::Current().log().WarningOnce("bad-number" + dashed,
                                                     dashed + " has no value; the default is kept");
        return std::nullopt;
    }
    auto v = ReadNumber(dashed, *value);
    if (!v)
        platform::World::Current().log().WarningOnce(
            "bad-number" + dashed,
            fmt::format("invalid value for {}: \"{}\"; the default is kept", dashed, *value));
    return v;
}

}  // namespace session
