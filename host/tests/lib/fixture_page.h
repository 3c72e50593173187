#pragma once
#include "lib/asset_table.h"

namespace quorvale {
// Generated from host/tests/lib/fixture-page.
AssetTable fixturePage();
}  // namespace quorvale
