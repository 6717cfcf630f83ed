#pragma once
// The order that a run of sorted insertions gives: rows taken top to bottom,
// each inserted into the ascending keys seen so far at the place a binary
// search finds. The list sort uses it to keep the order such a run gives
// (equal keys keep their order except those equal to the smallest key seen
// so far, which go in front), without moving a growing array.
#include <functional>
#include <string_view>
#include <vector>

#include "text/Text.h"

namespace velmora {

// Three-way comparison of two texts as unsigned bytes; a prefix comes first.
int compareBytes(std::string_view x, std::string_view y);

// Where a key goes into the ascending keys (positions from 1): after the last
// key when it is not smaller than it, before the first when it is not
// greater, otherwise by binary search, right after an equal key when the
// search meets one.
int insertPosition(const std::vector<Text>& keys, const Text& key);

// The same search over s sorted keys, told only how key compares with the
// key at each position (compareAt(i) = compare(key, keys[i]), i from 1).
int insertPosition(int s, const std::function<int(int)>& compareAt);

// The rows in the order that inserting keys[0], keys[1], ... one by one at
// insertPosition leaves them: order[i] is the row that ends at index i.
std::vector<int> insertionOrder(const std::vector<Text>& keys);

}  // namespace velmora
