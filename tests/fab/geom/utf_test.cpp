/*
 * Checks the converters between UTF-8, UTF-16 and UTF-32 by result code, by how far the source
 * cursor moved and by what was written. The calls go through convert, which lends the converter a
 * guarded buffer and packs the outcome into a run_t. Expected text comes from fixed values or from
 * utf8_of and utf16_of, which share no code with the converters. The tests cover valid text,
 * malformed or cut off input, surrogates and too large values in strict and lenient mode, and a
 * target that is too small.
 */
#include <gtest/gtest.h>

#include <boost/random/mersenne_twister.hpp>
#include <boost/random/uniform_int_distribution.hpp>
#include <string>
#include <vector>

#include "fab/geom/utf.h"

using namespace TLUtil;

namespace {

// The outcome of one conversion: code, units read, units written.
template <class S, class T>
struct run_t {
  int code;
  // Counted in source units from the start of the input. After a stop it is the index of the unit
  // the converter halted on.
  std::ptrdiff_t read;
  // Only the units actually written; the guard and unused room are cut off.
  std::vector<T> out;
};

// S and T are named by the caller and F is deduced, so one helper takes all the converters. The
// room is what the converter is told it has, and 0 is allowed.
template <class S, class T, class F>
run_t<S, T> convert(F f, const std::vector<S>& in, std::size_t room, ConversionFlags flags) {
  std::vector<T> out(room + 1, T(0x5A));  // one guard unit past the room
  // The converter gets the addresses of both cursors and moves them. Their distance from the start
  // of each buffer afterwards gives the units read and written.
  const S* src = in.data();
  T* dst = out.data();
  int code = f(&src, in.data() + in.size(), &dst, out.data() + room, flags);
  // Notices a write past the room unless the stray unit happens to equal 0x5A.
  EXPECT_EQ(out[room], T(0x5A)) << "wrote past the target end";
  out.resize(dst - out.data());
  return {code, src - in.data(), out};
}

// Encodings written out by the textbook rules, independent of the code under test.
std::vector<UTF8> utf8_of(UTF32 c) {
  if (c < 0x80) return {UTF8(c)};
  if (c < 0x800) return {UTF8(0xC0 | c >> 6), UTF8(0x80 | (c & 0x3F))};
  // Shifts bind tighter than & and |, so no more brackets are needed. For 0x20AC the three parts
  // are 0x2, 0x02 and 0x2C, giving E2 82 AC.
  if (c < 0x10000) return {UTF8(0xE0 | c >> 12), UTF8(0x80 | (c >> 6 & 0x3F)), UTF8(0x80 | (c & 0x3F))};
  return {UTF8(0xF0 | c >> 18), UTF8(0x80 | (c >> 12 & 0x3F)), UTF8(0x80 | (c >> 6 & 0x3F)), UTF8(0x80 | (c & 0x3F))};
}
// Expects a code point that is not itself a surrogate. 0x1F600 less 0x10000 is 0xF600; its upper
// ten bits are 0x3D and its lower ten 0x200, giving D83D DE00.
std::vector<UTF16> utf16_of(UTF32 c) {
  if (c < 0x10000) return {UTF16(c)};
  c -= 0x10000;
  return {UTF16(0xD800 + (c >> 10)), UTF16(0xDC00 + (c & 0x3FF))};
}

// For loops over behaviour that must not depend on the mode.
const ConversionFlags both_modes[] = {strictConversion, lenientConversion};

}  // namespace

