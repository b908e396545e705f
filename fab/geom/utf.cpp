/*
 * Converts text between UTF-8, UTF-16 and UTF-32 buffers, one character per loop pass. Each
 * converter works on local copies of the two cursors and stores them back once, after the loop, so
 * every break has to leave the source cursor where the caller may resume. UTF-8 input is measured
 * by table, checked by legal_sequence and only then decoded by get_utf8. UTF-16 input goes through
 * get_utf16, which joins pairs, and UTF-8 output is sized by utf8_length before put_utf8 writes
 * it.
 */
#include "fab/geom/utf.h"

namespace TLUtil {

namespace {

constexpr UTF32 replacement_char = 0xFFFD;
constexpr UTF32 max_bmp = 0xFFFF;
constexpr UTF32 max_utf16 = 0x10FFFF;
constexpr UTF32 max_legal_utf32 = 0x10FFFF;
constexpr UTF32 high_surrogate_start = 0xD800, high_surrogate_end = 0xDBFF;
constexpr UTF32 low_surrogate_start = 0xDC00, low_surrogate_end = 0xDFFF;
constexpr int half_shift = 10;
// A surrogate pair carries ch - 0x10000, at most 0xFFFFF and so 20 bits: the upper ten go into the
// high surrogate, the lower ten into the low one.
constexpr UTF32 half_base = 0x10000, half_mask = 0x3FF;
// (ch | 0x80) & 0xBF keeps the low six bits of ch and forces the top two to 10, the form of a
// UTF-8 continuation byte.
constexpr UTF32 byte_mask = 0xBF, byte_mark = 0x80;

// One range test covers both halves because 0xDC00 follows directly on 0xDBFF.
bool is_surrogate(UTF32 ch) { return ch >= high_surrogate_start && ch <= low_surrogate_end; }
bool is_high_surrogate(UTF32 ch) { return ch >= high_surrogate_start && ch <= high_surrogate_end; }
bool is_low_surrogate(UTF32 ch) { return ch >= low_surrogate_start && ch <= low_surrogate_end; }

// Legality of a sequence of exactly `length` bytes (1 to 4).
bool legal_sequence(const UTF8* source, int length) {
  // p starts one past the sequence and steps back a byte per case, so the fallthrough from 4 to 2
  // ends with the second byte in `a`. The caller must have made sure that `length` bytes are
  // readable.
  const UTF8* p = source + length;
  UTF8 a;
  switch (length) {
    default:
      return false;
    case 4:
      if ((a = *--p) < 0x80 || a > 0xBF) return false;
      [[fallthrough]];
    case 3:
      if ((a = *--p) < 0x80 || a > 0xBF) return false;
      [[fallthrough]];
    case 2:
      if ((a = *--p) > 0xBF) return false;
      switch (*source) {
        case 0xE0: if (a < 0xA0) return false; break;  // overlong
        case 0xED: if (a > 0x9F) return false; break;  // surrogate
        case 0xF0: if (a < 0x90) return false; break;  // overlong
        case 0xF4: if (a > 0x8F) return false; break;  // above U+10FFFF
        default: if (a < 0x80) return false;
      }
      [[fallthrough]];
    case 1:
      // 0x80 to 0xBF are continuation bytes and cannot lead; 0xC0 and 0xC1 could only start
      // overlong forms of values below 0x80.
      if (*source >= 0x80 && *source < 0xC2) return false;
  }
  return *source <= 0xF4;
}

// Bytes needed for ch in UTF-8; a value above U+10FFFF becomes U+FFFD.
int utf8_length(UTF32& ch, bool& illegal) {
  if (ch < 0x80) return 1;
  if (ch < 0x800) return 2;
  if (ch < 0x10000) return 3;
  if (ch <= max_legal_utf32) return 4;
  ch = replacement_char;
  illegal = true;
  return 3;
}

// Writes the `length` bytes of ch ending just before `end`.
void put_utf8(UTF32 ch, int length, UTF8* end) {
  switch (length) {
    case 4: *--end = static_cast<UTF8>((ch | byte_mark) & byte_mask); ch >>= 6; [[fallthrough]];
    case 3: *--end = static_cast<UTF8>((ch | byte_mark) & byte_mask); ch >>= 6; [[fallthrough]];
    case 2: *--end = static_cast<UTF8>((ch | byte_mark) & byte_mask); ch >>= 6; [[fallthrough]];
    case 1: *--end = static_cast<UTF8>(ch | firstByteMark[length]);
  }
}

// Decodes the sequence of 1 + extra bytes at `source` (already checked legal).
UTF32 get_utf8(const UTF8*& source, int extra) {
  UTF32 ch = 0;
  for (int i = 0; i < extra; i++) {
    ch += *source++;
    ch <<= 6;
  }
  ch += *source++;
  return ch - offsetsFromUTF8[extra];
}

}  // namespace

// Entries 4 and 5 give lengths 5 and 6, which legal_sequence refuses by its default case.
const char trailingBytesForUTF8[256] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5,
};

