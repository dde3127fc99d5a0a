#pragma once
// velkor-bot's command line: "-key value" pairs; keys are read in lower case, values as given (the
// name base keeps its capitals).
#include <cstdint>
#include <string>
#include <vector>

namespace velkor_bot {

struct BotOptions {
    std::string address = "127.0.0.1";
    uint16_t port = 5555;
    int count = 5;
    float skill = 0.5f;
    std::string mode = "retake";
    std::string scene;  // empty: the mode's client scene
    std::string nameBase = "Bot";
    // The number of the first bot, so that several processes joining one server name theirs apart.
    int first = 1;
    uint64_t seed = 1;
    // Echo the first bot's hints and kill feed to standard output.
    bool print = false;
    bool help = false;
};

// The options, or an error line per bad option in `errors` (the options are then not to be used).
BotOptions ParseBotOptions(const std::vector<std::string>& args, std::vector<std::string>& errors);

extern const char* const kBotHelp;

}  // namespace velkor_bot
