// One owning guard for the toolkit's C-style objects. Implementations that
// make or receive an object they must destroy on every exit (strings, paths,
// scribes, records of their own) hold it in a vguard: the object is destroyed
// when the scope ends, also when it ends by a raise, unless release() has
// taken it back to be returned, stored or handed on.
//
//   vguard<vstr, vstrDestroy> text(vstrCreate(n));
//   ... fill text.get() ...
//   return text.release();
//
// The common kinds are named beside their destroy functions: vscribeGuard,
// vstrGuard, vfsPathGuard, vinstanceGuard and vmemGuard<T> (a vmemAlloc
// block).
//
// The destroy function is a template argument, so a guard costs one pointer
// and calls the function directly. It is called only on a non-null object.
#pragma once

#include <utility>

template <typename T, auto Destroy>
class vguard {
 public:
  explicit vguard(T *held = nullptr) noexcept : held_(held) {}
  vguard(const vguard &) = delete;
  vguard &operator=(const vguard &) = delete;
  vguard(vguard &&other) noexcept : held_(other.release()) {}
  vguard &operator=(vguard &&other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ~vguard() { reset(); }

  T *get() const noexcept { return held_; }
  T *operator->() const noexcept { return held_; }
  explicit operator bool() const noexcept { return held_ != nullptr; }

  // Gives the object back to the caller; the guard holds nothing after.
  T *release() noexcept { return std::exchange(held_, nullptr); }

  // Destroys what the guard holds and holds `next` instead.
  void reset(T *next = nullptr) {
    T *old = std::exchange(held_, next);
    if (old) Destroy(old);
  }

 private:
  T *held_;
};
