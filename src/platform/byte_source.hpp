// Where the frame reader gets its bytes: an input file in the tool, a
// scripted source in tests, so that pieces of any size, carries across
// pieces and early ends can be tried without files.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarnwick {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads at most `size` bytes; returns how many arrived, 0 at the end of
  // the input or on a failure (error() then tells which).
  virtual std::size_t read_some(std::uint8_t* data, std::size_t size) = 0;
  // The error of the failed read; 0 when the data simply ran out.
  virtual int error() const = 0;
  // Moves past up to `bytes` bytes without reading them, where the source
  // can (a regular file: never past its end); returns how many it passed.
  // The caller reads and drops the rest.
  virtual std::uint64_t skip_by_position(std::uint64_t /*bytes*/) { return 0; }
};

}  // namespace tarnwick
