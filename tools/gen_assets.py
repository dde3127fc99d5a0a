#!/usr/bin/env python3
"""Generates the game's sprites through tools/gen_art.py (the sounds come from tools/gen_sounds.py).
Output is deterministic; run it after changing a generator and commit what it writes.

    python3 tools/gen_assets.py            # writes under assets/
"""
import os
import sys


def write_sprites():
    # The sprites have their own generator, tools/gen_art.py.
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import gen_art
    gen_art.write_sprites()


if __name__ == "__main__":
    write_sprites()
