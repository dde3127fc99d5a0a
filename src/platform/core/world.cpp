#include "platform/core/world.h"

#include <algorithm>
#include <atomic>

#include "platform/core/registry.h"
#include "platform/core/template_loader.h"

namespace platform {

namespace {
thread_local World* g_current = nullptr;
World::MapLoader& MapLoaderSlot() {
    static World::MapLoader loader;
    return loader;
}
}  // namespace

World::World(WorldOptions options)
    : options_(std::move(options)),
      random_(options_.seed ? *options_.seed : common::Random::ClockSeed()),
      log_(options_.name),
      prefs_(options_.prefsPath.empty() ? Preferences::DefaultPath() : options_.prefsPath) {
    app_.platform = options_.platform;
    app_.args = options_.args;
}

World::~World() {
    Scope scope(*this);
    for (auto& o : objects_)
        if (o->IsAlive() && o->live_ && !o->transform_.parent()) DestroyNow(*o);
    // Anything parented under an object made elsewhere.
    for (auto& o : objects_)
        if (o->IsAlive() && o->live_) DestroyNow(*o);
    objects_.clear();
    typed_.clear();
    singletons_.clear();
    calls_.clear();
    routines_.clear();
    systems_.clear();
    while (!slots_.empty()) slots_.pop_back();
}

uint32_t World::NextSystemTypeId() {
    static std::atomic<uint32_t> next{0};
    return next.fetch_add(1, std::memory_order_relaxed);
}

uint32_t World::NextTypedListId() {
    static std::atomic<uint32_t> next{0};
    return next.fetch_add(1, std::memory_order_relaxed);
}

const World::TypedList& World::SyncTypedList(uint32_t id, bool (*matches)(Component*)) const {
    if (id >= typed_.size()) typed_.resize(id + 1);
    TypedList& list = typed_[id];
    if (!list.matches) list.matches = matches;
    if (list.rebuild) {
        list.entries.clear();
        list.scanned = 0;
        list.rebuild = false;
    }
    for (; list.scanned < objects_.size(); ++list.scanned) {
        GameObject* o = objects_[list.scanned].get();
        for (auto& c : o->components_)
            if (list.matches(c.get())) list.entries.push_back({o, c.get()});
    }
    return list;
}

World& World::Current() {
    if (!g_current) throw std::logic_error("no world is current");
    return *g_current;
}
World* World::CurrentOrNull() {
    return g_current;
}

World::Scope::Scope(World& w) : previous_(g_current) {
    g_current = &w;
}
World::Scope::~Scope() {
    g_current = previous_;
}

void World::SetMapLoader(MapLoader loader) {
    MapLoaderSlot() = std::move(loader);
}
const World::MapLoader& World::mapLoader() {
    return MapLoaderSlot();
}

// ---------------------------------------------------------------- frame loop

void World::Frame(double dt) {
    Scope scope(*this);
    if (!(dt >= 0)) dt = 0;
    unscaledDeltaTime_ = static_cast<float>(dt);
    realtime_ += dt;
    double d = std::min<double>(dt, maximumDeltaTime) * timeScale;
    deltaTime_ = static_cast<float>(d);
    frameTime_ += d;

    ForEachSystem(&WorldSystem::NetworkReceive);

    RunPendingStarts();
    accumulator_ += d;
    // The epsilon keeps float round-off from dropping a step that the frame times add up to.
    while (accumulator_ + 1e-7 >= fixedDeltaTime) {
        accumulator_ -= fixedDeltaTime;
        fixedTime_ += fixedDeltaTime;
        inFixedStep_ = true;
        ForEachActiveComponent(&Component::FixedUpdate);
        ForEachSystem(&WorldSystem::FixedStep);
        inFixedStep_ = false;
    }

    RunPendingStarts();
    ForEachActiveComponent(&Component::Update);
    RunDelayedCalls();
    RunRoutines();
    ForEachActiveComponent(&Component::LateUpdate);

    ProcessDestroys();

    ForEachSystem(&WorldSystem::NetworkSend);
    ForEachSystem(&WorldSystem::Draw);
    ++frameCount_;
}

void World::Advance(double seconds, double dt) {
    int frames = static_cast<int>(seconds / dt + 0.5);
    for (int i = 0; i < frames; ++i) Frame(dt);
}

void World::ForEachSystem(void (WorldSystem::*hook)()) {
    const uint8_t idle = hook == &WorldSystem::NetworkReceive ? WorldSystem::kIdleReceive
                         : hook == &WorldSystem::FixedStep    ? WorldSystem::kIdleFixedStep
                         : hook == &WorldSystem::NetworkSend  ? WorldSystem::kIdleSend
                         : hook == &WorldSystem::Draw         ? WorldSystem::kIdleDraw
                                                              : 0;
    // By index: a hook may make a system, which runs in this pass too.
    for (size_t i = 0; i < systems_.size(); ++i)
        if (WorldSystem* s = systems_[i]; !(s->idleHooks_ & idle)) (s->*hook)();
}

// A throwing component is logged and skipped; one bad component (or one bad message it handled)
// must not stop the frame loop. In the walks themselves: a call per hook call costs more than the
// hook of many components does.
[[gnu::always_inline]] inline void World::Guarded(Component& c, void (Component::*hook)()) {
    try {
        (c.*hook)();
    } catch (const std::exception& e) {
        GuardedThrew(c, e);
    }
}

void World::GuardedThrew(Component& c, const std::exception& e) {
    log_.Error(fmt::format("{} on {} threw: {}", c.typeName(), c.gameObject().name, e.what()));
}

void World::RunPendingStarts() {
    while (!pendingStart_.empty()) {
        auto batch = std::move(pendingStart_);
        pendingStart_.clear();
        for (auto& ref : batch) {
            Component* c = ref.get();
            if (!c || c->started_ || !c->isActiveAndEnabled()) continue;
            c->started_ = true;
            Guarded(*c, &Component::Start);
        }
    }
}

void World::ForEachActiveComponent(void (Component::*hook)()) {
    // Components whose hook is the empty base one are skipped (it marked itself on its first call);
    // the busy lists hold the rest, so the walk does not touch the many objects (widgets, walls) with
    // no per-step work.
    const uint8_t idle = hook == &Component::FixedUpdate  ? Component::kIdleFixedUpdate
                         : hook == &Component::Update     ? Component::kIdleUpdate
                         : hook == &Component::LateUpdate ? Component::kIdleLateUpdate
                                                          : 0;
    BusyList* list = idle == Component::kIdleFixedUpdate  ? &busy_[0]
                     : idle == Component::kIdleUpdate     ? &busy_[1]
                     : idle == Component::kIdleLateUpdate ? &busy_[2]
                                                          : nullptr;
    if (!list) {
        for (size_t i = 0; i < objects_.size(); ++i) VisitForHook(i, hook, idle);
        return;
    }
    SyncBusyList(*list, idle);
    // Objects and components added by a hook are not started yet, so they have nothing to run in
    // this walk; only freeing (a scene loaded by a hook) invalidates the list under the walk.
    const uint64_t freed = freedVersion_;
    GameObject* current = nullptr;
    bool runs = false;
    // Most of the walk's time is waiting for each listed object's and component's flags to come from
    // memory: ask for those a few entries ahead while the current ones run.
    constexpr size_t kAhead = 6;
    std::vector<BusyEntry>* entries = &list->running;
    for (size_t k = 0; k < entries->size(); ++k) {
        if (k + kAhead < entries->size()) {
            const BusyEntry& ahead = (*entries)[k + kAhead];
            __builtin_prefetch(&ahead.object->live_);
            __builtin_prefetch(&ahead.component->idleHooks_);
        }
        auto [o, c] = (*entries)[k];
        if (o != current) {
            current = o;
            runs = o->live_ && !o->dead_ && o->activeInHierarchy_;
        }
        if (!runs) continue;
        if (!((c->idleHooks_ | c->restingHooks_) & idle) && c->enabled_ && c->started_ && !c->dead_)
            Guarded(*c, hook);
        if (freedVersion_ != freed) {
            // Go on over whatever follows that object in the world as it now is.
            size_t i = 0;
            while (i < objects_.size() && objects_[i].get() != o) ++i;
            for (++i; i < objects_.size(); ++i) VisitForHook(i, hook, idle);
            return;
        }
        if (c->idleHooks_ & idle) {
            list->stale = true;
            if (c->type_) c->type_->idleHooks.fetch_or(idle, std::memory_order_relaxed);
        }
        if (list->activeSeen != activeChanges_) {
            // The hook switched objects on or off: those switched on after this one run in this walk
            // too, so go on from this entry's place in the list filtered anew.
            FilterRunning(*list);
            const uint64_t order = o->order_;
            const auto from =
                std::partition_point(entries->begin(), entries->end(),
                                     [order](const BusyEntry& e) { return e.object->order_ < order; });
            const auto to = std::partition_point(
                from, entries->end(), [order](const BusyEntry& e) { return e.object->order_ == order; });
            auto at = std::find_if(from, to,
                                   [component = c](const BusyEntry& e) { return e.component == component; });
            at = at == to ? to : at + 1;
            // The loop's increment takes it to `at`.
            k = static_cast<size_t>(at - entries->begin()) - 1;
            current = nullptr;
            continue;
        }
        if (o->dead_ || !o->activeInHierarchy_) runs = false;
    }
}

void World::SyncBusyList(BusyList& list, uint8_t idle) {
    bool filter = list.activeSeen != activeChanges_;
    if (list.rebuild) {
        list.entries.clear();
        list.scanned = 0;
        list.rebuild = false;
        filter = true;
    } else if (list.stale) {
        const auto isIdle = [idle](const BusyEntry& e) { return e.component->idleHooks_ & idle; };
        std::erase_if(list.entries, isIdle);
        if (!filter) std::erase_if(list.running, isIdle);
    }
    list.stale = false;
    for (; list.scanned < objects_.size(); ++list.scanned) {
        GameObject* o = objects_[list.scanned].get();
        const bool active = o->live_ && !o->dead_ && o->activeInHierarchy_;
        for (auto& c : o->components_) {
            if (c->type_) c->idleHooks_ |= c->type_->idleHooks.load(std::memory_order_relaxed) & idle;
            if (c->idleHooks_ & idle) continue;
            list.entries.push_back({o, c.get()});
            if (active && !filter) list.running.push_back({o, c.get()});
        }
    }
    if (filter) FilterRunning(list);
}

void World::FilterRunning(BusyList& list) {
    list.running.clear();
    const GameObject* current = nullptr;
    bool active = false;
    for (const BusyEntry& e : list.entries) {
        if (e.object != current) {
            current = e.object;
            active = e.object->live_ && !e.object->dead_ && e.object->activeInHierarchy_;
        }
        if (active) list.running.push_back(e);
    }
    list.activeSeen = activeChanges_;
}

void World::VisitForHook(size_t i, void (Component::*hook)(), uint8_t idle) {
    GameObject* o = objects_[i].get();
    if (!o->live_ || o->dead_ || !o->activeInHierarchy()) return;
    for (size_t k = 0; k < o->components_.size(); ++k) {
        Component* c = o->components_[k].get();
        if ((c->idleHooks_ | c->restingHooks_) & idle) continue;
        if (c->enabled_ && c->started_ && c->IsAlive()) Guarded(*c, hook);
        if (o->dead_ || !o->activeInHierarchy()) break;
    }
}

// ---------------------------------------------------------------- objects

GameObject& World::CreateObject(std::string name, Transform* parent) {
    auto o = std::make_unique<GameObject>(*this, std::move(name));
    GameObject& ref = *o;
    if (parent) ref.transform().SetParent(parent, false);
    ref.live_ = true;
    ref.order_ = nextObjectOrder_++;
    objects_.push_back(std::move(o));
    return ref;
}

GameObject& World::Instantiate(const TemplateRef& templ, common::Vec3 position, float rotation,
                               Transform* parent) {
    Scope scope(*this);
    auto built = TemplateLoader::Build(*this, templ.path);
    GameObject* root = built.root;
    if (parent) root->transform().SetParent(parent, false);
    root->transform().SetPosition(position);
    root->transform().SetRotation(rotation);
    Adopt(std::move(built.objects));
    Wake(*root);
    return *root;
}

void World::Adopt(std::vector<std::unique_ptr<GameObject>> built) {
    for (auto& o : built) {
        o->live_ = true;
        o->order_ = nextObjectOrder_++;
        objects_.push_back(std::move(o));
    }
}

void World::Wake(GameObject& root) {
    std::vector<GameObject*> order;
    std::vector<GameObject*> stack{&root};
    while (!stack.empty()) {
        GameObject* o = stack.back();
        stack.pop_back();
        if (!o->activeInHierarchy()) continue;
        order.push_back(o);
        auto& ch = o->transform_.children();
        for (auto it = ch.rbegin(); it != ch.rend(); ++it) stack.push_back(&(*it)->gameObject());
    }
    // Awake of every component of the instance first, then OnEnable: siblings can rely on each other.
    for (GameObject* o : order)
        for (size_t k = 0; k < o->components_.size(); ++k) {
            Component* c = o->components_[k].get();
            if (c->awoken_ || !c->IsAlive()) continue;
            c->awoken_ = true;
            c->Awake();
        }
    for (GameObject* o : order)
        for (size_t k = 0; k < o->components_.size(); ++k) {
            Component* c = o->components_[k].get();
            if (c->awoken_ && c->enabled_ && !c->onEnableCalled_ && c->IsAlive() && o->activeInHierarchy())
                CallOnEnable(*c);
        }
}

void World::WakeAttached(Component& c) {
    if (!c.gameObject().activeInHierarchy()) return;
    c.awoken_ = true;
    c.Awake();
    if (c.enabled_ && c.IsAlive()) CallOnEnable(c);
}

void World::CallOnEnable(Component& c) {
    c.onEnableCalled_ = true;
    if (!c.started_) pendingStart_.emplace_back(&c);
    c.OnEnable();
}

void World::CallOnDisable(Component& c) {
    if (!c.onEnableCalled_) return;
    c.onEnableCalled_ = false;
    c.OnDisable();
}

void World::NotifyEnabledChanged(Component& c, bool enabled) {
    GameObject& o = c.gameObject();
    if (!o.live_ || !c.awoken_ || !o.activeInHierarchy()) return;
    if (enabled && !c.onEnableCalled_)
        CallOnEnable(c);
    else if (!enabled)
        CallOnDisable(c);
}

void World::NotifyActiveChanged(GameObject& root, bool active) {
    if (active) {
        Wake(root);
        return;
    }
    std::vector<GameObject*> stack{&root};
    while (!stack.empty()) {
        GameObject* o = stack.back();
        stack.pop_back();
        for (size_t k = 0; k < o->components_.size(); ++k) CallOnDisable(*o->components_[k]);
        for (Transform* t : o->transform_.children())
            if (t->gameObject().activeSelf_) stack.push_back(&t->gameObject());
    }
}

void World::Destroy(GameObject* object, float delay) {
    if (!object || !object->IsAlive()) return;
    if (delay > 0) {
        Ref<GameObject> ref(object);
        ScheduleCall(object->life(), delay, [this, ref] { Destroy(ref.get()); });
        return;
    }
    if (object->destroyQueued_) return;
    object->destroyQueued_ = true;
    destroyQueue_.emplace_back(object);
}

void World::Destroy(Component* component, float delay) {
    if (!component || !component->IsAlive()) return;
    if (delay > 0) {
        Ref<Component> ref(component);
        ScheduleCall(component->life(), delay, [this, ref] { Destroy(ref.get()); });
        return;
    }
    if (component->destroyQueued_) return;
    component->destroyQueued_ = true;
    component->gameObject().componentsStamp_ = NextComponentsStamp();
    componentDestroyQueue_.emplace_back(component);
}

void World::DontDestroyOnLoad(GameObject* object) {
    if (object) object->transform().root()->gameObject().dontDestroyOnLoad_ = true;
}

void World::ProcessDestroys() {
    // OnDestroy may queue further removals; keep going until none is left.
    while (!destroyQueue_.empty() || !componentDestroyQueue_.empty()) {
        auto comps = std::move(componentDestroyQueue_);
        componentDestroyQueue_.clear();
        for (auto& r : comps)
            if (Component* c = r.get()) DestroyComponentNow(*c);
        auto objs = std::move(destroyQueue_);
        destroyQueue_.clear();
        for (auto& r : objs)
            if (GameObject* o = r.get()) DestroyNow(*o);
    }
    CompactObjects();
}

void World::DestroyComponentNow(Component& c) {
    CallOnDisable(c);
    if (c.awoken_) c.OnDestroy();
    c.Kill();
    for (auto& busy : busy_) {
        std::erase_if(busy.entries, [&](const BusyEntry& e) { return e.component == &c; });
        std::erase_if(busy.running, [&](const BusyEntry& e) { return e.component == &c; });
    }
    for (auto& typed : typed_)
        std::erase_if(typed.entries, [&](const BusyEntry& e) { return e.component == &c; });
    ++freedVersion_;
    c.gameObject().componentsStamp_ = NextComponentsStamp();
    auto& list = c.gameObject().components_;
    auto it = std::find_if(list.begin(), list.end(), [&](auto& p) { return p.get() == &c; });
    if (it != list.end()) list.erase(it);
}

void World::DestroyNow(GameObject& root) {
    if (!root.IsAlive()) return;
    // Children first: post-order over the subtree.
    std::vector<GameObject*> order;
    std::vector<std::pair<GameObject*, size_t>> stack{{&root, 0}};
    while (!stack.empty()) {
        auto& [o, i] = stack.back();
        auto& ch = o->transform_.children();
        if (i < ch.size()) {
            GameObject* next = &ch[i]->gameObject();
            ++i;
            stack.push_back({next, 0});
        } else {
            order.push_back(o);
            stack.pop_back();
        }
    }
    for (GameObject* o : order) {
        for (size_t k = 0; k < o->components_.size(); ++k) CallOnDisable(*o->components_[k]);
        for (size_t k = 0; k < o->components_.size(); ++k) {
            Component* c = o->components_[k].get();
            if (c->awoken_ && c->IsAlive()) c->OnDestroy();
        }
        for (size_t i = 0; i < systems_.size(); ++i) systems_[i]->ObjectDestroyed(*o);
    }
    root.transform_.DetachFromParent();
    for (GameObject* o : order) {
        for (auto& c : o->components_) c->Kill();
        o->MarkDead();
        if (!o->dead_) {
            o->dead_ = true;
            deadObjects_.push_back(o);
            firstDeadOrder_ = std::min(firstDeadOrder_, o->order_);
        }
        o->transform_.parent_ = nullptr;
        o->transform_.children_.clear();
    }
    objectsDirty_ = true;
}

void World::CompactObjects() {
    if (!objectsDirty_) return;
    objectsDirty_ = false;
    // The lists and objects_ are sorted by order_, so each removed object's place is found by a
    // binary search and what lies between is moved down as a block: nothing after the first removed
    // object is read one by one (which fetches every object from memory) or compared with the
    // removed ones. A removed object is told by address, its order only finds the place to look.
    const uint64_t first = firstDeadOrder_;
    firstDeadOrder_ = ~uint64_t{0};
    std::vector<GameObject*>& dead = deadObjects_;
    std::sort(dead.begin(), dead.end(), [](const GameObject* a, const GameObject* b) {
        return a->order_ < b->order_ || (a->order_ == b->order_ && a < b);
    });
    const auto dropDead = [first, &dead](std::vector<BusyEntry>& entries) {
        const auto before = [](uint64_t order) {
            return [order](const BusyEntry& e) { return e.object->order_ < order; };
        };
        auto out = std::partition_point(entries.begin(), entries.end(), before(first));
        auto in = out;
        for (const GameObject* d : dead) {
            auto lo = std::partition_point(in, entries.end(), before(d->order_));
            auto hi = lo;
            while (hi != entries.end() && hi->object == d) ++hi;
            if (hi == lo) continue;
            out = out == in ? lo : std::move(in, lo, out);
            in = hi;
        }
        if (out != in) entries.erase(std::move(in, entries.end(), out), entries.end());
    };
    for (auto& list : busy_) {
        dropDead(list.entries);
        dropDead(list.running);
    }
    for (auto& list : typed_) dropDead(list.entries);
    // The removed objects' old indices, in order, to move each list's count of scanned objects down.
    removedAt_.clear();
    const auto begin = objects_.begin();
    auto out = std::partition_point(
        begin, objects_.end(), [first](const std::unique_ptr<GameObject>& o) { return o->order_ < first; });
    auto in = out;
    for (const GameObject* d : dead) {
        const uint64_t order = d->order_;
        auto at = std::partition_point(
            in, objects_.end(), [order](const std::unique_ptr<GameObject>& o) { return o->order_ < order; });
        if (at == objects_.end() || at->get() != d) continue;
        // The removed one is freed when a survivor moves over it, or by the resize below.
        out = out == in ? at : std::move(in, at, out);
        removedAt_.push_back(static_cast<size_t>(at - begin));
        in = at + 1;
    }
    out = out == in ? objects_.end() : std::move(in, objects_.end(), out);
    const auto rescanned = [this](size_t scanned) {
        return scanned - static_cast<size_t>(std::lower_bound(removedAt_.begin(), removedAt_.end(), scanned) -
                                             removedAt_.begin());
    };
    for (auto& list : busy_) list.scanned = rescanned(list.scanned);
    for (auto& list : typed_) list.scanned = rescanned(list.scanned);
    objects_.resize(static_cast<size_t>(out - begin));
    dead.clear();
    ++freedVersion_;
}

std::vector<GameObject*> World::objects() const {
    std::vector<GameObject*> out;
    for (auto& o : objects_)
        if (o->live_ && o->IsAlive()) out.push_back(o.get());
    return out;
}

GameObject* World::FindWithTag(std::string_view tag) const {
    for (auto& o : objects_)
        if (o->tag == tag && o->live_ && !o->dead_ && !o->destroyQueued_ && o->activeInHierarchy())
            return o.get();
    return nullptr;
}

std::vector<GameObject*> World::FindAllWithTag(std::string_view tag) const {
    std::vector<GameObject*> out;
    for (auto& o : objects_)
        if (o->tag == tag && o->live_ && !o->dead_ && !o->destroyQueued_ && o->activeInHierarchy())
            out.push_back(o.get());
    return out;
}

GameObject* World::FindByName(std::string_view name) const {
    for (auto& o : objects_)
        if (o->name == name && o->live_ && !o->dead_ && !o->destroyQueued_) return o.get();
    return nullptr;
}

// ---------------------------------------------------------------- scenes

void World::LoadScene(std::string_view scenePath) {
    Scope scope(*this);
    // The map's objects are part of what BuildScene returns.
    auto built = TemplateLoader::BuildScene(*this, scenePath);
    // The new scene is complete; only now does the old one go.
    std::vector<GameObject*> old;
    for (auto& o : objects_)
        if (o->live_ && o->IsAlive() && !o->transform_.parent() && !o->dontDestroyOnLoad_)
            old.push_back(o.get());
    for (GameObject* o : old) DestroyNow(*o);
    CompactObjects();
    Adopt(std::move(built.objects));
    for (GameObject* r : built.roots) Wake(*r);
    activeScene_ = std::string(scenePath);
    onSceneLoaded.Raise(activeScene_);
}

// ---------------------------------------------------------------- delayed calls and routines

void World::ScheduleCall(Component& owner, std::string operation, double delay, double repeat) {
    earliestDue_ = std::min(earliestDue_, time() + std::max(0.0, delay));
    calls_.push_back({nextCallSeq_++, time() + std::max(0.0, delay), repeat, owner.life(), &owner,
                      std::move(operation), nullptr});
}

void World::ScheduleCall(LifeToken owner, double delay, std::function<void()> fn) {
    earliestDue_ = std::min(earliestDue_, time() + std::max(0.0, delay));
    calls_.push_back(
        {nextCallSeq_++, time() + std::max(0.0, delay), -1, std::move(owner), nullptr, {}, std::move(fn)});
}

void World::CancelCalls(Component& owner, std::string_view operation) {
    for (auto& c : calls_)
        if (c.component == &owner && c.owner == owner.life() &&
            (operation.empty() || c.operation == operation))
            c.cancelled = true;
}

bool World::HasCall(const Component& owner, std::string_view operation) const {
    for (auto& c : calls_)
        if (!c.cancelled && c.component == &owner && c.owner == owner.life() &&
            (operation.empty() || c.operation == operation))
            return true;
    return false;
}

void World::RunDelayedCalls() {
    const double now = frameTime_ + 1e-9;
    // Most frames have nothing due: the earliest time any call is due says so without a look.
    if (now < earliestDue_) return;
    const uint64_t seqLimit = nextCallSeq_;
    // The due calls, earliest first and ties by scheduling order, found in one pass; calls scheduled
    // while running wait a frame. Indices, since a running call may schedule others and move calls_.
    const auto later = [this](size_t a, size_t b) {
        const DelayedCall& x = calls_[a];
        const DelayedCall& y = calls_[b];
        return x.due > y.due || (x.due == y.due && x.seq > y.seq);
    };
    std::vector<size_t>& due = dueCalls_;
    due.clear();
    for (size_t i = 0; i < calls_.size(); ++i) {
        DelayedCall& c = calls_[i];
        if (c.cancelled || c.seq >= seqLimit || c.due > now) continue;
        if (!c.owner || !c.owner->alive) {
            c.cancelled = true;
            continue;
        }
        due.push_back(i);
    }
    std::make_heap(due.begin(), due.end(), later);
    while (!due.empty()) {
        std::pop_heap(due.begin(), due.end(), later);
        const size_t index = due.back();
        due.pop_back();
        DelayedCall& next = calls_[index];
        // An earlier call may have cancelled this one or removed its owner.
        if (next.cancelled) continue;
        if (!next.owner || !next.owner->alive) {
            next.cancelled = true;
            continue;
        }
        const bool repeating = next.repeat >= 0;
        if (repeating) {
            next.due += std::max(next.repeat, 1e-3);
            // Still due within this frame: it runs again in its turn.
            if (next.due <= now) {
                due.push_back(index);
                std::push_heap(due.begin(), due.end(), later);
            }
        } else {
            next.cancelled = true;
        }
        try {
            if (next.fn) {
                // A call that runs once is not looked at again: its function can move out.
                auto fn = repeating ? next.fn : std::move(next.fn);
                fn();
            } else {
                Component* comp = next.component;
                std::string op = repeating ? next.operation : std::move(next.operation);
                if (!Registry::CallOperation(*comp, op))
                    log_.WarningOnce("invoke:" + comp->typeName() + "." + op,
                                     "delayed call of unknown operation " + comp->typeName() + "." + op);
            }
        } catch (const std::exception& e) {
            log_.Error(fmt::format("delayed call threw: {}", e.what()));
        }
    }
    // Calls of removed owners go when they fall due (above): looking at every owner here would fetch
    // each one's token from memory every frame.
    earliestDue_ = kNever;
    std::erase_if(calls_, [this](const DelayedCall& c) {
        if (c.cancelled) return true;
        earliestDue_ = std::min(earliestDue_, c.due);
        return false;
    });
}

void World::StartRoutine(LifeToken owner, std::function<bool()> step) {
    routines_.push_back({std::move(owner), std::move(step)});
}

void World::RunRoutines() {
    const size_t n = routines_.size();
    std::vector<bool> done(n, false);
    for (size_t i = 0; i < n; ++i) {
        if (!routines_[i].owner || !routines_[i].owner->alive) {
            done[i] = true;
            continue;
        }
        auto step = routines_[i].step;  // the routine may start others, which can move the vector
        try {
            done[i] = step();
        } catch (const std::exception& e) {
            log_.Error(fmt::format("routine threw: {}", e.what()));
            done[i] = true;
        }
    }
    size_t k = 0;
    std::erase_if(routines_, [&](const Routine&) { return k < n && done[k++]; });
}

}  // namespace platform
