# "Center with Pendrolo" in Nautilus's menu of selected JPEG files, through
# nautilus-python: it starts the launcher with the files, which opens a terminal for
# the prompts.
import gi

gi.require_version("Nautilus", "4.0")
from gi.repository import GObject, Gio, Nautilus


class pendrolo_menu(GObject.GObject, Nautilus.MenuProvider):
    def get_file_items(self, files):
        if not files or not all(f.get_uri_scheme() == "file" and f.is_mime_type("image/jpeg") for f in files):
            return []
        launcher = Gio.DesktopAppInfo.new("pendrolo.desktop")
        if launcher is None:
            return []
        item = Nautilus.MenuItem(name="pendrolo::center", label="Center with Pendrolo",
                                 tip="Center the selected JPEG pictures on a common white canvas")
        item.connect("activate", lambda _item: launcher.launch([f.get_location() for f in files], None))
        return [item]
