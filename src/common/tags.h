#pragma once
// Names that code looks up at run time; data must use the same strings.

namespace common {

namespace SceneObjectTags {
inline constexpr const char* VisibilityAreaMesh = "VisibilityAreaMesh";
inline constexpr const char* Canvas = "Canvas";
inline constexpr const char* NickNameSettingsLoader = "NickNameSettingsLoader";
inline constexpr const char* LagCompensation = "LagCompensation";
inline constexpr const char* SceneListener = "SceneListener";
inline constexpr const char* Player = "Player";
inline constexpr const char* NeedDeletePlayerInfo = "NeedDeletePlayerInfo";
}  // namespace SceneObjectTags

namespace AnimationStrings {
// The animator trigger that plays a gun's fire animation.
inline constexpr const char* Fire = "Fire";
}  // namespace AnimationStrings

}  // namespace common
