// SPDX-License-Identifier: MIT
// Waiting for a serial device to come back: its stable name, and a watch on where it lives.
#pragma once

#include <string>

namespace quorvel {

class DeviceWatch {
 public:
  virtual ~DeviceWatch() = default;
  // The name that finds this device again after it went away: its /dev/serial/by-id link when
  // it has one (so another adapter that takes the old node is not taken), else path itself.
  virtual std::string StableName(const std::string& path) = 0;
  // Watches the folders where name would appear (a previous watch ends); false when they cannot
  // be watched, and the caller then looks again now and then.
  virtual bool Watch(const std::string& name) = 0;
  virtual void Stop() = 0;
  // Turns readable when something changed where the watched name lives; -1 while not watching.
  virtual int Descriptor() const = 0;
  // Takes what made the descriptor readable, and follows folders that appeared or went.
  virtual void Drain() = 0;
  // The device a name leads to, when there is one now ("" otherwise): what to open.
  virtual std::string Resolve(const std::string& name) const = 0;
};

}  // namespace quorvel
