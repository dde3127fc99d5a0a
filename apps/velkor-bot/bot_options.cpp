/*
 * Turns the argument list into a BotOptions record in one pass from left to right. Fields start at
 * the struct's defaults and change only when a value passes its check, so a rejected value adds an
 * error line and leaves the field as it was. Parsing goes on after an error, so one run can report
 * several bad options. When a key is repeated, the last accepted value wins.
 */
#include "bot_options.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "common/text.h"

namespace velkor_bot {

const char* const kBotHelp = R"(usage: velkor-bot [options]   (keys are read in lower case)
  -connect HOST:PORT  server to join (default 127.0.0.1:5555)
  -count N            bots to run in this process, 1..256 (default 5)
  -skill S            skill from 0 (slow, inaccurate) to 1 (default 0.5)
  -mode MODE          the server's mode: retake or respawn (default retake)
  -scene PATH         client scene data file to run instead of the mode's scene
  -name-base TEXT     nicknames are TEXT 1, TEXT 2, ... (default "Bot")
  -first N            number of the first bot (default 1), for several processes on one server
  -seed N             base of the bots' random seeds (default 1)
  -print              print the first bot's hints and kill feed to standard output
  -help               this text
)";

namespace {

using common::ToLower;

}  // namespace

BotOptions ParseBotOptions(const std::vector<std::string>& args, std::vector<std::string>& errors) {
    BotOptions o;
    auto bad = [&](const std::string& key, const std::string& value, const char* expected) {
        errors.push_back(fmt::format("invalid value for {}: \"{}\" ({})", key, value, expected));
    };
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string key = ToLower(args[i]);
        if (key == "-help" || key == "-h" || key == "--help") {
            // Does not end the parse: later arguments are still checked. main looks at help before
            // the errors, so "-help -count 0" prints the text and exits with status 0.
            o.help = true;
            continue;
        }
        if (key == "-print") {
            o.print = true;
            continue;
        }
        // A new option that takes a value needs an entry here as well as a branch below. An
        // unknown key takes no value with it, so "-foo 5" gives two errors, one for "-foo" and one
        // for "5".
        static const char* const valued[] = {"-connect", "-count",     "-skill", "-mode",
                                             "-scene",   "-name-base", "-first", "-seed"};
        if (std::find_if(std::begin(valued), std::end(valued), [&](const char* k) { return key == k; }) ==
            std::end(valued)) {
            errors.push_back(fmt::format("unknown option: \"{}\" (-help lists them)", args[i]));
            continue;
        }
        if (i + 1 >= args.size()) {
            errors.push_back(fmt::format("missing value for {}", key));
            continue;
        }
        // Steps over the value, which is taken even when it looks like a key: "-count -print"
        // fails the count check and leaves print off.
        const std::string value = args[++i];
        if (key == "-connect") {
            const auto at = common::ParseHostPort(value);
            if (!at) {
                bad(key, value, "expected HOST:PORT with a port of 1..65535");
                continue;
            }
            o.address = at->host;
            o.port = at->port;
        } else if (key == "-count") {
            if (auto n = common::ParseInteger<int>(value, 1, 256))
                o.count = *n;
            else
                bad(key, value, "expected 1..256");
        } else if (key == "-first") {
            if (auto n = common::ParseInteger<int>(value, 1, 1000000))
                o.first = *n;
            else
                bad(key, value, "expected 1..1000000");
        } else if (key == "-seed") {
            if (auto n = common::ParseInteger<uint64_t>(value, 0, UINT64_MAX / 2))
                o.seed = *n;
            else
                bad(key, value, "expected a whole number");
        } else if (key == "-skill") {
            char* end = nullptr;
            const float s = std::strtof(value.c_str(), &end);
            // The end test refuses trailing text such as "0.5x". The isfinite test is needed for
            // "nan", which would pass both range comparisons because each is false for it.
            if (value.empty() || *end != '\0' || !std::isfinite(s) || s < 0 || s > 1)
                bad(key, value, "expected a number from 0 to 1");
            else
                o.skill = s;
        } else if (key == "-mode") {
            // Stored in lower case because main compares it with "respawn" exactly.
            const std::string mode = ToLower(value);
            if (mode != "retake" && mode != "respawn")
                bad(key, value, "expected retake or respawn");
            else
                o.mode = mode;
        } else if (key == "-scene") {
            o.scene = value;
        } else if (key == "-name-base") {
            if (value.empty() || value.size() > 40)
                bad(key, value, "expected 1..40 characters");
            else
                o.nameBase = value;
        }
    }
    return o;
}

}  // namespace velkor_bot
