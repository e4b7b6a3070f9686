/*
 * Builds each icon image's path from a folder and size, and gives the images that load to GTK as
 * the default window icons.
 */
#include "desktop/icons.h"

#include <gtk/gtk.h>

#include <string>

namespace quillary::desktop {

std::filesystem::path iconFile(const std::filesystem::path& folder, int size) {
  std::string dim = std::to_string(size) + "x" + std::to_string(size);
  return folder / "hicolor" / dim / "apps" / (std::string(kIconName) + ".png");
}

void useProgramIcons(const std::filesystem::path& folder) {
  GList* images = nullptr;
  for (int size : kIconSizes) {
    // Files that are missing or unreadable are skipped; with none loaded, the defaults stay as
    // they were.
    if (GdkPixbuf* image = gdk_pixbuf_new_from_file(iconFile(folder, size).c_str(), nullptr)) {
      images = g_list_append(images, image);
    }
  }
  if (images) gtk_window_set_default_icon_list(images);
  // GTK keeps its own references, so this list and its images are released here.
  g_list_free_full(images, g_object_unref);
}

}  // namespace quillary::desktop
