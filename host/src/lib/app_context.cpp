#include "lib/app_context.h"

#include <stdexcept>

#include "lib/asset_server.h"

namespace quorvale {

AppContext buildAppContext(AssetTable page, AssetTable icons) {
  AppContext context{.config = &appConfig(), .permissions = defaultPermissions(), .page = page, .icons = icons};
  const auto firstPage = "/" + context.config->window.firstPage;
  const auto* document = findAsset(page, firstPage);
  if (!document) throw std::runtime_error("la page intégrée n’a pas de " + firstPage);
  decompressAsset(*document);  // a damaged table fails here, not in front of the user
  return context;
}

}  // namespace quorvale
