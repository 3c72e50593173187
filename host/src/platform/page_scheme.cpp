/*
 * Answers the web view's requests for the page's custom scheme with assets built into an
 * AssetResponse. registerPageScheme gives WebKit one heap-allocated SchemeData, which WebKit hands
 * back to servePageRequest with each request and destroys through the notify registered beside it.
 * A request passes through pageRequestTarget, a host check and serveAsset; the resulting body is
 * then wrapped in a stream without being copied.
 */
#include "platform/page_scheme.h"

#include <libsoup/soup.h>

#include <memory>
#include <string>

#include "glib/glib_ptr.h"
#include "lib/asset_server.h"

namespace quorvale {

namespace {

struct SchemeData {
  const AppConfig* config;
  AssetTable page;
  std::string origin;
};

void finishWithError(WebKitURISchemeRequest* request, const char* message) {
  const GErrorPtr error{g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message)};
  webkit_uri_scheme_request_finish_error(request, error.get());
}

void servePageRequest(WebKitURISchemeRequest* request, gpointer userData) {
  const auto* data = static_cast<const SchemeData*>(userData);
  // Not GLib's URI parser: it refuses a broken escape such as "/%zz", which
  // the lookup answers with the document like any unknown path.
  const auto target = pageRequestTarget(webkit_uri_scheme_request_get_uri(request));
  if (!target) return finishWithError(request, "adresse invalide");
  // A URI can parse well and still name another host under the same scheme; it is refused before
  // any asset is looked up.
  if (target->host != data->config->uriHost) return finishWithError(request, "hôte inconnu");
  const std::string& path = target->path;

  // On the heap because WebKit reads the stream after this function has returned; the GBytes below
  // takes ownership and deletes the answer with its last reference.
  auto response = std::make_unique<AssetResponse>(serveAsset(data->page, path, data->origin));
  // A plain pointer, since response is empty once released. It stays valid to the end of the
  // function because the local bytes holds a reference.
  auto* body = response.get();
  const GBytesPtr bytes{g_bytes_new_with_free_func(
      body->body.data(), body->body.size(),
      [](gpointer p) { std::unique_ptr<AssetResponse>(static_cast<AssetResponse*>(p)); }, response.release())};
  const auto stream = adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
  const auto reply =
      adopt(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(bytes.get()))));
  webkit_uri_scheme_response_set_status(reply.get(), static_cast<guint>(body->status),
                                        body->status == 200 ? "OK" : "Internal Server Error");
  webkit_uri_scheme_response_set_content_type(reply.get(), body->contentType.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // Append keeps repeated names as separate headers. The replace after the loop then leaves
  // exactly one Content-Type, even if the answer's own list held one.
  for (const auto& [name, value] : body->headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  soup_message_headers_replace(headers, "Content-Type", body->contentType.c_str());
  webkit_uri_scheme_response_set_http_headers(reply.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, reply.get());
}

}  // namespace

void registerPageScheme(WebKitWebContext* context, const AppConfig& config, AssetTable page) {
  auto data = std::make_unique<SchemeData>(SchemeData{&config, page, pageOrigin(config)});
  webkit_web_context_register_uri_scheme(context, config.uriScheme.c_str(), servePageRequest, data.release(),
                                         [](gpointer p) { std::unique_ptr<SchemeData>(static_cast<SchemeData*>(p)); });
  // Module scripts need a secure origin that may answer cross-origin requests.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, config.uriScheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, config.uriScheme.c_str());
}

}  // namespace quorvale
