#pragma once
// Application services of one world: version, platform identity, arguments, frame rate, pause, quit.
#include <string>
#include <vector>

#include "platform/core/event.h"

namespace platform {

enum class Platform { Desktop, LinuxServer, Phone };

class Application {
public:
    // The application version string (the project's version); clients send it when they connect.
    static const char* version();

    Platform platform = Platform::Desktop;
    // The process's arguments, without the program name.
    std::vector<std::string> args;
    int targetFrameRate = 60;

    // Raised with true when the application is paused (sent to the background), false on resume.
    Event<bool> onApplicationPause;
    void SetPaused(bool paused);
    bool isPaused() const { return paused_; }

    void Quit() { quitRequested_ = true; }
    bool quitRequested() const { return quitRequested_; }
    // Asks the platform to show a web address; headless worlds only log it.
    void OpenURL(const std::string& url);

private:
    bool paused_ = false;
    bool quitRequested_ = false;
};

}  // namespace platform
