// Every mistake a map author can make, one small map file each (fixtures/): the map does not load and
// the one message names the file, the object and the property, and says what to do.
#include <fstream>
#include <sstream>

#include "map_test_support.h"

namespace maps_test {
namespace {

// Reads the whole fixture through the stream buffer, so line ends and spacing reach the loader
// unchanged. A name that cannot be opened gives an empty string here, not an error; the mistake
// shows up only in the checks that follow.
std::string Fixture(const std::string& name) {
    std::ifstream in(std::string(VELKOR_MAP_FIXTURES) + "/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// One row per bad map. The object and the message are matched as substrings, so "layer floors"
// also accepts "layer floors, object #1 ground"; the field must match exactly, and an empty field
// means the error may name no property.
struct Mistake {
    const char* file;     // fixtures/<file>.tmj
    const char* object;   // part of the error's object
    const char* field;    // the error's field
    const char* message;  // part of what it says
};

// The file name has no extension, because the test adds ".tmj" both to find the fixture and to
// name its copy under maps/.
const Mistake kMistakes[] = {
    {"no_walls_layer", "map", "layers", "no walls layer: add an object layer named \"walls\""},
    {"no_floors_layer", "map", "layers", "no floors layer"},
    {"no_warmup_layer", "map", "layers", "no warm-up points: add an object layer named \"warmup\""},
    {"no_site", "map", "layers", "no bomb site"},
    {"unknown_role", "layer lava", "role", "unknown layer role \"lava\""},
    {"unknown_layer_type", "layer walls", "type", "unknown layer type \"mystery\""},
    {"site_without_ct", "layer A", "CT", "site \"A\" has no \"CT\" points"},
    {"site_point_misnamed", "layer A, object #10 X", "name", "named \"CT\", \"T\" or \"Bomb\""},
    {"site_twice", "layer A", "name", "defined twice"},
    {"property_of_wrong_type", "layer floors", "footsteps", "must be a string property"},
    {"facing_not_a_number", "layer A, object #11 CT", "facing", "must be a number of degrees"},
    {"unknown_property", "layer floors, object #1 ground", "footstep", "unknown property \"footstep\""},
    {"polygon_too_many_points", "layer obstacles, object #6 drum", "polygon", "80 points, more than 64"},
    {"polygon_too_few_points", "layer obstacles, object #6 sliver", "polygon", "at least 3 points"},
    {"floor_without_footsteps", "layer floors, object #1 ground", "footsteps",
     "needs a \"footsteps\" property"},
    {"unknown_footstep_set", "layer floors", "footsteps", "no footstep sounds for set \"lava\""},
    {"shape_on_point_layer", "layer warmup, object #7 west", "", "holds points, not a rectangle"},
    {"point_on_walls_layer", "layer walls, object #12 post", "", "a point has no shape"},
    {"ellipse_not_a_circle", "layer obstacles, object #6 crate", "height", "must be a circle"},
    {"rectangle_without_size", "layer obstacles, object #6 crate", "width", "needs a positive size"},
    {"missing_tileset", "tileset nowhere.tsj", "source", "cannot read the tileset maps/nowhere.tsj"},
    {"xml_tileset", "tileset tiles.tsx", "source", "save \"tiles.tsx\" as a .tsj file"},
    {"infinite_map", "map", "infinite", "infinite maps are not supported"},
    {"isometric_map", "map", "orientation", "must be \"orthogonal\""},
    {"tiles_not_square", "map", "tileheight", "tiles must be square"},
    {"object_template", "layer obstacles, object #6 crate", "template", "detach the object"},
    {"number_too_big", "layer obstacles, object #6 crate", "x", "finite number"},
};

class MapErrors : public MapTest {};

// Each row's fixture is copied into the temporary assets folder and given straight to the loader,
// without a scene. All rows share one world, so a row also runs after whatever the rows before it
// did.
TEST_F(MapErrors, EachMistakeGivesOneMessageNamingTheFileTheObjectAndWhatToDo) {
    for (const Mistake& m : kMistakes) {
        SCOPED_TRACE(m.file);
        const std::string path = std::string("maps/") + m.file + ".tmj";
        assets.Write(path, Fixture(std::string(m.file) + ".tmj"));
        try {
            maps::LoadTiledMap(world, path);
            // Records the failure and goes on, so one map that loads by mistake does not hide the
            // results of the rows after it.
            ADD_FAILURE() << "loaded";
        } catch (const LoadError& e) {
            EXPECT_EQ(e.file(), path) << e.what();
            EXPECT_NE(e.object().find(m.object), std::string::npos) << e.what();
            EXPECT_EQ(e.field(), m.field) << e.what();
            EXPECT_NE(e.message().find(m.message), std::string::npos) << e.what();
            // The one line a server logs holds all of it.
            const std::string line = e.what();
            EXPECT_NE(line.find(path), std::string::npos) << line;
            EXPECT_NE(line.find(m.message), std::string::npos) << line;
        }
    }
    // Nothing of the bad maps is left behind.
    EXPECT_EQ(world.FindByName("Map"), nullptr);
}

TEST_F(MapErrors, TheMinimalMapLoadsAndABrokenFileIsNamed) {
    assets.Write("maps/minimal.tmj", Fixture("minimal.tmj"));
    // The scene lists no objects of its own, so what is found below "Map" comes from the map file.
    assets.Write("scenes/minimal.json", R"({"name": "minimal", "map": "maps/minimal.tmj"})");
    world.LoadScene("scenes/minimal.json");
    // Stops the test here if the tree was not built, because the next lines use what Find returns
    // without a check.
    ASSERT_NE(Find("Map/RetakeSpawnPoints/A/CT"), nullptr);
    EXPECT_EQ(Find("Map/WarmUpSpawnPoints")->transform().childCount(), 2);
    EXPECT_EQ(Find("Map/Walls")->transform().childCount(), 4);

    assets.Write("maps/not_json.tmj", Fixture("not_json.tmj"));
    try {
        maps::LoadTiledMap(world, "maps/not_json.tmj");
        FAIL() << "loaded";
    } catch (const LoadError& e) {
        // Only the file is compared, as text that does not parse has no map object or property to
        // name.
        EXPECT_EQ(e.file(), "maps/not_json.tmj") << e.what();
    }
}

}  // namespace
}  // namespace maps_test
