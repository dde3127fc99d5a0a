#pragma once
// One peer's whole process-wide state: its scene objects, clocks, frame loop, delayed calls, random
// generator, log, preferences, application services, scene singletons and subsystem slots. A test or
// the simulator holds several worlds in one process and steps them in turn.
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "common/random.h"
#include "platform/core/application.h"
#include "platform/core/event.h"
#include "platform/core/field_codec.h"
#include "platform/core/game_object.h"
#include "platform/core/log.h"
#include "platform/core/preferences.h"

namespace platform {

// A subsystem with per-world state (physics scene, network manager, registries). Systems get the
// frame loop's phase hooks.
class WorldSystem {
public:
    virtual ~WorldSystem() = default;
    // Frame step 1: poll the network and apply what arrived.
    virtual void NetworkReceive() {}
    // After the FixedUpdate calls of each fixed step: the physics step and trigger notices.
    virtual void FixedStep() {}
    // Frame step 5: send what the frame produced.
    virtual void NetworkSend() {}
    // Frame step 6: draw and play (client backends).
    virtual void Draw() {}
    // An object is about to be removed (its components have had OnDestroy).
    virtual void ObjectDestroyed(GameObject&) {}
};

struct WorldOptions {
    std::string name = "world";
    std::optional<uint64_t> seed;
    Platform platform = Platform::Desktop;
    std::vector<std::string> args;
    // Empty: the user's default preferences file.
    std::filesystem::path prefsPath;
    // False: nobody looks at or listens to this world (a bot's), so work done only to be drawn or
    // heard is skipped where it starts. What the game's state reads is kept.
    bool presents = true;
};

class World {
public:
    explicit World(WorldOptions options = {});
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // The world whose code is running; set by Frame, by Scope and while loading.
    static World& Current();
    static World* CurrentOrNull();
    class Scope {
    public:
        explicit Scope(World& w);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        World* previous_;
    };

    // ---- time
    // The frame's clock, or the fixed step's inside FixedUpdate and the physics step.
    double time() const { return inFixedStep_ ? fixedTime_ : frameTime_; }
    float deltaTime() const { return inFixedStep_ ? fixedDeltaTime : deltaTime_; }
    float unscaledDeltaTime() const { return unscaledDeltaTime_; }
    double realtimeSinceStartup() const { return realtime_; }
    int64_t frameCount() const { return frameCount_; }
    bool inFixedStep() const { return inFixedStep_; }
    float fixedDeltaTime = 0.02f;
    float maximumDeltaTime = 1.0f / 3.0f;
    float timeScale = 1.0f;

    // One frame of `dt` seconds, in the order: network receive, fixed steps, Start/Update/delayed
    // calls/routines/LateUpdate, destructions, network send, draw.
    void Frame(double dt);
    // Frames of `dt` until `seconds` have passed (tests).
    void Advance(double seconds, double dt = 1.0 / 60.0);

    // ---- objects
    // A new empty live object.
    GameObject& CreateObject(std::string name, Transform* parent = nullptr);
    // A new instance of a template; throws LoadError (and adds nothing) when the template is bad.
    GameObject& Instantiate(const TemplateRef& templ, common::Vec3 position = {}, float rotation = 0,
                            Transform* parent = nullptr);
    GameObject& Instantiate(std::string_view templatePath, common::Vec3 position = {}, float rotation = 0,
                            Transform* parent = nullptr) {
        return Instantiate(TemplateRef{std::string(templatePath)}, position, rotation, parent);
    }
    // Removal takes effect at the end of the frame (children first), or after `delay` seconds.
    void Destroy(GameObject* object, float delay = 0);
    void Destroy(Component* component, float delay = 0);
    void DontDestroyOnLoad(GameObject* object);

    // Live objects in creation order (includes inactive ones).
    std::vector<GameObject*> objects() const;
    GameObject* FindWithTag(std::string_view tag) const;
    std::vector<GameObject*> FindAllWithTag(std::string_view tag) const;
    GameObject* FindByName(std::string_view name) const;
    // Components of a type on live objects, in creation order (active objects only unless asked).
    template <typename T>
    std::vector<T*> FindObjectsOfType(bool includeInactive = false) const {
        std::vector<T*> out;
        const TypedList& list = SyncTypedList(TypedListId<T>(), &MatchesType<T>);
        const GameObject* current = nullptr;
        bool wanted = false;
        for (const auto& [o, c] : list.entries) {
            if (o != current) {
                current = o;
                wanted = o->live_ && !o->destroyQueued_ && (includeInactive || o->activeInHierarchy());
            }
            if (wanted && !c->destroyQueued_) out.push_back(ComponentCast<T>(c));
        }
        return out;
    }
    template <typename T>
    T* FindObjectOfType(bool includeInactive = false) const {
        for (auto& o : objects_) {
            if (!o->live_ || o->destroyQueued_ || (!includeInactive && !o->activeInHierarchy())) continue;
            if (T* t = o->GetComponent<T>()) return t;
        }
        return nullptr;
    }

