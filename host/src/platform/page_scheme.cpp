#include "platform/page_scheme.h"

#include <libsoup/soup.h>

#include <memory>
#include <string>

#include "lib/asset_server.h"

namespace quorvale {

namespace {

struct SchemeData {
  const AppConfig* config;
  AssetTable page;
  std::string origin;
};

void finishWithError(WebKitURISchemeRequest* request, const char* message) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void servePageRequest(WebKitURISchemeRequest* request, gpointer userData) {
  const auto* data = static_cast<const SchemeData*>(userData);
  // The path stays percent-encoded: the lookup decodes it itself.
  GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED, nullptr);
  if (!uri) return finishWithError(request, "adresse invalide");
  const char* host = g_uri_get_host(uri);
  const bool ourHost = host != nullptr && data->config->uriHost == host;
  const std::string path = g_uri_get_path(uri);
  g_uri_unref(uri);
  if (!ourHost) return finishWithError(request, "hôte inconnu");

  auto response = std::make_unique<AssetResponse>(serveAsset(data->page, path, data->origin));
  auto* body = response.get();
  GBytes* bytes = g_bytes_new_with_free_func(
      body->body.data(), body->body.size(), [](gpointer p) { std::unique_ptr<AssetResponse>(static_cast<AssetResponse*>(p)); },
      response.release());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* reply = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(reply, static_cast<guint>(body->status), body->status == 200 ? "OK" : "Internal Server Error");
  webkit_uri_scheme_response_set_content_type(reply, body->contentType.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : body->headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  soup_message_headers_replace(headers, "Content-Type", body->contentType.c_str());
  webkit_uri_scheme_response_set_http_headers(reply, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, reply);
  g_object_unref(reply);
  g_object_unref(stream);
  g_bytes_unref(bytes);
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
