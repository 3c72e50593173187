/*
 * Hands work to GLib's default main context, which does the queueing, so Queue stays empty; the
 * destroy callback frees the heap copy after its single run.
 */
#include "platform/main_thread.h"

#include <glib.h>

namespace quorvale {

struct MainThread::Queue {};

MainThread::MainThread() = default;
MainThread::~MainThread() = default;

void MainThread::post(std::function<void()> work) const {
  using Work = std::function<void()>;
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<Work*>(data))();
        return G_SOURCE_REMOVE;
      },
      std::make_unique<Work>(std::move(work)).release(),
      [](gpointer data) { std::unique_ptr<Work>(static_cast<Work*>(data)); });
}

}  // namespace quorvale