    // ---- scenes
    // Loads a scene file, replacing every object not marked to survive; throws LoadError (and keeps
    // the current scene) when the file is bad.
    void LoadScene(std::string_view scenePath);
    const std::string& activeScene() const { return activeScene_; }
    // Raised after a scene has loaded, with its data path.
    Event<std::string> onSceneLoaded;
    // Builds the scene's map objects ("map" entry of a scene); installed by the map loader library.
    // It returns the map's objects built detached (see TemplateLoader) and throws LoadError when bad.
    using MapLoader =
        std::function<std::vector<std::unique_ptr<GameObject>>(World&, std::string_view mapPath)>;
    static void SetMapLoader(MapLoader loader);
    // The installed map loader (empty when none is).
    static const MapLoader& mapLoader();

    // ---- services
    common::Random& random() { return random_; }
    Log& log() { return log_; }
    Preferences& prefs() { return prefs_; }
    Application& app() { return app_; }
    const std::string& name() const { return options_.name; }
    bool presents() const { return options_.presents; }

    // ---- scene singletons: the static `Instance` of a scene component, per world.
    template <typename T>
    T* Singleton() const {
        auto it = singletons_.find(std::type_index(typeid(T)));
        return it == singletons_.end() ? nullptr : static_cast<T*>(it->second.get());
    }
    template <typename T>
    void SetSingleton(T* instance) {
        singletons_[std::type_index(typeid(T))] = Ref<Component>(instance);
    }

    // ---- subsystem slots: created on first use, destroyed with the world after its objects.
    // The look-up of a system made already is small enough to sit in its callers (the network
    // manager is asked for by many components every step); making one is not.
    template <typename T>
    T& Get() {
        const uint32_t fast = SystemTypeId<T>();
        if (fast < fastSlots_.size() && fastSlots_[fast] != kNoSlot)
            return *static_cast<T*>(slots_[fastSlots_[fast]].ptr.get());
        return GetSlow<T>(fast);
    }
    template <typename T>
    [[gnu::noinline]] T& GetSlow(uint32_t fast) {
        auto key = std::type_index(typeid(T));
        auto it = slotIndex_.find(key);
        if (it != slotIndex_.end()) {
            RememberSlot(fast, it->second);
            return *static_cast<T*>(slots_[it->second].ptr.get());
        }
        Scope scope(*this);
        auto holder = std::shared_ptr<T>(new T(*this));
        T& ref = *holder;
        WorldSystem* sys = nullptr;
        if constexpr (std::is_base_of_v<WorldSystem, T>) sys = &ref;
        slots_.push_back({std::static_pointer_cast<void>(holder), sys});
        slotIndex_[key] = slots_.size() - 1;
        RememberSlot(fast, slots_.size() - 1);
        return ref;
    }
    template <typename T>
    T* Find() const {
        const uint32_t fast = SystemTypeId<T>();
        if (fast < fastSlots_.size() && fastSlots_[fast] != kNoSlot)
            return static_cast<T*>(slots_[fastSlots_[fast]].ptr.get());
        return FindSlow<T>();
    }
    template <typename T>
    [[gnu::noinline]] T* FindSlow() const {
        auto it = slotIndex_.find(std::type_index(typeid(T)));
        return it == slotIndex_.end() ? nullptr : static_cast<T*>(slots_[it->second].ptr.get());
    }

    // ---- delayed calls (used through Component)
    void ScheduleCall(Component& owner, std::string operation, double delay, double repeat);
    void ScheduleCall(LifeToken owner, double delay, std::function<void()> fn);
    void CancelCalls(Component& owner, std::string_view operation);
    bool HasCall(const Component& owner, std::string_view operation) const;
    void StartRoutine(LifeToken owner, std::function<bool()> step);

    // Every change of a local pose or parent of this world's transforms, so that a system mirroring
    // poses (physics) can tell cheaply whether anything moved since it last looked. Per world: the
    // worlds of one process (a simulator's) do not make each other look.
    uint64_t transformChanges() const { return transformChanges_; }

    // ---- used by the loader and components
    void Adopt(std::vector<std::unique_ptr<GameObject>> built);
    void WakeAttached(Component& c);
    void NotifyEnabledChanged(Component& c, bool enabled);
    void NotifyActiveChanged(GameObject& root, bool active);
    // A component was added to a live object: the frame loop's lists must be made anew to keep it in
    // its place among the others.
    void NoteComponentAttached() {
        for (auto& list : busy_) list.rebuild = true;
        for (auto& list : typed_) list.rebuild = true;
    }

private:
    struct Slot {
        std::shared_ptr<void> ptr;
        WorldSystem* system;
    };
    struct DelayedCall {
        uint64_t seq;
        double due;
        double repeat;  // < 0: once
        LifeToken owner;
        Component* component;  // valid while owner lives; null for code calls
        std::string operation;
        std::function<void()> fn;
        bool cancelled = false;
    };
    struct Routine {
        LifeToken owner;
        std::function<bool()> step;
    };

