#pragma once
// The layout editor's own buttons: save or reset every control copy the panel shows, and write the
// preferences file so the layout outlives the game.
#include "platform/core/component.h"
#include "platform/core/registry.h"

namespace controls {

class LayoutEditorPanel : public platform::Component {
public:
    void SaveLayout();
    void ResetLayout();
    static void Describe(platform::TypeBuilder<LayoutEditorPanel>& t);
};

}  // namespace controls
