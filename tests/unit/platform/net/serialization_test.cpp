/*
 * Checks the network value codecs and the parser for simulated link conditions. Values are written
 * with a NetWriter, and the bytes go to a NetReader that must either give the same value back or
 * refuse them with a fixed reason. Both reading helpers also require that the bytes are used up,
 * so a codec that reads less than it wrote fails. The malformed inputs are built by hand or with
 * the writer's lower-level calls.
 */
#include "platform/net/serialization.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/net/sim_transport.h"

using namespace platform;

namespace {

// Reads into a fresh object under the default limits, so the result holds what the bytes gave and
// nothing from v.
template <typename T>
T RoundTrip(const T& v, bool* ok = nullptr) {
    NetWriter w;
    NetCodec<T>::Write(w, v);
    NetReader r(w.buffer());
    T out{};
    bool good = NetCodec<T>::Read(r, out, NetLimits{}) && r.atEnd();
    if (ok) *ok = good;
    return out;
}

// Gives "" when the value was read and no bytes were left. The caller uses the returned pointer
// after the reader is gone, so error() must point to text that outlives it.
template <typename T>
const char* ReadError(const std::vector<uint8_t>& bytes, NetLimits limits = {}) {
    NetReader r(bytes);
    T out{};
    if (NetCodec<T>::Read(r, out, limits) && r.atEnd()) return "";
    return r.error();
}

// Writing lets malformed and overlong text through, and the tests below depend on that, because
// the refusal they check belongs to the read.
std::vector<uint8_t> StrBytes(const std::string& s) {
    NetWriter w;
    w.Str(s);
    return w.Take();
}

}  // namespace

