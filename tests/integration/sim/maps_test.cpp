// The shipped maps in play: each passes the map check, the tool says so, the check finds what spoils a
// map, and on depot the bots play retake rounds to their ends, retaking a site by a defuse.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "maps/tiled_map_loader.h"
#include "platform/core/assets.h"
#include "platform/core/world.h"
#include "sim/map_check.h"
#include "sim/simulator.h"
#include "support/test_world.h"
#include "unit/platform/core/test_support.h"

namespace {

using nlohmann::json;

// The command goes through the shell with stderr folded into stdout, so a failure message shows
// the tool's complaints as well. If popen fails, status keeps the caller's value, which is why the
// caller starts it at -1, a code neither expectation accepts.
std::string RunTool(const std::string& command, int& status) {
    FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    std::string output;
    if (!p) return output;
    char buf[256];
    while (size_t n = std::fread(buf, 1, sizeof buf, p)) output.append(buf, n);
    // The pipe is read to its end before pclose, which waits for the process; a tool still writing
    // into an unread pipe could not finish. WEXITSTATUS takes the exit code out of the wait status
    // that pclose returns.
    status = WEXITSTATUS(::pclose(p));
    return output;
}

// Joins object and message with a space, one finding per line. The text serves as failure output
// and is also searched by the flawed-map test, so the wording of a finding's object matters there.
std::string Findings(const std::vector<sim::MapFinding>& list) {
    std::string out;
    for (auto& f : list) out += f.object + " " + f.message + "\n";
    return out;
}

TEST(MapCheck, EveryShippedMapPassesWithRoomForTenPlayersASide) {
    const std::vector<std::string> shipped = maps::AvailableMaps();
    // The comparison is exact and ordered, so shipping another map means extending this list, and
    // also the refusal text expected for dust2 below, which names the maps.
    ASSERT_EQ(shipped, (std::vector<std::string>{"depot", "foundry"}));
    for (const std::string& name : shipped) {
        SCOPED_TRACE(name);
        // A map is checked under both modes' scenes, so two maps give four reports.
        for (const char* scene : {"scenes/retake.json", "scenes/respawn.json"}) {
            const sim::MapCheckReport report = sim::CheckMap(name, scene);
            EXPECT_TRUE(report.ok()) << scene << "\n" << Findings(report.problems);
            // Too few spawn points give a warning and leave ok() true, as the minimal map below
            // shows. The room for ten players a side is therefore proved by this line and not by
            // the one before it.
            EXPECT_TRUE(report.warnings.empty()) << scene << "\n" << Findings(report.warnings);
        }
    }
    // The tool's exit status: 0 for a good map, 2 for a name that is no map.
    int status = -1;
    std::string out = RunTool(std::string(VELKOR_SIM_BINARY) + " -map depot -check", status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("velkor-sim: map depot is fine"), std::string::npos) << out;
    out = RunTool(std::string(VELKOR_SIM_BINARY) + " -map dust2 -check", status);
    EXPECT_EQ(status, 2) << out;
    EXPECT_NE(out.find("invalid value for -map: \"dust2\" (the maps are depot, foundry)"), std::string::npos)
        << out;
}

// 20 x 12 units: a gap in the east wall, a room without a door, a point inside a box and a retaker
// standing on its site.
const char* const kFlawedMap = R"({
  "type": "map", "orientation": "orthogonal", "infinite": false,
  "width": 20, "height": 12, "tilewidth": 32, "tileheight": 32, "tilesets": [],
  "layers": [
    {"type": "objectgroup", "name": "floors",
     "properties": [{"name": "footsteps", "type": "string", "value": "concrete"}],
     "objects": [{"id": 1, "name": "ground", "x": 0, "y": 0, "width": 640, "height": 384}]},
    {"type": "objectgroup", "name": "walls", "objects": [
      {"id": 2, "name": "north", "x": 0, "y": 0, "width": 640, "height": 32},
      {"id": 3, "name": "south", "x": 0, "y": 352, "width": 640, "height": 32},
      {"id": 4, "name": "west", "x": 0, "y": 32, "width": 32, "height": 320},
      {"id": 5, "name": "east upper", "x": 608, "y": 32, "width": 32, "height": 128},
      {"id": 6, "name": "east lower", "x": 608, "y": 224, "width": 32, "height": 128},
      {"id": 7, "name": "room top", "x": 64, "y": 224, "width": 160, "height": 32},
      {"id": 8, "name": "room bottom", "x": 64, "y": 320, "width": 160, "height": 32},
      {"id": 9, "name": "room left", "x": 64, "y": 256, "width": 32, "height": 64},
      {"id": 10, "name": "room right", "x": 192, "y": 256, "width": 32, "height": 64}]},
    {"type": "objectgroup", "name": "obstacles", "objects": [
      {"id": 11, "name": "crate", "x": 448, "y": 64, "width": 64, "height": 64}]},
    {"type": "objectgroup", "name": "warmup", "objects": [
      {"id": 12, "name": "fine", "x": 320, "y": 192, "point": true},
      {"id": 13, "name": "locked", "x": 144, "y": 288, "point": true},
      {"id": 14, "name": "buried", "x": 480, "y": 96, "point": true}]},
    {"type": "objectgroup", "name": "A", "properties": [{"name": "role", "type": "string", "value": "site"}],
     "objects": [
      {"id": 15, "name": "Bomb", "x": 512, "y": 288, "point": true},
      {"id": 16, "name": "T", "x": 448, "y": 288, "point": true},
      {"id": 17, "name": "CT", "x": 544, "y": 224, "point": true}]}
  ]})";