TEST(Utf, KnownCharacters) {
  for (ConversionFlags mode : both_modes) {
    SCOPED_TRACE(mode);
    auto euro16 = convert<UTF8, UTF16>(UTF8toUTF16, {0xE2, 0x82, 0xAC}, 4, mode);
    EXPECT_EQ(euro16.code, conversionOK);
    EXPECT_EQ(euro16.out, std::vector<UTF16>{0x20AC});
    auto euro32 = convert<UTF8, UTF32>(UTF8toUTF32, {0xE2, 0x82, 0xAC}, 4, mode);
    EXPECT_EQ(euro32.out, std::vector<UTF32>{0x20AC});

    auto smile16 = convert<UTF32, UTF16>(UTF32toUTF16, {0x1F600}, 4, mode);
    EXPECT_EQ(smile16.out, (std::vector<UTF16>{0xD83D, 0xDE00}));
    auto smile8 = convert<UTF32, UTF8>(UTF32toUTF8, {0x1F600}, 8, mode);
    EXPECT_EQ(smile8.out, (std::vector<UTF8>{0xF0, 0x9F, 0x98, 0x80}));
    auto back = convert<UTF16, UTF8>(UTF16toUTF8, {0xD83D, 0xDE00}, 8, mode);
    EXPECT_EQ(back.out, smile8.out);
    // Both halves of the pair count as read, although they make one character.
    EXPECT_EQ(back.read, 2);
  }
}

// Every code point class, through every pair of forms and back.
TEST(Utf, RoundTripsOfRandomText) {
  boost::random::mt19937 rng(42);
  boost::random::uniform_int_distribution<int> band(0, 3);
  // Last code point of each UTF-8 length, one to four bytes. Drawing the band first gives the
  // short forms as many characters as the long ones; a plain draw up to 0x10FFFF would hardly ever
  // produce ASCII.
  const UTF32 top[] = {0x7F, 0x7FF, 0xFFFF, 0x10FFFF};
  for (int round = 0; round < 50; round++) {
    std::vector<UTF32> text;
    std::vector<UTF8> text8;
    std::vector<UTF16> text16;
    for (int i = 0; i < 40; i++) {
      int b = band(rng);
      UTF32 c = boost::random::uniform_int_distribution<UTF32>(b == 0 ? 0 : top[b - 1] + 1, top[b])(rng);
      // Moves D800-DFFF down to D000-D7FF, which still takes three bytes and so stays in its band.
      if (c >= 0xD800 && c <= 0xDFFF) c -= 0x800;  // no surrogates in text
      text.push_back(c);
      for (UTF8 u : utf8_of(c)) text8.push_back(u);
      for (UTF16 u : utf16_of(c)) text16.push_back(u);
    }
    SCOPED_TRACE(round);
    // Forty characters need at most 160 bytes, so the target never runs full here.
    const std::size_t room = 200;
    auto s8 = convert<UTF32, UTF8>(UTF32toUTF8, text, room, strictConversion);
    auto s16 = convert<UTF32, UTF16>(UTF32toUTF16, text, room, strictConversion);
    EXPECT_EQ(s8.code, conversionOK);
    EXPECT_EQ(s8.out, text8);
    EXPECT_EQ(s16.out, text16);
    // Each direction starts from the independently encoded text, not from another converter's
    // output, so two matching errors cannot cancel out.
    EXPECT_EQ((convert<UTF8, UTF32>(UTF8toUTF32, text8, room, strictConversion).out), text);
    EXPECT_EQ((convert<UTF16, UTF32>(UTF16toUTF32, text16, room, strictConversion).out), text);
    EXPECT_EQ((convert<UTF8, UTF16>(UTF8toUTF16, text8, room, strictConversion).out), text16);
    auto r8 = convert<UTF16, UTF8>(UTF16toUTF8, text16, room, strictConversion);
    EXPECT_EQ(r8.code, conversionOK);
    EXPECT_EQ(r8.read, static_cast<std::ptrdiff_t>(text16.size()));
    EXPECT_EQ(r8.out, text8);
  }
}