// Each entry is the sum of the marks after shifting: for one extra byte, (0xC0 << 6) + 0x80 =
// 0x3080.
const UTF32 offsetsFromUTF8[6] = {0x00000000UL, 0x00003080UL, 0x000E2080UL,
                                  0x03C82080UL, 0xFA082080UL, 0x82082080UL};

const UTF8 firstByteMark[7] = {0x00, 0x00, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};

ConversionResult UTF32toUTF16(const UTF32** sourceStart, const UTF32* sourceEnd, UTF16** targetStart,
                              UTF16* targetEnd, ConversionFlags flags) {
  ConversionResult result = conversionOK;
  const UTF32* source = *sourceStart;
  UTF16* target = *targetStart;
  while (source < sourceEnd) {
    // Room is tested before the value is looked at, so a full target gives targetExhausted even
    // when the next value is illegal.
    if (target >= targetEnd) {
      result = targetExhausted;
      break;
    }
    UTF32 ch = *source++;
    if (ch <= max_bmp) {
      if (is_surrogate(ch)) {
        if (flags == strictConversion) {
          --source;
          result = sourceIllegal;
          break;
        }
        *target++ = static_cast<UTF16>(replacement_char);
      } else {
        *target++ = static_cast<UTF16>(ch);
      }
    } else if (ch > max_legal_utf32) {
      // Unlike a surrogate, such a value does not end the loop, so sourceIllegal can come back
      // with all the input consumed; a later targetExhausted replaces it. Lenient mode leaves the
      // result as it is.
      if (flags == strictConversion)
        result = sourceIllegal;  // nothing written; go on with the next value
      else
        *target++ = static_cast<UTF16>(replacement_char);
    } else {
      // A pair needs two free units; with only one left the value is handed back whole, so half a
      // pair is never written.
      if (target + 1 >= targetEnd) {
        --source;
        result = targetExhausted;
        break;
      }
      // U+1F600 becomes 0xF600, which splits into 0x3D and 0x200 and gives the pair D83D DE00.
      ch -= half_base;
      *target++ = static_cast<UTF16>((ch >> half_shift) + high_surrogate_start);
      *target++ = static_cast<UTF16>((ch & half_mask) + low_surrogate_start);
    }
  }
  *sourceStart = source;
  *targetStart = target;
  return result;
}

