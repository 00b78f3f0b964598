"""Packs the Blender add-on: lobra_blender/ with the lobra package (and its
compiled extension) inside, as one zip that Blender installs.

Usage: make_addon.py ADDON_DIR PACKAGE_DIR OUT.zip
"""

import os
import sys
import zipfile


def main():
    addon, package, out = sys.argv[1:4]
    files = [(os.path.join(addon, name), f"lobra_blender/{name}")
             for name in sorted(os.listdir(addon)) if name.endswith(".py")]
    files += [(os.path.join(package, name), f"lobra_blender/lobra/{name}")
              for name in sorted(os.listdir(package))
              if name.endswith((".py", ".pyi", ".so")) or name == "py.typed"]
    os.makedirs(os.path.dirname(out), exist_ok=True)
    temporary = out + ".part"
    with zipfile.ZipFile(temporary, "w", zipfile.ZIP_DEFLATED) as archive:
        for source, name in files:
            archive.write(source, name)
    os.replace(temporary, out)
    print(f"{out}: {len(files)} files")


if __name__ == "__main__":
    main()