    void RunPendingStarts();
    void ForEachActiveComponent(void (Component::*hook)());
    void Guarded(Component& c, void (Component::*hook)());
    void GuardedThrew(Component& c, const std::exception& e);
    void RunDelayedCalls();
    void RunRoutines();
    void ProcessDestroys();
    void DestroyNow(GameObject& root);
    void DestroyComponentNow(Component& c);
    void Wake(GameObject& root);
    void CallOnEnable(Component& c);
    void CallOnDisable(Component& c);
    void ForEachSystem(void (WorldSystem::*hook)());
    void CompactObjects();

    WorldOptions options_;
    common::Random random_;
    Log log_;
    Preferences prefs_;
    Application app_;

    friend class GameObject;
    uint64_t transformChanges_ = 0;
    // The source of GameObject::componentsStamp: rises with every change of any object's components.
    uint64_t componentsStamps_ = 0;
    uint64_t NextComponentsStamp() { return ++componentsStamps_; }
    double frameTime_ = 0, fixedTime_ = 0, realtime_ = 0, accumulator_ = 0;
    float deltaTime_ = 0, unscaledDeltaTime_ = 0;
    int64_t frameCount_ = 0;
    bool inFixedStep_ = false;

    std::vector<std::unique_ptr<GameObject>> objects_;
    bool objectsDirty_ = false;
    uint64_t nextObjectOrder_ = 0;
    // The objects removed since the last compaction, and the lowest order_ among them, so that the
    // compaction starts there and stops looking once it has found them all.
    std::vector<GameObject*> deadObjects_;
    uint64_t firstDeadOrder_ = ~uint64_t{0};
    // Per step hook (FixedUpdate, Update, LateUpdate): the components not known to leave that hook
    // alone, in the order of objects_ and then of each object's components. Kept up to date as objects
    // join (their components are appended), leave (theirs are dropped) and components are found idle;
    // made anew only when a live object gains a component. `scanned` counts the objects_ already
    // looked at.
    struct BusyEntry {
        GameObject* object;
        Component* component;
    };
    struct BusyList {
        std::vector<BusyEntry> entries;
        size_t scanned = 0;
        bool rebuild = false;
        bool stale = false;
    };
    BusyList busy_[3];
    // Per component type asked for by FindObjectsOfType: every component of that type on objects_,
    // in the same order, kept like the busy lists so that a search does not cast every component of
    // every object. Indexed by TypedListId; the search itself still applies the live/active checks.
    struct TypedList {
        std::vector<BusyEntry> entries;
        bool (*matches)(Component*) = nullptr;
        size_t scanned = 0;
        bool rebuild = false;
    };
    mutable std::vector<TypedList> typed_;
    const TypedList& SyncTypedList(uint32_t id, bool (*matches)(Component*)) const;
    static uint32_t NextTypedListId();
    template <typename T>
    static uint32_t TypedListId() {
        static const uint32_t id = NextTypedListId();
        return id;
    }
    template <typename T>
    static bool MatchesType(Component* c) {
        return ComponentCast<T>(c) != nullptr;
    }
    // Changes whenever objects or components are freed: a walk that sees it change stops trusting its
    // list's pointers.
    uint64_t freedVersion_ = 0;
    void SyncBusyList(BusyList& list, uint8_t idle);
    void VisitForHook(size_t i, void (Component::*hook)(), uint8_t idle);
    std::vector<Ref<Component>> pendingStart_;
    std::vector<Ref<GameObject>> destroyQueue_;
    std::vector<Ref<Component>> componentDestroyQueue_;
    std::vector<DelayedCall> calls_;
    // RunDelayedCalls' heap of due calls, kept to reuse its storage.
    std::vector<size_t> dueCalls_;
    // No call in calls_ is due before this (it may be earlier than the true earliest).
    static constexpr double kNever = 1e300;
    double earliestDue_ = kNever;
    uint64_t nextCallSeq_ = 1;
    std::vector<Routine> routines_;
    std::map<std::type_index, Ref<Component>> singletons_;
    std::vector<Slot> slots_;
    std::map<std::type_index, size_t> slotIndex_;
    // The same index by a small number per system type, so that the frequent look-ups of the
    // network manager and the physics scene skip the map's name comparisons.
    static constexpr size_t kNoSlot = ~size_t{0};
    std::vector<size_t> fastSlots_;
    static uint32_t NextSystemTypeId();
    template <typename T>
    static uint32_t SystemTypeId() {
        static const uint32_t id = NextSystemTypeId();
        return id;
    }
    void RememberSlot(uint32_t fast, size_t slot) {
        if (fast >= fastSlots_.size()) fastSlots_.resize(fast + 1, kNoSlot);
        fastSlots_[fast] = slot;
    }
    std::string activeScene_;
};

// The current world's clock and services, for game code.
inline World& CurrentWorld() {
    return World::Current();
}

}  // namespace platform
