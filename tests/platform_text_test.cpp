// The platform layer: text conversions, files by UTF-16 name, GUIDs.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <set>
#include <string>
#include <sys/stat.h>

#include "platform/platform.h"

namespace {

// Each case converts UTF-16 to UTF-8 and back again, so both conversions are checked as inverses;
// the last case turns the surrogate pair of U+1F600 into one four-byte UTF-8 sequence, not two
// three-byte ones.
TEST(Utf16ToUtf8, ConvertsBmpAndSurrogatePairs) {
    struct Case { std::u16string in; std::string out; } cases[] = {
        {u"", ""},
        {u"plain.avi", "plain.avi"},
        {u"caf\u00e9", "caf\xc3\xa9"},
        {u"\u20ac", "\xe2\x82\xac"},
        {u"\U0001F600.mp4", "\xf0\x9f\x98\x80.mp4"},  // a surrogate pair
    };
    for (const Case &c : cases) {
        std::string out;
        ASSERT_TRUE(uxq::Utf16ToUtf8(c.in.c_str(), out));
        EXPECT_EQ(out, c.out);
        std::u16string back;
        ASSERT_TRUE(uxq::Utf8ToUtf16(out, back));
        EXPECT_EQ(back, c.in);
    }
}

// Three kinds of unpaired surrogate are refused: a high one followed by an ordinary unit, a low
// one on its own, and a high one cut off by the terminator; a null pointer is refused too.
TEST(Utf16ToUtf8, RefusesUnpairedSurrogatesAndNull) {
    const char16_t high[] = {u'a', 0xD83D, u'b', 0};
    const char16_t low[] = {0xDE00, 0};
    const char16_t trailingHigh[] = {u'a', 0xD800, 0};
    std::string out;
    EXPECT_FALSE(uxq::Utf16ToUtf8(high, out));
    EXPECT_FALSE(uxq::Utf16ToUtf8(low, out));
    EXPECT_FALSE(uxq::Utf16ToUtf8(trailingHigh, out));
    EXPECT_FALSE(uxq::Utf16ToUtf8(nullptr, out));
}

TEST(Utf8ToUtf16, RefusesMalformedInput) {
    std::u16string out;
    // Each input is a standard malformed UTF-8 case: a stray continuation byte, a sequence cut
    // short, an overlong form, an encoded surrogate, and a value past U+10FFFF.
    for (const char *bad : {"\x80", "\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80"})
        EXPECT_FALSE(uxq::Utf8ToUtf16(bad, out)) << bad;
}

TEST(Multibyte, RoundTripsInUtf8Locale) {
    // The multibyte conversions follow the current locale, so the test skips where C.UTF-8 is
    // missing and sets the locale back to "C" at its end.
    if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
    std::u16string wide;
    ASSERT_TRUE(uxq::MultibyteToUtf16("caf\xc3\xa9 \xf0\x9f\x98\x80", wide));
    EXPECT_EQ(wide, u"caf\u00e9 \U0001F600");
    std::string narrow;
    ASSERT_TRUE(uxq::Utf16ToMultibyte(wide.c_str(), narrow));
    EXPECT_EQ(narrow, "caf\xc3\xa9 \xf0\x9f\x98\x80");
    EXPECT_FALSE(uxq::MultibyteToUtf16("bad \xff", wide));
    EXPECT_FALSE(uxq::MultibyteToUtf16(nullptr, wide));
    const char16_t lone[] = {0xDC00, 0};
    EXPECT_FALSE(uxq::Utf16ToMultibyte(lone, narrow));
    std::setlocale(LC_ALL, "C");
}

// The UTF-16 name is written to disk as its UTF-8 bytes, which the stat on the UTF-8 spelling
// confirms; a directory, a missing file, an empty name, a null name and a lone surrogate each give
// a null stream.
TEST(OpenFileUtf16, OpensByUtf8NameAndRefusesDirectoriesAndBadNames) {
    const std::u16string name = u"platform-\u00e9\U0001F600.bin";
    std::FILE *f = uxq::OpenFileUtf16(name.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("x", f);
    std::fclose(f);
    struct stat st;
    EXPECT_EQ(stat("platform-\xc3\xa9\xf0\x9f\x98\x80.bin", &st), 0);
    std::remove("platform-\xc3\xa9\xf0\x9f\x98\x80.bin");

    mkdir("platform-dir", 0755);
    EXPECT_EQ(uxq::OpenFileUtf16(u"platform-dir", "rb"), nullptr);
    rmdir("platform-dir");
    EXPECT_EQ(uxq::OpenFileUtf16(u"no-such-file.bin", "rb"), nullptr);
    EXPECT_EQ(uxq::OpenFileUtf16(u"", "wb"), nullptr);
    EXPECT_EQ(uxq::OpenFileUtf16(nullptr, "rb"), nullptr);
    const char16_t lone[] = {u'a', 0xD800, 0};
    EXPECT_EQ(uxq::OpenFileUtf16(lone, "wb"), nullptr);
}

TEST(CreateRandomGuid, IsVersionFourAndFresh) {
    std::set<std::string> seen;
    for (int k = 0; k < 100; ++k) {
        UXQGuid g;
        uxq::CreateRandomGuid(&g);
        // A version-4 GUID has 4 in the top four bits of Data3 and the variant bits 10 at the top
        // of Data4[0]; the set of raw bytes checks that 100 GUIDs are all distinct.
        EXPECT_EQ(g.Data3 >> 12, 4);
        EXPECT_EQ(g.Data4[0] & 0xC0, 0x80);
        seen.insert(std::string(reinterpret_cast<const char *>(&g), sizeof g));
    }
    EXPECT_EQ(seen.size(), 100u);
}

}  // namespace
