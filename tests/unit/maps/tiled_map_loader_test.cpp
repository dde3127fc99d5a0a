// The Tiled map loader on small hand-written maps: the axes and units, every shape and layer kind,
// and bad maps, which fail naming the object and the property and leave the current scene alone.
#include <functional>

#include "map_test_support.h"

namespace maps_test {
namespace {

using Json = nlohmann::json;

// The type is written as given and is not derived from the value, so a caller with a number must
// pass a type such as "float" itself.
Json Property(const std::string& name, const Json& value, const std::string& type = "string") {
    return {{"name", name}, {"type", type}, {"value", value}};
}
// The layer's name doubles as its role unless a "role" property says otherwise: "walls" needs
// none, while "crates" below carries the role "obstacles".
Json Layer(const std::string& name, Json objects, Json properties = Json::array()) {
    return {{"type", "objectgroup"},
            {"name", name},
            {"objects", std::move(objects)},
            {"properties", std::move(properties)}};
}
// Takes Tiled's pixels, with y growing downwards, not world units. The "point" flag is what sets
// it apart from a rectangle.
Json Point(int id, const std::string& name, float x, float y) {
    return {{"id", id}, {"name", name}, {"x", x}, {"y", y}, {"point", true}};
}
// Position is the top-left corner in pixels. The tests add keys to the result to make other things
// of it: "ellipse" a circle, "gid" a tile object, "rotation" a turned box.
Json Rect(int id, const std::string& name, float x, float y, float w, float h) {
    return {{"id", id}, {"name", name}, {"x", x}, {"y", y}, {"width", w}, {"height", h}};
}
// Always 10 by 10 tiles, and one size serves for both tile width and height, so the tiles start
// out square. With 16-pixel tiles the map is 160 pixels a side, which is 10 world units.
Json Map(Json layers, int tile = 16) {
    return {{"type", "map"},
            {"version", "1.10"},
            {"orientation", "orthogonal"},
            {"infinite", false},
            {"width", 10},
            {"height", 10},
            {"tilewidth", tile},
            {"tileheight", tile},
            {"tilesets", Json::array()},
            {"layers", std::move(layers)}};
}

class TiledMapLoader : public MapTest {
protected:
    // Goes through a scene, as a game would load it; tests that want only the loader call
    // maps::LoadTiledMap themselves.
    void LoadMap(const Json& map, const std::string& path = "maps/fixture.tmj") {
        LoadMapText(map.dump(1), path);
    }
    // Both files must be written before the scene loads, since the scene names the map by path.
    // The path is pasted into the JSON as it is, so it may hold no quotes or backslashes. Each
    // call overwrites the same scene file, whatever map it names.
    void LoadMapText(const std::string& text, const std::string& path = "maps/fixture.tmj") {
        assets.Write(path, text);
        assets.Write("scenes/fixture.json", R"({"name": "fixture", "map": ")" + path + R"("})");
        world.LoadScene("scenes/fixture.json");
    }
    Collider2D& ColliderOf(const std::string& path) {
        GameObject* o = Find(path);
        EXPECT_NE(o, nullptr) << path;
        Collider2D* c = o ? o->GetComponent<Collider2D>() : nullptr;
        EXPECT_NE(c, nullptr) << path;
        return *c;
    }
    // Gives the path of the floor's first clip, which holds the set's name. "none" means no floor
    // at that point and "no clips" a floor without sounds, so a failed comparison tells the two
    // apart.
    std::string FloorSetAt(Vec2 p) {
        Collider2D* floor = Physics2D::OverlapPoint(p, LayerMask::Of(Layers::Floor));
        if (!floor) return "none";
        auto* store = floor->GetComponent<items::AudioClipsStore>();
        return store && !store->audioClips.empty() ? store->audioClips.front()->path() : "no clips";
    }
};

// 16-pixel tiles, 10 tiles high: pixel (x, y) is world (x / 16, 10 - y / 16).
TEST_F(TiledMapLoader, ConvertsShapesToWorldUnitsWithYUpOnTheirLayers) {
    Json layers = Json::array();
    // The data is 10 x 10 cells of 0, which in Tiled means no tile.
    layers.push_back({{"type", "tilelayer"},
                      {"name", "ground"},
                      {"width", 10},
                      {"height", 10},
                      {"data", Json(std::vector<int>(100, 0))}});
    // The test never writes this picture, so the load succeeds only if the loader does not need
    // it.
    layers.push_back({{"type", "imagelayer"}, {"name", "backdrop"}, {"image", "backdrop.png"}});
    Json turned = Rect(2, "turned", 0, 0, 32, 16);
    turned["rotation"] = 90;
    // Polygon points are relative to the object's own position, here pixel (32, 32). The last one
    // has a negative y and so lies above it, at pixel (32, 0), which is world (2, 10).
    Json wedge = {{"id", 3},
                  {"name", "wedge"},
                  {"x", 32},
                  {"y", 32},
                  {"polygon", {{{"x", 0}, {"y", 0}}, {{"x", 32}, {"y", 0}}, {{"x", 0}, {"y", -32}}}}};
    Json fence = {{"id", 4},
                  {"name", "fence"},
                  {"x", 0},
                  {"y", 144},
                  {"polyline", {{{"x", 0}, {"y", 0}}, {{"x", 32}, {"y", 0}}}}};
    // A tile object stands on its bottom-left corner.
    Json tile = Rect(16, "tile", 128, 160, 16, 16);
    // The gid makes this a tile object. The map lists no tilesets, so the box has to come from the
    // object's own size.
    tile["gid"] = 1;
    layers.push_back(Layer("walls", {Rect(1, "box", 16, 32, 32, 16), turned, wedge, fence, tile}));
    // Offsets add up through groups: the pillar's box starts at pixel (64 + 16, 80 - 16).
    Json pillar = Rect(5, "pillar", 64, 80, 32, 32);
    // An ellipse fills its rectangle: 32 by 32 pixels gives a radius of 16 pixels, or 1 unit. With
    // the offsets its centre is pixel (80 + 16, 64 + 16) = (96, 80), which is world (6, 5).
    pillar["ellipse"] = true;
    Json crates = Layer("crates", Json::array({pillar}), Json::array({Property("role", "obstacles")}));
    crates["offsety"] = -16;
    layers.push_back({{"type", "group"}, {"name", "props"}, {"offsetx", 16}, {"layers", {crates}}});
    Json grate = Rect(7, "grate", 0, 0, 32, 32);
    // The object's own set wins over the layer's "concrete"; the base has none of its own and
    // takes the layer's.
    grate["properties"] = Json::array({Property("footsteps", "metal")});
    // Order matters: the grate comes after the base and covers its corner, so it has to win where
    // the two overlap.
    layers.push_back(Layer("floors", {Rect(6, "base", 0, 0, 160, 160), grate},
                           Json::array({Property("footsteps", "concrete")})));
    Json east = Point(8, "east", 48, 16);
    // The two warm-up points state their direction in different ways: this one with a "facing"
    // property, the next with the object's rotation.
    east["properties"] = Json::array({Property("facing", 90, "float")});
    Json south = Point(9, "south", 48, 48);
    south["rotation"] = 180;
    layers.push_back(Layer("warmup", {east, south}));
    // This point has no name at all, which must not stop the load; the check below therefore
    // fetches it by index.
    layers.push_back(Layer("respawn", Json::array({{{"id", 10}, {"x", 80}, {"y", 80}, {"point", true}}})));
    // "Bomb" and "bomb" differ only in case and must land in the same group, which is why two bomb
    // points are expected below.
    layers.push_back(Layer("A",
                           {Point(11, "Bomb", 32, 32), Point(12, "bomb", 64, 32), Point(13, "CT", 32, 128),
                            Point(14, "T", 64, 64)},
                           Json::array({Property("role", "site")})));
    // A text object would be a plain rectangle to a solid layer; the decoration role keeps it from
    // becoming anything.
    layers.push_back(Layer(
        "notes",
        Json::array(
            {{{"id", 15}, {"x", 0}, {"y", 0}, {"width", 64}, {"height", 16}, {"text", {{"text", "hi"}}}}}),
        Json::array({Property("role", "decoration")})));
    LoadMap(Map(layers));

    // A rectangle hangs down from its top-left corner.
    Bounds2D box = ColliderOf("Map/Walls/box").bounds();
    // Pixels 16 to 48 across are 1 to 3. Pixels 32 to 48 down are 10 - 2 = 8 and 10 - 3 = 7, so
    // the pixel top becomes the larger y.
    ExpectNear(box.min, {1, 7});
    ExpectNear(box.max, {3, 8});
    EXPECT_EQ(ColliderOf("Map/Walls/box").shapeKind(), ColliderShape2D::Box);
    // Turned 90 degrees clockwise about that corner, as Tiled shows it: it now hangs to the left.
    Bounds2D t = ColliderOf("Map/Walls/turned").bounds();
    // Unturned it would span (0, 9) to (2, 10). The clockwise quarter turn about (0, 10) swaps its
    // sides and puts it left of x = 0, outside the map's own area.
    ExpectNear(t.min, {-1, 8});
    ExpectNear(t.max, {0, 10});
    Bounds2D tb = ColliderOf("Map/Walls/tile").bounds();
    // Pixel y 160 is world 0, and the tile rises from there; read as a top-left corner it would
    // hang below the map.
    ExpectNear(tb.min, {8, 0});
    ExpectNear(tb.max, {9, 1});
    // The wedge's corners are (2, 8), (4, 8), (2, 10).
    EXPECT_EQ(ColliderOf("Map/Walls/wedge").shapeKind(), ColliderShape2D::Polygon);
    // The slanted side is the line x + y = 12. The first point sums to 11 and is inside; the
    // second sums to 13 and is outside, though within the bounding box, so a box in place of the
    // polygon would fail.
    EXPECT_NE(Physics2D::OverlapPoint({2.5f, 8.5f}, LayerMask::Of(Layers::Walls)), nullptr);
    EXPECT_EQ(Physics2D::OverlapPoint({3.5f, 9.5f}, LayerMask::Of(Layers::Walls)), nullptr);
    // The fence runs from (0, 1) to (2, 1) and stops a ray.
    EXPECT_EQ(ColliderOf("Map/Walls/fence").shapeKind(), ColliderShape2D::Edge);
    // Starts half a unit below the fence. Its reach of 5 ends at y = 5.5, short of the box at y =
    // 7, so only the fence can be hit.
    RaycastHit2D up = Physics2D::Raycast({1, 0.5f}, {0, 1}, 5, LayerMask::Of(Layers::Walls));
    ASSERT_TRUE(up);
    EXPECT_NEAR(up.point.y, 1, 1e-4f);
    // The pillar is a circle of radius 1 around (6, 5) on the obstacle layer.
    Collider2D& p = ColliderOf("Map/Obstacles/pillar");
    EXPECT_EQ(p.shapeKind(), ColliderShape2D::Circle);
    EXPECT_EQ(p.gameObject().layer, Layers::Obstacles);
    ExpectNear(p.worldCenter(), {6, 5});
    EXPECT_NEAR(static_cast<CircleCollider2D&>(p).radius(), 1, 1e-5f);
    for (auto* c : Children(*Find("Map/Walls"))) EXPECT_EQ(c->layer, Layers::Walls) << c->name;

    // Floors are triggers on the floor layer; the grate, drawn later, lies on the base.
    EXPECT_EQ(FloorSetAt({1, 9}), "sounds/footsteps/metal_0.wav");
    EXPECT_EQ(FloorSetAt({5, 5}), "sounds/footsteps/concrete_0.wav");
    EXPECT_EQ(ColliderOf("Map/Floors/base").gameObject().layer, Layers::Floor);
    EXPECT_TRUE(ColliderOf("Map/Floors/base").isTrigger());
    EXPECT_EQ(ColliderOf("Map/Floors/base").GetComponent<items::AudioClipsStore>()->audioClips.size(),
              maps::FootstepSetPaths("concrete").size());

    // Points: where they stand and which way they face.
    GameObject* e = Find("Map/WarmUpSpawnPoints/east");
    ASSERT_NE(e, nullptr);
    ExpectNear(e->transform().position().xy(), {3, 9});
    // Angles run clockwise from up, so 90 points along +x and 180 along -y.
    ExpectNear(e->transform().up(), {1, 0});
    ExpectNear(Find("Map/WarmUpSpawnPoints/south")->transform().up(), {0, -1});
    ASSERT_EQ(Find("Map/SpawnPoints")->transform().childCount(), 1);
    ExpectNear(Find("Map/SpawnPoints")->transform().GetChild(0)->position().xy(), {5, 5});

    // The site sits between its bomb points; its groups hold the points in world place.
    GameObject* site = Find("Map/RetakeSpawnPoints/A");
    ASSERT_NE(site, nullptr);
    // The bomb points stand at (2, 8) and (4, 8), so their middle is (3, 8).
    ExpectNear(site->transform().position().xy(), {3, 8});
    ASSERT_EQ(site->transform().childCount(), 3);
    EXPECT_EQ(site->transform().Find("Bomb")->childCount(), 2);
    // Pixel (32, 128) is world (2, 2). The group hangs below a site at (3, 8), so a point stored
    // as a local position without allowing for its parent would end up elsewhere.
    ExpectNear(site->transform().Find("CT")->GetChild(0)->position().xy(), {2, 2});
    ExpectNear(site->transform().Find("T")->GetChild(0)->position().xy(), {4, 6});

    // Tile, image and decoration layers add nothing.
    EXPECT_EQ(Find("Map/Walls")->transform().childCount(), 5);
    EXPECT_EQ(Find("Map/Obstacles")->transform().childCount(), 1);
    EXPECT_EQ(Find("Map/Floors")->transform().childCount(), 2);
    EXPECT_EQ(world.log().Count("refused"), 0);
}

// A small good map; each bad case breaks one thing of it.
Json GoodMap() {
    // The bad cases reach in by index, so the order is fixed: layers 0 to 3 are walls, floors,
    // warm-up and site, and the site's objects 0 to 2 are CT, T and Bomb. The ids 7 to 12 are
    // matched in the expected errors too.
    return Map({Layer("walls", Json::array({Rect(7, "crate", 0, 0, 16, 16)})),
                Layer("floors", Json::array({Rect(8, "yard", 0, 0, 160, 160)}),
                      Json::array({Property("footsteps", "concrete")})),
                Layer("warmup", Json::array({Point(9, "w", 32, 32)})),
                Layer("A", {Point(10, "CT", 32, 32), Point(11, "T", 48, 48), Point(12, "Bomb", 64, 64)},
                      Json::array({Property("role", "site")}))});
}

struct BadCase {
    const char* what;
    // Changes the map in place. Some cases hold a reference to a local of the test, so they must
    // not outlive it.
    std::function<void(Json&)> breakIt;
    const char* object;  // part of the error's object
    // Compared exactly; empty when the object as a whole is wrong and not one of its properties.
    const char* field;
};

TEST_F(TiledMapLoader, BadMapsNameTheObjectAndTheProperty) {
    // Returns the first object of the first layer, the crate, by reference. The return type is
    // spelled out because a deduced one would copy, and the changes would never reach the map.
    Json& (*walls)(Json&) = [](Json& m) -> Json& { return m["layers"][0]["objects"][0]; };
    const BadCase cases[] = {
        {"unknown layer role", [](Json& m) { m["layers"].push_back(Layer("lava", Json::array())); },
         "layer lava", "role"},
        {"polygon of two points",
         [&](Json& m) {
             // Replaces the whole crate, so no width or height remains, but keeps id 7 for the
             // expected error.
             walls(m) = {{"id", 7},
                         {"name", "sliver"},
                         {"x", 0},
                         {"y", 0},
                         {"polygon", {{{"x", 0}, {"y", 0}}, {{"x", 16}, {"y", 0}}}}};
         },
         "object #7 sliver", "polygon"},
        {"crossing polygon",
         [&](Json& m) {
             // In this order the first edge, (0, 0) to (16, 16), and the third, (16, 0) to (0,
             // 16), cross at (8, 8). There are enough points, so only the crossing is wrong.
             walls(m) = {{"id", 7},
                         {"name", "bowtie"},
                         {"x", 0},
                         {"y", 0},
                         {"polygon",
                          {{{"x", 0}, {"y", 0}},
                           {{"x", 16}, {"y", 16}},
                           {{"x", 16}, {"y", 0}},
                           {{"x", 0}, {"y", 16}}}}};
         },
         "object #7 bowtie", "polygon"},
        {"rectangle without size", [&](Json& m) { walls(m)["width"] = 0; }, "object #7", "width"},
        {"ellipse that is no circle",
         [&](Json& m) {
             walls(m)["ellipse"] = true;
             // The crate is 16 wide, so a height of 8 makes the two differ; the error is expected
             // on the height.
             walls(m)["height"] = 8;
         },
         "object #7", "height"},
        {"point on a wall layer", [&](Json& m) { walls(m)["point"] = true; }, "object #7", ""},
        {"number too big for a float", [&](Json& m) { walls(m)["x"] = 1e300; }, "object #7", "x"},
        {"floor without footsteps", [](Json& m) { m["layers"][1]["properties"] = Json::array(); },
         "object #8 yard", "footsteps"},
        {"unknown footstep set", [](Json& m) { m["layers"][1]["properties"][0]["value"] = "lava"; },
         "layer floors", "footsteps"},
        {"warm-up rectangle", [](Json& m) { m["layers"][2]["objects"][0] = Rect(9, "w", 0, 0, 16, 16); },
         "object #9", ""},
        {"site without T points", [](Json& m) { m["layers"][3]["objects"].erase(1); }, "layer A", "T"},
        {"site point of no group", [](Json& m) { m["layers"][3]["objects"][1]["name"] = "X"; }, "object #11",
         "name"},
        {"site defined twice", [](Json& m) { m["layers"].push_back(m["layers"][3]); }, "layer A", "name"},
        {"isometric map", [](Json& m) { m["orientation"] = "isometric"; }, "map", "orientation"},
        {"tiles not square", [](Json& m) { m["tileheight"] = 8; }, "map", "tileheight"},
        {"unknown layer type", [](Json& m) { m["layers"][0]["type"] = "mystery"; }, "layer walls", "type"},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh map for each case, so that one case's damage does not carry over into the next.
        Json m = GoodMap();
        c.breakIt(m);
        assets.Write("maps/bad.tmj", m.dump());
        try {
            maps::LoadTiledMap(world, "maps/bad.tmj");
            ADD_FAILURE() << "loaded";
        } catch (const LoadError& e) {
            EXPECT_EQ(e.file(), "maps/bad.tmj");
            EXPECT_NE(e.object().find(c.object), std::string::npos) << e.what();
            EXPECT_EQ(e.field(), c.field) << e.what();
        }
    }
    EXPECT_EQ(world.log().Count("refused"), 0);
    // The good map itself loads.
    assets.Write("maps/good.tmj", GoodMap().dump());
    // Shows that the failures above come from the one change each case makes and not from the map
    // they start with.
    EXPECT_NO_THROW(maps::LoadTiledMap(world, "maps/good.tmj"));
}

TEST_F(TiledMapLoader, ABadMapKeepsTheSceneThatWasLoaded) {
    LoadMap(GoodMap(), "maps/good.tmj");
    GameObject* before = world.FindByName("Map");
    // Without this a null pointer here would equal a null one at the end, and the comparison would
    // prove nothing.
    ASSERT_NE(before, nullptr);
    Json bad = GoodMap();
    bad["layers"][3]["objects"].erase(2);  // no bomb points
    try {
        // Rewrites the same scene file to name the bad map and loads it, so the failure comes
        // while another map is in place.
        LoadMap(bad, "maps/bad.tmj");
        FAIL() << "loaded";
    } catch (const LoadError& e) {
        // The error names the map file and not the scene that asked for it.
        EXPECT_EQ(e.file(), "maps/bad.tmj");
        EXPECT_EQ(e.field(), "Bomb");
    }
    // The very same object, not one built again from the good map.
    EXPECT_EQ(world.FindByName("Map"), before);
    // Both loads use this scene path, so it cannot tell them apart; the object above and the
    // collider below show which map is there.
    EXPECT_EQ(world.activeScene(), "scenes/fixture.json");
    // The crate covers pixels 0 to 16 both ways, which is (0, 9) to (1, 10); this is its centre,
    // so its collider still works.
    EXPECT_NE(Physics2D::OverlapPoint({0.5f, 9.5f}, LayerMask::Of(Layers::Walls)), nullptr);
    // A missing file is named too.
    EXPECT_THROW(maps::LoadTiledMap(world, "maps/none.tmj"), LoadError);
}

}  // namespace
}  // namespace maps_test
