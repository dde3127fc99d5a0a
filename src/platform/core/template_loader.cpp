/*
 * Builds trees of game objects from JSON templates and scenes. The first Build of a template walks
 * its JSON with a Builder, which also writes each action down as a step of a Prototype; later
 * builds replay those steps. Both ways put wiring, and whatever the field readers defer, in a
 * queue that runs only once all objects exist. BuildScene uses the same Builder without recording
 * and adds the map's objects before it runs the queue. A failure along the way deletes the objects
 * made so far and passes the exception on.
 */
#include "platform/core/template_loader.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <unordered_map>

#include "platform/core/registry.h"
#include "platform/core/world.h"

namespace platform {

namespace {

// The entries an object node may have. BuildNode rejects all others, so a misspelt key is reported
// instead of being ignored.
const std::set<std::string, std::less<>> kNodeKeys{
    "name",       "tag",      "layer",  "active",   "position",  "rotation",         "scale",
    "components", "children", "wiring", "template", "overrides", "dontDestroyOnLoad"};

}  // namespace

// Drops the directories and everything from the first dot on: "props/Door.template.json" gives
// "Door". A file name that starts with a dot is kept whole, since cutting it would leave an empty
// name.
static std::string DefaultName(const std::string& file) {
    auto slash = file.find_last_of('/');
    std::string stem = slash == std::string::npos ? file : file.substr(slash + 1);
    auto dot = stem.find('.');
    return dot == std::string::npos || dot == 0 ? stem : stem.substr(0, dot);
}

// A template as the steps that built it the first time: the objects, their poses, the components
// and their fields, in the order the data gave them. Fields whose values do not depend on the
// instance are kept as values; the others (references, setters) keep the data they were read from.
// Once read successfully, a template is built from here without parsing or looking anything up.
struct TemplateLoader::Prototype {
    struct Endpoint {
        std::string path, type, member;
    };
    // Where a step was in the data, for the messages of what it leaves for later.
    struct Place {
        std::string file, object, field;
        // An index into the objects of the build, not a pointer, because each replay makes objects
        // of its own; -1 stands for no root.
        int root = -1;
    };
    enum class Kind : uint8_t { Object, Pose, Name, TemplatePath, AddComponent, SetValue, ReadField, Wire };
    // Which pose entries the node contained. Replay applies only these, so the entries that were
    // absent keep what the object already had, which matters when an including node changes just
    // part of an included template's pose.
    enum PoseBits : uint8_t {
        kTag = 1,
        kLayer = 2,
        kActive = 4,
        kPosition = 8,
        kRotation = 16,
        kScale = 32,
        kKeep = 64
    };
    struct Step {
        Kind kind;
        // Position in Built::objects. Replay creates objects in the recorded order, so the same
        // index finds the matching object there.
        int object = -1;
        int other = -1;    // Object: the parent; fields: the component's index on its object
        std::string text;  // Object/Name: the name; TemplatePath: the path; Pose: the tag
        // Pose
        uint8_t pose = 0;
        int layer = 0;
        bool active = true, keep = false;
        common::Vec3 position, scale;
        float rotation = 0;
        // AddComponent
        const ComponentType* type = nullptr;
        // -1 when the data has no "enabled" entry, which leaves the component's own default alone;
        // otherwise 0 or 1.
        int8_t enabled = -1;
        // SetValue
        std::function<void(Component&)> set;
        // ReadField
        const FieldInfo* field = nullptr;
        // Points at a value inside one of the documents in `files`; that shared ownership keeps
        // the pointer valid even if the asset caches let the document go.
        const Json* data = nullptr;
        Place place;
        // Wire
        Endpoint from, to;
        std::optional<Value> fixed;
    };
    std::vector<Step> steps;
    // The parsed files the steps point into.
    std::vector<std::shared_ptr<const Json>> files;
};

// The state of one build. Objects are owned by `out` from the moment they are made, so a failure
// at any depth leaves them where the caller can discard them. Work that needs the finished tree
// goes to `deferred`, which the caller must run after the last node is built.
struct TemplateLoader::Builder {
    World& world;
    TemplateLoader::Built& out;
    std::vector<std::function<void()>> deferred;
    std::vector<std::string> includeStack;
    // Set while a template is read for the first time: what the build does is written down here.
    Prototype* record = nullptr;
    // Filled only while recording. It turns object pointers into the indices that steps store.
    std::unordered_map<const GameObject*, int> indexOf;

    int IndexOf(const GameObject* o) const {
        if (!o) return -1;
        auto it = indexOf.find(o);
        return it == indexOf.end() ? -1 : it->second;
    }
    // Needs `record` to be set. The reference points into a growing vector, so a caller must
    // finish filling the step before it records another one.
    Prototype::Step& Record(Prototype::Kind kind, const GameObject& o) {
        Prototype::Step& s = record->steps.emplace_back();
        s.kind = kind;
        s.object = IndexOf(&o);
        return s;
    }
    static Prototype::Place PlaceOf(const LoadContext& ctx, int root) {
        return {ctx.file, ctx.object, ctx.field, root};
    }

