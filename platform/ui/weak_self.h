#pragma once
// WeakSelf: how a callback that may outlive its object finds it gone. The object keeps one as a
// member, made with `this`; a callback holds `ref()` and asks `get()`, which is null once the
// object has gone. It holds no ownership: the object ends when its owner ends it, and what was
// queued for it meanwhile finds nothing. Made and ended on the main thread; a `Ref` may be copied
// on any thread, but `get()` and what is done with its answer belong on the main thread.

#include <memory>

namespace platform::ui {

template <typename T>
class WeakSelf {
 public:
  class Ref {
   public:
    Ref() = default;
    T* get() const {
      std::shared_ptr<T* const> held = held_.lock();
      return held ? *held : nullptr;
    }
    bool expired() const { return held_.expired(); }

   private:
    friend class WeakSelf;
    explicit Ref(std::weak_ptr<T* const> held) : held_(std::move(held)) {}
    std::weak_ptr<T* const> held_;
  };

  explicit WeakSelf(T* self) : self_(std::make_shared<T* const>(self)) {}
  WeakSelf(const WeakSelf&) = delete;
  WeakSelf& operator=(const WeakSelf&) = delete;

  Ref ref() const { return Ref(self_); }
  // Ends every Ref handed out so far, before the object itself goes: a destructor that tears down
  // what may call back does this first.
  void endRefs() { self_ = std::make_shared<T* const>(*self_); }

 private:
  std::shared_ptr<T* const> self_;
};

}  // namespace platform::ui
