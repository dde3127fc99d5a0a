#pragma once
// velkor's command line: flags and "-key value" pairs; keys are read in lower case, values as given (a
// nickname keeps its capitals).
#include <cstdint>
#include <string>
#include <vector>

namespace velkor_app {

struct ClientOptions {
    // Start at the main menu (no -host, -connect, -port or -bots given); otherwise straight into the
    // match they describe.
    bool menu = true;
    // Host mode (server and player in this process) unless a server to join is given.
    bool host = true;
    std::string address;  // -connect
    uint16_t port = 5555;
    int bots = 5;
    float skill = 0.5f;
    std::string mode = "retake";
    // The match's scene instead of the mode's (tests); not a command-line option.
    std::string scene;
    std::string map;       // empty: the mode scene's own
    std::string nickname;  // empty: the stored one
    std::string url;       // the directory (HOST:PORT/PATH) the server browser lists; empty: the default
    int width = 1280, height = 720;
    bool fullscreen = false;
    bool headless = false;
    // Stop after this many frames (0: run until closed); save the last one there.
    long frames = 0;
    std::string screenshot;
    bool help = false;
};

// The options, or one line per bad option in `errors` (the options are then not to be used).
ClientOptions ParseClientOptions(const std::vector<std::string>& args, std::vector<std::string>& errors);

extern const char* const kClientHelp;

}  // namespace velkor_app
