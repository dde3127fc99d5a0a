#pragma once
// Tells the player, once, that the preferences file could not be used as it was (damaged, from
// another version, unreadable): scene data wires its event to a prompt.
#include <string>

#include "platform/core/component.h"
#include "platform/core/event.h"
#include "platform/core/preferences.h"
#include "platform/core/registry.h"

namespace controls {

class SettingsFileNotice : public platform::Component {
public:
    // Raised at the first frame with the message, when there is something to tell.
    platform::Event<std::string> onProblem;
    void Start() override;
    // The player's message for a problem, empty for none.
    static std::string MessageFor(const platform::Preferences::Problem& problem);
    static void Describe(platform::TypeBuilder<SettingsFileNotice>& t);
};

}  // namespace controls
