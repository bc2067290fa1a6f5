// What sees every plane of a run besides its output (the per-frame
// statistics): the samples as read, in the same pass.
#pragma once

#include <cstdint>
#include <string>

#include "file_layer.hpp"
#include "plane.hpp"

namespace tarnwick {

class PlaneObserver {
 public:
  virtual ~PlaneObserver() = default;
  // Opens what it writes (without emptying it), before the run's output is
  // opened for the first plane; false when it cannot. Then, once the output
  // is open, start() empties it, or, when the output cannot be opened,
  // abandon() leaves it as it was (and removes it if open() created it).
  virtual bool open() = 0;
  virtual bool start() = 0;
  virtual void abandon() = 0;
  // The identity of the file it writes, where it has one: no output file
  // may be that file.
  virtual bool identity(FileIdentity& identity) const = 0;
  // Takes the plane of frame `frame`, once it is written; false when the
  // run must stop, name() and error() then say which file failed and why.
  virtual bool observe(const Plane& plane, std::int64_t frame) = 0;
  // After the run: false when what it wrote cannot be closed.
  virtual bool finish() = 0;
  virtual const std::string& name() const = 0;
  virtual int error() const = 0;
};

}  // namespace tarnwick
