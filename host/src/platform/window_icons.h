#pragma once
// The program's icon images for the window and the task bar.
#include <gtk/gtk.h>

#include "lib/asset_table.h"

namespace quorvale {

// Sets every PNG of the icon table as the window's icons; unreadable images are skipped.
void applyWindowIcons(GtkWindow* window, AssetTable icons);

}  // namespace quorvale
