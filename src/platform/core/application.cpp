/*
 * Provides the version, pause and URL services; the pause flag is stored before the event, so
 * handlers already see the new state.
 */
#include "platform/core/application.h"

#include "platform/core/log.h"
#include "velkor_version.h"

namespace platform {

const char* Application::version() {
    return VELKOR_VERSION;
}

void Application::SetPaused(bool paused) {
    if (paused == paused_) return;
    paused_ = paused;
    onApplicationPause.Raise(paused);
}

void Application::OpenURL(const std::string& url) {
    LogInfo("open url {}", url);
}

}  // namespace platform