TEST(Utf, IllegalAndCutOffUtf8) {
  struct Case {
    // A std::string, so that the mode can be appended to it with + for the trace.
    std::string name;
    std::vector<UTF8> in;
    int code;
    std::ptrdiff_t read;    // where the source cursor stops
    std::size_t written;    // UTF-16 units written before the stop
  };
  // Malformed input is illegal, while a valid beginning that merely ends too early is exhausted.
  // In both cases the cursor stays on the lead byte of the bad sequence and earlier characters are
  // kept: 61 E2 82 reads 1 and writes 1. F4 90 80 80 would decode to 0x110000, one past the last
  // code point.
  const Case cases[] = {
      {"overlong zero", {0x41, 0xC0, 0x80}, sourceIllegal, 1, 1},
      {"overlong three bytes", {0xE0, 0x80, 0xAF}, sourceIllegal, 0, 0},
      {"encoded surrogate", {0xED, 0xA0, 0x80}, sourceIllegal, 0, 0},
      {"above U+10FFFF", {0xF4, 0x90, 0x80, 0x80}, sourceIllegal, 0, 0},
      {"lead byte F5", {0xF5, 0x80, 0x80, 0x80}, sourceIllegal, 0, 0},
      {"five-byte form", {0xF8, 0x88, 0x80, 0x80, 0x80}, sourceIllegal, 0, 0},
      {"lone continuation", {0x61, 0x80}, sourceIllegal, 1, 1},
      {"missing continuation", {0xC3, 0x41}, sourceIllegal, 0, 0},
      {"cut off after E2 82", {0x61, 0xE2, 0x82}, sourceExhausted, 1, 1},
      {"cut off four-byte", {0xF0, 0x9F, 0x98}, sourceExhausted, 0, 0},
  };
  // Lenient mode relaxes nothing for UTF-8 input, so both modes share one expectation.
  for (const Case& c : cases)
    for (ConversionFlags mode : both_modes) {
      SCOPED_TRACE(c.name + (mode == strictConversion ? " strict" : " lenient"));
      auto to16 = convert<UTF8, UTF16>(UTF8toUTF16, c.in, 8, mode);
      EXPECT_EQ(to16.code, c.code);
      EXPECT_EQ(to16.read, c.read);
      EXPECT_EQ(to16.out.size(), c.written);
      auto to32 = convert<UTF8, UTF32>(UTF8toUTF32, c.in, 8, mode);
      EXPECT_EQ(to32.code, c.code);
      EXPECT_EQ(to32.read, c.read);
    }
}

TEST(Utf, SurrogatesByMode) {
  // Unpaired low surrogate in UTF-16: strict stops on it, lenient passes it through.
  auto strict = convert<UTF16, UTF32>(UTF16toUTF32, {0x41, 0xDC00, 0x42}, 8, strictConversion);
  EXPECT_EQ(strict.code, sourceIllegal);
  // The cursor rests on the unpaired unit, with only the 0x41 before it consumed.
  EXPECT_EQ(strict.read, 1);
  auto lenient = convert<UTF16, UTF32>(UTF16toUTF32, {0x41, 0xDC00, 0x42}, 8, lenientConversion);
  EXPECT_EQ(lenient.code, conversionOK);
  EXPECT_EQ(lenient.out, (std::vector<UTF32>{0x41, 0xDC00, 0x42}));
  // High surrogate followed by a non-surrogate.
  EXPECT_EQ((convert<UTF16, UTF8>(UTF16toUTF8, {0xD800, 0x41}, 8, strictConversion).code), sourceIllegal);
  // The lone D800 is encoded like any other three-byte value: 0xD, 0x20 and 0 become ED A0 80.
  EXPECT_EQ((convert<UTF16, UTF8>(UTF16toUTF8, {0xD800, 0x41}, 8, lenientConversion).out),
            (std::vector<UTF8>{0xED, 0xA0, 0x80, 0x41}));
  // High surrogate as the last unit: cut off, in both modes, cursor on it.
  for (ConversionFlags mode : both_modes) {
    auto cut = convert<UTF16, UTF32>(UTF16toUTF32, {0x41, 0xD83D}, 8, mode);
    // Not illegal even in strict mode, because a following unit could still complete the pair.
    EXPECT_EQ(cut.code, sourceExhausted);
    EXPECT_EQ(cut.read, 1);
    EXPECT_EQ(cut.out, std::vector<UTF32>{0x41});
  }
  // A surrogate value in UTF-32.
  auto s16 = convert<UTF32, UTF16>(UTF32toUTF16, {0xD800, 0x41}, 8, strictConversion);
  EXPECT_EQ(s16.code, sourceIllegal);
  EXPECT_EQ(s16.read, 0);
  // Lenient output differs by target: UTF-16 gets the replacement character FFFD, whereas UTF-8
  // below gets the surrogate's own three bytes.
  EXPECT_EQ((convert<UTF32, UTF16>(UTF32toUTF16, {0xD800, 0x41}, 8, lenientConversion).out),
            (std::vector<UTF16>{0xFFFD, 0x41}));
  EXPECT_EQ((convert<UTF32, UTF8>(UTF32toUTF8, {0xD800}, 8, strictConversion).code), sourceIllegal);
  EXPECT_EQ((convert<UTF32, UTF8>(UTF32toUTF8, {0xD800}, 8, lenientConversion).out),
            (std::vector<UTF8>{0xED, 0xA0, 0x80}));
}

