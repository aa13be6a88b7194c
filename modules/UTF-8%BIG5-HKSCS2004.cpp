// UTF-8 to BIG5-HKSCS2004, the whole 2004 edition. The four Big5 codes that
// stand for a letter and a combining mark (8862, 8864, 88A3, 88A5) are
// reached through the engine's composition reader, the private-use code
// points the designed table has for them too. The engine runs the run
// converter while no letter of a sequence is held; it stops in front of
// every letter that may begin one.
#include "encodings/UTF-8.h"
#include "modules/big5hk_edition_pairs.h"

BIG5HK_EDITION_FROM(utf8_desc)