TEST(MapCheck, FindsPointsInBoxesRoomsWithoutADoorAGapInTheOuterWallAndRetakersOnTheSite) {
    // Read before TempAssets is constructed, so that it names the shipped tree from which the
    // footsteps are copied.
    const std::filesystem::path shipped = platform::Assets::Root();
    testing_support::TempAssets assets;
    const std::string footsteps(maps::kFootstepsFolder);
    // A recursive copy creates the target folder but not its missing parents, so the whole path is
    // made first.
    std::filesystem::create_directories(assets.dir() / footsteps);
    std::filesystem::copy(shipped / footsteps, assets.dir() / footsteps,
                          std::filesystem::copy_options::recursive);
    assets.Write("maps/flawed.tmj", kFlawedMap);
    assets.Write("scenes/flawed.json", R"({"name": "flawed", "map": "maps/flawed.tmj"})");
    // Declared after the temporary assets and therefore destroyed before them: the folder outlives
    // the world that loaded from it.
    platform::World world(testsupport::TestWorldOptions("map-check"));
    platform::World::Scope scope(world);
    world.LoadScene("scenes/flawed.json");

    const sim::MapCheckReport report = sim::CheckLoadedMap(world);
    const std::string found = Findings(report.problems);
    // Pairs of substrings, so that measured values such as the distance from the bomb can change
    // without breaking the test.
    const struct {
        const char* object;
        const char* says;
    } expected[] = {
        {"warm-up point buried", "stands in or against \"crate\""},
        {"warm-up point locked", "cannot be walked to"},
        {"map", "is open: a character can walk past its outer walls"},
        {"site A, CT", "units from the bomb"},
    };
    for (const auto& e : expected) {
        bool seen = false;
        // Object and message have to match within the same finding; the right words spread over
        // two findings do not count.
        for (const sim::MapFinding& f : report.problems)
            seen |=
                f.object.find(e.object) != std::string::npos && f.message.find(e.says) != std::string::npos;
        EXPECT_TRUE(seen) << e.object << " " << e.says << "\nfound:\n" << found;
    }
    // The control points: "fine" stands in the open, and T is 2 units from the bomb, which is
    // allowed for that side. The search covers the whole text, so no finding's message may contain
    // the word "fine" either.
    EXPECT_EQ(found.find("fine"), std::string::npos) << found;
    EXPECT_EQ(found.find("site A, T"), std::string::npos) << found;
    // One CT point where ten players a side need ten.
    ASSERT_EQ(report.warnings.size(), 1u);
    // Indexing the first warning relies on the ASSERT above, which stops the test when the list is
    // empty.
    EXPECT_NE(report.warnings[0].message.find("has 1 CT and 1 T points"), std::string::npos);

    // The guide's minimal map has nothing wrong, only too few points for a full match.
    std::ifstream minimal(std::string(VELKOR_SOURCE_DIR) + "/tests/unit/maps/fixtures/minimal.tmj");
    // The fixture is copied into the temporary assets so that a scene there can name it by an
    // asset path.
    std::stringstream text;
    text << minimal.rdbuf();
    assets.Write("maps/minimal.tmj", text.str());
    assets.Write("scenes/minimal.json", R"({"name": "minimal", "map": "maps/minimal.tmj"})");
    // Loads into the same world, so this check also shows that nothing of the flawed map's
    // findings carries over.
    world.LoadScene("scenes/minimal.json");
    const sim::MapCheckReport fine = sim::CheckLoadedMap(world);
    EXPECT_TRUE(fine.ok()) << Findings(fine.problems);
    EXPECT_EQ(fine.warnings.size(), 1u);
}

