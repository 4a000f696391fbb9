#pragma once
// Observation tracking for the model's observable fields. A routine run under tracking records
// every `Observable` it reads; the first write that changes one of them calls the change handler
// once, before the new value is stored, and the recording is then spent. Writing an equal value
// notifies no one. Fields are read and written on the main thread.

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace kavro {

namespace detail {
struct Tracking;
}

// Runs `apply` under tracking; `onChange` is called at most once.
void withObservationTracking(const std::function<void()>& apply, std::function<void()> onChange);

class ObservableBase {
 protected:
  void noteRead() const;
  void willChange();

 private:
  // Strong: a tracking lives until one of the fields it read changes (or they all go).
  mutable std::vector<std::shared_ptr<detail::Tracking>> trackers_;
};

template <typename T>
class Observable : public ObservableBase {
 public:
  Observable() = default;
  explicit Observable(T value) : value_(std::move(value)) {}

  const T& get() const {
    noteRead();
    return value_;
  }
  void set(T value) {
    if (value == value_) return;
    willChange();
    value_ = std::move(value);
  }

 private:
  T value_{};
};

}  // namespace kavro
