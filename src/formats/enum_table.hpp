// Tables of one row per value of an enum, indexed by the enum itself: row i
// holds the enumerator whose value is i, so a row is found without a
// hand-kept list of numbers, and a compile-time check holds the table to
// the enum.
#pragma once

#include <cstddef>

namespace tarnwick {

// Whether every row's `format` is its own index, and the table has a row
// for every enumerator up to `last`.
template <typename Row, std::size_t N, typename Enum>
constexpr bool rows_follow_enum(const Row (&table)[N], Enum last) {
  if (N != static_cast<std::size_t>(last) + 1) return false;
  for (std::size_t i = 0; i < N; ++i)
    if (static_cast<std::size_t>(table[i].format) != i) return false;
  return true;
}

// The row of `value` in a table whose rows follow its enum.
template <typename Row, std::size_t N, typename Enum>
constexpr const Row& row_for(const Row (&table)[N], Enum value) {
  return table[static_cast<std::size_t>(value)];
}

}  // namespace tarnwick
