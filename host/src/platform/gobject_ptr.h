#pragma once
// Ownership of one GObject reference.

#include <memory>

#include <glib-object.h>

namespace quorvale {

struct GObjectUnref {
  void operator()(gpointer object) const {
    if (object) g_object_unref(object);
  }
};

template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// Takes a reference the caller already owns (a "transfer full" return).
template <typename T>
GObjectPtr<T> adopt(T* object) {
  return GObjectPtr<T>(object);
}

}  // namespace quorvale

namespace quorvale {

struct GFreeDeleter {
  void operator()(gpointer memory) const { g_free(memory); }
};

// A text that GLib allocated and the caller must free.
using GCharPtr = std::unique_ptr<char, GFreeDeleter>;

}  // namespace quorvale
