// How the permissions model learns whether each permission is there. Checks never prompt.
#pragma once

namespace farhand {

class PermissionProbes {
 public:
  virtual ~PermissionProbes() = default;
  // The display opens and its screen can be read with shared memory.
  virtual bool screenRecording() = 0;
  // Synthetic input is accepted (XTest present).
  virtual bool accessibility() = 0;
};

}  // namespace farhand
