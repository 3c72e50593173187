/*
 * Turns an error kind and its message into the JSON text of a rejection, with the kind spelled by
 * a fixed table.
 */
#include "lib/rejection.h"

namespace quorvale {

std::string_view kindName(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::transport: return "transport";
    case ErrorKind::cancelled: return "cancelled";
    case ErrorKind::refused: return "refused";
    case ErrorKind::argument: return "argument";
    case ErrorKind::store: return "store";
    case ErrorKind::unavailable: return "unavailable";
    case ErrorKind::system: return "system";
    case ErrorKind::internal: return "internal";
  }
  // Reached only by a value outside the enumerators.
  return "internal";
}

std::string rejectionText(ErrorKind kind, std::string_view message) {
  const Json envelope = {{"kind", kindName(kind)}, {"message", message}};
  // With the default strict handler, dump would throw on invalid UTF-8.
  return envelope.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace quorvale