    GameObject* BuildFile(const std::string& path, GameObject* parent, const LoadContext& from) {
        // The stack holds only the files being read at this moment. A file that includes itself
        // through another one fails, while one that includes the same template twice side by side
        // passes, because the first use has been popped by then.
        if (std::find(includeStack.begin(), includeStack.end(), path) != includeStack.end())
            from.Fail("template \"" + path + "\" includes itself");
        std::shared_ptr<const Json> data;
        try {
            data = Assets::Json(path);
        } catch (const LoadError& e) {
            // With no including file there is no better place to report, so the loader's own error
            // goes on unchanged. Otherwise the error is reported at the entry that asked for the
            // include.
            if (from.file.empty()) throw;
            from.Fail(std::string("cannot include template: ") + e.what());
        }
        if (!data->is_object()) throw LoadError(path, "", "", "a template must be a JSON object");
        includeStack.push_back(path);
        // An included file starts with a fresh context: its root is unset, so its own top object
        // becomes the root for its fields and wiring. The deferred queue and the scene's roots are
        // shared with the includer.
        LoadContext ctx;
        ctx.file = path;
        ctx.deferred = &deferred;
        ctx.sceneRoots = from.sceneRoots;
        if (record) record->files.push_back(data);
        GameObject* root = BuildNode(*data, ctx, parent, "");
        // Set after the node is built. When a file's top node is itself an include, both files
        // yield the same object, and the path of the outer file is the one that stays. The
        // recorded steps keep that order.
        root->templatePath_ = path;
        if (record) Record(Prototype::Kind::TemplatePath, *root).text = path;
        includeStack.pop_back();
        return root;
    }

    // Records the outcome of reading the pose rather than the JSON: a layer given by name is
    // stored as its number and a single-number scale as a full vector, so a replay has nothing
    // left to convert or look up. The values are read back from the object after ReadPose has
    // validated and applied them.
    void ApplyPose(const Json& node, GameObject& o, LoadContext& ctx) {
        ReadPose(node, o, ctx);
        if (!record) return;
        using P = Prototype;
        P::Step& s = Record(P::Kind::Pose, o);
        const auto has = [&node](const char* key) { return node.contains(key); };
        s.pose = (has("tag") ? P::kTag : 0) | (has("layer") ? P::kLayer : 0) |
                 (has("active") ? P::kActive : 0) | (has("position") ? P::kPosition : 0) |
                 (has("rotation") ? P::kRotation : 0) | (has("scale") ? P::kScale : 0) |
                 (has("dontDestroyOnLoad") ? P::kKeep : 0);
        s.text = o.tag;
        s.layer = o.layer;
        s.active = o.activeSelf_;
        s.position = o.transform().localPosition();
        s.rotation = o.transform().localRotation();
        s.scale = o.transform().localScale();
        s.keep = o.dontDestroyOnLoad_;
    }

    void ReadPose(const Json& node, GameObject& o, LoadContext& ctx) {
        if (auto it = node.find("tag"); it != node.end()) {
            ctx.field = "tag";
            FieldCodec<std::string>::Read(*it, o.tag, ctx);
        }
        if (auto it = node.find("layer"); it != node.end()) {
            ctx.field = "layer";
            // Accepts a number from 0 to 31 or a known layer name. Thus 31 passes, while 32, -1,
            // 1.5 and an unknown name all fail.
            if (it->is_number_integer() && it->get<int>() >= 0 && it->get<int>() < 32)
                o.layer = it->get<int>();
            else if (it->is_string() && Layers::FromName(it->get<std::string>()) >= 0)
                o.layer = Layers::FromName(it->get<std::string>());
            else
                ctx.Fail("unknown layer " + it->dump());
        }
        if (auto it = node.find("active"); it != node.end()) {
            ctx.field = "active";
            bool a = true;
            FieldCodec<bool>::Read(*it, a, ctx);
            o.activeSelf_ = a;
            // The member is written directly, so the state derived from it has to be recomputed
            // here.
            o.RefreshActiveInHierarchy();
        }
        if (auto it = node.find("position"); it != node.end()) {
            ctx.field = "position";
            common::Vec3 p;
            FieldCodec<common::Vec3>::Read(*it, p, ctx);
            o.transform().SetLocalPosition(p);
        }
        if (auto it = node.find("rotation"); it != node.end()) {
            ctx.field = "rotation";
            float r = 0;
            FieldCodec<float>::Read(*it, r, ctx);
            o.transform().SetLocalRotation(r);
        }
        if (auto it = node.find("scale"); it != node.end()) {
            ctx.field = "scale";
            common::Vec3 s;
            // A single number scales all three axes alike: 2 becomes (2, 2, 2).
            if (it->is_number())
                s = common::Vec3(it->get<float>(), it->get<float>(), it->get<float>());
            else
                FieldCodec<common::Vec3>::Read(*it, s, ctx);
            o.transform().SetLocalScale(s);
        }
        if (auto it = node.find("dontDestroyOnLoad"); it != node.end()) {
            ctx.field = "dontDestroyOnLoad";
            FieldCodec<bool>::Read(*it, o.dontDestroyOnLoad_, ctx);
        }
        // The context is used again after the pose, and a message about something else must not
        // name the last pose entry.
        ctx.field.clear();
    }