namespace {

// Reads one character from UTF-16, joining a surrogate pair. Returns false
// with `result` set when the character stops the conversion; the cursor is
// then back on it.
bool get_utf16(const UTF16*& source, const UTF16* sourceEnd, ConversionFlags flags, UTF32& ch,
               ConversionResult& result) {
  ch = *source++;
  if (is_high_surrogate(ch)) {
    // Applies in lenient mode too: the missing half may come with the next buffer, so the caller
    // can resume from this unit.
    if (source >= sourceEnd) {
      --source;
      result = sourceExhausted;
      return false;
    }
    // The next unit is only peeked at. If it is no low surrogate, it stays unread and is handled
    // as a character of its own in the next call.
    const UTF32 ch2 = *source;
    if (is_low_surrogate(ch2)) {
      // Undoes the split: D83D DE00 gives (0x3D << 10) + 0x200 + 0x10000 = 0x1F600.
      ch = ((ch - high_surrogate_start) << half_shift) + (ch2 - low_surrogate_start) + half_base;
      ++source;
    } else if (flags == strictConversion) {
      --source;
      result = sourceIllegal;
      // In lenient mode an unpaired surrogate falls through to the return below and is passed on
      // unchanged in ch, not replaced by U+FFFD.
      return false;
    }
  } else if (flags == strictConversion && is_low_surrogate(ch)) {
    --source;
    result = sourceIllegal;
    return false;
  }
  return true;
}

}  // namespace

ConversionResult UTF16toUTF32(const UTF16** sourceStart, const UTF16* sourceEnd, UTF32** targetStart,
                              UTF32* targetEnd, ConversionFlags flags) {
  ConversionResult result = conversionOK;
  const UTF16* source = *sourceStart;
  UTF32* target = *targetStart;
  while (source < sourceEnd) {
    const UTF16* old_source = source;
    UTF32 ch;
    if (!get_utf16(source, sourceEnd, flags, ch, result)) break;
    // Checked after reading, so a cut-off or illegal character is reported ahead of a full target.
    // old_source is needed because one or two units may have been taken.
    if (target >= targetEnd) {
      source = old_source;
      result = targetExhausted;
      break;
    }
    *target++ = ch;
  }
  *sourceStart = source;
  *targetStart = target;
  return result;
}

ConversionResult UTF16toUTF8(const UTF16** sourceStart, const UTF16* sourceEnd, UTF8** targetStart,
                             UTF8* targetEnd, ConversionFlags flags) {
  ConversionResult result = conversionOK;
  const UTF16* source = *sourceStart;
  UTF8* target = *targetStart;
  while (source < sourceEnd) {
    const UTF16* old_source = source;
    UTF32 ch;
    if (!get_utf16(source, sourceEnd, flags, ch, result)) break;
    bool illegal = false;  // a joined pair never exceeds U+10FFFF
    const int length = utf8_length(ch, illegal);
    // Comparing the remaining count avoids forming a pointer past the end of the buffer.
    if (targetEnd - target < length) {
      source = old_source;
      result = targetExhausted;
      break;
    }
    // Advance first: put_utf8 fills the bytes just before the pointer it gets.
    target += length;
    put_utf8(ch, length, target);
  }
  *sourceStart = source;
  *targetStart = target;
  return result;
}

ConversionResult UTF32toUTF8(const UTF32** sourceStart, const UTF32* sourceEnd, UTF8** targetStart,
                             UTF8* targetEnd, ConversionFlags flags) {
  ConversionResult result = conversionOK;
  const UTF32* source = *sourceStart;
  UTF8* target = *targetStart;
  while (source < sourceEnd) {
    UTF32 ch = *source++;
    // In lenient mode a surrogate is not replaced but encoded as three bytes: 0xD800 becomes ED A0
    // 80.
    if (flags == strictConversion && is_surrogate(ch)) {
      --source;
      result = sourceIllegal;
      break;
    }
    bool illegal = false;
    const int length = utf8_length(ch, illegal);
    // Done in both modes, and the result stays sourceIllegal to the end unless a later stop
    // overwrites it.
    if (illegal) result = sourceIllegal;  // written as U+FFFD; go on
    if (targetEnd - target < length) {
      --source;
      result = targetExhausted;
      break;
    }
    target += length;
    put_utf8(ch, length, target);
  }
  *sourceStart = source;
  *targetStart = target;
  return result;
}

