#pragma once
// The host side of the call bridge. A message is one JSON text
// {"service","operation","args"}; it is parsed and run on the worker pool
// (values may be megabytes, the GTK main thread must stay free), checked
// against the permission set, and its outcome handed to a completion
// callback on the worker that finished it, so answers follow completion order.
// A deferred operation only starts its work on the worker; its completion
// callback runs on whichever thread the operation answers from.

#include <functional>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "lib/permissions.h"
#include "lib/service.h"
#include "lib/worker_pool.h"

namespace quorvale {

struct CallOutcome {
  bool ok = false;
  std::string text;                      // the answer as JSON text when ok, else the rejection's human text
  ErrorKind kind = ErrorKind::internal;  // when not ok; sent with the text by `rejectionText`
};

using Completion = std::function<void(CallOutcome)>;

class Dispatcher {
 public:
  Dispatcher(const std::vector<Service>& services, PermissionSet permissions, WorkerPool& pool);

  // Calls `done` on a worker thread, or on the caller's thread with an error
  // when the pool takes no more work (the run is ending).
  void dispatch(std::string window, std::string message, Completion done) const;

  // The same work, synchronously on the calling thread (which waits for a deferred answer).
  CallOutcome call(std::string_view window, std::string_view message) const;

 private:
  void run(std::string_view window, std::string_view message, const Completion& done) const;

  std::map<std::string, std::variant<Operation, DeferredOperation, TextOperation>, std::less<>>
      operations_;  // by "service|operation"
  PermissionSet permissions_;
  WorkerPool& pool_;
};

}  // namespace quorvale