// The seed fixes how the bots play: on depot three rounds end within the time, each with the winners'
// hint on every bot, and at least one is a retake won by a defuse.
TEST(SimulatedDepot, BotsPlayRetakeRoundsToTheirEndsAndRetakeASiteByADefuse) {
    std::string error;
    auto options =
        sim::ParseSimOptions({"-map", "depot", "-players", "6", "-seed", "3", "-duration", "107"}, error);
    ASSERT_TRUE(options) << error;
    std::ostringstream out;
    {
        // The inner block destroys the simulator before the stream is read, so the text is final
        // by then.
        sim::Simulator simulator(*options, &out);
        simulator.Run();
    }
    std::vector<json> lines;
    std::istringstream in(out.str());
    // json::parse throws on a malformed line, which fails the test at once.
    for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));

    // Rounds start at depot's own bomb points.
    const std::vector<std::pair<float, float>> bombs = {{12, 52}, {17, 53}, {11, 47},
                                                        {70, 54}, {66, 50}, {74, 47}};
    int ends = 0, defuses = 0;
    for (const json& j : lines) {
        // The conditions run from general to specific because reading an absent key from a const
        // json is undefined: "state" and "site" are touched only after the event is known.
        if (j["peer"] != "server") continue;
        if (j["event"] == "round_state" && j["state"] == "RoundFreezing") {
            const float x = j["site"][0].get<float>(), y = j["site"][1].get<float>();
            // Exact float comparison works here because the listed coordinates are whole numbers,
            // which a float holds exactly.
            EXPECT_NE(std::find(bombs.begin(), bombs.end(), std::pair{x, y}), bombs.end()) << j.dump();
        }
        if (j["event"] == "defuse_complete") ++defuses;
        if (j["event"] != "round_state" || j["state"] != "RoundEnd") continue;
        ++ends;
        // A set of peers, so a bot that logs the hint twice counts once and six entries mean six
        // different bots. The hint has to carry the same time as the round's end, and either
        // side's victory text is accepted.
        std::set<std::string> told;
        for (const json& h : lines)
            if (h["event"] == "hint" && h["t"] == j["t"] &&
                (h["text"] == "反恐精英获得胜利！" || h["text"] == "恐怖分子获得胜利！"))
                told.insert(h["peer"]);
        EXPECT_EQ(told.size(), 6u) << "round end at " << j["t"];
    }
    EXPECT_GE(ends, 3);
    EXPECT_GE(defuses, 1);
}

}  // namespace
