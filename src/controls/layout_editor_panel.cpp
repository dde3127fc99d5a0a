/*
 * Runs one operation on every control copy under the panel and then flushes the preferences, once
 * for the whole set rather than per copy.
 */
#include "controls/layout_editor_panel.h"

#include <vector>

#include "controls/custom_button.h"
#include "platform/core/game_object.h"
#include "platform/core/preferences.h"
#include "platform/core/world.h"

namespace controls {

namespace {
// Inactive children are included, so a hidden copy is saved or reset too. The copies are gathered
// first and visited afterwards.
template <typename Fn>
void EachCopy(const platform::GameObject& panel, Fn fn) {
    std::vector<CustomButtonSetter*> copies;
    panel.GetComponentsInChildren<CustomButtonSetter>(copies, /*includeInactive=*/true);
    for (CustomButtonSetter* c : copies) fn(*c);
}
}  // namespace

void LayoutEditorPanel::SaveLayout() {
    EachCopy(gameObject(), [](CustomButtonSetter& c) { c.Save(); });
    world().prefs().Flush();
}

void LayoutEditorPanel::ResetLayout() {
    EachCopy(gameObject(), [](CustomButtonSetter& c) { c.Reset(); });
    world().prefs().Flush();
}

void LayoutEditorPanel::Describe(platform::TypeBuilder<LayoutEditorPanel>& t) {
    t.Operation("SaveLayout", &LayoutEditorPanel::SaveLayout)
        .Operation("ResetLayout", &LayoutEditorPanel::ResetLayout);
}

VELKOR_COMPONENT(LayoutEditorPanel);

}  // namespace controls
