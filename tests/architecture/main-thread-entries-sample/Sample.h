// A class for the main-thread entry check's own test (never compiled): the entries marked
// "unchecked" below are the ones the check must name, and only those.
#pragma once

#include <atomic>
#include <string>

#include "FarHandCore/Threading/MainThreadCheck.h"

namespace farhand {

// Main thread only, checked at every entry.
class Sample {
 public:
  class Coordinator {
   public:
    virtual ~Coordinator() = default;
    virtual void report(int event) = 0;
  };

  explicit Sample(Coordinator &coordinator) : coordinator_(coordinator), names_{1, 2} {}  // unchecked
  Sample(const Sample &) = delete;
  Sample &operator=(const Sample &) = delete;
  ~Sample();

  static Sample *make(Coordinator &coordinator);
  void start();
  void stop();  // unchecked
  void setName(std::string name) { name_ = std::move(name); }  // unchecked
  void setLabel(std::string label) {
    MainThreadCheck::require();
    label_ = std::move(label);
  }
  // Any thread: it only counts the wake-ups.
  void wake() { wakeUps_.fetch_add(1); }
  const std::string &name() const { return name_; }
  int count() const;

 signals:
  void nameChanged();

 private:
  void tick();

  Coordinator &coordinator_;
  int names_[2];
  std::string name_;
  std::string label_;
  std::atomic<int> wakeUps_{0};
};

}  // namespace farhand