    // Applies a JSON object of fields to a component, for component entries and overrides alike.
    // An unknown key fails. Each field is recorded right after it is read, because a snapshot
    // copies the value the component holds at that moment.
    void SetFields(Component& c, const ComponentType& type, const Json& fields, LoadContext& ctx,
                   bool skipReserved) {
        for (auto& [key, value] : fields.items()) {
            // In a component entry the caller has already dealt with these two keys. In an
            // override they get no special treatment and must be fields of the type like any other
            // key.
            if (skipReserved && (key == "type" || key == "enabled")) continue;
            ctx.field = key;
            const FieldInfo* f = type.FindField(key);
            if (!f) ctx.Fail("unknown field of " + type.name);
            // A codec may let the JSON library's own exception through; here it is reported with
            // the file, object and field that caused it.
            try {
                f->fromJson(c, value, ctx);
            } catch (const nlohmann::json::exception& e) {
                ctx.Fail(std::string("wrong value type: ") + e.what());
            }
            if (record) RecordField(c, *f, value, ctx);
        }
        ctx.field.clear();
    }

    // Writes a field down in one of two ways. If the type offers a snapshot, the step keeps a
    // setter holding the value. If not, as with properties and fields that defer part of their
    // work, the step keeps the JSON value and its place, and a replay reads it again for its own
    // objects.
    void RecordField(const Component& c, const FieldInfo& f, const Json& value, const LoadContext& ctx) {
        const GameObject& o = c.gameObject();
        const auto& list = o.components();
        // The component's position in its object's list, for instance 2 for the third. A replay
        // attaches components in the same order, so the index finds the counterpart.
        const int index = static_cast<int>(
            std::find_if(list.begin(), list.end(), [&](auto& p) { return p.get() == &c; }) - list.begin());
        if (f.snapshot) {
            Prototype::Step& s = Record(Prototype::Kind::SetValue, o);
            s.other = index;
            s.set = f.snapshot(c);
            return;
        }
        Prototype::Step& s = Record(Prototype::Kind::ReadField, o);
        s.other = index;
        s.field = &f;
        s.data = &value;
        s.place = PlaceOf(ctx, IndexOf(ctx.root));
    }

