/*
 * Opens good, old and unusable preference files and checks both the values read and what is left
 * on disk. TempFile hands out a path, a test may write a file there by hand, and a Preferences or
 * a World then loads it. A file that cannot be used must give the fallback values and be moved
 * aside unchanged, so that the next Flush does not destroy it. Saved values are read back through
 * a second Preferences, which proves they came from the disk and not from memory.
 */
#include "platform/core/preferences.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "platform/core/world.h"

using namespace platform;
namespace fs = std::filesystem;

namespace {
// Returns a path whose own folder has just been removed, so nothing from an earlier run is read. A
// test that writes the file by hand must create the parent folder first, since an ofstream does
// not create folders. The process id keeps test programs running at the same time apart.
fs::path TempFile(const std::string& name) {
    fs::path dir = fs::temp_directory_path() / ("velkor-prefs-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    fs::path p = dir / name / "prefs.json";
    fs::remove_all(p.parent_path());
    return p;
}
// The damaged files kept aside next to `file`, oldest name first.
std::vector<fs::path> KeptCopies(const fs::path& file) {
    // Looks for the ".bad-" suffix alone, so a copy kept under ".old-" is not counted. The parent
    // folder must exist, or the directory iterator throws.
    std::vector<fs::path> kept;
    for (auto& e : fs::directory_iterator(file.parent_path()))
        if (e.path().filename().string().starts_with(file.filename().string() + ".bad-"))
            kept.push_back(e.path());
    std::sort(kept.begin(), kept.end());
    return kept;
}

// Reads through stream buffer iterators, which keep spaces and line ends. A file that cannot be
// opened gives an empty string.
std::string Contents(const fs::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
}  // namespace

TEST(Preferences, ValuesSurviveAFlushAndKindsStayApart) {
    fs::path file = TempFile("roundtrip");
    {
        Preferences p(file);
        EXPECT_FALSE(p.HasKey("Settings.NickName"));
        p.SetString("Settings.NickName", "玩家一");
        p.SetInt("Settings.Count", 3);
        p.SetFloat("Settings.Volume", 0.25f);
        // Set and deleted before any Flush, so the key must not reach the file at all.
        p.SetInt("Gone", 1);
        p.DeleteKey("Gone");
        ASSERT_TRUE(p.Flush());
    }
    EXPECT_FALSE(fs::exists(file.string() + ".tmp"));
    Preferences p(file);
    EXPECT_EQ(p.GetString("Settings.NickName"), "玩家一");
    EXPECT_EQ(p.GetInt("Settings.Count"), 3);
    // 0.25 is exact in binary, so an exact comparison holds if the number is written and read
    // without loss.
    EXPECT_EQ(p.GetFloat("Settings.Volume"), 0.25f);
    EXPECT_FALSE(p.HasKey("Gone"));
    // Another kind's read gives the fallback.
    EXPECT_EQ(p.GetInt("Settings.Volume", -1), -1);
    EXPECT_EQ(p.GetString("Settings.Count", "none"), "none");
}

TEST(Preferences, ADamagedFileIsKeptAsideDefaultsApplyAndTheNextFlushIsGood) {
    fs::path file = TempFile("damaged");
    fs::create_directories(file.parent_path());
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // World loads it.
    std::ofstream(file) << "{\"Settings.NickName\": \"ab";  // cut short
    // Goes through a World rather than a bare Preferences so that the warning can be counted in
    // the World's log.
    World w(WorldOptions{.name = "t", .seed = 1, .prefsPath = file});
    World::Scope s(w);
    EXPECT_EQ(w.prefs().GetString("Settings.NickName", "default"), "default");
    EXPECT_EQ(KeptCopies(file).size(), 1u);
    EXPECT_EQ(w.log().Count(LogLevel::Warning, "damaged"), 1);
    w.prefs().SetString("Settings.NickName", "ok");
    ASSERT_TRUE(w.prefs().Flush());
    Preferences again(file);
    EXPECT_EQ(again.GetString("Settings.NickName"), "ok");
}

TEST(Preferences, EachDamagedFileIsKeptUnderItsOwnName) {
    fs::path file = TempFile("damaged-twice");
    fs::create_directories(file.parent_path());
    // Two damaged files within the same second must not share a kept name.
    for (const char* damage : {"first damage {", "second damage ["}) {
        // The round before moved its file away, so this creates a new one instead of overwriting
        // the first damage.
        std::ofstream(file) << damage;
        Preferences p(file);
        EXPECT_EQ(p.GetInt("Settings.Count", 7), 7);
        EXPECT_FALSE(fs::exists(file));
    }
    auto kept = KeptCopies(file);
    ASSERT_EQ(kept.size(), 2u);
    std::vector<std::string> texts{Contents(kept[0]), Contents(kept[1])};
    // Sorted by content, because the order of the kept names need not be the order in which the
    // files were written.
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, (std::vector<std::string>{"first damage {", "second damage ["}));
}

TEST(Preferences, AFolderInPlaceOfTheFileGivesDefaultsAndIsNeverWrittenOver) {
    fs::path file = TempFile("folder");
    // Makes prefs.json itself a folder, and one with something in it, so that any attempt to
    // replace or empty it would show in the check on "inside".
    fs::create_directories(file / "inside");
    World w(WorldOptions{.name = "t", .seed = 1, .prefsPath = file});
    World::Scope s(w);
    EXPECT_FALSE(w.prefs().HasKey("Settings.NickName"));
    EXPECT_EQ(w.prefs().GetString("Settings.NickName", "default"), "default");
    w.prefs().SetString("Settings.NickName", "kept in memory");
    EXPECT_EQ(w.prefs().GetString("Settings.NickName"), "kept in memory");
    // The save fails, yet the value set above stays readable from memory for the rest of the
    // session.
    EXPECT_FALSE(w.prefs().Flush());
    EXPECT_EQ(w.log().Count(LogLevel::Warning, "is a folder, not a file; defaults apply"), 1);
    EXPECT_EQ(w.log().Count(LogLevel::Error, "preferences not saved"), 1);
    EXPECT_TRUE(fs::is_directory(file / "inside"));
    EXPECT_TRUE(KeptCopies(file).empty());
    EXPECT_EQ(w.prefs().TakeProblem().kind, Preferences::FileProblem::Unreadable);
}

TEST(Preferences, TheFlatFileOfEarlierVersionsIsReadAndSavedInTodaysForm) {
    const fs::path file = TempFile("flat");
    fs::create_directories(file.parent_path());
    std::ofstream(file) << R"({"Settings.nickname": "老玩家", "Settings.masterVolume": 0.5, "Count": 3})";
    Preferences p(file);
    EXPECT_EQ(p.GetString("Settings.nickname"), "老玩家");
    // The fallback of 1 differs from the stored 0.5, so a failed read could not pass unnoticed.
    EXPECT_FLOAT_EQ(p.GetFloat("Settings.masterVolume", 1), 0.5f);
    EXPECT_EQ(p.GetInt("Count", 0), 3);
    EXPECT_EQ(p.TakeProblem().kind, Preferences::FileProblem::None) << "nothing to tell the player";
    // Nothing was set since the load, and Flush must still rewrite the file with its "format" key.
    ASSERT_TRUE(p.Flush());
    EXPECT_TRUE(KeptCopies(file).empty());
    EXPECT_NE(Contents(file).find("\"format\""), std::string::npos);
    EXPECT_EQ(Preferences(file).GetString("Settings.nickname"), "老玩家");
}

TEST(Preferences, AFileThatCannotBeUsedIsKeptAsideAsItWasAndToldOnce) {
    using Kind = Preferences::FileProblem;
    struct Case {
        const char* what;
        const char* contents;
        Kind kind;
        const char* tag;  // the kept copy's suffix
    };
    // The kind and the suffix go together: OtherFormat is kept under ".old-", Damaged under
    // ".bad-". Format 2 is well formed but unknown, so it counts as another format, while format 1
    // with 3 for its values claims today's form and breaks it, so it counts as damaged.
    const Case cases[] = {
        {"an object of another shape", R"({"Settings.nickname": {"name": "老玩家"}})", Kind::OtherFormat,
         ".old-"},
        {"a newer format", R"({"format": 2, "values": {"Settings.nickname": "新"}})", Kind::OtherFormat,
         ".old-"},
        {"our format, values missing", R"({"format": 1, "values": 3})", Kind::Damaged, ".bad-"},
        {"not an object", "[1, 2]", Kind::Damaged, ".bad-"},
        {"empty", "", Kind::Damaged, ".bad-"},
        {"not UTF-8", "{\"format\": 1, \"values\": {\"k\": \"\xff\"}}", Kind::Damaged, ".bad-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The distance from the start of the array is the case's index, which gives each case its
        // own folder: "[1, 2]" is at index 3 and uses "unusable-.bad-3". This needs c to be a
        // reference, because a copy would have an unrelated address.
        const fs::path file = TempFile(std::string("unusable-") + c.tag + std::to_string(&c - cases));
        fs::create_directories(file.parent_path());
        std::ofstream(file) << c.contents;
        Preferences p(file);
        EXPECT_EQ(p.GetString("Settings.nickname", "默认"), "默认");
        // Stored in a local because taking the problem also clears it, as the second call below
        // checks.
        const Preferences::Problem problem = p.TakeProblem();
        EXPECT_EQ(problem.kind, c.kind);
        EXPECT_TRUE(problem.keptAs.filename().string().starts_with("prefs.json" + std::string(c.tag)))
            << problem.keptAs;
        EXPECT_EQ(Contents(problem.keptAs), c.contents) << "kept as it was";
        EXPECT_FALSE(fs::exists(file));
        EXPECT_EQ(p.TakeProblem().kind, Kind::None) << "told once";
        p.SetString("Settings.nickname", "新的");
        ASSERT_TRUE(p.Flush());
        Preferences again(file);
        EXPECT_EQ(again.GetString("Settings.nickname"), "新的");
        EXPECT_EQ(again.TakeProblem().kind, Kind::None) << "what we write we read";
    }
}
