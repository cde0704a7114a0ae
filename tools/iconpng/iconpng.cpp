// Build tool: writes the picture of an icon file (.ico) as a PNG file, for
// the icon theme folders of the package.
// Usage: iconpng INPUT.ico OUTPUT.png
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s INPUT.ico OUTPUT.png\n", argv[0]);
        return 2;
    }
    GError* error = nullptr;
    GdkPixbuf* picture = gdk_pixbuf_new_from_file(argv[1], &error);
    if (picture == nullptr || !gdk_pixbuf_save(picture, argv[2], "png", &error, nullptr)) {
        std::fprintf(stderr, "iconpng: %s\n", error != nullptr ? error->message : "failed");
        return 1;
    }
    g_object_unref(picture);
    return 0;
}
