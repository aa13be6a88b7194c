// The text the engine writes in place of what it cannot convert, as UCS-4:
// the replacement "?" and the prefixes of its hex escapes. The engine owns
// them; an encoding whose internal codes for ASCII are the ASCII codes
// points its descriptor's replacement slots at these arrays
// (encodings/encoding_common.h). Every unit that includes this header gets
// its own copy of the constants.
#ifndef GENERIC_ICONV_REPLACEMENT_TEXT_H
#define GENERIC_ICONV_REPLACEMENT_TEXT_H

// Replacement text for illegal input and unmappable characters: "?".
static constexpr unsigned GENERIC_UCS4_NON_ID_CHARS[1] = {0x3F};
// "NI--", the prefix of a hex escape of a character without a counterpart.
static constexpr unsigned GENERIC_NON_ID_UCS4_REPLACE_PREFIX[4] = {0x4E, 0x49, 0x2D, 0x2D};
// "IL--", the prefix of a hex escape of illegal input.
static constexpr unsigned GENERIC_ILLEGAL_UCS4_REPLACE_PREFIX[4] = {0x49, 0x4C, 0x2D, 0x2D};

#endif