    // Builds one node and everything below it, either by including another template or by creating
    // an object with components and children. The context is taken by value, so the object path,
    // field and root set here reach the children but do not leak back to siblings or the parent.
    // Parents are added to `out.objects` before their children, an order that Discard and Replay
    // both depend on.
    GameObject* BuildNode(const Json& node, LoadContext ctx, GameObject* parent,
                          const std::string& parentPath) {
        if (!node.is_object()) ctx.Fail("an object entry must be a JSON object");
        // Checked before anything else is read, so a node with an unknown key creates no object.
        for (auto& [key, _] : node.items())
            if (!kNodeKeys.contains(key)) {
                ctx.object = parentPath;
                ctx.field = key;
                ctx.Fail("unknown entry");
            }

        if (auto it = node.find("template"); it != node.end()) {
            if (!it->is_string()) ctx.Fail("\"template\" must be a path");
            // The included file alone decides what the object consists of; the including node may
            // change it through "overrides" but not add to it.
            for (const char* k : {"components", "children"})
                if (node.contains(k)) ctx.Fail(std::string("an included template cannot also list ") + k);
            GameObject* o = BuildFile(it->get<std::string>(), parent, ctx);
            std::string path = parentPath.empty() ? o->name : parentPath + "/" + o->name;
            if (auto n = node.find("name"); n != node.end()) {
                ctx.field = "name";
                // The included file has already named its object, so this name replaces that one.
                // It needs a step of its own because the Object step holds the name from the file.
                FieldCodec<std::string>::Read(*n, o->name, ctx);
                if (record) Record(Prototype::Kind::Name, *o).text = o->name;
            }
            ctx.object = parentPath.empty() ? o->name : parentPath + "/" + o->name;
            // The included tree is complete by now, so overrides can reach objects inside it, and
            // values given here win over those of the included file because they are applied
            // later.
            ApplyPose(node, *o, ctx);
            if (auto ov = node.find("overrides"); ov != node.end()) ApplyOverrides(*ov, *o, ctx);
            if (auto w = node.find("wiring"); w != node.end()) Wire(*w, *o, ctx);
            (void)path;
            return o;
        }

        // Only the first object of a file takes its default name from the file; unnamed objects
        // below it are called "GameObject".
        std::string name = ctx.root ? "GameObject" : DefaultName(ctx.file);
        if (auto n = node.find("name"); n != node.end()) {
            ctx.object = parentPath;
            ctx.field = "name";
            FieldCodec<std::string>::Read(*n, name, ctx);
            ctx.field.clear();
        }
        auto owned = std::make_unique<GameObject>(world, name);
        GameObject* o = owned.get();
        out.objects.push_back(std::move(owned));
        if (record) {
            // The object was just appended, so the last position is its index. Replay appends
            // exactly one object for each Object step, which keeps both numberings equal.
            indexOf[o] = static_cast<int>(out.objects.size() - 1);
            Prototype::Step& s = Record(Prototype::Kind::Object, *o);
            s.other = IndexOf(parent);
            s.text = name;
        }
        if (parent) o->transform().SetParent(&parent->transform(), false);
        // The first object made in a file becomes the root. Children get a copy of this context
        // and so share it.
        if (!ctx.root) ctx.root = o;
        std::string objectPath = parentPath.empty() ? name : parentPath + "/" + name;
        ctx.object = objectPath;
        if (node.contains("overrides")) ctx.Fail("\"overrides\" applies to included templates only");
        ApplyPose(node, *o, ctx);

        if (auto comps = node.find("components"); comps != node.end()) {
            if (!comps->is_array()) ctx.Fail("\"components\" must be a list");
            for (auto& entry : *comps) {
                if (!entry.is_object() || !entry.contains("type") || !entry["type"].is_string())
                    ctx.Fail("a component entry needs a \"type\"");
                std::string typeName = entry["type"].get<std::string>();
                auto c = Registry::Global().Create(typeName);
                if (!c) {
                    ctx.field = "type";
                    ctx.Fail("unknown component type \"" + typeName + "\"");
                }
                // Attach takes the owning pointer, but the component itself stays at the same
                // address, so the reference remains usable. Attaching comes before the fields
                // because RecordField finds the component through its game object.
                Component& ref = *c;
                o->Attach(std::move(c));
                if (auto en = entry.find("enabled"); en != entry.end()) {
                    ctx.field = "enabled";
                    bool e = true;
                    FieldCodec<bool>::Read(*en, e, ctx);
                    ref.enabled_ = e;
                }
                if (record) {
                    Prototype::Step& s = Record(Prototype::Kind::AddComponent, *o);
                    s.type = ref.type();
                    s.enabled = entry.contains("enabled") ? static_cast<int8_t>(ref.enabled_) : int8_t{-1};
                }
                SetFields(ref, *ref.type(), entry, ctx, true);
            }
        }
        if (auto ch = node.find("children"); ch != node.end()) {
            if (!ch->is_array()) ctx.Fail("\"children\" must be a list");
            // The first object built below a given one follows it in the list, and nested objects
            // follow in depth-first order: A with children B and C, where B has D, gives A, B, D,
            // C.
            for (auto& child : *ch) BuildNode(child, ctx, o, objectPath);
        }
        // Wiring is queued after the children have queued theirs, so connections inside a subtree
        // are made before those of the node above it.
        if (auto w = node.find("wiring"); w != node.end()) Wire(*w, *o, ctx);
        return o;
    }

    // Each key names a component within the included tree: "Body/Arm:Health" means the Health
    // component on the object at "Body/Arm". Without a colon the whole key is the type name and an
    // empty path is looked up. Splitting at the last colon leaves earlier colons in the path.
    void ApplyOverrides(const Json& ov, GameObject& o, LoadContext ctx) {
        if (!ov.is_object()) ctx.Fail("\"overrides\" must map \"[path:]Type\" to fields");
        for (auto& [key, fields] : ov.items()) {
            std::string path, typeName = key;
            if (auto colon = key.rfind(':'); colon != std::string::npos) {
                path = key.substr(0, colon);
                typeName = key.substr(colon + 1);
            }
            Transform* t = o.transform().Find(path);
            if (!t) ctx.Fail("override target \"" + key + "\": no object at that path");
            Component* target = nullptr;
            for (auto& c : t->gameObject().components())
                if (c->type() && c->type()->IsA(typeName)) {
                    target = c.get();
                    break;
                }
            if (!target) ctx.Fail("override target \"" + key + "\": no such component");
            if (!fields.is_object()) ctx.Fail("override of \"" + key + "\" must be an object of fields");
            LoadContext fctx = ctx;
            // These fields are read with the included object as root, not the root of the file
            // that holds the override.
            fctx.root = &o;
            SetFields(*target, *target->type(), fields, fctx, false);
        }
    }

