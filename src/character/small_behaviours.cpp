/*
 * Implements small components that work independently of one another. Some act from the lifecycle
 * calls (Awake, Start, Update, OnDestroy, trigger contact), others when one of the operations
 * registered in their Describe is invoked, and the delayed ones do both. The delayed pair shares
 * the IsServerPeer check, which guards just their automatic start in Awake. The animator
 * components do nothing while they have no animator.
 */
#include "character/small_behaviours.h"

#include <algorithm>
#include <cmath>

#include "platform/core/world.h"
#include "platform/net/network_manager.h"
#include "platform/physics/collider2d.h"
#include "platform/render/sprite_renderer.h"

namespace character {

using platform::World;

// A world without a network manager does not count as a server, so components marked onlyOnServer
// do not start by themselves there.
bool IsServerPeer() {
    auto* nm = World::Current().Find<platform::NetworkManager>();
    return nm && nm->IsServer();
}

// ---------------------------------------------------------------- DelayDestroy

void DelayDestroy::Awake() {
    // The server condition applies to this automatic start alone; a direct DestroySelf call works
    // on every peer.
    if (destroyOnAwake && (!onlyOnServer || IsServerPeer())) DestroySelf(delayTime);
}

void DelayDestroy::DestroySelf(float delay) {
    world().Destroy(&gameObject(), delay);
}

void DelayDestroy::Describe(platform::TypeBuilder<DelayDestroy>& t) {
    // DestroySelf is registered twice: one form takes a delay, the other takes no argument and
    // uses delayTime.
    t.Field("delayTime", &DelayDestroy::delayTime)
        .Field("destroyOnAwake", &DelayDestroy::destroyOnAwake)
        .Field("onlyOnServer", &DelayDestroy::onlyOnServer)
        .Operation("DestroySelf", &DelayDestroy::DestroySelf)
        .Operation("DestroySelf", &DelayDestroy::DestroySelfDefault);
}

// ---------------------------------------------------------------- DelaySpawn

void DelaySpawn::Awake() {
    // As with DelayDestroy, a direct SpawnDelay call skips both conditions.
    if (spawnOnAwake && (!onlyOnServer || IsServerPeer())) SpawnDelay(delayTime);
}

void DelaySpawn::SpawnDelay(float delay) {
    if (!world().presents()) return;
    // The template is copied now, so changing objectPrefab during the wait does not alter a
    // pending spawn. The pose, in contrast, is read when the delay ends, so the new object appears
    // where this one is by then.
    platform::TemplateRef templ = objectPrefab;
    InvokeAfter(delay, [this, templ] {
        if (templ) world().Instantiate(templ, transform().position(), transform().rotation());
    });
}

void DelaySpawn::Describe(platform::TypeBuilder<DelaySpawn>& t) {
    t.Field("objectPrefab", &DelaySpawn::objectPrefab)
        .Field("delayTime", &DelaySpawn::delayTime)
        .Field("spawnOnAwake", &DelaySpawn::spawnOnAwake)
        .Field("onlyOnServer", &DelaySpawn::onlyOnServer)
        .Operation("SpawnDelay", &DelaySpawn::SpawnDelay);
}

// ---------------------------------------------------------------- removal helpers

void DestroySceneObject::Destroy() {
    world().Destroy(&gameObject());
}
void DestroySceneObject::Describe(platform::TypeBuilder<DestroySceneObject>& t) {
    t.Operation("Destroy", &DestroySceneObject::Destroy);
}

void DestroyOnCollision::OnTriggerEnter2D(platform::Collider2D& other) {
    // A solid collider removes the object in either case; a trigger does so only with useTrigger
    // set.
    if (useTrigger || !other.isTrigger()) world().Destroy(&gameObject());
}
void DestroyOnCollision::Describe(platform::TypeBuilder<DestroyOnCollision>& t) {
    t.Field("useTrigger", &DestroyOnCollision::useTrigger);
}

// Reads the pose while the object is being destroyed, so the replacement appears where it stood.
// An empty template creates nothing.
void InstantiateOnDestroy::OnDestroy() {
    if (templateObject) world().Instantiate(templateObject, transform().position(), transform().rotation());
}
void InstantiateOnDestroy::Describe(platform::TypeBuilder<InstantiateOnDestroy>& t) {
    t.Field("templateObject", &InstantiateOnDestroy::templateObject);
}

void DestroyObjectHelper::DestroyObject(platform::GameObject* object) {
    world().Destroy(object);
}
void DestroyObjectHelper::Describe(platform::TypeBuilder<DestroyObjectHelper>& t) {
    t.Operation("DestroyObject", &DestroyObjectHelper::DestroyObject);
}

// ---------------------------------------------------------------- transforms

void ChangeTransformScale::ChangeScale(float scale) {
    // Gives all three axes the same value, so uneven proportions are lost.
    transform().SetLocalScale({scale, scale, scale});
}
// Multiplies the present scale, so calls add up (a factor of 2 applied twice gives 4) while the
// proportions stay.
void ChangeTransformScale::ChangeScaleCoefficient(float k) {
    auto s = transform().localScale();
    transform().SetLocalScale({s.x * k, s.y * k, s.z * k});
}
void ChangeTransformScale::Describe(platform::TypeBuilder<ChangeTransformScale>& t) {
    t.Operation("ChangeScale", &ChangeTransformScale::ChangeScale)
        .Operation("ChangeScaleCoefficient", &ChangeTransformScale::ChangeScaleCoefficient);
}

// The velocity is fixed once here; later changes to direction, speed or the object's rotation do
// not bend the path. The direction is not normalised: with localDirection off, (0, 2) at speed 3
// moves 6 units per second.
void MoveToDirection::Start() {
    _localVector = (localDirection ? transform().TransformDirection(direction) : direction) * speed;
}

void MoveToDirection::Update() {
    auto p = transform().position();
    float dt = world().deltaTime();
    common::Vec2 step = _localVector * dt;
    // Distance is counted only while a limit is set. A limit of 0 hides the sprites on the first
    // update, before any movement.
    if (maxDistance >= 0) {
        const float left = maxDistance - _travelled;
        if (left <= 0) {
            // Arrived: it disappears at once; when the object goes is still its template's business.
            std::vector<platform::SpriteRenderer*> sprites;
            // This branch runs on every frame after arrival, so a sprite that is switched on again
            // is hidden again.
            gameObject().GetComponentsInChildren<platform::SpriteRenderer>(sprites, true);
            for (auto* r : sprites) r->SetEnabled(false);
            return;
        }
        const float len = std::sqrt(common::Dot(step, step));
        // Shortens the last step to end on the limit: with 0.5 left and a step of 2, the step is
        // scaled by 0.25. The division is sound because len is greater than left, which is above 0
        // here.
        if (len > left) step = step * (left / len);
        _travelled += std::min(len, left);
    }
    // Motion is in the plane: each step also sets z to 0.
    transform().SetPosition(common::Vec3(p.x + step.x, p.y + step.y, 0));
}

void MoveToDirection::Describe(platform::TypeBuilder<MoveToDirection>& t) {
    t.Field("direction", &MoveToDirection::direction)
        .Field("speed", &MoveToDirection::speed)
        .Field("localDirection", &MoveToDirection::localDirection)
        .Field("maxDistance", &MoveToDirection::maxDistance)
        .Field("_localVector", &MoveToDirection::_localVector);
}

// ---------------------------------------------------------------- animator parameters

void SetAnimatorParameter::Awake() {
    // An animator assigned beforehand is kept; the object's own is just the fallback.
    if (!animator) animator = GetComponent<platform::Animator>();
}
void SetAnimatorParameter::SetTargetObject(platform::GameObject* object) {
    // Passing null, or an object without an animator, clears the target, and the setters below
    // then do nothing.
    animator = object ? object->GetComponent<platform::Animator>() : nullptr;
}
void SetAnimatorParameter::SetFloat(float value) {
    if (animator) animator->SetFloat(parameterName, value);
}
// Takes an integer: 1 and above set the parameter to true, 0 and negative values to false.
void SetAnimatorParameter::SetBool(int32_t value) {
    if (animator) animator->SetBool(parameterName, value > 0);
}
void SetAnimatorParameter::SetInt(int32_t value) {
    if (animator) animator->SetInt(parameterName, value);
}
void SetAnimatorParameter::SetTrigger() {
    if (animator) animator->SetTrigger(parameterName);
}
void SetAnimatorParameter::Describe(platform::TypeBuilder<SetAnimatorParameter>& t) {
    // SetTargetObject and TargetObject are two names for the same method.
    t.Field("parameterName", &SetAnimatorParameter::parameterName)
        .Field("animator", &SetAnimatorParameter::animator)
        .Operation("SetFloat", &SetAnimatorParameter::SetFloat)
        .Operation("SetBool", &SetAnimatorParameter::SetBool)
        .Operation("SetInt", &SetAnimatorParameter::SetInt)
        .Operation("SetTrigger", &SetAnimatorParameter::SetTrigger)
        .Operation("SetTargetObject", &SetAnimatorParameter::SetTargetObject)
        .Operation("TargetObject", &SetAnimatorParameter::SetTargetObject);
}

void SetSceneObjectActive::SetActiveFalse() {
    gameObject().SetActive(false);
}
void SetSceneObjectActive::Describe(platform::TypeBuilder<SetSceneObjectActive>& t) {
    t.Operation("SetActiveFalse", &SetSceneObjectActive::SetActiveFalse);
}

void UpdateBoolParameterOnEvent::Awake() {
    animator = GetComponent<platform::Animator>();
}
// The reverse of SetAnimatorParameter: here the caller names the parameter and the component holds
// the value, so one component can serve several parameters.
void UpdateBoolParameterOnEvent::ChangeBoolParameter(std::string parameterName) {
    if (animator) animator->SetBool(parameterName, updateTo);
}
void UpdateBoolParameterOnEvent::Describe(platform::TypeBuilder<UpdateBoolParameterOnEvent>& t) {
    t.Field("animator", &UpdateBoolParameterOnEvent::animator)
        .Field("updateTo", &UpdateBoolParameterOnEvent::updateTo)
        .Operation("ChangeBoolParameter", &UpdateBoolParameterOnEvent::ChangeBoolParameter);
}

VELKOR_COMPONENT(DelayDestroy);
VELKOR_COMPONENT(DelaySpawn);
VELKOR_COMPONENT(DestroySceneObject);
VELKOR_COMPONENT(DestroyOnCollision);
VELKOR_COMPONENT(InstantiateOnDestroy);
VELKOR_COMPONENT(DestroyObjectHelper);
VELKOR_COMPONENT(ChangeTransformScale);
VELKOR_COMPONENT(MoveToDirection);
VELKOR_COMPONENT(SetAnimatorParameter);
VELKOR_COMPONENT(SetSceneObjectActive);
VELKOR_COMPONENT(UpdateBoolParameterOnEvent);

}  // namespace character
