#pragma once
// Windows: WebView2's completion and event handlers are small COM objects with one
// method, Invoke. `makeCallback<Handler>(IID_Handler, function)` makes one that calls
// `function` with Invoke's arguments.

#include <unknwn.h>

#include <atomic>
#include <functional>
#include <utility>

#include "platform/com_ptr.h"

namespace quorvale {

namespace detail {

template <typename Interface, typename Invoke = decltype(&Interface::Invoke)>
class Callback;

template <typename Interface, typename... Args>
class Callback<Interface, HRESULT (STDMETHODCALLTYPE Interface::*)(Args...)> final : public Interface {
 public:
  Callback(REFIID iid, std::function<HRESULT(Args...)> function) : iid_(iid), function_(std::move(function)) {}

  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return function_(args...); }

  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;  // COM lifetime: the last reference ends the object
    return left;
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    if (iid == IID_IUnknown || iid == iid_) {
      *object = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }

 private:
  IID iid_;
  std::function<HRESULT(Args...)> function_;
  std::atomic<ULONG> references_{1};
};

}  // namespace detail

template <typename Interface, typename Function>
ComPtr<Interface> makeCallback(REFIID iid, Function function) {
  return ComPtr<Interface>::adopt(new detail::Callback<Interface>(iid, std::move(function)));
}

}  // namespace quorvale
