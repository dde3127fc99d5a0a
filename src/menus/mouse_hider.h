#pragma once
// Locks and hides the mouse cursor while the player controls a character; frees it for menus.
#include "platform/core/component.h"
#include "platform/core/registry.h"

namespace menus {

class MouseHider : public platform::Component {
public:
    static MouseHider* Instance();
    void Awake() override;
    // A left click that does not land on the user interface takes the cursor.
    void Update() override;
    void OnDestroy() override { ShowMouse(); }
    void HideMouse();
    void ShowMouse();
    static void Describe(platform::TypeBuilder<MouseHider>& t);
};

}  // namespace menus
