#!/usr/bin/env python3
"""Renders the application icon's source SVG into the PNG sizes the program ships.

Run from the checkout after changing app.ludaro.Ludaro.svg:
    tools/dev shell python3 data/icons/render.py
"""
import pathlib

import gi

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf  # noqa: E402

here = pathlib.Path(__file__).resolve().parent
source = here / "app.ludaro.Ludaro.svg"
hicolor = here.parent.parent / "desktop" / "icons" / "hicolor"

for size in (48, 64, 128, 256, 512):
    folder = hicolor / f"{size}x{size}" / "apps"
    folder.mkdir(parents=True, exist_ok=True)
    pixbuf = GdkPixbuf.Pixbuf.new_from_file_at_size(str(source), size, size)
    pixbuf.savev(str(folder / "app.ludaro.Ludaro.png"), "png", [], [])
    print(folder / "app.ludaro.Ludaro.png")