    struct Endpoint {
        std::string path, type, member;
    };
    // Splits at the last colon and then at the first dot after it: "Hatch:Door.opened" gives path
    // "Hatch", type "Door" and member "opened". Dots in the path do no harm, since the path is cut
    // off first. "Door", "Door." and ".opened" all fail.
    static Endpoint ParseEndpoint(const std::string& s, const LoadContext& ctx) {
        Endpoint e;
        std::string rest = s;
        if (auto colon = s.rfind(':'); colon != std::string::npos) {
            e.path = s.substr(0, colon);
            rest = s.substr(colon + 1);
        }
        auto dot = rest.find('.');
        if (dot == std::string::npos || dot == 0 || dot + 1 == rest.size())
            ctx.Fail("wiring endpoint \"" + s + "\" must be \"[path:]Type.member\"");
        e.type = rest.substr(0, dot);
        e.member = rest.substr(dot + 1);
        return e;
    }
    static Component* FindTyped(GameObject& o, const std::string& type) {
        for (auto& c : o.components())
            if (c->type() && c->type()->IsA(type)) return c.get();
        return nullptr;
    }

    // Checks the form of each entry at once, but only queues the connection, because an endpoint
    // may lie in a part of the tree that does not exist yet. A missing object, component or member
    // is therefore reported when the queue runs.
    void Wire(const Json& wiring, GameObject& node, LoadContext ctx) {
        ctx.field = "wiring";
        if (!wiring.is_array()) ctx.Fail("\"wiring\" must be a list");
        for (auto& w : wiring) {
            if (!w.is_object() || !w.contains("from") || !w.contains("to") || !w["from"].is_string() ||
                !w["to"].is_string())
                ctx.Fail("a wiring entry needs \"from\" and \"to\"");
            Endpoint from = ParseEndpoint(w["from"].get<std::string>(), ctx);
            Endpoint to = ParseEndpoint(w["to"].get<std::string>(), ctx);
            std::optional<Value> fixed;
            // Leaving out "arg" and giving null are different: without it the event's own values
            // are passed on, while null sets a fixed but empty value.
            if (auto a = w.find("arg"); a != w.end()) fixed = TemplateLoader::JsonToValue(*a);
            GameObject* nodePtr = &node;
            // Everything is captured by copy because the queue runs after this function has
            // returned. The node is held by pointer, which stays valid while the build owns the
            // object.
            ctx.Defer([=] { Connect(*nodePtr, from, to, fixed, ctx); });
            if (record) {
                Prototype::Step& s = Record(Prototype::Kind::Wire, node);
                s.from = {from.path, from.type, from.member};
                s.to = {to.path, to.type, to.member};
                s.fixed = fixed;
                s.place = PlaceOf(ctx, IndexOf(ctx.root));
            }
        }
    }