ConversionResult UTF8toUTF16(const UTF8** sourceStart, const UTF8* sourceEnd, UTF16** targetStart,
                             UTF16* targetEnd, ConversionFlags flags) {
  ConversionResult result = conversionOK;
  const UTF8* source = *sourceStart;
  UTF16* target = *targetStart;
  while (source < sourceEnd) {
    const int extra = trailingBytesForUTF8[*source];
    // The sequence needs extra + 1 bytes, hence >=: E2 82 at the end has extra 2 and 2 bytes left,
    // so it is cut off. This must precede legal_sequence, which reads the whole length.
    if (extra >= sourceEnd - source) {
      result = sourceExhausted;
      break;
    }
    // Stops in lenient mode as well; malformed UTF-8 is not replaced by U+FFFD, and the cursor
    // stays on the lead byte.
    if (!legal_sequence(source, extra + 1)) {
      result = sourceIllegal;
      break;
    }
    const UTF8* old_source = source;
    UTF32 ch = get_utf8(source, extra);
    if (target >= targetEnd) {
      source = old_source;
      result = targetExhausted;
      break;
    }
    if (ch <= max_bmp) {
      if (is_surrogate(ch)) {
        if (flags == strictConversion) {
          source = old_source;
          result = sourceIllegal;
          break;
        }
        *target++ = static_cast<UTF16>(replacement_char);
      } else {
        *target++ = static_cast<UTF16>(ch);
      }
    } else if (ch > max_utf16) {
      if (flags == strictConversion) {
        source = old_source;
        result = sourceIllegal;
        break;
      }
      *target++ = static_cast<UTF16>(replacement_char);
    } else {
      // The sequence is already decoded, so the cursor goes back over all its bytes when the pair
      // does not fit.
      if (target + 1 >= targetEnd) {
        source = old_source;
        result = targetExhausted;
        break;
      }
      ch -= half_base;
      *target++ = static_cast<UTF16>((ch >> half_shift) + high_surrogate_start);
      *target++ = static_cast<UTF16>((ch & half_mask) + low_surrogate_start);
    }
  }
  *sourceStart = source;
  *targetStart = target;
  return result;
}

// Follows the same steps as UTF8toUTF16, but one free unit is enough for any character.
ConversionResult UTF8toUTF32(const UTF8** sourceStart, const UTF8* sourceEnd, UTF32** targetStart,
                             UTF32* targetEnd, ConversionFlags flags) {
  ConversionResult result = conversionOK;
  const UTF8* source = *sourceStart;
  UTF32* target = *targetStart;
  while (source < sourceEnd) {
    const int extra = trailingBytesForUTF8[*source];
    if (extra >= sourceEnd - source) {
      result = sourceExhausted;
      break;
    }
    if (!legal_sequence(source, extra + 1)) {
      result = sourceIllegal;
      break;
    }
    const UTF8* old_source = source;
    const UTF32 ch = get_utf8(source, extra);
    if (target >= targetEnd) {
      source = old_source;
      result = targetExhausted;
      break;
    }
    if (ch <= max_legal_utf32) {
      if (is_surrogate(ch)) {
        if (flags == strictConversion) {
          source = old_source;
          result = sourceIllegal;
          break;
        }
        *target++ = replacement_char;
      } else {
        *target++ = ch;
      }
    } else {
      result = sourceIllegal;
      *target++ = replacement_char;
    }
  }
  *sourceStart = source;
  *targetStart = target;
  return result;
}

// Judges only the first sequence; to check a whole buffer, the caller has to step through it
// sequence by sequence.
bool isLegalUTF8(const UTF8* source, const UTF8* sourceEnd) {
  if (source >= sourceEnd) return false;
  const int length = trailingBytesForUTF8[*source] + 1;
  if (length > sourceEnd - source) return false;
  return legal_sequence(source, length);
}

bool ContainsNonASCII(const std::string& s) {
  // The unsigned type matters: where char is signed, bytes from 0x80 up would be negative and the
  // test would never hold.
  for (unsigned char c : s)
    if (c >= 0x80) return true;
  return false;
}

}  // namespace TLUtil
