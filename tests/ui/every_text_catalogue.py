#!/usr/bin/env python3
"""Compiles a catalogue of every message of the current template for the
window tests: each text reads "<b>{its English}</b> & more" (placeholders
kept), which a widget that took it for markup could not parse.

    every_text_catalogue.py TEMPLATE.pot OUTPUT.mo
"""

import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "e2e"))
sys.dont_write_bytecode = True

import pseudo_catalogue  # noqa: E402

if __name__ == "__main__":
    template, output = sys.argv[1:3]
    pseudo_catalogue.compile_pseudo(template, output, "xx", "<b>", "</b> & more")