    // Finds both ends of a wire, picks the operation to call and subscribes a handler to the
    // event. It is static and takes all it needs as arguments, so Replay can use it without a
    // Builder.
    static void Connect(GameObject& node, const Endpoint& from, const Endpoint& to,
                        const std::optional<Value>& fixed, const LoadContext& ctx) {
        // A path starting with "/" names a scene object from the top ("/Session/Starter").
        auto find = [&](const std::string& path) -> Transform* {
            if (!path.empty() && path[0] == '/') {
                try {
                    // A failed lookup becomes null here, so that the messages below can say
                    // whether the source or the target was missing.
                    return &ctx.ResolveObject(path).transform();
                } catch (const LoadError&) {
                    return nullptr;
                }
            }
            return node.transform().Find(path);
        };
        Transform* st = find(from.path);
        Transform* tt = find(to.path);
        if (!st) ctx.Fail("wiring source: no object at \"" + from.path + "\"");
        if (!tt) ctx.Fail("wiring target: no object at \"" + to.path + "\"");
        Component* src = FindTyped(st->gameObject(), from.type);
        if (!src) ctx.Fail("wiring source: no component " + from.type);
        const EventInfo* ev = src->type()->FindEvent(from.member);
        if (!ev) ctx.Fail("wiring source: " + from.type + " has no event " + from.member);

        // A game object is not a component and has no registered operations, so its one wirable
        // member is handled by hand, before the component search.
        if (to.type == "GameObject") {
            if (to.member != "SetActive") ctx.Fail("wiring target: GameObject has only SetActive");
            Ref<GameObject> target(&tt->gameObject());
            std::optional<Value> arg = fixed;
            ev->subscribe(
                *src,
                [target, arg](const Value& v, const Value&) {
                    // A fixed argument takes precedence over the event's value. A value that
                    // cannot be read as a bool deactivates the object.
                    if (auto* g = target.get()) g->SetActive(ValueAs<bool>(arg ? *arg : v).value_or(false));
                },
                tt->gameObject().life());
            return;
        }
        Component* dst = FindTyped(tt->gameObject(), to.type);
        if (!dst) ctx.Fail("wiring target: no component " + to.type);
        // An operation whose arguments the event can feed (two, then one), else one without an argument.
        auto feeds = [](ValueKind want, std::type_index wantType, ValueKind have, std::type_index haveType) {
            if (want == ValueKind::None || have == ValueKind::None || have == ValueKind::Unsupported)
                return false;
            bool numeric = want <= ValueKind::Float && have <= ValueKind::Float;
            return numeric || (want == have && (have != ValueKind::Opaque || wantType == haveType));
        };
        const OperationInfo* op = nullptr;
        if (fixed) {
            // A fixed argument alone decides the overload: one of exactly its kind first, then the
            // first that takes a single argument. What the event carries plays no part.
            op = dst->type()->FindOperation(to.member, KindOf(*fixed));
        } else {
            // For an event giving (int, int) and overloads taking (float, float), (float) and
            // nothing, the first is chosen. Without it the one-argument overload gets the event's
            // first value. An event giving a string fits neither and ends at the overload without
            // arguments below.
            for (auto& candidate : dst->type()->operations)
                if (candidate.name == to.member && candidate.arity() == 2 &&
                    feeds(candidate.arg, candidate.argType, ev->arg, ev->argType) &&
                    feeds(candidate.arg2, candidate.arg2Type, ev->arg2, ev->arg2Type)) {
                    op = &candidate;
                    break;
                }
            for (auto& candidate : dst->type()->operations) {
                if (op) break;
                if (candidate.name == to.member && candidate.arity() == 1 &&
                    feeds(candidate.arg, candidate.argType, ev->arg, ev->argType))
                    op = &candidate;
            }
        }
        // The last resort is an operation without arguments, which can follow any event because
        // the values are simply dropped.
        if (!op) op = dst->type()->FindOperation(to.member, ValueKind::None);
        if (!op) {
            // Separates a misspelt name from arguments that do not fit. In the second case the
            // message shows what the first operation of that name takes beside what the event
            // gives.
            const OperationInfo* named = dst->type()->FindOperation(to.member);
            if (!named) ctx.Fail("wiring target: " + to.type + " has no operation " + to.member);
            std::string wants = ValueKindName(named->arg);
            if (named->arity() == 2) wants += std::string(", ") + ValueKindName(named->arg2);
            std::string gives = ev->arg == ValueKind::None ? "nothing" : ValueKindName(ev->arg);
            if (ev->arg2 != ValueKind::None) gives += std::string(", ") + ValueKindName(ev->arg2);
            ctx.Fail("wiring target: " + to.type + "." + to.member + " takes (" + wants + ") but " +
                     from.type + "." + from.member + " gives (" + gives + ")");
        }
        // The handler looks the target up through the Ref on every event and does nothing if it
        // gets null, instead of holding a bare pointer to it.
        Ref<Component> target(dst);
        std::optional<Value> arg = fixed;
        if (op->arity() == 2) {
            auto call2 = op->call2;
            ev->subscribe(
                *src,
                [target, call2](const Value& a, const Value& b) {
                    if (Component* c = target.get()) call2(*c, a, b);
                },
                dst->life());
            return;
        }
        auto call = op->call;
        // Decided once, at connection time. An operation without arguments gets an empty value;
        // the others get the fixed argument if there is one, else the event's first value.
        bool takesArg = op->arg != ValueKind::None;
        ev->subscribe(
            *src,
            [target, call, takesArg, arg](const Value& v, const Value&) {
                if (Component* c = target.get()) call(*c, takesArg ? (arg ? *arg : v) : Value{});
            },
            dst->life());
    }
};

// Turns a plain JSON value into a Value by its own form, without knowing which type is wanted.
// Integers are tested before numbers in general because is_number is true for both: 3 becomes an
// int and 3.0 a float. Arrays of two or three numbers become vectors, and anything else, null
// included, gives an empty value.
Value TemplateLoader::JsonToValue(const Json& j) {
    if (j.is_boolean()) return j.get<bool>();
    if (j.is_number_integer()) return static_cast<int32_t>(j.get<int64_t>());
    if (j.is_number()) return j.get<float>();
    if (j.is_string()) return j.get<std::string>();
    if (j.is_array() && j.size() == 2 && j[0].is_number() && j[1].is_number())
        return common::Vec2(j[0].get<float>(), j[1].get<float>());
    if (j.is_array() && j.size() == 3 && j[0].is_number() && j[1].is_number() && j[2].is_number())
        return common::Vec3(j[0].get<float>(), j[1].get<float>(), j[2].get<float>());
    return {};
}

void TemplateLoader::Discard(std::vector<std::unique_ptr<GameObject>>& objects) {
    // Children were created after their parents: delete from the back.
    while (!objects.empty()) objects.pop_back();
}

namespace {
// The templates read so far, by path, for the current contents of the assets' caches. Shared by
// every world of the process: a prototype is never changed once made.
struct PrototypeCache {
    std::mutex mutex;
    // The assets' generation that the entries belong to. Build empties the map when it differs
    // from the current one.
    uint64_t generation = 0;
    // Shared ownership lets a replay go on with its prototype while another thread empties the
    // map.
    std::unordered_map<std::string, std::shared_ptr<const TemplateLoader::Prototype>> byPath;
};
PrototypeCache& Prototypes() {
    static PrototypeCache cache;
    return cache;
}
}  // namespace

// Replays the template if a prototype for the current assets is known, else reads it and keeps the
// prototype. The lock covers only the map, so several worlds can build at once; two of them may
// then read the same template for the first time, and emplace keeps whichever prototype arrives
// first.
TemplateLoader::Built TemplateLoader::Build(World& world, std::string_view templatePath) {
    PrototypeCache& cache = Prototypes();
    std::string path(templatePath);
    std::shared_ptr<const Prototype> known;
    {
        std::lock_guard lock(cache.mutex);
        if (cache.generation != Assets::generation()) {
            cache.byPath.clear();
            cache.generation = Assets::generation();
        }
        if (auto it = cache.byPath.find(path); it != cache.byPath.end()) known = it->second;
    }
    if (known) return Replay(world, *known);
    // Taken before the data is read. If the build starts at generation 4 and another one moves the
    // cache to 5 meanwhile, the check below drops this prototype, as it may hold old data. The
    // objects are still returned.
    const uint64_t generation = Assets::generation();
    auto made = std::make_shared<Prototype>();
    // If this throws, nothing has been stored, so a template that failed is read from its data
    // again next time.
    Built out = BuildFromData(world, path, made.get());
    std::lock_guard lock(cache.mutex);
    if (cache.generation == generation) cache.byPath.emplace(std::move(path), std::move(made));
    return out;
}

TemplateLoader::Built TemplateLoader::BuildFromData(World& world, std::string_view templatePath,
                                                    Prototype* record) {
    Built out;
    Builder b{world, out, {}, {}};
    b.record = record;
    try {
        LoadContext none;
        out.root = b.BuildFile(std::string(templatePath), nullptr, none);
        // Runs in the order of queueing. The size is read again on each pass, so an action added
        // while the queue runs would have its turn too.
        for (size_t i = 0; i < b.deferred.size(); ++i) b.deferred[i]();
    } catch (...) {
        Discard(out.objects);
        throw;
    }
    return out;
}

// Carries out the recorded steps in order. Each step may count on the earlier ones: an object
// exists before its pose or components, and a component before its fields. References and wiring
// are still resolved anew for the objects of this build, through a queue run at the end, just as
// when the data was read.
TemplateLoader::Built TemplateLoader::Replay(World& world, const Prototype& proto) {
    using Kind = Prototype::Kind;
    Built out;
    std::vector<std::function<void()>> deferred;
    // Rebuilds the context a step was recorded with, so messages name the same file, object and
    // field. The root's index is turned into a pointer to this build's own object.
    const auto contextOf = [&](const Prototype::Place& place) {
        LoadContext ctx;
        ctx.file = place.file;
        ctx.object = place.object;
        ctx.field = place.field;
        ctx.root = place.root >= 0 ? out.objects[static_cast<size_t>(place.root)].get() : nullptr;
        ctx.deferred = &deferred;
        return ctx;
    };
    try {
        for (const Prototype::Step& s : proto.steps) {
            if (s.kind == Kind::Object) {
                auto owned = std::make_unique<GameObject>(world, s.text);
                GameObject* o = owned.get();
                out.objects.push_back(std::move(owned));
                // The parent's index is smaller than the child's, because the parent was recorded
                // first, so its object is already in the list.
                if (s.other >= 0)
                    o->transform().SetParent(&out.objects[static_cast<size_t>(s.other)]->transform(), false);
                continue;
            }
            GameObject& o = *out.objects[static_cast<size_t>(s.object)];
            switch (s.kind) {
                case Kind::Object:
                    break;
                case Kind::Pose:
                    // The order in which the data is read.
                    if (s.pose & Prototype::kTag) o.tag = s.text;
                    if (s.pose & Prototype::kLayer) o.layer = s.layer;
                    if (s.pose & Prototype::kActive) {
                        o.activeSelf_ = s.active;
                        o.RefreshActiveInHierarchy();
                    }
                    if (s.pose & Prototype::kPosition) o.transform().SetLocalPosition(s.position);
                    if (s.pose & Prototype::kRotation) o.transform().SetLocalRotation(s.rotation);
                    if (s.pose & Prototype::kScale) o.transform().SetLocalScale(s.scale);
                    if (s.pose & Prototype::kKeep) o.dontDestroyOnLoad_ = s.keep;
                    break;
                case Kind::Name:
                    o.name = s.text;
                    break;
                case Kind::TemplatePath:
                    o.templatePath_ = s.text;
                    break;
                case Kind::AddComponent: {
                    // Does what Registry::Create does, setting the type by hand, but starts from
                    // the recorded type and so saves the lookup by name.
                    auto c = s.type->create();
                    c->type_ = s.type;
                    if (s.enabled >= 0) c->enabled_ = s.enabled != 0;
                    o.Attach(std::move(c));
                    break;
                }
                case Kind::SetValue:
                    s.set(*o.components_[static_cast<size_t>(s.other)]);
                    break;
                case Kind::ReadField: {
                    LoadContext ctx = contextOf(s.place);
                    try {
                        // Reads from the document kept by the prototype. Anything the field defers
                        // goes to this replay's queue through the context.
                        s.field->fromJson(*o.components_[static_cast<size_t>(s.other)], *s.data, ctx);
                    } catch (const nlohmann::json::exception& e) {
                        ctx.Fail(std::string("wrong value type: ") + e.what());
                    }
                    break;
                }
                case Kind::Wire: {
                    LoadContext ctx = contextOf(s.place);
                    Builder::Endpoint from{s.from.path, s.from.type, s.from.member};
                    Builder::Endpoint to{s.to.path, s.to.type, s.to.member};
                    GameObject* node = &o;
                    std::optional<Value> fixed = s.fixed;
                    ctx.Defer([=] { Builder::Connect(*node, from, to, fixed, ctx); });
                    break;
                }
            }
        }
        // The template's root is the first object created, even when the top node is an include,
        // because the included file's top object is then made first.
        out.root = out.objects.empty() ? nullptr : out.objects.front().get();
        for (size_t i = 0; i < deferred.size(); ++i) deferred[i]();
    } catch (...) {
        Discard(out.objects);
        throw;
    }
    return out;
}

// Builds every object listed in a scene file, then the map's objects, and only then runs the
// queue. Nothing is recorded, so the scene's JSON is walked on each call.
TemplateLoader::Built TemplateLoader::BuildScene(World& world, std::string_view scenePath) {
    Built out;
    Builder b{world, out, {}, {}};
    try {
        auto data = Assets::Json(scenePath);
        LoadContext ctx;
        ctx.file = std::string(scenePath);
        ctx.deferred = &b.deferred;
        // A pointer, not a copy: roots added later, those of the map included, are visible when
        // the queued references are resolved.
        ctx.sceneRoots = &out.roots;
        if (!data->is_object()) ctx.Fail("a scene must be a JSON object");
        for (auto& [key, _] : data->items())
            if (key != "name" && key != "map" && key != "objects") {
                ctx.field = key;
                ctx.Fail("unknown entry");
            }
        if (auto m = data->find("map"); m != data->end()) {
            ctx.field = "map";
            FieldCodec<std::string>::Read(*m, out.map, ctx);
            ctx.field.clear();
        }
        if (auto objs = data->find("objects"); objs != data->end()) {
            if (!objs->is_array()) ctx.Fail("\"objects\" must be a list");
            // With the scene itself on the stack, a template that includes the scene file is
            // refused as a circular include.
            b.includeStack.push_back(std::string(scenePath));
            for (auto& node : *objs) {
                // Each listed object gets its own copy of the context without a root and so
                // becomes a root itself. If it has no name, it is called after the scene file.
                LoadContext nctx = ctx;
                nctx.root = nullptr;
                GameObject* r = b.BuildNode(node, nctx, nullptr, "");
                out.roots.push_back(r);
            }
        }
        // The map is built before references are resolved, so scene data can name map objects
        // ("/Map/RetakeSpawnPoints").
        if (!out.map.empty()) {
            if (!World::mapLoader()) {
                ctx.field = "map";
                ctx.Fail("no map loader is installed");
            }
            auto mapObjects = World::mapLoader()(world, out.map);
            for (auto& o : mapObjects) {
                // Only map objects without a parent are scene roots, but all of them pass into the
                // list that owns the objects. The pointer is taken before the move empties `o`.
                if (!o->transform().parent()) out.roots.push_back(o.get());
                out.objects.push_back(std::move(o));
            }
        }
        for (size_t i = 0; i < b.deferred.size(); ++i) b.deferred[i]();
    } catch (...) {
        Discard(out.objects);
        throw;
    }
    return out;
}

}  // namespace platform
