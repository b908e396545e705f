// Conversions between UTF-8, UTF-16 and UTF-32 buffers, after the Unicode
// Consortium's reference conversion routines: same result codes, flags,
// tables and stopping rules.
//
// Each converter takes (&source cursor, source end, &target cursor, target
// end, flags). On return both cursors stand after the last character
// converted completely, or at the start of the character that stopped the
// conversion.
#pragma once

#include <cstdint>
#include <string>

namespace TLUtil {

using UTF32 = std::uint32_t;
using UTF16 = std::uint16_t;
using UTF8 = std::uint8_t;

enum ConversionResult {
  conversionOK = 0,     // every character converted
  sourceExhausted = 1,  // a sequence or surrogate pair is cut off at the end of the input
  targetExhausted = 2,  // no room for the next character
  sourceIllegal = 3,    // an illegal sequence or value
};

enum ConversionFlags { strictConversion = 0, lenientConversion = 1 };

// Extra bytes after a UTF-8 lead byte, by lead byte.
extern const char trailingBytesForUTF8[256];
// What the lead-byte marks add to a decoded value, by extra byte count.
extern const UTF32 offsetsFromUTF8[6];
// The mark of a UTF-8 lead byte, by sequence length.
extern const UTF8 firstByteMark[7];

ConversionResult UTF32toUTF16(const UTF32** sourceStart, const UTF32* sourceEnd, UTF16** targetStart,
                              UTF16* targetEnd, ConversionFlags flags);
ConversionResult UTF16toUTF32(const UTF16** sourceStart, const UTF16* sourceEnd, UTF32** targetStart,
                              UTF32* targetEnd, ConversionFlags flags);
ConversionResult UTF16toUTF8(const UTF16** sourceStart, const UTF16* sourceEnd, UTF8** targetStart,
                             UTF8* targetEnd, ConversionFlags flags);
ConversionResult UTF8toUTF16(const UTF8** sourceStart, const UTF8* sourceEnd, UTF16** targetStart,
                             UTF16* targetEnd, ConversionFlags flags);
ConversionResult UTF32toUTF8(const UTF32** sourceStart, const UTF32* sourceEnd, UTF8** targetStart,
                             UTF8* targetEnd, ConversionFlags flags);
ConversionResult UTF8toUTF32(const UTF8** sourceStart, const UTF8* sourceEnd, UTF32** targetStart,
                             UTF32* targetEnd, ConversionFlags flags);

// True when the sequence starting at `source` fits before `sourceEnd` and is
// legal UTF-8 (false for an empty range).
bool isLegalUTF8(const UTF8* source, const UTF8* sourceEnd);

// True when some byte of `s` is 0x80 or above.
bool ContainsNonASCII(const std::string& s);

}  // namespace TLUtil
