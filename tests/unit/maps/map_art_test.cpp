// The map's art: every floor, wall and obstacle gets pieces that cover exactly its collider, on the
// right sorting layer, lit from the top-left, with the floor's look chosen by its properties.
#include "maps/map_art.h"

#include <limits>
#include <set>

#include "map_test_support.h"
#include "platform/render/mesh.h"
#include "platform/render/sprite_renderer.h"

namespace maps_test {
namespace {

// Starts inside out, with min at the largest float and max at the lowest, so the first Add sets
// both corners. The lowest value is written as -max() because min() of a float type is its
// smallest positive value.
struct Box {
    Vec2 min{std::numeric_limits<float>::max(), std::numeric_limits<float>::max()};
    Vec2 max{-std::numeric_limits<float>::max(), -std::numeric_limits<float>::max()};
    // True only while no point has been added; a single point gives equal corners, which is not
    // empty.
    bool empty() const { return min.x > max.x; }
    void Add(Vec2 p) {
        min = {std::min(min.x, p.x), std::min(min.y, p.y)};
        max = {std::max(max.x, p.x), std::max(max.y, p.y)};
    }
};

// The shadow is kept apart because it reaches past the collider on purpose and would spoil the
// comparison with the collider's bounds.
struct Pieces {
    Box drawn;  // everything but the shadow
    Box shadow;
    std::set<std::string> layers;  // sorting layers of the drawn sprites
    int count = 0;
};

// What the renderer would draw of a shape's object: its art children's world outlines.
Pieces PiecesOf(GameObject& shape) {
    Pieces out;
    // Only direct children count as art; a renderer on the shape itself or deeper down is not
    // seen.
    for (Transform* c : shape.transform().children()) {
        GameObject& piece = c->gameObject();
        Box& into = piece.name == "Shadow" ? out.shadow : out.drawn;
        if (auto* sr = piece.GetComponent<SpriteRenderer>()) {
            // Takes the sprite as centred on its object. The corners are transformed one by one,
            // not the size, so turned pieces come out right: a 4 by 1 sprite turned by 90 degrees
            // covers 1 by 4.
            const Vec2 h = sr->sprite->size() * 0.5f;
            for (Vec2 corner : {Vec2{-h.x, -h.y}, Vec2{h.x, -h.y}, Vec2{h.x, h.y}, Vec2{-h.x, h.y}})
                into.Add(piece.transform().TransformPoint(corner));
            // Mesh pieces add no layer, so this set stays empty for a shape drawn by meshes alone,
            // and callers have to allow for that.
            if (piece.name != "Shadow") out.layers.insert(sr->sortingLayer);
            ++out.count;
        }
        if (auto* mf = piece.GetComponent<MeshFilter>()) {
            // A mesh filter draws nothing without a renderer, so the check below keeps an undrawn
            // mesh from passing as cover.
            for (auto& v : mf->mesh->vertices) into.Add(piece.transform().TransformPoint(v.xy()));
            EXPECT_NE(piece.GetComponent<MeshRenderer>(), nullptr) << piece.name;
            ++out.count;
        }
    }
    return out;
}

// Compares outer extents in both directions, so art that stops short of the collider fails just
// like art that sticks out. An empty box has to be caught first, since its corners are only the
// extreme start values; that ASSERT leaves this helper alone, and the caller goes on.
void ExpectCovers(const Pieces& p, const Bounds2D& b, const std::string& what, float tol = 2e-3f) {
    ASSERT_FALSE(p.drawn.empty()) << what << " has nothing drawn";
    EXPECT_NEAR(p.drawn.min.x, b.min.x, tol) << what;
    EXPECT_NEAR(p.drawn.min.y, b.min.y, tol) << what;
    EXPECT_NEAR(p.drawn.max.x, b.max.x, tol) << what;
    EXPECT_NEAR(p.drawn.max.y, b.max.y, tol) << what;
}

class MapArtTest : public MapTest {
protected:
    // The sprites have to be among the test's assets before any scene is loaded.
    MapArtTest() { Copy(std::string(maps::kArtFolder)); }
    // The sprite drawn over an obstacle of the loaded map.
    std::string TopSprite(const char* name) {
        // The obstacle must exist, because the result of Find is dereferenced without a check.
        for (Transform* c : Find(std::string("Map/Obstacles/") + name)->transform().children())
            if (c->gameObject().name == "Top")
                return c->gameObject().GetComponent<SpriteRenderer>()->sprite->path();
        // Without a child named Top, the comparison fails with a readable word instead of a crash.
        return "none";
    }
};

TEST_F(MapArtTest, EveryFloorWallAndObstacleOfTheShippedMapIsDrawnOverItsCollider) {
    CopyMap("foundry");
    // A scene that holds nothing but the map, so the shipped map is loaded through the usual scene
    // path without other content.
    assets.Write("scenes/probe.json", R"({"name": "probe", "map": "maps/foundry.tmj"})");
    world.LoadScene("scenes/probe.json");

    // The lowest int, so that the first floor passes the strict comparison whatever its order is.
    int lastFloorOrder = std::numeric_limits<int>::min();
    for (GameObject* floor : Children(*Find("Map/Floors"))) {
        Pieces p = PiecesOf(*floor);
        ExpectCovers(p, floor->GetComponent<Collider2D>()->bounds(), floor->name);
        // Comparing whole sets also fails when just one piece of the floor lies on another layer.
        EXPECT_EQ(p.layers, std::set<std::string>{maps::kFloorLayer}) << floor->name;
        // Floors later in the map are drawn over the ones before.
        int order = floor->transform().GetChild(0)->gameObject().GetComponent<SpriteRenderer>()->sortingOrder;
        // Strictly greater, so no two floors share an order and overlapping floors have a fixed
        // winner.
        EXPECT_GT(order, lastFloorOrder) << floor->name;
        // Keeps every floor below the shadows that walls and obstacles cast on it.
        EXPECT_LT(order, maps::kShadowOrder);
        lastFloorOrder = order;
    }
    for (const char* container : {"Map/Walls", "Map/Obstacles"})
        for (GameObject* solid : Children(*Find(container))) {
            auto* collider = solid->GetComponent<Collider2D>();
            Pieces p = PiecesOf(*solid);
            const std::string what = std::string(container) + "/" + solid->name;
            // An edge collider is a line without thickness, while its art has some, hence the
            // wider tolerance of 0.1 in place of 0.002.
            if (collider->shapeKind() == ColliderShape2D::Edge) {
                // A fence's rail is centred on its line: a little wider than the line's bounds.
                ExpectCovers(p, collider->bounds(), what, 0.1f);
            } else {
                ExpectCovers(p, collider->bounds(), what);
            }
            // Empty when the solid is drawn by meshes alone; there is no sprite layer to check
            // then.
            if (!p.layers.empty()) {
                EXPECT_EQ(p.layers, std::set<std::string>{maps::kWallsLayer}) << what;
            }
            // The shadow falls to the bottom-right, on the floor.
            ASSERT_FALSE(p.shadow.empty()) << what;
            // World y points up, so a shadow to the bottom-right has a larger max x and a smaller
            // min y than the solid.
            EXPECT_GT(p.shadow.max.x, p.drawn.max.x) << what;
            EXPECT_LT(p.shadow.min.y, p.drawn.min.y) << what;
        }
}

using Json = nlohmann::json;

TEST_F(MapArtTest, EdgesFacingTheTopLeftAreLitAndLooksPickTheSprites) {
    // Builds a rectangle in Tiled's terms: pixels, y pointing down, x and y at the top-left
    // corner, rotation clockwise in degrees around that corner.
    auto rect = [](int id, const char* name, float x, float y, float w, float h, float rotation = 0) {
        return Json{{"id", id},    {"name", name},        {"x", x}, {"y", y}, {"width", w},
                    {"height", h}, {"rotation", rotation}};
    };
    auto footsteps = [](const char* set) {
        return Json{{"name", "footsteps"}, {"type", "string"}, {"value", set}};
    };
    auto look = [](const char* l) { return Json{{"name", "look"}, {"type", "string"}, {"value", l}}; };
    Json painted = rect(3, "painted", 0, 0, 32, 32);
    // The two properties disagree on purpose: the look must win, giving the wood sprite on a floor
    // with metal footsteps.
    painted["properties"] = {footsteps("metal"), look("wood")};
    Json unknown = rect(4, "unknown", 32, 0, 32, 32);
    // A look with no floor sprite of its own gives concrete; it does not go back to the metal of
    // the footsteps.
    unknown["properties"] = {footsteps("metal"), look("lava")};
    Json plain = rect(5, "plain", 64, 0, 32, 32);
    // Without a look the footsteps choose the sprite, here metal.
    plain["properties"] = {footsteps("metal")};
    // A box drawn as a pillar by its own look; the other box takes its layer's.
    Json drum = rect(6, "drum", 16, 96, 32, 32);
    drum["properties"] = {look("pillar")};
    // The smallest map for these checks, 10 by 10 tiles of 16 pixels. The layer order matters: the
    // end of the test replaces the objects of layers[2], the obstacles, by index.
    Json map = {
        {"type", "map"},
        {"orientation", "orthogonal"},
        {"width", 10},
        {"height", 10},
        {"tilewidth", 16},
        {"tileheight", 16},
        {"layers",
         Json::array({{{"type", "objectgroup"},
                       {"name", "walls"},
                       {"objects", {rect(1, "flat", 16, 16, 64, 16), rect(2, "turned", 96, 16, 64, 16, 90)}}},
                      {{"type", "objectgroup"}, {"name", "floors"}, {"objects", {painted, unknown, plain}}},
                      {{"type", "objectgroup"},
                       {"name", "obstacles"},
                       {"properties", {look("crate_military")}},
                       {"objects", {drum, rect(7, "box", 64, 96, 32, 32)}}}})}};
    // What every map needs besides: a warm-up point and a site.
    auto point = [](int id, const char* name) {
        // The points share one place, clear of the walls and obstacles, because nothing here
        // depends on where they are.
        return Json{{"id", id}, {"name", name}, {"x", 120}, {"y", 60}, {"point", true}};
    };
    map["layers"].push_back({{"type", "objectgroup"}, {"name", "warmup"}, {"objects", {point(8, "w")}}});
    // The role property makes this layer a site, with its three points CT, T and Bomb.
    map["layers"].push_back({{"type", "objectgroup"},
                             {"name", "A"},
                             {"properties", {{{"name", "role"}, {"type", "string"}, {"value", "site"}}}},
                             {"objects", {point(9, "CT"), point(10, "T"), point(11, "Bomb")}}});
    assets.Write("maps/art.tmj", map.dump());
    assets.Write("scenes/art.json", R"({"name": "art", "map": "maps/art.tmj"})");
    world.LoadScene("scenes/art.json");

    // The turned wall shows that light goes by world direction: its own top edge ends up facing
    // right after 90 degrees clockwise and must be in shade.
    for (const char* name : {"flat", "turned"}) {
        GameObject& wall = *Find(std::string("Map/Walls/") + name);
        // Half of each corner added together gives the middle of the bounds.
        const Vec2 centre = wall.GetComponent<Collider2D>()->bounds().min * 0.5f +
                            wall.GetComponent<Collider2D>()->bounds().max * 0.5f;
        int lit = 0, shade = 0;
        for (Transform* c : wall.transform().children()) {
            if (c->gameObject().name != "Edge") continue;
            auto* sr = c->gameObject().GetComponent<SpriteRenderer>();
            const Vec2 side = c->position().xy() - centre;
            // Offsets from the centre, with y up: top (0, 1) and left (-1, 0) both give 1 and are
            // lit; right (1, 0) and bottom (0, -1) give -1 and are not.
            const bool towardLight = side.y - side.x > 0;  // the top or the left side
            const bool isLit = sr->sprite->path().ends_with("wall_edge_lit.svg");
            EXPECT_EQ(isLit, towardLight) << name << " edge at " << side.x << ", " << side.y;
            // The conditional yields one of the two counters itself, which is then incremented.
            ++(isLit ? lit : shade);
        }
        // The loop skips children with other names and would pass with no edges at all; the exact
        // counts make sure that all four are there.
        EXPECT_EQ(lit, 2) << name;
        EXPECT_EQ(shade, 2) << name;
    }
    // Reads the floor's first child, which carries its sprite.
    auto floorSprite = [&](const char* name) {
        GameObject& floor = *Find(std::string("Map/Floors/") + name);
        return floor.transform().GetChild(0)->gameObject().GetComponent<SpriteRenderer>()->sprite->path();
    };
    EXPECT_EQ(floorSprite("painted"), "sprites/map/floor_wood.svg");
    EXPECT_EQ(floorSprite("unknown"), "sprites/map/floor_concrete.svg");
    EXPECT_EQ(floorSprite("plain"), "sprites/map/floor_metal.svg");
    // The drum's own look beats the crate_military of its layer, which the box, having none, takes
    // over.
    EXPECT_EQ(TopSprite("drum"), "sprites/map/pillar.svg");
    EXPECT_EQ(TopSprite("box"), "sprites/map/crate_military.svg");

    // A look names a sprite file, so it is a plain name.
    drum["properties"] = {look("../hud/button")};
    // Only the objects are replaced, so the layer keeps its own look and the drum's is the only
    // bad one.
    map["layers"][2]["objects"] = Json::array({drum});
    // Written over the same path, so the unchanged scene file now leads to the new map.
    assets.Write("maps/art.tmj", map.dump());
    // A try block instead of EXPECT_THROW, because the message is checked too: it has to name the
    // object by id and name, and the property at fault.
    try {
        world.LoadScene("scenes/art.json");
        ADD_FAILURE() << "a bad look loaded";
    } catch (const LoadError& e) {
        EXPECT_NE(std::string(e.what()).find("object #6 drum"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("look"), std::string::npos) << e.what();
    }
}

// The tileset a map references gives its tile objects their looks: a crate tile dropped on the obstacles
// layer is drawn as that crate, flipped or not, and an object's own look still wins.
TEST_F(MapArtTest, ATileObjectTakesTheLookOfItsTileFromTheMapsTileset) {
    // Ids in a tileset start at 0, while a map refers to a tile by firstgid plus id. With a
    // firstgid of 1, gid 1 is the military crate and gid 2 the pillar.
    assets.Write("maps/tiles.tsj", R"({"type": "tileset", "name": "t", "tilewidth": 16, "tileheight": 16,
      "tiles": [{"id": 0, "properties": [{"name": "look", "type": "string", "value": "crate_military"}]},
                {"id": 1, "properties": [{"name": "look", "type": "string", "value": "pillar"}]}]})");
    // The gid is a long long because the flip flag sets bit 31: 0x80000001 is 2147483649, too
    // large for a signed 32-bit int. Tiled places tile objects by their bottom-left corner, so y
    // 64 with height 32 covers 32 to 64.
    auto tile = [](int id, const char* name, long long gid, float x) {
        return Json{{"id", id}, {"name", name}, {"gid", gid},  {"x", x},
                    {"y", 64},  {"width", 32},  {"height", 32}};
    };
    // Uses the military crate's tile but names another look, so the result shows which of the two
    // wins.
    Json own = tile(3, "own", 1, 96);
    own["properties"] = {{{"name", "look"}, {"type", "string"}, {"value", "crate"}}};
    auto point = [](int id, const char* name) {
        return Json{{"id", id}, {"name", name}, {"x", 120}, {"y", 120}, {"point", true}};
    };
    // In a braced list, nlohmann::json makes an object when every element is a pair that starts
    // with a string, and an array otherwise. The nested braces around layers and objects depend on
    // this; the empty walls list is spelled Json::array() because empty braces would give null.
    Json map = {
        {"type", "map"},
        {"orientation", "orthogonal"},
        {"width", 10},
        {"height", 10},
        {"tilewidth", 16},
        {"tileheight", 16},
        {"tilesets", {{{"firstgid", 1}, {"source", "tiles.tsj"}}}},
        {"layers",
         {{{"type", "objectgroup"}, {"name", "walls"}, {"objects", Json::array()}},
          {{"type", "objectgroup"},
           {"name", "floors"},
           {"properties", {{{"name", "footsteps"}, {"type", "string"}, {"value", "concrete"}}}},
           {"objects",
            {{{"id", 1}, {"name", "ground"}, {"x", 0}, {"y", 0}, {"width", 160}, {"height", 160}}}}},
          {{"type", "objectgroup"},
           {"name", "obstacles"},
           // The first tile flipped horizontally (Tiled's top bit), the second plain, and one of its own.
           {"objects", {tile(2, "flipped", 0x80000001LL, 0), tile(4, "round", 2, 48), own}}},
          {{"type", "objectgroup"}, {"name", "warmup"}, {"objects", {point(5, "w")}}},
          {{"type", "objectgroup"},
           {"name", "A"},
           {"properties", {{{"name", "role"}, {"type", "string"}, {"value", "site"}}}},
           {"objects", {point(6, "CT"), point(7, "T"), point(8, "Bomb")}}}}}};
    assets.Write("maps/tiled.tmj", map.dump());
    assets.Write("scenes/tiled.json", R"({"name": "tiled", "map": "maps/tiled.tmj"})");
    world.LoadScene("scenes/tiled.json");
    // The flip bit has to be removed before the lookup: 0x80000001 without it is gid 1, the
    // military crate.
    EXPECT_EQ(TopSprite("flipped"), "sprites/map/crate_military.svg");
    EXPECT_EQ(TopSprite("round"), "sprites/map/pillar.svg");
    EXPECT_EQ(TopSprite("own"), "sprites/map/crate.svg");
}

}  // namespace
}  // namespace maps_test