TEST(Utf, ValuesAboveTheLastCodePoint) {
  const std::vector<UTF32> in = {0x41, 0x110000, 0x42};
  auto strict16 = convert<UTF32, UTF16>(UTF32toUTF16, in, 8, strictConversion);
  // The code reports the bad value but does not mean the conversion stopped there. The value is
  // dropped and 0x42 after it is still written, unlike a surrogate, which halts strict mode.
  EXPECT_EQ(strict16.code, sourceIllegal);
  EXPECT_EQ(strict16.read, 3);  // goes on past the value
  EXPECT_EQ(strict16.out, (std::vector<UTF16>{0x41, 0x42}));
  auto lenient16 = convert<UTF32, UTF16>(UTF32toUTF16, in, 8, lenientConversion);
  EXPECT_EQ(lenient16.code, conversionOK);
  EXPECT_EQ(lenient16.out, (std::vector<UTF16>{0x41, 0xFFFD, 0x42}));
  // Towards UTF-8 both modes write U+FFFD as EF BF BD, carry on, and still return sourceIllegal,
  // so a lenient caller can get that code along with complete output.
  for (ConversionFlags mode : both_modes) {
    auto to8 = convert<UTF32, UTF8>(UTF32toUTF8, in, 8, mode);
    EXPECT_EQ(to8.code, sourceIllegal);
    EXPECT_EQ(to8.out, (std::vector<UTF8>{0x41, 0xEF, 0xBF, 0xBD, 0x42}));
  }
}

TEST(Utf, FullTargetStopsBeforeTheCharacter) {
  struct Case {
    std::string name;
    // Results of different unit types are widened to int so that they fit in one table.
    run_t<int, int> got;
    std::ptrdiff_t read;
    std::size_t written;
  };
  auto flat = [](auto r) { return run_t<int, int>{r.code, r.read, std::vector<int>(r.out.begin(), r.out.end())}; };
  // A character is written whole or not at all. With room 4, 0x41 leaves three bytes and the pair
  // needs four, so nothing more is written and the cursor goes back to the high surrogate, read 1
  // and not 2. A caller can resume from there with a fresh buffer.
  const Case cases[] = {
      {"pair into one unit", flat(convert<UTF32, UTF16>(UTF32toUTF16, {0x1F600}, 1, strictConversion)), 0, 0},
      {"pair after one unit", flat(convert<UTF32, UTF16>(UTF32toUTF16, {0x41, 0x1F600}, 2, strictConversion)), 1, 1},
      {"UTF-8 pair into one unit", flat(convert<UTF8, UTF16>(UTF8toUTF16, {0xF0, 0x9F, 0x98, 0x80}, 1, strictConversion)), 0, 0},
      {"four bytes into three", flat(convert<UTF32, UTF8>(UTF32toUTF8, {0x1F600}, 3, strictConversion)), 0, 0},
      {"pair into three bytes", flat(convert<UTF16, UTF8>(UTF16toUTF8, {0x41, 0xD83D, 0xDE00}, 4, strictConversion)), 1, 1},
      {"UTF-16 into no room", flat(convert<UTF16, UTF32>(UTF16toUTF32, {0xD83D, 0xDE00}, 0, strictConversion)), 0, 0},
      {"UTF-8 into one unit", flat(convert<UTF8, UTF32>(UTF8toUTF32, {0x41, 0xE2, 0x82, 0xAC}, 1, strictConversion)), 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got.code, targetExhausted);
    EXPECT_EQ(c.got.read, c.read);
    EXPECT_EQ(c.got.out.size(), c.written);
  }
}

