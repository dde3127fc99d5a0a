/*
 * Turns a Tiled map saved as JSON into a list of owned game objects, and finds the maps and
 * footstep sounds on disk. A build reads the map's header for its scale, makes the container
 * objects, reads the tilesets, then walks the layers; a layer's role decides whether its objects
 * become colliders with art, floors or points. Objects are read in pixels and converted to world
 * units when they are placed. Bomb sites are gathered during the walk and built after it. Bad
 * input throws an error naming the layer or object, and the half-built list is torn down. A static
 * initialiser at the end hands the loader to the world class.
 */
#include "maps/tiled_map_loader.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <map>
#include <optional>
#include <set>

#include "items/audio_helpers.h"
#include "maps/map_art.h"
#include "platform/audio/audio_clip.h"
#include "platform/core/assets.h"
#include "platform/core/layers.h"
#include "platform/core/load_error.h"
#include "platform/physics/collider2d.h"
#include "platform/physics/physics_scene.h"

namespace maps {

using common::Vec2;
using common::Vec3;
using platform::GameObject;
using platform::Json;
using platform::LoadError;

namespace {

// What an object layer means to the game. Several layers may share a role; their objects then go
// to the same container, except that each Site layer is a site of its own.
enum class Role { Walls, Obstacles, Floors, WarmUp, Respawn, Site, Decoration };

// The keys are lower case because RoleOf lowers the text before it looks here. A new role needs an
// entry here, a case in KnownPropertiesOf and one in ReadObjectLayer.
const std::map<std::string, Role, std::less<>>& Roles() {
    static const std::map<std::string, Role, std::less<>> roles{
        {"walls", Role::Walls},          {"obstacles", Role::Obstacles}, {"floors", Role::Floors},
        {"warmup", Role::WarmUp},        {"respawn", Role::Respawn},     {"site", Role::Site},
        {"decoration", Role::Decoration}};
    return roles;
}

std::string Lower(std::string s) {
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char holding a non-ASCII byte can be.
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// One Tiled object as read from the file, in pixels and Tiled's axes (y down, clockwise rotation).
struct TiledObject {
    // Rectangle is the default because Tiled gives a rectangle no marker of its own: an object is
    // one when ReadObject finds none of the other kinds' fields.
    enum class Kind { Rectangle, Ellipse, Point, Polygon, Polyline, Tile, Text };
    Kind kind = Kind::Rectangle;
    // Stays 0 when the file gives no id. It names unnamed objects and is the seed for the art of
    // walls and obstacles.
    int64_t id = 0;
    std::string name;
    Vec2 position;  // the object's origin
    float width = 0, height = 0, rotation = 0;
    std::vector<Vec2> points;  // polygon and polyline, relative to the origin
    // Borrowed from the parsed map, so a TiledObject must not outlive the JSON that Build holds.
    const Json* properties = nullptr;
    int64_t gid = 0;  // a tile object's tile, flip bits cleared
};

// The names carry their article so they fit into messages such as "a warm-up layer holds points,
// not a polygon".
const char* KindName(TiledObject::Kind k) {
    switch (k) {
        case TiledObject::Kind::Rectangle:
            return "a rectangle";
        case TiledObject::Kind::Ellipse:
            return "an ellipse";
        case TiledObject::Kind::Point:
            return "a point";
        case TiledObject::Kind::Polygon:
            return "a polygon";
        case TiledObject::Kind::Polyline:
            return "a polyline";
        case TiledObject::Kind::Tile:
            return "a tile object";
        case TiledObject::Kind::Text:
            return "a text object";
    }
    return "an object";
}

// A point already in world units and world rotation, but not yet relative to its site: the site's
// centre is unknown until its bomb points have been read.
struct SitePoint {
    std::string name;
    Vec2 position;
    float rotation;
};

// What one site layer gave, held as plain data until BuildSite makes the objects.
struct Site {
    std::string name;
    std::string where;  // the layer, for errors
    // Keyed by the spelling in kGroups, whatever case the map used. A key appears only together
    // with its first point, so a group that exists is never empty.
    std::map<std::string, std::vector<SitePoint>> groups;
};

// The spelling and order of the groups under each site. AddSitePoint matches names against this
// list and BuildSite needs points for each entry; it also looks up "Bomb" by name.
const char* const kGroups[] = {"CT", "T", "Bomb"};

// Every corner of a wall or box is a candidate corner of every player's visible area each frame, so
// an outline traced in fine steps costs every client all match long.
constexpr size_t kMaxShapePoints = kMaxMapShapePoints;

// Tiled's flip bits in a gid.
constexpr uint64_t kGidFlags = 0xF0000000u;

// The custom properties each kind of layer and its objects may carry; any other is a typo.
const char* const kShapeProperties[] = {"look"};
// "footsteps" is required on the floor object or its layer; "look" may be left out, and the
// footstep set's name then serves as the look.
const char* const kFloorProperties[] = {"footsteps", "look"};
const char* const kPointProperties[] = {"facing"};

// Builds one map and is then spent: counters, sites and extents pile up in its members and Build
// moves the result out. It must stay where it was constructed, because the callback given to art_
// captures this.
class MapBuilder {
public:
    MapBuilder(platform::World& world, std::string file)
        : world_(world),
          file_(std::move(file)),
          art_([this](std::string name, GameObject* parent) -> GameObject& {
              // Art pieces go through the same Create as the map's own objects, so they land in
              // out_ behind their parents and are owned and torn down with the rest.
              return Create(std::move(name), parent);
          }) {}

    // Returns the objects with parents before children, or throws with none left alive. The caller
    // takes ownership and should keep to the same order, deleting from the back.
    std::vector<std::unique_ptr<GameObject>> Build() {
        try {
            // Held in a local for the whole read, because the Json pointers passed around below
            // point into it.
            auto data = platform::Assets::Json(file_);
            ReadMap(*data);
            // Queries and peers' poses beyond the map (plus the scene's margin) are refused.
            world_.Get<platform::PhysicsScene>().SetWorldBounds(extentMin_, extentMax_);
        } catch (...) {
            // Children after parents: delete from the back, as the template loader does.
            while (!out_.empty()) out_.pop_back();
            // Rethrows the original exception unchanged, so the caller still sees the file, object
            // and field it names.
            throw;
        }
        // out_ is a member, so it would not be moved on return by itself, and a vector of
        // unique_ptr cannot be copied.
        return std::move(out_);
    }

private:
    // Marked noreturn, so the code after a failed check can rely on the check having passed, and a
    // function may end in Fail without returning a value.
    [[noreturn]] void Fail(const std::string& object, const std::string& field,
                           const std::string& message) const {
        throw LoadError(file_, object, field, message);
    }

    // ---- plain values

    const Json* Member(const Json& j, const char* key) const {
        // The result points into j and lives as long as it. A key whose value is JSON null counts
        // as present, so it fails the caller's type check instead of taking the default.
        auto it = j.find(key);
        return it == j.end() ? nullptr : &*it;
    }

    // The fallback stands in for a missing key only; a value of the wrong type fails even where a
    // fallback is given. Passing nullopt makes the key required.
    float Number(const Json& j, const char* key, const std::string& where,
                 std::optional<float> fallback) const {
        const Json* v = Member(j, key);
        if (!v) {
            if (fallback) return *fallback;
            Fail(where, key, "missing");
        }
        if (!v->is_number()) Fail(where, key, "must be a number, not " + v->dump());
        double d = v->get<double>();
        float f = static_cast<float>(d);
        // Both widths are checked: 1e300 is a finite double but becomes infinite as a float, and
        // would then spread through positions and extents.
        if (!std::isfinite(d) || !std::isfinite(f)) Fail(where, key, "must be a finite number");
        return f;
    }

    // A missing flag reads as false, since Tiled leaves out flags such as "point" and "ellipse" on
    // objects that are not of that kind.
    bool Flag(const Json& j, const char* key, const std::string& where) const {
        const Json* v = Member(j, key);
        if (!v) return false;
        if (!v->is_boolean()) Fail(where, key, "must be true or false");
        return v->get<bool>();
    }

    // An optional text that is missing comes back empty, so callers cannot tell it from one
    // written as "".
    std::string Text(const Json& j, const char* key, const std::string& where, bool required) const {
        const Json* v = Member(j, key);
        if (!v) {
            if (required) Fail(where, key, "missing");
            return {};
        }
        if (!v->is_string()) Fail(where, key, "must be a string");
        return v->get<std::string>();
    }

    // A custom property's value ({"name", "type", "value"} entries), or null.
    const Json* Property(const Json* properties, std::string_view name, const std::string& where) const {
        if (!properties) return nullptr;
        if (!properties->is_array()) Fail(where, "properties", "must be a list of custom properties");
        for (auto& p : *properties) {
            if (!p.is_object() || !p.contains("name") || !p["name"].is_string() || !p.contains("value"))
                Fail(where, "properties", "a custom property needs a \"name\" and a \"value\"");
            // The first entry with the name wins, and the entries behind it are not looked at.
            if (p["name"].get<std::string>() == name) return &p["value"];
        }
        return nullptr;
    }

    // Gives nullopt for an absent property, which lets callers go on to the next source, such as
    // the layer; a property that is present but empty is still a value.
    std::optional<std::string> StringProperty(const Json* properties, std::string_view name,
                                              const std::string& where) const {
        const Json* v = Property(properties, name, where);
        if (!v) return std::nullopt;
        if (!v->is_string())
            Fail(where, std::string(name),
                 "must be a string property, not " + v->dump() + " (give it Tiled's type string)");
        return v->get<std::string>();
    }

    // ---- axes: one tile is one world unit; y flips so the map's bottom-left corner is (0, 0).

    Vec2 ToWorld(Vec2 px) const {
        // With 32-pixel tiles and a map 20 tiles high, pixel (64, 96) becomes x = 64/32 = 2 and y
        // = 20 - 96/32 = 17.
        const Vec2 w{px.x * unit_, heightUnits_ - px.y * unit_};
        // The conversion also records the point, which is why the extents are mutable. Use it for
        // places on the map; sizes and relative vectors go through ToLocal or unit_ and must not
        // widen the extent.
        extentMin_ = {std::min(extentMin_.x, w.x), std::min(extentMin_.y, w.y)};
        extentMax_ = {std::max(extentMax_.x, w.x), std::max(extentMax_.y, w.y)};
        return w;
    }
    // A vector relative to an object's origin (no translation).
    Vec2 ToLocal(Vec2 px) const { return {px.x * unit_, -px.y * unit_}; }

    // ---- the map

    void ReadMap(const Json& map) {
        // The order matters: the scale comes before any placing, the containers before their
        // children, the tilesets before the layers that use their looks, and the sites last.
        const std::string where = "map";
        if (!map.is_object()) Fail("", "", "a Tiled map must be a JSON object");
        // A missing "type" is let through; only a different one is refused, for instance when a
        // tileset file is given as the map.
        if (auto type = Text(map, "type", where, false); !type.empty() && type != "map")
            Fail(where, "type", "must be \"map\" (a Tiled map saved as JSON)");
        if (auto o = Text(map, "orientation", where, true); o != "orthogonal")
            Fail(where, "orientation", "must be \"orthogonal\", not \"" + o + "\" (the map's Orientation)");
        if (Flag(map, "infinite", where))
            Fail(where, "infinite",
                 "infinite maps are not supported; untick Infinite in the map's properties");
        float tw = Number(map, "tilewidth", where, std::nullopt);
        float th = Number(map, "tileheight", where, std::nullopt);
        float h = Number(map, "height", where, std::nullopt);
        // Written as a negated comparison. Zero must be refused because unit_ divides by it just
        // below.
        if (!(tw > 0)) Fail(where, "tilewidth", "must be positive");
        if (tw != th) Fail(where, "tileheight", "tiles must be square (one tile is one world unit)");
        if (!(h > 0)) Fail(where, "height", "must be positive");
        // World units per pixel, for example 1/32. ToWorld and ToLocal give wrong results until
        // this and heightUnits_ are set.
        unit_ = 1.0f / tw;
        heightUnits_ = h;
        // The map's own rectangle; objects placed outside it widen the extent.
        extentMax_ = {std::max(0.0f, Number(map, "width", where, 0.0f)), h};

        // The containers are made before any layer is read, so they precede their children in
        // out_, and they exist even when the map has no objects for them, such as respawn points.
        root_ = &Create(std::string(kRootName), nullptr);
        walls_ = &Create(std::string(kWallsName), root_);
        obstacles_ = &Create(std::string(kObstaclesName), root_);
        floors_ = &Create(std::string(kFloorsName), root_);
        warmUp_ = &Create(std::string(kWarmUpSpawnPointsName), root_);
        retake_ = &Create(std::string(kRetakeSpawnPointsName), root_);
        respawn_ = &Create(std::string(kSpawnPointsName), root_);

        // Must run before ReadLayers, since Look finds a tile object's look in the table this
        // fills.
        ReadTilesets(map);
        const Json* layers = Member(map, "layers");
        if (!layers || !layers->is_array()) Fail(where, "layers", "must be a list of layers");
        // The walk starts with no offset and an empty group path, so a top-level layer is named in
        // errors by its own name alone.
        ReadLayers(*layers, Vec2{}, "");
        // What every game mode needs of a map.
        if (!seen_.contains(Role::Walls))
            Fail(where, "layers", "no walls layer: add an object layer named \"walls\" with the map's walls");
        // seen_ records layers, not objects, so a floors layer with nothing in it passes this
        // test.
        if (!seen_.contains(Role::Floors))
            Fail(where, "layers",
                 "no floors layer: add an object layer named \"floors\" with a floor under every place a "
                 "player can stand");
        // This one counts the points made, so a warm-up layer that is present but empty fails as
        // well.
        if (warmUp_->transform().childCount() == 0)
            Fail(where, "layers",
                 "no warm-up points: add an object layer named \"warmup\" with at least one point");
        if (sites_.empty())
            Fail(where, "layers",
                 "no bomb site: add an object layer with the property role = \"site\", named for the site "
                 "(\"A\"), holding CT, T and Bomb points");
        // Built after the checks on the whole map, so a missing layer is reported before a site
        // that lacks some of its points.
        for (auto& site : sites_) BuildSite(site);
    }

    // ---- tilesets: the editor draws the map with them; a tile object takes the look of its tile.

    void ReadTilesets(const Json& map) {
        const Json* sets = Member(map, "tilesets");
        // A map without tilesets is fine: its objects take their look from their own or their
        // layer's properties.
        if (!sets) return;
        if (!sets->is_array()) Fail("map", "tilesets", "must be a list of tilesets");
        // Tileset paths are taken as relative to the map's folder. It is empty when the map's path
        // has no folder, and no slash may then be put in front of the name.
        const std::string folder = std::filesystem::path(file_).parent_path().generic_string();
        for (size_t i = 0; i < sets->size(); ++i) {
            const Json& ref = (*sets)[i];
            // Counted from 1 for the reader; replaced below by the file's name when the tileset is
            // external.
            std::string where = "tileset " + std::to_string(i + 1);
            if (!ref.is_object()) Fail("map", "tilesets", "a tileset must be a JSON object");
            // Read from the map's entry even for an external tileset, because the numbering
            // belongs to the map: the same tileset file may start at another gid elsewhere.
            const Json* first = Member(ref, "firstgid");
            if (!first || !first->is_number_integer() || first->get<int64_t>() < 1)
                Fail(where, "firstgid", "must be a whole number of at least 1");
            const int64_t firstGid = first->get<int64_t>();
            // Keeps an external file's JSON alive while set points into it. For an embedded
            // tileset it stays null and set points into the map itself.
            std::shared_ptr<const Json> external;
            const Json* set = &ref;
            if (const Json* source = Member(ref, "source")) {
                if (!source->is_string()) Fail(where, "source", "must be a file name");
                const std::string name = source->get<std::string>();
                where = "tileset " + name;
                const std::string ext = std::filesystem::path(name).extension().string();
                if (Lower(ext) != ".tsj" && Lower(ext) != ".json")
                    Fail(where, "source",
                         "a tileset is read as JSON: save \"" + name +
                             "\" as a .tsj file (Tiled: File > Export "
                             "As, JSON tileset files) and point the map at it");
                const std::string path = folder.empty() ? name : folder + "/" + name;
                try {
                    external = platform::Assets::Json(path);
                } catch (const std::exception& e) {
                    // Wraps whatever the reading threw so that the error names the map and the
                    // tileset entry, not just the file that could not be read.
                    Fail(where, "source", "cannot read the tileset " + path + ": " + e.what());
                }
                if (!external->is_object()) Fail(where, "", "a tileset must be a JSON object");
                if (auto type = Text(*external, "type", where, false); !type.empty() && type != "tileset")
                    Fail(where, "type", "must be \"tileset\" (a Tiled tileset saved as JSON)");
                set = external.get();
            }
            const Json* tiles = Member(*set, "tiles");
            // Tiled lists tiles here only when they carry extra data, so a tileset without the
            // list simply has no looks to offer.
            if (!tiles) continue;
            if (!tiles->is_array()) Fail(where, "tiles", "must be a list of tiles");
            for (auto& tile : *tiles) {
                if (!tile.is_object() || !Member(tile, "id") || !tile["id"].is_number_integer())
                    Fail(where, "tiles", "a tile needs a whole-number \"id\"");
                const std::string twhere = where + ", tile " + std::to_string(tile["id"].get<int64_t>());
                // The key is the gid an object would use: a tileset with firstgid 101 and a tile
                // with id 4 give 105. The strings are copied, as the tileset's JSON may be gone by
                // the time a layer uses them.
                if (auto look = StringProperty(Member(tile, "properties"), "look", twhere))
                    tileLooks_[firstGid + tile["id"].get<int64_t>()] = {*look, twhere};
            }
        }
    }

    // Walks the layers in file order, which is also the order that floors are stacked in. Groups
    // recurse, adding their offset and their name to the path; properties on a group itself are
    // not read.
    void ReadLayers(const Json& layers, Vec2 offset, const std::string& groupPath) {
        for (auto& layer : layers) {
            if (!layer.is_object())
                Fail(groupPath.empty() ? "map" : "layer " + groupPath, "layers",
                     "a layer must be a JSON object");
            std::string name = Text(layer, "name", "layer", false);
            std::string path = groupPath.empty() ? name : groupPath + "/" + name;
            std::string where = "layer " + path;
            std::string type = Text(layer, "type", where, true);
            // Offsets add up in pixels: a group moved by 32 with a layer in it moved by 16 shifts
            // that layer's objects by 48.
            Vec2 layerOffset =
                offset + Vec2{Number(layer, "offsetx", where, 0.0f), Number(layer, "offsety", where, 0.0f)};
            if (type == "group") {
                const Json* children = Member(layer, "layers");
                if (!children || !children->is_array())
                    Fail(where, "layers", "a group layer needs a list of layers");
                ReadLayers(*children, layerOffset, path);
            } else if (type == "objectgroup") {
                // Passes the bare name beside the full path, because the role and the site's name
                // come from the name alone; the path is for errors.
                ReadObjectLayer(layer, name, where, layerOffset);
            } else if (type != "tilelayer" && type != "imagelayer") {
                Fail(where, "type",
                     "unknown layer type \"" + type +
                         "\" (the game reads object, tile, image and group layers)");
            }
            // Tile and image layers are decoration.
        }
    }

    // The "role" property wins over the layer's name. Site layers depend on this: their name is
    // the site's, such as "A", so the role has to come from the property.
    Role RoleOf(const Json& layer, const std::string& name, const std::string& where) const {
        const Json* props = Member(layer, "properties");
        std::string role = StringProperty(props, "role", where).value_or(name);
        auto it = Roles().find(Lower(role));
        if (it == Roles().end()) {
            std::string known;
            // Lists the table's keys, so the message stays right when a role is added.
            for (auto& [k, _] : Roles()) known += (known.empty() ? "" : ", ") + k;
            Fail(where, "role",
                 "unknown layer role \"" + role + "\" (the \"role\" property, or the layer's name: " + known +
                     ")");
        }
        return it->second;
    }

    // Each custom property must be one the role reads: a misspelt "footstep" would be ignored silently.
    template <size_t N>
    void KnownProperties(const Json* properties, const char* const (&known)[N], const std::string& where,
                         bool isLayer) const {
        if (!properties) return;
        if (!properties->is_array()) Fail(where, "properties", "must be a list of custom properties");
        for (auto& p : *properties) {
            if (!p.is_object() || !p.contains("name") || !p["name"].is_string())
                Fail(where, "properties", "a custom property needs a \"name\" and a \"value\"");
            const std::string name = p["name"].get<std::string>();
            // Allowed on layers alone. On an object "role" has no effect, so there it is refused
            // like any other unknown name.
            if (isLayer && name == "role") continue;
            // name is a std::string, so == compares the text and not the pointers.
            if (std::any_of(std::begin(known), std::end(known), [&](const char* k) { return name == k; }))
                continue;
            std::string list;
            for (const char* k : known) list += std::string(list.empty() ? "" : ", ") + k;
            Fail(where, name,
                 "unknown property \"" + name + "\" (" + (isLayer ? "this layer" : "this object") +
                     " reads " + (list.empty() ? "none" : list) + ")");
        }
    }
    // Picks the list of properties for a role. It runs before the properties are used, so a typo
    // is reported as such and not as, say, a missing footstep set.
    void KnownPropertiesOf(Role role, const Json* properties, const std::string& where, bool isLayer) const {
        // An array cannot have zero length in C++, so "no properties" is one empty name. It adds
        // nothing to the list in the message, which then says "none".
        static const char* const kNone[] = {""};
        switch (role) {
            case Role::Walls:
            case Role::Obstacles:
                return KnownProperties(properties, kShapeProperties, where, isLayer);
            case Role::Floors:
                return KnownProperties(properties, kFloorProperties, where, isLayer);
            case Role::WarmUp:
            case Role::Respawn:
            case Role::Site:
                // A facing belongs to a single point. On the layer it would be ignored, so it is
                // refused there.
                if (isLayer) return KnownProperties(properties, kNone, where, isLayer);
                return KnownProperties(properties, kPointProperties, where, isLayer);
            case Role::Decoration:
                return;
        }
    }

    void ReadObjectLayer(const Json& layer, const std::string& name, const std::string& where, Vec2 offset) {
        Role role = RoleOf(layer, name, where);
        // Leaves before any check, so decoration layers may hold objects and properties the game
        // knows nothing of.
        if (role == Role::Decoration) return;
        seen_.insert(role);
        const Json* objects = Member(layer, "objects");
        if (!objects || !objects->is_array())
            Fail(where, "objects", "an object layer needs a list of objects");
        const Json* layerProps = Member(layer, "properties");
        KnownPropertiesOf(role, layerProps, where, true);

        Site* site = nullptr;
        if (role == Role::Site) {
            if (name.empty())
                Fail(where, "name", "a site layer's name is the site's name and cannot be empty");
            // Compares with the sites of the whole map. Groups do not separate names: a layer "A"
            // in two different groups counts as defined twice.
            for (auto& s : sites_)
                if (s.name == name)
                    Fail(where, "name",
                         "site \"" + name + "\" is defined twice; give each site layer its own name");
            sites_.push_back(Site{name, where, {}});
            // A pointer into a vector, valid until the next push_back. That is enough here,
            // because no site is added while this layer's objects are read.
            site = &sites_.back();
        }

        for (auto& obj : *objects) {
            TiledObject o = ReadObject(obj, where, offset);
            // Gives messages such as "layer walls, object #12 crate", leaving the name out when
            // there is none.
            std::string owhere =
                where + ", object #" + std::to_string(o.id) + (o.name.empty() ? "" : " " + o.name);
            KnownPropertiesOf(role, o.properties, owhere, false);
            switch (role) {
                case Role::Walls:
                    // The art is laid over the finished collider and hung on its object. The look
                    // is a temporary string that lives until Solid returns, so it may be passed as
                    // a view but not kept as one.
                    art_.Solid(AddCollider(*walls_, o, owhere, platform::Layers::Walls, true), false, o.id,
                               Look(o, owhere, layerProps, where).value_or(""));
                    break;
                case Role::Obstacles:
                    art_.Solid(AddCollider(*obstacles_, o, owhere, platform::Layers::Obstacles, true), true,
                               o.id, Look(o, owhere, layerProps, where).value_or(""));
                    break;
                case Role::Floors:
                    AddFloor(o, owhere, layerProps, where);
                    break;
                case Role::WarmUp:
                    AddPoint(*warmUp_, o, owhere, "warm-up");
                    break;
                case Role::Respawn:
                    AddPoint(*respawn_, o, owhere, "respawn");
                    break;
                case Role::Site:
                    // site is set whenever the role is Site, so it is not null here.
                    AddSitePoint(*site, o, owhere);
                    break;
                // Not reached, since such layers returned above; the case keeps the switch
                // complete.
                case Role::Decoration:
                    break;
            }
        }
    }

    // Reads one object without making anything. The layers' offset is added to the position here,
    // while both are still in pixels. Absent sizes and rotation become 0, and AddCollider later
    // refuses a zero size where the shape needs one.
    TiledObject ReadObject(const Json& obj, const std::string& layerWhere, Vec2 offset) const {
        if (!obj.is_object()) Fail(layerWhere, "objects", "an object must be a JSON object");
        TiledObject o;
        std::string where = layerWhere + ", object";
        if (const Json* id = Member(obj, "id")) {
            if (!id->is_number_integer()) Fail(where, "id", "must be an integer");
            o.id = id->get<int64_t>();
            where += " #" + std::to_string(o.id);
        }
        o.name = Text(obj, "name", where, false);
        // The id and name are added as soon as they are known, so that errors in the later fields
        // point to the object.
        if (!o.name.empty()) where += " " + o.name;
        o.position =
            offset + Vec2{Number(obj, "x", where, std::nullopt), Number(obj, "y", where, std::nullopt)};
        o.width = Number(obj, "width", where, 0.0f);
        o.height = Number(obj, "height", where, 0.0f);
        o.rotation = Number(obj, "rotation", where, 0.0f);
        o.properties = Member(obj, "properties");
        // An object made from a template stores only what differs from it, so its size or shape
        // could be missing here and be read as zero.
        if (Member(obj, "template"))
            Fail(where, "template", "object templates are not supported; detach the object");

        auto readPoints = [&](const char* key) {
            // Not null: the lambda is called only after the same key was found below.
            const Json* pts = Member(obj, key);
            if (!pts->is_array()) Fail(where, key, "must be a list of points");
            // Checked before the points are read, so an oversized outline costs nothing but the
            // count.
            if (pts->size() > kMaxShapePoints)
                Fail(where, key,
                     "has " + std::to_string(pts->size()) + " points, more than " +
                         std::to_string(kMaxShapePoints) + "; split it into simpler shapes");
            for (size_t i = 0; i < pts->size(); ++i) {
                const Json& p = (*pts)[i];
                std::string pwhere = where;
                if (!p.is_object())
                    Fail(pwhere, key, "point " + std::to_string(i) + " must be {\"x\", \"y\"}");
                std::string field = std::string(key) + "[" + std::to_string(i) + "]";
                // Checks as Number does, but names the element, such as polygon[3], so the mapper
                // can find the point.
                auto coord = [&](const char* c) {
                    const Json* v = Member(p, c);
                    if (!v || !v->is_number())
                        Fail(pwhere, field, std::string("\"") + c + "\" must be a number");
                    double d = v->get<double>();
                    if (!std::isfinite(d) || !std::isfinite(static_cast<float>(d)))
                        Fail(pwhere, field, std::string("\"") + c + "\" must be a finite number");
                    return static_cast<float>(d);
                };
                // A braced list is evaluated from left to right, so when both coordinates are bad
                // the error names x.
                o.points.push_back({coord("x"), coord("y")});
            }
        };

        // The first marker found decides the kind, and an object with none of them stays a
        // rectangle.
        if (Flag(obj, "point", where))
            o.kind = TiledObject::Kind::Point;
        else if (Flag(obj, "ellipse", where))
            o.kind = TiledObject::Kind::Ellipse;
        else if (Member(obj, "polygon")) {
            o.kind = TiledObject::Kind::Polygon;
            readPoints("polygon");
        } else if (Member(obj, "polyline")) {
            o.kind = TiledObject::Kind::Polyline;
            readPoints("polyline");
        } else if (const Json* gid = Member(obj, "gid")) {
            o.kind = TiledObject::Kind::Tile;
            // Accepts a number held as unsigned, or as signed if it is positive; a negative one
            // would turn into a huge gid in the conversion below.
            if (!gid->is_number_unsigned() && !(gid->is_number_integer() && gid->get<int64_t>() > 0))
                Fail(where, "gid", "must be a tile number");
            // The top four bits carry flips, not the tile's number: 0x80000005 becomes 5. Flipped
            // tiles therefore find the same look as upright ones, and the flip itself is dropped.
            o.gid = static_cast<int64_t>(gid->get<uint64_t>() & ~kGidFlags & 0xFFFFFFFFu);
        } else if (Member(obj, "text"))
            o.kind = TiledObject::Kind::Text;
        return o;
    }

    // ---- objects

    GameObject& Create(std::string name, GameObject* parent) {
        // The one place that adds to out_. The reference stays good as the vector grows, because
        // the vector moves the pointers and not the objects. A parent must come from here too, so
        // that it lies before its child.
        auto owned = std::make_unique<GameObject>(world_, std::move(name));
        GameObject& o = *owned;
        out_.push_back(std::move(owned));
        if (parent) o.transform().SetParent(&parent->transform(), false);
        return o;
    }

    // An unnamed object gets the fallback and its id, such as "shape 12". Names given in Tiled are
    // used as they are and may repeat.
    static std::string ObjectName(const TiledObject& o, std::string_view fallback) {
        return o.name.empty() ? std::string(fallback) + " " + std::to_string(o.id) : o.name;
    }

    // Tiled turns clockwise with y down; the world turns counter-clockwise with y up.
    void Place(GameObject& g, const TiledObject& o, float z = 0) const {
        // The object sits at Tiled's origin, not at the middle of the shape. Rotation then turns
        // about the same corner as in Tiled, and the collider's offset does the rest.
        g.transform().SetLocalPosition(Vec3(ToWorld(o.position), z));
        // Turned 90 in Tiled becomes -90 here. Zero is handled apart because negating it would
        // give -0.0.
        g.transform().SetLocalRotation(o.rotation == 0 ? 0.0f : -o.rotation);
    }

    // A wall, obstacle or floor shape on a new object under `parent`; returns the collider.
    platform::Collider2D& AddCollider(GameObject& parent, const TiledObject& o, const std::string& where,
                                      int layer, bool allowChains, float z = 0) {
        using Kind = TiledObject::Kind;
        // Refuses kinds that can have no collider before an object is made for them. Floors pass
        // allowChains as false, since a line has no inside to stand on.
        switch (o.kind) {
            case Kind::Point:
            case Kind::Text:
                Fail(where, "",
                     std::string(KindName(o.kind)) + " has no shape; draw a rectangle, polygon" +
                         (allowChains ? ", polyline" : "") + " or circle");
            case Kind::Polyline:
                if (!allowChains) Fail(where, "polyline", "a polyline encloses no region; draw a polygon");
                break;
            default:
                break;
        }
        GameObject& g = Create(ObjectName(o, "shape"), &parent);
        g.layer = layer;
        Place(g, o, z);
        // Sizes are only scaled, never flipped: the y direction is dealt with by the sign of the
        // offsets below.
        const Vec2 size = Vec2{o.width, o.height} * unit_;
        switch (o.kind) {
            case Kind::Rectangle:
            case Kind::Tile: {
                // A tile object needs its size as well, since it gets the same box as a rectangle.
                // The error names the width first and the height only when the width is fine.
                if (!(size.x > 0) || !(size.y > 0))
                    Fail(where, o.width > 0 ? "height" : "width",
                         std::string(KindName(o.kind)) + " needs a positive size");
                auto& box = g.AddComponent<platform::BoxCollider2D>();
                // For example, 64 by 32 pixels with 32-pixel tiles gives a size of (2, 1). A
                // rectangle's offset is then (1, -0.5), and a tile object's is (1, 0.5).
                box.SetSize(size);
                // A rectangle hangs down from its top-left origin; a tile object stands on its
                // bottom-left one.
                box.SetOffset(o.kind == Kind::Tile ? Vec2{size.x / 2, size.y / 2}
                                                   : Vec2{size.x / 2, -size.y / 2});
                return box;
            }
            case Kind::Ellipse: {
                if (!(size.x > 0) || !(size.y > 0))
                    Fail(where, o.width > 0 ? "height" : "width", "an ellipse needs a positive size");
                // Allows a difference of a thousandth of the larger side, for circles drawn by
                // hand: 64 by 64.05 passes, as 0.05 is below 0.064, while 64 by 65 does not.
                if (std::fabs(o.width - o.height) > 1e-3f * std::max(o.width, o.height))
                    Fail(where, "height", "an ellipse must be a circle (width = height)");
                auto& circle = g.AddComponent<platform::CircleCollider2D>();
                // Taken from the width alone, which the test above allows.
                circle.SetRadius(size.x / 2);
                circle.SetOffset({size.x / 2, -size.y / 2});
                return circle;
            }
            case Kind::Polygon: {
                if (o.points.size() < 3) Fail(where, "polygon", "a polygon needs at least 3 points");
                std::vector<Vec2> pts;
                // The points stay relative to the object's origin and unrotated; the object's own
                // transform places and turns them.
                for (Vec2 p : o.points) pts.push_back(ToLocal(p));
                // Check returns the reason as text, or nothing when the outline is usable. Asking
                // first gives an error that names the Tiled object.
                if (auto why = platform::physics_rules::Outline::Check(pts); !why.empty())
                    Fail(where, "polygon", why);
                auto& poly = g.AddComponent<platform::PolygonCollider2D>();
                poly.SetPoints(std::move(pts));
                return poly;
            }
            case Kind::Polyline: {
                if (o.points.size() < 2) Fail(where, "polyline", "a polyline needs at least 2 points");
                std::vector<Vec2> pts;
                for (Vec2 p : o.points) pts.push_back(ToLocal(p));
                // An open chain has its own rules, so it is checked as an edge chain and not as
                // the outline of a polygon.
                if (auto why = platform::physics_rules::EdgeChain::Check(pts); !why.empty())
                    Fail(where, "polyline", why);
                auto& edge = g.AddComponent<platform::EdgeCollider2D>();
                edge.SetPoints(std::move(pts));
                return edge;
            }
            default:
                break;
        }
        // Not reached for the kinds above; as Fail does not return, the function needs no value
        // here.
        Fail(where, "", "unsupported object");
    }

    // The "look" property of an object, else of its layer.
    std::optional<std::string> Look(const TiledObject& o, const std::string& where, const Json* layerProps,
                                    const std::string& layerWhere) const {
        // The name becomes part of a sprite's path, so dots and slashes are refused. The caller
        // passes the place the look came from, so the error points at the object, the tile or the
        // layer that holds it.
        auto checked = [&](std::optional<std::string> look, const std::string& at) {
            if (look && !std::all_of(look->begin(), look->end(),
                                     [](unsigned char c) { return std::isalnum(c) || c == '_' || c == '-'; }))
                Fail(at, "look", "a look's name is letters, digits, '_' and '-', not \"" + *look + "\"");
            return look;
        };
        if (auto look = StringProperty(o.properties, "look", where)) return checked(look, where);
        // The order is the object's own look, then its tile's, then the layer's. Only tile objects
        // have a gid, so other kinds go straight to the layer.
        if (o.kind == TiledObject::Kind::Tile)
            if (auto it = tileLooks_.find(o.gid); it != tileLooks_.end())
                return checked(it->second.first, it->second.second);
        return checked(StringProperty(layerProps, "look", layerWhere), layerWhere);
    }

    void AddFloor(const TiledObject& o, const std::string& where, const Json* layerProps,
                  const std::string& layerWhere) {
        // The object's own set, else the layer's.
        std::optional<std::string> set = StringProperty(o.properties, "footsteps", where);
        // Follows the value: a bad set name is blamed on the layer when the layer gave it, and on
        // the object otherwise.
        std::string setWhere = where;
        if (!set) {
            set = StringProperty(layerProps, "footsteps", layerWhere);
            setWhere = layerWhere;
        }
        if (!set)
            Fail(where, "footsteps", "a floor needs a \"footsteps\" property naming its footstep sound set");
        // Loaded before the collider is made, so a floor with no usable sounds fails without
        // leaving an object behind.
        std::vector<platform::AudioClipRef> clips = FootstepClips(*set, setWhere);
        // The floor's look, else its footstep set.
        std::optional<std::string> look = Look(o, where, layerProps, layerWhere);
        // Floors drawn later in Tiled lie on top: a lower z wins where floors overlap.
        const int index = floorCount_++;
        // The third floor has index 2 and gets z = -0.002, below the first at 0. The steps are
        // small because z only ranks floors here.
        float z = -0.001f * static_cast<float>(index);
        platform::Collider2D& c = AddCollider(*floors_, o, where, platform::Layers::Floor, false, z);
        // A floor marks the region underfoot, so as a trigger it must not stop what moves over it.
        c.SetTrigger(true);
        c.gameObject().AddComponent<items::AudioClipsStore>().audioClips = std::move(clips);
        // The same index orders the sprites, so the floor drawn on top is also the one with the
        // lowest z.
        art_.Floor(c, look.value_or(*set), index);
    }

    std::vector<platform::AudioClipRef> FootstepClips(const std::string& set, const std::string& where) {
        // Floors tend to share a few sets, so each is searched for and loaded once per map. Only
        // sets that loaded are stored, so a hit needs no further check.
        if (auto it = footstepCache_.find(set); it != footstepCache_.end()) return it->second;
        // The name goes into file names. The empty test is separate because all_of is true for an
        // empty string.
        bool plain = !set.empty() && std::all_of(set.begin(), set.end(), [](unsigned char c) {
            return std::isalnum(c) || c == '_' || c == '-';
        });
        if (!plain)
            Fail(where, "footsteps",
                 "a footstep set's name is letters, digits, '_' and '-', not \"" + set + "\"");
        std::vector<platform::AudioClipRef> clips;
        // The paths come sorted by their number, so the clips have the same order on each machine,
        // whatever order the folder is listed in.
        for (const std::string& path : FootstepSetPaths(set)) {
            try {
                clips.push_back(platform::Assets::Load<platform::AudioClip>(path));
            } catch (const LoadError& e) {
                Fail(where, "footsteps", std::string("cannot load a footstep sound: ") + e.what());
            }
        }
        if (clips.empty())
            Fail(where, "footsteps",
                 "no footstep sounds for set \"" + set + "\" (" + std::string(kFootstepsFolder) + "/" + set +
                     "_0.wav, ...)");
        // The cache keeps its own list because the caller moves the returned one into the floor's
        // object.
        footstepCache_[set] = clips;
        return clips;
    }

    // A point's facing: its "facing" property (Tiled does not turn points), else its rotation; both
    // in Tiled's sense, clockwise degrees from up the screen. Returned as a world rotation.
    float PointRotation(const TiledObject& o, const std::string& where) const {
        // "facing" replaces the object's rotation and is not added to it.
        float clockwise = o.rotation;
        if (const Json* f = Property(o.properties, "facing", where)) {
            if (!f->is_number())
                Fail(where, "facing", "must be a number of degrees, clockwise from up (a float property)");
            double d = f->get<double>();
            if (!std::isfinite(d) || !std::isfinite(static_cast<float>(d)))
                Fail(where, "facing", "must be a finite number");
            clockwise = static_cast<float>(d);
        }
        // A facing of 90, to the right of the screen, becomes -90 in the world. Zero is kept apart
        // so that it does not become -0.0.
        return clockwise == 0 ? 0.0f : -clockwise;
    }

    // Shared by warm-up and respawn layers; `what` only words the error. The point goes directly
    // under its container, which is how ReadMap can count the warm-up points as children.
    void AddPoint(GameObject& parent, const TiledObject& o, const std::string& where, const char* what) {
        if (o.kind != TiledObject::Kind::Point)
            Fail(where, "", std::string("a ") + what + " layer holds points, not " + KindName(o.kind));
        GameObject& g = Create(ObjectName(o, "Point"), &parent);
        g.transform().SetLocalPosition(Vec3(ToWorld(o.position), 0));
        g.transform().SetLocalRotation(PointRotation(o, where));
    }

    void AddSitePoint(Site& site, const TiledObject& o, const std::string& where) {
        if (o.kind != TiledObject::Kind::Point)
            Fail(where, "", "a site layer holds points, not " + std::string(KindName(o.kind)));
        const char* group = nullptr;
        for (const char* g : kGroups)
            if (Lower(o.name) == Lower(g)) group = g;
        if (!group)
            Fail(where, "name", "a site point is named \"CT\", \"T\" or \"Bomb\", not \"" + o.name + "\"");
        // The id makes each name distinct, such as "CT 17". Nothing is created yet; the position
        // is still absolute.
        site.groups[group].push_back(
            {std::string(group) + " " + std::to_string(o.id), ToWorld(o.position), PointRotation(o, where)});
    }

    // The site object sits at the middle of its bomb points; its groups sit at the site.
    void BuildSite(const Site& site) {
        // Checks all the groups before making anything. After this loop at() cannot throw, and the
        // bomb count divided by below is at least 1.
        for (const char* g : kGroups)
            if (!site.groups.contains(g))
                Fail(site.where, g,
                     "site \"" + site.name + "\" has no \"" + g + "\" points; add points named " + g +
                         " to its layer");
        Vec2 centre;
        const auto& bombs = site.groups.at("Bomb");
        for (auto& p : bombs) centre = centre + p.position;
        // The plain average: bombs at (10, 4) and (14, 8) put the site at (12, 6).
        centre = centre * (1.0f / static_cast<float>(bombs.size()));
        GameObject& s = Create(site.name, retake_);
        s.transform().SetLocalPosition(Vec3(centre, 0));
        for (const char* g : kGroups) {
            GameObject& group = Create(g, &s);
            for (auto& p : site.groups.at(g)) {
                GameObject& point = Create(p.name, &group);
                // Relative to the site, because the group adds no offset: with the site at (12,
                // 6), a point at (20, 6) gets (8, 0) and so ends up where it was drawn.
                point.transform().SetLocalPosition(Vec3(p.position - centre, 0));
                point.transform().SetLocalRotation(p.rotation);
            }
        }
    }

    // Borrowed; each object is created in this world, so it must outlive the builder and what it
    // made.
    platform::World& world_;
    std::string file_;
    MapArt art_;
    // Both are set by ReadMap before anything is placed. heightUnits_ is the map's height in
    // tiles, from which y is flipped.
    float unit_ = 1, heightUnits_ = 0;
    // The extent starts at (0, 0), so it covers the map's bottom-left corner even when all objects
    // lie further in.
    mutable Vec2 extentMin_{}, extentMax_{};
    // Ordered so that a child comes after its parent; the teardown in Build relies on it.
    std::vector<std::unique_ptr<GameObject>> out_;
    // Borrowed from out_, which owns them; null until ReadMap has made the containers.
    GameObject *root_ = nullptr, *walls_ = nullptr, *obstacles_ = nullptr, *floors_ = nullptr,
               *warmUp_ = nullptr, *retake_ = nullptr, *respawn_ = nullptr;
    std::vector<Site> sites_;
    // Roles that had a layer, even an empty one; decoration is not recorded.
    std::set<Role> seen_;
    // A tile's look by gid, with where it was given (for errors).
    std::map<int64_t, std::pair<std::string, std::string>> tileLooks_;
    // Counts floors across all layers, so the stacking holds between layers as well as within one.
    int floorCount_ = 0;
    std::map<std::string, std::vector<platform::AudioClipRef>> footstepCache_;
};

}  // namespace

// Finds files named <set>_<number>.wav and returns their paths in number order. A missing folder
// gives an empty list and no exception; FootstepClips turns that into an error for the mapper.
std::vector<std::string> FootstepSetPaths(std::string_view set) {
    std::vector<std::pair<long, std::string>> found;
    std::error_code ec;
    const std::filesystem::path dir = platform::Assets::Resolve(kFootstepsFolder);
    const std::string prefix = std::string(set) + "_";
    // Both the opening and each step report through ec, so a folder that cannot be read ends the
    // loop instead of throwing.
    for (auto it = std::filesystem::directory_iterator(dir, ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const std::string file = it->path().filename().string();
        // The 4 is the length of ".wav". Demanding more than prefix and ending leaves at least one
        // character for the number: "concrete_10.wav" has 15, over the 9 + 4 = 13 needed.
        if (file.size() <= prefix.size() + 4 || file.compare(0, prefix.size(), prefix) != 0 ||
            file.compare(file.size() - 4, 4, ".wav") != 0)
            continue;
        const std::string index = file.substr(prefix.size(), file.size() - prefix.size() - 4);
        // Six digits at most keep std::stol within range. Demanding digits also keeps sets apart:
        // for "wood", the file "wood_wet_0.wav" leaves "wet_0" and is skipped.
        if (index.size() > 6 ||
            !std::all_of(index.begin(), index.end(), [](unsigned char c) { return std::isdigit(c); }))
            continue;
        found.emplace_back(std::stol(index), std::string(kFootstepsFolder) + "/" + file);
    }
    // Sorts by number and then by path, so 2 comes before 10, which sorting the names would
    // reverse.
    std::sort(found.begin(), found.end());
    std::vector<std::string> out;
    for (auto& [_, path] : found) out.push_back(path);
    return out;
}

std::vector<std::unique_ptr<GameObject>> LoadTiledMap(platform::World& world, std::string_view mapPath) {
    // Stays alive until the build has returned or thrown, so all the objects are made within it.
    platform::World::Scope scope(world);
    return MapBuilder(world, std::string(mapPath)).Build();
}

namespace {
// The per-world choice of map.
struct MapChoice {
    explicit MapChoice(platform::World&) {}
    // A bare name without folder or extension. Empty means no choice was made, and the scene's own
    // map is used.
    std::string name;
};

// Letters, digits, '_' and '-' only, so a name that passes can be put into a path without adding
// folders or an extension.
bool PlainName(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '_' || c == '-';
    });
}
}  // namespace

// Stores the name unchecked; CheckMapName is there for callers who want a message first. It
// affects the next load, not a map already built, and an empty name goes back to the scene's map.
void ChooseMap(platform::World& world, std::string name) {
    world.Get<MapChoice>().name = std::move(name);
}

// Returns the stored string itself, so the reference shows later changes by ChooseMap; copy it to
// keep the present value.
const std::string& ChosenMap(platform::World& world) {
    return world.Get<MapChoice>().name;
}

// Only joins the parts: "yard" gives yard.tmj in the maps folder, whether or not the file exists.
std::string MapPath(std::string_view name) {
    return std::string(kMapsFolder) + "/" + std::string(name) + ".tmj";
}

// Lists the names that can be chosen. A folder that is missing or unreadable gives an empty list,
// not an exception.
std::vector<std::string> AvailableMaps() {
    std::vector<std::string> out;
    std::error_code ec;
    const std::filesystem::path dir = platform::Assets::Resolve(kMapsFolder);
    for (auto it = std::filesystem::directory_iterator(dir, ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const std::filesystem::path& f = it->path();
        // The ending must be lower case and the name plain, so a file such as "my map.tmj" is left
        // out, and CheckMapName then refuses it too.
        if (f.extension() == ".tmj" && PlainName(f.stem().string())) out.push_back(f.stem().string());
    }
    // Directory order is unspecified, so sorting keeps the list and the messages made from it
    // stable.
    std::sort(out.begin(), out.end());
    return out;
}

// Returns an empty string when the map exists, else text to show the user. It reads the folder on
// each call, so maps added while the program runs are found.
std::string CheckMapName(std::string_view name) {
    const std::vector<std::string> maps = AvailableMaps();
    if (std::find(maps.begin(), maps.end(), name) != maps.end()) return {};
    std::string list;
    for (auto& m : maps) list += (list.empty() ? "" : ", ") + m;
    // With no maps at all, the folder is the useful thing to name, since it is probably the wrong
    // one or empty.
    return list.empty() ? "there are no maps in " + platform::Assets::Resolve(kMapsFolder).string()
                        : "the maps are " + list;
}

namespace {
// Any executable that links this library loads maps: the world's chosen one, else the scene's.
[[maybe_unused]] const bool kInstalled = [] {
    // Runs during static initialisation, so it only registers the function; no world or file is
    // touched until a map is loaded.
    platform::World::SetMapLoader([](platform::World& world, std::string_view sceneMap) {
        const std::string& chosen = ChosenMap(world);
        // The two sources differ in form: the chosen map is a bare name that MapPath completes,
        // while the scene's is already a path and is used as it stands.
        return LoadTiledMap(world, chosen.empty() ? std::string(sceneMap) : MapPath(chosen));
    });
    // The value means nothing; it gives the constant an initialiser, and running that initialiser
    // is the point.
    return true;
}();
}  // namespace

}  // namespace maps
