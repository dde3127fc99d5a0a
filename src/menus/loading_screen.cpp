/*
 * A scene's loading screen is one object switched on and off, reached through the world's
 * singleton. BeginLoad shows it with a message and EndLoading hides it again.
 */
#include "menus/loading_screen.h"

#include "platform/core/game_object.h"
#include "platform/core/world.h"

namespace menus {

LoadingScreen* LoadingScreen::Instance() {
    return platform::World::Current().Singleton<LoadingScreen>();
}

void LoadingScreen::Awake() {
    world().SetSingleton<LoadingScreen>(this);
    // Registration comes first, so Instance is already set when the object goes inactive. With
    // endLoadOnAwake false, the screen keeps its active state until EndLoading.
    if (endLoadOnAwake) gameObject().SetActive(false);
}

void LoadingScreen::BeginLoad(std::string loadingMessage) {
    if (platform::Text* t = loadingMessageText.get()) t->SetText(std::move(loadingMessage));
    gameObject().SetActive(true);
}

void LoadingScreen::EndLoading() {
    gameObject().SetActive(false);
}

void LoadingScreen::Describe(platform::TypeBuilder<LoadingScreen>& t) {
    t.Field("loadingMessageText", &LoadingScreen::loadingMessageText)
        .Field("endLoadOnAwake", &LoadingScreen::endLoadOnAwake)
        .Operation("BeginLoad", &LoadingScreen::BeginLoad)
        .Operation("EndLoading", &LoadingScreen::EndLoading);
}

VELKOR_COMPONENT(LoadingScreen);

}  // namespace menus