TEST(Serialization, ValuesOfEveryKindSurviveTheRoundTrip) {
    EXPECT_EQ(RoundTrip(true), true);
    // The minimum has no positive counterpart, so an encoding that simply negated it would
    // overflow.
    EXPECT_EQ(RoundTrip<int32_t>(std::numeric_limits<int32_t>::min()), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(RoundTrip<int64_t>(std::numeric_limits<int64_t>::min()), std::numeric_limits<int64_t>::min());
    EXPECT_EQ(RoundTrip<int64_t>(std::numeric_limits<int64_t>::max()), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(RoundTrip<uint64_t>(std::numeric_limits<uint64_t>::max()),
              std::numeric_limits<uint64_t>::max());
    EXPECT_EQ(RoundTrip<uint8_t>(255), 255);
    EXPECT_EQ(RoundTrip(-0.125f), -0.125f);
    // Far beyond the range of a float, so narrowing on the way would show.
    EXPECT_EQ(RoundTrip(1e300), 1e300);
    EXPECT_EQ(RoundTrip(common::Vec2(1.5f, -2)), common::Vec2(1.5f, -2));
    EXPECT_EQ(RoundTrip(common::Vec3(1, 2, 3)), common::Vec3(1, 2, 3));
    EXPECT_EQ(RoundTrip(common::Team::Terrorist), common::Team::Terrorist);
    EXPECT_EQ(RoundTrip(std::string("回合开始！")), "回合开始！");
    EXPECT_EQ(RoundTrip(std::u16string(u"名称不能为空\U0001F600")), u"名称不能为空\U0001F600");
    // Small ids take one byte.
    NetWriter w;
    // The largest value that fits the seven payload bits of one varint byte; 128 would need a
    // second.
    w.VarU(127);
    EXPECT_EQ(w.size(), 1u);
}

TEST(Serialization, ReadsRefuseWhatIsOutOfRangeCutShortOrMalformed) {
    const float inf = std::numeric_limits<float>::infinity();
    NetWriter f;
    f.F32(inf);
    EXPECT_STREQ(ReadError<float>(f.Take()), "float not finite");
    NetWriter n;
    // A good first component followed by a bad second one shows that the check goes past the
    // first.
    n.F32(1);
    n.F32(std::nanf(""));
    EXPECT_STREQ(ReadError<common::Vec2>(n.Take()), "float not finite");
    EXPECT_STREQ(ReadError<float>({1, 2}), "message truncated");
    EXPECT_STREQ(ReadError<bool>({2}), "bool out of range");
    NetWriter big;
    // Fits 64 bits but not 32. Cut to its low 32 bits it would quietly become 0, so the range has
    // to be checked before narrowing.
    big.VarS(int64_t{1} << 40);
    EXPECT_STREQ(ReadError<int32_t>(big.Take()), "integer out of range");
    NetWriter team;
    team.VarS(3);
    EXPECT_STREQ(ReadError<common::Team>(team.Take()), "enumeration value out of range");
    // Ten bytes of seven bits are enough for 64 bits, and 0xFF has the continuation bit set, so
    // eleven of them do not end in time.
    EXPECT_STREQ(ReadError<uint64_t>(std::vector<uint8_t>(11, 0xFF)), "varint too long");
    NetWriter longer;
    // A length with no text after it: the error names the limit and not a truncated message, so
    // the length is judged before the bytes are looked for.
    longer.VarU(1000);
    EXPECT_STREQ(ReadError<std::string>(longer.Take()), "length over its limit");
}

TEST(Serialization, StringLimitsCountUtf16UnitsAndTextMustBeUtf8) {
    const std::string smile = "\xF0\x9F\x98\x80";  // two UTF-16 units
    std::string s256, s258;
    // 128 emoji of two units make 256 units in 512 bytes, exactly at the default limit. One more
    // gives 258 units and is refused, so the limit counts units and not bytes.
    for (int i = 0; i < 128; ++i) s256 += smile;
    s258 = s256 + smile;
    EXPECT_STREQ(ReadError<std::string>(StrBytes(s256)), "");
    EXPECT_STREQ(ReadError<std::string>(StrBytes(s258)), "string over its length limit");
    EXPECT_STREQ(ReadError<std::string>(StrBytes(std::string(256, 'a'))), "");
    EXPECT_STREQ(ReadError<std::string>(StrBytes(std::string(257, 'a'))), "string over its length limit");
    EXPECT_STREQ(ReadError<std::string>(StrBytes("abc"), NetLimits{.maxStringLength = 2}),
                 "string over its length limit");
    NetWriter u16;
    // Here the length prefix itself is over the limit, hence a different message from the UTF-8
    // strings above.
    u16.Str16(std::u16string(257, u'a'));
    EXPECT_STREQ(ReadError<std::u16string>(u16.Take()), "length over its limit");

    struct Case {
        const char* name;
        std::string bytes;
    };
    // In order: "/" spelled in two bytes, U+D800, U+110000, a three-byte character missing its
    // last byte, a continuation byte after a complete "a", and a byte that UTF-8 does not use.
    for (const Case& c : {Case{"overlong slash", "\xC0\xAF"}, Case{"surrogate", "\xED\xA0\x80"},
                          Case{"past U+10FFFF", "\xF4\x90\x80\x80"}, Case{"cut short", "\xE4\xB8"},
                          Case{"stray continuation", "a\x80"}, Case{"bad lead byte", "\xFF"}}) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(ReadError<std::string>(StrBytes(c.bytes)), "string is not UTF-8");
    }
    EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16("名称 ok \U0001F600")), "名称 ok \U0001F600");
    EXPECT_EQ(Utf16Length("名称\U0001F600"), 4);
}

TEST(SimConditionsParse, ReadsMillisecondsAndFractionsAndNamesBadValues) {
    std::string error;
    // The unrelated -port option is passed over without an error. Latency and jitter turn from
    // milliseconds into seconds (80 becomes 0.08), while loss and duplication stay fractions.
    auto c = SimConditions::Parse("-port 7777 -latency 80 -jitter 10 -loss 0.01 -dup 0.5", error);
    ASSERT_TRUE(c) << error;
    EXPECT_DOUBLE_EQ(c->latency, 0.08);
    EXPECT_DOUBLE_EQ(c->jitter, 0.01);
    EXPECT_DOUBLE_EQ(c->loss, 0.01);
    EXPECT_DOUBLE_EQ(c->duplicate, 0.5);
    EXPECT_DOUBLE_EQ(c->reorder, 0);

    for (const char* bad : {"-latency fast", "-loss 1.5", "-jitter -5", "-latency"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(SimConditions::Parse(bad, error));
        // The message must name the option, which is the text up to the first space; "-latency"
        // has no space, so the whole string is used.
        EXPECT_NE(error.find(std::string(bad).substr(0, std::string(bad).find(' '))), std::string::npos)
            << error;
    }
    // Still the message from the last pass of the loop, so "-latency" without a value must stay
    // last in that list.
    EXPECT_NE(error.find("needs a value"), std::string::npos);
    SimConditions::Parse("-loss 1.5", error);
    EXPECT_EQ(error, "option -loss: bad value \"1.5\" (expected a fraction between 0 and 1)");
}
