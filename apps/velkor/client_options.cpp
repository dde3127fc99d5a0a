/*
 * Reads the command line into a ClientOptions in two stages. A loop takes the arguments one by
 * one, checks each value by itself and notes which of the options that choose the activity were
 * accepted. Once all are read, those notes decide between menu, hosting and joining, and
 * combinations that cannot work together are reported. Problems are collected as texts instead of
 * stopping the parse, so one run can show several of them; the caller must look at the errors
 * before using the result.
 */
#include "client_options.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "common/text.h"

namespace velkor_app {

// The ranges given here are written out again in the checks below and in their messages, so a
// changed limit has to be changed in all of them.
const char* const kClientHelp = R"(usage: velkor [-host [-port P] [-bots N] | -connect HOST:PORT] [options]
  Without -host or -connect the game starts at its main menu (play online, offline, host, settings).
  -host               be the server and play in it; other players join over UDP
  -port P             UDP port the host listens on, 0 for any free one (default 5555)
  -bots N             bots that join the host's match, 0..9 (default 5)
  -skill S            the bots' skill from 0 to 1 (default 0.5)
  -connect HOST:PORT  join a running server instead of hosting
  -mode MODE          retake (rounds at the bomb sites) or respawn (free respawn); a joining client
                      gives the mode of its server (default retake)
  -map NAME           the map, maps/NAME.tmj of the game data (foundry, depot); a joining client
                      gives the map of its server (default: the mode's own, foundry)
  -name NICK          your nickname, 1..40 characters, kept for the next time
  -url HOST:PORT/PATH the directory service whose servers the browser lists
  -window WxH         window size in points (default 1280x720)
  -fullscreen         fill the screen
  -headless           no window and no sound (tests, servers without a display)
  -frames N           stop after N frames
  -screenshot PATH    with -frames: save the last frame as a PNG
  -help               this text
Keys: W A S D move, the mouse turns, left button fires, right button throws underhand or strikes
hard, wheel zooms, Shift walks, Ctrl squats, R reloads, E defuses, F looks at the knife, 1 2 3 4
pick the main weapon, pistol, knife and grenades, Esc opens the menu.
)";

namespace {

using common::ToLower;

}  // namespace

// A rejected value leaves its field as it was. When an option is repeated the last accepted value
// wins: -bots 2 -bots 4 gives 4.
ClientOptions ParseClientOptions(const std::vector<std::string>& args, std::vector<std::string>& errors) {
    ClientOptions o;
    auto bad = [&](const std::string& key, const std::string& value, const char* expected) {
        errors.push_back(fmt::format("invalid value for {}: \"{}\" ({})", key, value, expected));
    };
    // Notes that an option was accepted, which its value cannot tell: -port with the default
    // number still means the player wants to host.
    bool hostGiven = false, connectGiven = false, portGiven = false, botsGiven = false;
    for (size_t i = 0; i < args.size(); ++i) {
        // Only the option's name is lowered, so -Host works while paths and nicknames keep their
        // case.
        const std::string key = ToLower(args[i]);
        if (key == "-help" || key == "-h" || key == "--help") {
            o.help = true;
            continue;
        }
        if (key == "-host" || key == "-fullscreen" || key == "-headless") {
            (key == "-host" ? hostGiven : key == "-fullscreen" ? o.fullscreen : o.headless) = true;
            continue;
        }
        // An option that takes a value needs an entry here and a branch below. With the entry
        // alone its value would be consumed and silently ignored; with the branch alone it would
        // be reported as unknown.
        static const char* const valued[] = {"-connect", "-port", "-bots",   "-skill",  "-mode",      "-map",
                                             "-name",    "-url",  "-window", "-frames", "-screenshot"};
        if (std::find_if(std::begin(valued), std::end(valued), [&](const char* k) { return key == k; }) ==
            std::end(valued)) {
            errors.push_back(fmt::format("unknown option: \"{}\" (-help lists them)", args[i]));
            continue;
        }
        if (i + 1 >= args.size()) {
            errors.push_back(fmt::format("missing value for {}", key));
            continue;
        }
        // Takes the next argument whatever it looks like: in "-port -host" the word -host is the
        // value of -port and is not read as an option.
        const std::string value = args[++i];
        if (key == "-connect") {
            const auto at = common::ParseHostPort(value);
            if (!at) {
                bad(key, value, "expected HOST:PORT with a port of 1..65535");
                continue;
            }
            connectGiven = true;
            o.address = at->host;
            o.port = at->port;
        } else if (key == "-port") {
            // 0 is allowed here, unlike in -connect, because a host may take any free port while a
            // client needs a real one.
            if (auto n = common::ParseInteger<uint16_t>(value, 0, 65535)) {
                portGiven = true;
                o.port = *n;
            } else {
                bad(key, value, "expected 0..65535");
            }
        } else if (key == "-bots") {
            if (auto n = common::ParseInteger<int>(value, 0, 9)) {
                botsGiven = true;
                o.bots = *n;
            } else {
                bad(key, value, "expected 0..9: the match holds 10 players");
            }
        } else if (key == "-skill") {
            char* end = nullptr;
            const float s = std::strtof(value.c_str(), &end);
            // strtof stops at the first character it cannot use, so "0.5x" leaves end at the x and
            // is refused. An empty value would leave end at the terminator and pass as 0, hence
            // its own test. "nan" is a valid number to strtof and fails neither range comparison,
            // so isfinite has to catch it.
            if (value.empty() || *end != '\0' || !std::isfinite(s) || s < 0 || s > 1)
                bad(key, value, "expected a number from 0 to 1");
            else
                o.skill = s;
        } else if (key == "-mode") {
            const std::string mode = ToLower(value);
            if (mode != "retake" && mode != "respawn")
                bad(key, value, "expected retake or respawn");
            else
                o.mode = mode;
        } else if (key == "-map") {
            // Dots and slashes are refused, so the value stays a bare name and cannot be a path:
            // "../foundry" is an error, and "Foundry" becomes "foundry".
            const std::string map = ToLower(value);
            // A plain file name; whether the map exists is told when it loads, naming its file.
            if (map.empty() || !std::all_of(map.begin(), map.end(), [](unsigned char c) {
                    // The parameter is an unsigned char because isalnum is undefined for negative
                    // values, which bytes above 127 have where char is signed.
                    return std::isalnum(c) || c == '_' || c == '-';
                }))
                bad(key, value, "expected a map's name: letters, digits, '_' and '-'");
            else
                o.map = map;
        } else if (key == "-name") {
            if (value.empty() || value.size() > 40)
                bad(key, value, "expected 1..40 characters");
            else
                o.nickname = value;
        } else if (key == "-window") {
            // For "1280x720" the x is at 4, which gives "1280" and "720". Without an x both
            // numbers stay empty and fall into the same error as a bad number, and width and
            // height are stored only together.
            const auto x = ToLower(value).find('x');
            std::optional<int> w, h;
            if (x != std::string::npos) {
                w = common::ParseInteger<int>(value.substr(0, x), 320, 7680);
                h = common::ParseInteger<int>(value.substr(x + 1), 240, 4320);
            }
            if (!w || !h) {
                bad(key, value, "expected WIDTHxHEIGHT from 320x240 to 7680x4320");
                continue;
            }
            o.width = *w;
            o.height = *h;
        } else if (key == "-url") {
            if (value.empty() || value.find("://") != std::string::npos)
                bad(key, value, "expected HOST:PORT/PATH without a scheme");
            else
                o.url = value;
        } else if (key == "-frames") {
            // The lower limit of 1 keeps 0 free to mean that no frame count was given, which the
            // -screenshot check below relies on.
            if (auto n = common::ParseInteger<long>(value, 1, 100000000))
                o.frames = *n;
            else
                bad(key, value, "expected a whole number above 0");
        } else if (key == "-screenshot") {
            if (value.empty())
                bad(key, value, "expected a file path");
            else
                o.screenshot = value;
        }
    }
    // The checks on combinations wait until the loop is done, so the order of the arguments does
    // not matter.
    if (hostGiven && connectGiven) errors.push_back("-host and -connect exclude each other: host or join");
    o.host = !connectGiven;
    // -port or -bots alone is enough to host: "-bots 3" skips the menu and starts a match. "-mode
    // respawn" alone still opens the menu, as it does not say whether to host or join.
    o.menu = !hostGiven && !connectGiven && !portGiven && !botsGiven;
    if (o.menu && o.headless)
        errors.push_back("-headless needs -host or -connect: the main menu needs a window");
    // Both options write o.port, so "-connect HOST:5555 -port 6000" would join on 6000; the pair
    // is an error instead. When -port and -bots are both given, only -port is named.
    if (connectGiven && (portGiven || botsGiven))
        errors.push_back(fmt::format("{} is for -host; -connect takes HOST:PORT and joins without bots",
                                     portGiven ? "-port" : "-bots"));
    if (!o.screenshot.empty() && o.headless)
        errors.push_back("-screenshot needs a window and -headless has none");
    if (!o.screenshot.empty() && o.frames == 0)
        errors.push_back("-screenshot needs -frames N: the frame to save");
    return o;
}

}  // namespace velkor_app
