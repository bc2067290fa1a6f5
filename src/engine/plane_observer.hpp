// What sees every plane of a run besides its output (the per-frame
// statistics): the samples as read, in the same pass.
#pragma once

#include <cstdint>
#include <string>

#include "plane.hpp"

namespace tarnwick {

class PlaneObserver {
 public:
  virtual ~PlaneObserver() = default;
  // Opens what it writes, before the run's output is created for the first
  // plane: a failure here leaves nothing behind. False when it cannot.
  virtual bool open() = 0;
  // Takes the plane of frame `frame`, once it is written; false when the
  // run must stop, name() and error() then say which file failed and why.
  virtual bool observe(const Plane& plane, std::int64_t frame) = 0;
  // After the run: false when what it wrote cannot be closed.
  virtual bool finish() = 0;
  virtual const std::string& name() const = 0;
  virtual int error() const = 0;
};

}  // namespace tarnwick
