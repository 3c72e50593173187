#pragma once
// Windows: ownership of one COM reference (what Microsoft's WRL ComPtr does; its
// __uuidof does not know the WebView2 interfaces under MinGW, so the interface's IID
// is named where another interface is asked for).

#include <unknwn.h>

#include <utility>

namespace quorvale {

template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  // Takes a new reference to `raw` (as a copy would).
  explicit ComPtr(T* raw) : raw_(raw) {
    if (raw_) raw_->AddRef();
  }
  ComPtr(const ComPtr& other) : ComPtr(other.raw_) {}
  ComPtr(ComPtr&& other) noexcept : raw_(std::exchange(other.raw_, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(raw_, other.raw_);
    return *this;
  }
  ~ComPtr() { reset(); }

  // Owns a reference handed over by the caller (a creation function's result).
  static ComPtr adopt(T* raw) {
    ComPtr owned;
    owned.raw_ = raw;
    return owned;
  }

  T* get() const { return raw_; }
  T* operator->() const { return raw_; }
  explicit operator bool() const { return raw_ != nullptr; }

  // For an out-parameter: drops the reference held, receives the new one.
  T** put() {
    reset();
    return &raw_;
  }

  void reset() {
    if (raw_) std::exchange(raw_, nullptr)->Release();
  }

  // Another interface of the same object, or nothing when it has none.
  template <typename U>
  ComPtr<U> query(REFIID iid) const {
    ComPtr<U> other;
    if (raw_) raw_->QueryInterface(iid, reinterpret_cast<void**>(other.put()));
    return other;
  }

 private:
  T* raw_ = nullptr;
};

}  // namespace quorvale