TEST(Utf, LegalitySingleSequence) {
  struct Case {
    std::vector<UTF8> bytes;
    bool legal;
  };
  // Many cases sit on the edge of what a lead byte permits next: F4 8F BF BF is U+10FFFF and
  // legal, F4 90 is already too high. An empty range and a cut off sequence are not legal.
  const Case cases[] = {
      {{0x41}, true},         {{0xC2, 0xA9}, true},        {{0xE2, 0x82, 0xAC}, true},
      {{0xF0, 0x9F, 0x98, 0x80}, true},                    {{0xF4, 0x8F, 0xBF, 0xBF}, true},
      {{0xC0, 0x80}, false},  {{0xC1, 0xBF}, false},       {{0x80}, false},
      {{0xE0, 0x9F, 0x80}, false},                         {{0xED, 0xA0, 0x80}, false},
      {{0xF0, 0x8F, 0x80, 0x80}, false},                   {{0xF4, 0x90, 0x80, 0x80}, false},
      {{0xF5, 0x80, 0x80, 0x80}, false},                   {{0xE2, 0x82}, false},
      {{0xE2, 0x28, 0xAC}, false},                         {{}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    EXPECT_EQ(isLegalUTF8(c.bytes.data(), c.bytes.data() + c.bytes.size()), c.legal);
  }
}

TEST(Utf, TablesAndNonAscii) {
  EXPECT_EQ(trailingBytesForUTF8[0x7F], 0);
  EXPECT_EQ(trailingBytesForUTF8[0xBF], 0);
  EXPECT_EQ(trailingBytesForUTF8[0xC0], 1);
  EXPECT_EQ(trailingBytesForUTF8[0xE0], 2);
  EXPECT_EQ(trailingBytesForUTF8[0xF0], 3);
  // The table still gives lengths for the five- and six-byte leads, although the converters refuse
  // such forms.
  EXPECT_EQ(trailingBytesForUTF8[0xF8], 4);
  EXPECT_EQ(trailingBytesForUTF8[0xFF], 5);
  // Each offset undoes the lead and continuation marks of its length.
  for (int extra = 0; extra < 4; extra++) {
    // Adds up the marker bits as they land after shifting. For one trailing byte with lead mark
    // 0xC0 that is 0xC0 << 6 plus 0x80, or 0x3080.
    UTF32 marks = UTF32(firstByteMark[extra + 1]) << (6 * extra);
    for (int i = 0; i < extra; i++) marks += UTF32(0x80) << (6 * i);
    EXPECT_EQ(offsetsFromUTF8[extra], marks) << extra;
  }
  EXPECT_FALSE(ContainsNonASCII("abc"));
  EXPECT_FALSE(ContainsNonASCII(""));
  // The literal is split because \xC3b would be read as one longer hex escape.
  EXPECT_TRUE(ContainsNonASCII(std::string("a\xC3") + "b"));
  // 0x80 is the lowest byte outside ASCII, and it is negative where char is signed.
  EXPECT_TRUE(ContainsNonASCII(std::string(1, '\x80')));
}
