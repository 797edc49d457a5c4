// A source for the discard check's own test (never compiled): the two declarations marked "finding"
// below are the ones the check must name, and only those. The tasks at the end are awaited in
// Sample.cpp.
#pragma once

#include <qcoro/qcorotask.h>

#include <memory>

#include "FarHandCore/Protocol/PortResult.h"

namespace farhand {

class [[nodiscard]] SampleStatus {};

class SamplePort {
 public:
  virtual ~SamplePort() = default;
  [[nodiscard]] virtual int count() = 0;  // finding
  virtual PortResult<std::unique_ptr<int>> open() = 0;
  [[nodiscard]] int size() const { return 1; }
  /* [[nodiscard]] virtual int commented() = 0; */
};

class SampleImplementation final : public SamplePort {
 public:
  [[nodiscard]] int count()  // finding
      override {
    return 0;
  }
  PortResult<std::unique_ptr<int>> open() override { return nullptr; }
};

QCoro::Task<SampleStatus> check();
QCoro::Task<int> plain();
// Declared with two answers: not recognised.
QCoro::Task<SampleStatus> either(int);
QCoro::Task<> either();

}  // namespace farhand
