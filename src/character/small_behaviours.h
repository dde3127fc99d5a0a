#pragma once
// Small plain components that templates are built from: timed removal and creation, removal on
// contact, creation on removal, scaling, straight-line motion, and animator parameters set from
// events.
#include <string>

#include "common/vec.h"
#include "platform/anim/animator.h"
#include "platform/core/component.h"
#include "platform/core/registry.h"

namespace character {

// Whether the current world is the server (dedicated or host).
bool IsServerPeer();

class DelayDestroy : public platform::Component {
public:
    float delayTime = 0;
    bool destroyOnAwake = false;
    bool onlyOnServer = false;
    void Awake() override;
    void DestroySelf(float delay);
    void DestroySelfDefault() { DestroySelf(delayTime); }
    static void Describe(platform::TypeBuilder<DelayDestroy>& t);
};

class DelaySpawn : public platform::Component {
public:
    platform::TemplateRef objectPrefab;
    float delayTime = 0;
    bool spawnOnAwake = false;
    bool onlyOnServer = false;
    void Awake() override;
    // Creates `objectPrefab` at this object's pose after `delay` seconds (a plain local object).
    // What it makes is decoration (a muzzle flash, a splat, a scorch mark): none in a world that
    // presents nothing.
    void SpawnDelay(float delay);
    static void Describe(platform::TypeBuilder<DelaySpawn>& t);
};

class DestroySceneObject : public platform::Component {
public:
    void Destroy();
    static void Describe(platform::TypeBuilder<DestroySceneObject>& t);
};

class DestroyOnCollision : public platform::Component {
public:
    bool useTrigger = false;
    void OnTriggerEnter2D(platform::Collider2D& other) override;
    static void Describe(platform::TypeBuilder<DestroyOnCollision>& t);
};

class InstantiateOnDestroy : public platform::Component {
public:
    platform::TemplateRef templateObject;
    void OnDestroy() override;
    static void Describe(platform::TypeBuilder<InstantiateOnDestroy>& t);
};

class DestroyObjectHelper : public platform::Component {
public:
    void DestroyObject(platform::GameObject* object);
    static void Describe(platform::TypeBuilder<DestroyObjectHelper>& t);
};

class ChangeTransformScale : public platform::Component {
public:
    void ChangeScale(float scale);
    void ChangeScaleCoefficient(float scaleCoefficient);
    static void Describe(platform::TypeBuilder<ChangeTransformScale>& t);
};

class MoveToDirection : public platform::Component {
public:
    common::Vec2 direction{0, 1};
    float speed = 0;
    bool localDirection = true;
    common::Vec2 _localVector;
    // How far it may go (negative: no limit); it stops there and its sprites are hidden the frame after.
    float maxDistance = -1;
    void Start() override;
    void Update() override;
    static void Describe(platform::TypeBuilder<MoveToDirection>& t);

private:
    float _travelled = 0;
};

class SetAnimatorParameter : public platform::Component {
public:
    std::string parameterName;
    platform::Ref<platform::Animator> animator;
    void Awake() override;
    void SetTargetObject(platform::GameObject* object);
    void SetFloat(float value);
    void SetBool(int32_t value);
    void SetInt(int32_t value);
    void SetTrigger();
    static void Describe(platform::TypeBuilder<SetAnimatorParameter>& t);
};

class SetSceneObjectActive : public platform::Component {
public:
    void SetActiveFalse();
    static void Describe(platform::TypeBuilder<SetSceneObjectActive>& t);
};

class UpdateBoolParameterOnEvent : public platform::Component {
public:
    platform::Ref<platform::Animator> animator;
    bool updateTo = false;
    void Awake() override;
    void ChangeBoolParameter(std::string parameterName);
    static void Describe(platform::TypeBuilder<UpdateBoolParameterOnEvent>& t);
};

}  // namespace character
