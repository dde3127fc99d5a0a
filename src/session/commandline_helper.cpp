#include "session/commandline_helper.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>

#include "platform/core/world.h"

namespace session {

namespace {

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Per world, built on first use.
struct CommandlineTable {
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

bool FitsRange(const std::string& s, long long lo, long long hi) {
    long long v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    return ec == std::errc() && end == s.data() + s.size() && v >= lo && v <= hi;
}

}  // namespace

CommandlineHelper::Table CommandlineHelper::Parse(const std::vector<std::string>& args,
                                                  std::vector<std::string>* warnings) {
    Table table;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string arg = Lower(args[i]);
        if (arg.empty() || arg[0] != '-') continue;
        std::optional<std::string> value;
        if (i + 1 < args.size()) {
            std::string next = Lower(args[i + 1]);
            if (next.empty() || next[0] != '-') value = std::move(next);
        }
        auto it = table.find(arg);
        if (it != table.end() && warnings)
            warnings->push_back("command-line option " + arg +
                                " is given more than once; the last value is used");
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
    return it == t.end() ? std::nullopt : it->second;
}

std::vector<std::string> CommandlineHelper::ValidateNumericOptions(const Table& table) {
    struct Option {
        const char* key;
        long long lo, hi;
    };
    const Option options[] = {
        {"-port", 0, 65535},
        {"-max", std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()},
        {"-min", std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()},
    };
    std::vector<std::string> errors;
    for (const auto& o : options) {
        auto it = table.find(o.key);
        // An absent value parses as 0, as the server has always read it.
        if (it == table.end() || !it->second) continue;
        if (!FitsRange(*it->second, o.lo, o.hi))
            errors.push_back(fmt::format("invalid value for {}: \"{}\" (expected {}..{})", o.key, *it->second,
                                         o.lo, o.hi));
    }
    return errors;
}

}  // namespace session
