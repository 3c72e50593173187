#pragma once
// Ownership of what GLib and the libraries built on it hand over ("transfer
// full"): each pointer frees its object with that library's own function.

#include <memory>

#include <glib-object.h>

namespace quorvale {

// Frees with `Free` (g_free, g_object_unref, secret_value_unref…); nothing for null.
template <auto Free>
struct FreeWith {
  template <typename T>
  void operator()(T* object) const {
    if (object) Free(object);
  }
};

template <typename T, auto Free>
using GOwned = std::unique_ptr<T, FreeWith<Free>>;

template <typename T>
using GObjectPtr = GOwned<T, g_object_unref>;
using GCharPtr = GOwned<char, g_free>;  // a text GLib allocated
using GErrorPtr = GOwned<GError, g_error_free>;
using GVariantPtr = GOwned<GVariant, g_variant_unref>;
using GBytesPtr = GOwned<GBytes, g_bytes_unref>;

// Takes a reference the caller already owns.
template <typename T>
GObjectPtr<T> adopt(T* object) {
  return GObjectPtr<T>(object);
}

// A list that owns its GObjects and their references.
inline void freeObjectList(GList* list) { g_list_free_full(list, g_object_unref); }
using GObjectListPtr = GOwned<GList, freeObjectList>;

}  // namespace quorvale
