/*
 * Start takes the pending problem from the preferences, MessageFor turns it into the player's
 * text, and onProblem passes that text on. An empty text means there is nothing to tell, and the
 * event is not raised.
 */
#include "controls/settings_file_notice.h"

#include "platform/core/world.h"

namespace controls {

using platform::Preferences;

std::string SettingsFileNotice::MessageFor(const Preferences::Problem& p) {
    // The kept file's name only: the folder means nothing to a player on a phone.
    const std::string kept = p.keptAs.filename().string();
    switch (p.kind) {
        case Preferences::FileProblem::None:
            return {};
        case Preferences::FileProblem::Damaged:
            return "设置文件已损坏，已恢复默认设置。\n原文件已另存为 " + kept;
        case Preferences::FileProblem::OtherFormat:
            return "设置文件来自其他版本，已恢复默认设置。\n原文件已另存为 " + kept;
        case Preferences::FileProblem::Unreadable:
            // This text names no kept file and warns instead that changes made now will not be
            // saved.
            return "无法读取设置文件，已使用默认设置，\n本次更改的设置将无法保存。";
    }
    return {};
}

void SettingsFileNotice::Start() {
    const std::string message = MessageFor(world().prefs().TakeProblem());
    if (!message.empty()) onProblem.Raise(message);
}

void SettingsFileNotice::Describe(platform::TypeBuilder<SettingsFileNotice>& t) {
    t.EventField("onProblem", &SettingsFileNotice::onProblem);
}

VELKOR_COMPONENT(SettingsFileNotice);

}  // namespace controls
