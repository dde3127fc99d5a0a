// The match simulator: a short retake match over a lossy simulated network writes the events of a
// round, the same seed writes the same bytes, and bad command lines are refused by name.
#include "sim/simulator.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/core/world.h"
#include "platform/http/http_client.h"

namespace {

using nlohmann::json;

// What one finished match leaves behind. The lines are parsed from text in order, so lines[n] is
// the nth line of text; the time test walks both with one index.
struct SimRun {
    std::string text;
    std::vector<json> lines;
    sim::SimSummary summary;
    // Taken from whether the server world holds an HttpClient after the run; requests themselves
    // are not looked at.
    bool directoryContacted = false;
};

// Plays a whole match in this process and returns after the simulator is gone. Bad options are
// reported with EXPECT and give an empty run, since gtest's ASSERT macros cannot be used in a
// function that returns a value. Callers that index into lines depend on a run that produced some.
SimRun Simulate(const std::vector<std::string>& args) {
    std::string error;
    auto options = sim::ParseSimOptions(args, error);
    EXPECT_TRUE(options) << error;
    SimRun run;
    if (!options) return run;
    std::ostringstream out;
    {
        sim::Simulator simulator(*options, &out);
        run.summary = simulator.Run();
        // The server belongs to the simulator, so it has to be asked before the block ends.
        auto* http = simulator.server().Find<platform::HttpClient>();
        run.directoryContacted = http != nullptr;
    }
    run.text = out.str();
    std::istringstream in(run.text);
    for (std::string line; std::getline(in, line);) run.lines.push_back(json::parse(line));
    return run;
}

// Options and values alternate, and the seed test overwrites positions 3 (seed) and 5 (duration)
// by index. Reordering this list would silently change other options there.
const std::vector<std::string> kMatch = {"-players", "4",  "-seed",   "3",  "-duration", "70",
                                         "-latency", "80", "-jitter", "10", "-loss",     "0.01"};

// Plays kMatch once for the whole suite, because a match is costly and the tests only read the
// result. A test that changed match_ would affect those after it.
class SimulatedRetakeMatch : public testing::Test {
protected:
    static void SetUpTestSuite() { match_ = new SimRun(Simulate(kMatch)); }
    static void TearDownTestSuite() {
        delete match_;
        match_ = nullptr;
    }
    // Returns matching lines in the order they were written; an empty peer matches all peers. The
    // pointers lead into match_->lines and hold until the suite is torn down.
    static std::vector<const json*> Events(const std::string& peer, const std::string& event) {
        std::vector<const json*> out;
        for (const json& j : match_->lines)
            if ((peer.empty() || j["peer"] == peer) && j["event"] == event) out.push_back(&j);
        return out;
    }
    static SimRun* match_;
};
SimRun* SimulatedRetakeMatch::match_ = nullptr;

// Determinism is checked by playing the match a second time in the same process and comparing raw
// text, so state left over from the first run would show up as a difference too.
TEST_F(SimulatedRetakeMatch, SameSeedWritesTheSameBytesAndAnotherSeedAnotherRound) {
    ASSERT_FALSE(match_->text.empty());
    EXPECT_EQ(Simulate(kMatch).text, match_->text);

    // The round's sides and spawn points come from the seed.
    auto roundSpawns = [](const SimRun& r) {
        std::vector<std::string> out;
        for (const json& j : r.lines)
            if (j["event"] == "spawn" && j["side"] != "None") out.push_back(j.dump());
        return out;
    };
    std::vector<std::string> other = kMatch;
    other[3] = "4";
    other[5] = "20";
    const SimRun different = Simulate(other);
    // Without this, a run too short to reach a round would give an empty list, which also differs
    // from the first match and would pass for nothing.
    ASSERT_FALSE(roundSpawns(different).empty());
    EXPECT_NE(roundSpawns(different), roundSpawns(*match_));
}

TEST_F(SimulatedRetakeMatch, EveryLineStartsWithTimePeerAndEventAndTimeNeverGoesBack) {
    std::istringstream in(match_->text);
    double last = 0;
    size_t n = 0;
    for (std::string line; std::getline(in, line); ++n) {
        // rfind with position 0 is a prefix test. The key order is checked on the raw text because
        // nlohmann::json sorts the keys of a parsed object, so the order is lost in lines.
        EXPECT_EQ(line.rfind("{\"t\":", 0), 0u) << line;
        const size_t peer = line.find(",\"peer\":"), event = line.find(",\"event\":");
        EXPECT_TRUE(peer != std::string::npos && event != std::string::npos && peer < event) << line;
        const double t = match_->lines[n]["t"].get<double>();
        // Equal times are fine, since several events can share one moment.
        EXPECT_GE(t, last) << line;
        last = t;
    }
    // The summary's event count includes the closing "end" line, as n counts all lines of the
    // text.
    EXPECT_EQ(n, match_->summary.events);
    EXPECT_EQ(match_->lines.back()["event"], "end");
    EXPECT_FALSE(match_->directoryContacted) << "the simulated server must not register anywhere";
}

TEST_F(SimulatedRetakeMatch, ARoundWritesConnectionsStatesHintsSpawnsTheBombAndTheEnd) {
    EXPECT_EQ(Events("server", "connect").size(), 4u);
    for (int i = 1; i <= 4; ++i) {
        const std::string bot = "Bot " + std::to_string(i);
        EXPECT_EQ(Events(bot, "connected").size(), 1u) << bot;
        // Kind and text are joined so that one lookup checks both: the round's start and its
        // winner have to be transient hints, the bomb site one that stays. Which site and which
        // winner is left open.
        std::set<std::string> hints;
        for (const json* h : Events(bot, "hint"))
            hints.insert((*h)["kind"].get<std::string>() + ":" + (*h)["text"].get<std::string>());
        EXPECT_TRUE(hints.count("transient:回合开始！")) << bot;
        EXPECT_TRUE(hints.count("stay:本局包点:A") || hints.count("stay:本局包点:B")) << bot;
        EXPECT_TRUE(hints.count("transient:恐怖分子获得胜利！") ||
                    hints.count("transient:反恐精英获得胜利！"))
            << bot;
        EXPECT_FALSE(Events(bot, "sound").empty()) << bot << " heard no round sound";
    }

    std::vector<std::string> states;
    for (const json* s : Events("server", "round_state")) states.push_back((*s)["state"]);
    const std::vector<std::string> round = {"WarmUp", "CountDown", "RoundFreezing", "Playing", "RoundEnd"};
    ASSERT_GE(states.size(), round.size());
    // Only the first five states are pinned, in order; states of later rounds may follow. The size
    // check above keeps begin() + 5 within the vector.
    EXPECT_EQ(std::vector<std::string>(states.begin(), states.begin() + 5), round);

    // The first round's characters: every player, on both sides, with a loadout.
    std::map<std::string, int> sides;
    // The window opens at the first RoundFreezing line and closes at Playing. By the next
    // RoundFreezing sides is filled, so it stays shut and later rounds add nothing to the count.
    // Spawns have to be written after the RoundFreezing line to be seen.
    bool inFirstRound = false;
    for (const json& j : match_->lines) {
        if (j["event"] == "round_state") {
            if (j["state"] == "RoundFreezing" && sides.empty()) inFirstRound = true;
            if (j["state"] == "Playing") inFirstRound = false;
        }
        if (!inFirstRound || j["event"] != "spawn") continue;
        ++sides[j["side"]];
        EXPECT_EQ(j["player"].get<std::string>().rfind("Bot ", 0), 0u) << j.dump();
        // Every economy state gives the side's pistol and the knife; a pistol round may give no more.
        const auto& loadout = j["loadout"];
        // Two items are the least possible: the side's pistol and the knife, both looked for by
        // name below.
        EXPECT_GE(loadout.size(), 2u) << j.dump();
        const bool pistol = std::find(loadout.begin(), loadout.end(),
                                      j["side"] == "Terrorist" ? "glock" : "usp") != loadout.end();
        EXPECT_TRUE(pistol) << j.dump();
        EXPECT_NE(std::find(loadout.begin(), loadout.end(), "ct_knife"), loadout.end()) << j.dump();
        EXPECT_EQ(j["pos"].size(), 2u);
    }
    // Four players have to be spread over the two sides; one spawned under another side, or twice,
    // breaks the sum. Looking up an absent side inserts 0, so a one-sided round fails the next
    // checks cleanly.
    EXPECT_EQ(sides["CounterTerrorists"] + sides["Terrorist"], 4);
    EXPECT_GE(sides["CounterTerrorists"], 1);
    EXPECT_GE(sides["Terrorist"], 1);

    std::vector<std::string> stages;
    for (const json* b : Events("server", "bomb_stage")) stages.push_back((*b)["stage"]);
    ASSERT_GE(stages.size(), 2u);
    EXPECT_EQ(stages[0], "Start");
    EXPECT_EQ(stages[1], "Planted");

    // The bots leave at the end and the server sees each go.
    EXPECT_EQ(Events("server", "disconnect").size(), 4u);
    const json& end = match_->lines.back();
    EXPECT_GE(end["rounds"].get<int>(), 1);
    // Kills are compared with the server's own death events, not with the kill notices, which the
    // bots log separately.
    EXPECT_EQ(end["kills"].get<int>(), static_cast<int>(Events("server", "death").size()));
}

// How rounds end depends on how the bots play, so it is checked here, where the seed fixes it: in
// this match a round is lost to the bomb's explosion and one is won by a defuse, and every round that
// ends shows the winning side's hint on every bot at that moment.
TEST(SimulatedRetakeRounds, EndByTheExplosionAndByADefuseEachWithTheWinnersHintOnEveryBot) {
    const SimRun run = Simulate({"-players", "6", "-seed", "31", "-duration", "140"});
    const std::string ctWin = "反恐精英获得胜利！", tWin = "恐怖分子获得胜利！";
    std::map<std::string, int> causes;
    int ends = 0;
    for (const json& end : run.lines) {
        // Round ends with no players are skipped, since nobody won them. The event test comes
        // before the reads of "state" and "players", which other events need not have.
        if (end["peer"] != "server" || end["event"] != "round_state" || end["state"] != "RoundEnd" ||
            end["players"] == 0)
            continue;
        ++ends;
        // What ended it happened at the same moment on the server.
        std::string cause = end["ctCount"] == 0 ? "no counter-terrorist left" : "no terrorist left";
        for (const json& j : run.lines)
            if (j["peer"] == "server" && j["t"] == end["t"]) {
                if (j["event"] == "bomb_explode") cause = "explosion";
                if (j["event"] == "defuse_complete") cause = "defuse";
            }
        ++causes[cause];
        // An explosion or the loss of the last counter-terrorist goes to the terrorists; a defuse
        // or no terrorist left goes to the other side.
        const std::string& winner =
            cause == "explosion" || cause == "no counter-terrorist left" ? tWin : ctWin;
        std::set<std::string> told;
        for (const json& j : run.lines)
            if (j["event"] == "hint" && j["t"] == end["t"] && j["text"] == winner) told.insert(j["peer"]);
        EXPECT_EQ(told.size(), 6u) << "round end at " << end["t"] << " (" << cause << ")";
    }
    EXPECT_GE(ends, 3);
    // These minimums hold for this seed and duration. A change in how the bots play can alter the
    // outcomes without any rule being broken.
    EXPECT_GE(causes["explosion"], 1);
    EXPECT_GE(causes["defuse"], 1);
}

// A death in the free-respawn mode brings its player back twenty seconds later, and every bot's kill
// feed shows who killed whom.
TEST(SimulatedRespawnMatch, TheDeadComeBackTwentySecondsLaterAndEveryKillReachesEveryFeed) {
    // Has to equal the "-duration" value passed below, since the cut-off for late deaths is
    // computed from it.
    const double duration = 50;
    const SimRun run = Simulate({"-mode", "respawn", "-players", "6", "-seed", "3", "-duration", "50"});
    int returns = 0;
    for (const json& death : run.lines) {
        if (death["peer"] != "server" || death["event"] != "death") continue;
        const double t = death["t"];
        int notices = 0;
        // Adds one for each notice with the same time, victim and killer, so six bots have to give
        // exactly six.
        for (const json& j : run.lines)
            notices += j["event"] == "kill_notice" && j["t"] == t && j["victim"] == death["victim"] &&
                       j["killer"] == death["attacker"];
        EXPECT_EQ(notices, 6) << death.dump();
        // A return takes 20 seconds, with one more as margin. A death at 28.5 is followed up (49.5
        // is within 50), one at 30 is not (51 is past the end), though its notices were still
        // checked.
        if (t + 21 > duration) continue;
        // Finds the victim's first spawn strictly after the death; stopping at the first match is
        // enough because lines are in time order.
        const json* back = nullptr;
        for (const json& j : run.lines)
            if (j["peer"] == "server" && j["event"] == "spawn" && j["player"] == death["victim"] &&
                j["t"].get<double>() > t) {
                back = &j;
                break;
            }
        ASSERT_NE(back, nullptr) << death["victim"] << " never came back";
        EXPECT_NEAR((*back)["t"].get<double>() - t, 20.0, 0.05) << death.dump();
        ++returns;
    }
    // Guards against a match in which no death came early enough to be followed up.
    EXPECT_GE(returns, 2);
}

// Five seconds is shorter than the twenty-second return, so a death could not add a third spawn:
// two players give exactly two.
TEST(SimulatedRespawnMatch, CharactersSpawnWithoutRounds) {
    const SimRun run = Simulate({"-mode", "respawn", "-players", "2", "-duration", "5", "-seed", "1"});
    int spawns = 0, states = 0;
    for (const json& j : run.lines) {
        spawns += j["event"] == "spawn";
        states += j["event"] == "round_state";
    }
    EXPECT_EQ(spawns, 2);
    EXPECT_EQ(states, 0);
    EXPECT_EQ(run.lines.back()["event"], "end");
}

// Option names and the mode are accepted in any case, while the events path keeps its capitals.
// Latency and jitter are given in milliseconds and stored in seconds (80 becomes 0.08), and loss
// stays a fraction. "-realtime" takes no value, so "-botfps" right after it has to be read as an
// option.
TEST(SimOptions, ReadsTheCommandLine) {
    std::string error;
    auto o =
        sim::ParseSimOptions({"-MODE", "Respawn", "-players", "6", "-latency", "80", "-jitter", "10", "-loss",
                              "0.01", "-events", "Out/Match.JSONL", "-realtime", "-botfps", "30"},
                             error);
    ASSERT_TRUE(o) << error;
    EXPECT_EQ(o->mode, "respawn");
    EXPECT_EQ(o->scene(), "scenes/respawn.json");
    EXPECT_EQ(o->players, 6);
    EXPECT_DOUBLE_EQ(o->conditions.latency, 0.08);
    EXPECT_DOUBLE_EQ(o->conditions.jitter, 0.01);
    EXPECT_DOUBLE_EQ(o->conditions.loss, 0.01);
    EXPECT_EQ(o->eventsPath, "Out/Match.JSONL");
    EXPECT_TRUE(o->realtime);
    EXPECT_EQ(o->botFps, 30);
    EXPECT_EQ(sim::ParseSimOptions({}, error)->players, 10);
}

TEST(SimOptions, BadValuesAreRefusedByNameAndTheToolExitsWith2) {
    // Messages are matched as substrings, so most cases leave out the expected range. "-1" after
    // "-seed" shows that a value beginning with a dash is taken as the value, and the lone
    // "-players" covers a list that ends too soon.
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"-players", "x"}, "invalid value for -players: \"x\" (expected 1..64)"},
        {{"-players", "0"}, "invalid value for -players: \"0\""},
        {{"-mode", "deathmatch"}, "invalid value for -mode: \"deathmatch\" (expected retake or respawn)"},
        {{"-map", "dust2"}, "invalid value for -map: \"dust2\""},
        {{"-duration", "0"}, "invalid value for -duration: \"0\""},
        {{"-seed", "-1"}, "invalid value for -seed: \"-1\""},
        {{"-skill", "1.5"}, "invalid value for -skill: \"1.5\""},
        {{"-loss", "2"}, "invalid value for -loss: \"2\""},
        {{"-latency", "fast"}, "invalid value for -latency: \"fast\""},
        {{"-botfps", "0"}, "invalid value for -botfps: \"0\""},
        {{"-players"}, "option -players needs a value"},
        {{"-frobnicate", "1"}, "unknown option: \"-frobnicate\""},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(sim::ParseSimOptions(c.args, error)) << c.message;
        EXPECT_NE(error.find(c.message), std::string::npos) << "got: " << error;
    }

    // The tool itself is run once, to show that a parse error reaches its output and becomes exit
    // code 2.
    const std::string command = std::string(VELKOR_SIM_BINARY) + " -players x 2>&1";
    FILE* p = ::popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string output;
    char buf[256];
    while (size_t n = std::fread(buf, 1, sizeof buf, p)) output.append(buf, n);
    const int status = ::pclose(p);
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_NE(output.find("invalid value for -players: \"x\""), std::string::npos) << output;
}

}  // namespace
