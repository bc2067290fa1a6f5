// Lists of one function's variants (a kernel, a conversion, a scan): the
// plain reference first, then each fast variant the running CPU can
// execute, the one to use last. Every family fills its list and picks its
// fastest through these, so the rule lives in one place.
#pragma once

#include <array>
#include <cstddef>

namespace tarnwick {

// Fills `out` (at most `capacity` entries) with {name, run} variants.
template <typename Variant>
class VariantList {
 public:
  VariantList(Variant* out, std::size_t capacity) : out_(out), capacity_(capacity) {}
  template <typename Fn>
  void add(const char* name, Fn run) {
    if (count_ < capacity_) out_[count_++] = Variant{name, run};
  }
  std::size_t count() const { return count_; }

 private:
  Variant* out_;
  std::size_t capacity_;
  std::size_t count_ = 0;
};

// The fastest variant's function of the family that `list(out, capacity)`
// lists.
template <typename Variant, typename List>
auto fastest_variant(List list) {
  std::array<Variant, 16> variants{};
  return variants[list(variants.data(), variants.size()) - 1].run;
}

}  // namespace tarnwick
