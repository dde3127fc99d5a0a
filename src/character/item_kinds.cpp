/*
 * Keeps the lookup in a function-local static, built on first call, so static initialisers in any
 * order can install it.
 */
#include "character/item_kinds.h"

namespace character {

ItemKindLookup& FindItemKind() {
    static ItemKindLookup lookup;
    return lookup;
}

}  // namespace character
