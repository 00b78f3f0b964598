"""Packs the Blender add-on: lobra_blender/ with the lobra package (and its
compiled extension, for the Python it was built with) inside for Blender 3.x
to 4.1 that run that Python, and with its manifest and the package's wheel
for Blender 4.2 and later, as one zip that either installs.

Usage: make_addon.py ADDON_DIR PACKAGE_DIR WHEEL OUT.zip
"""

import os
import sys
import tomllib
import zipfile


def main():
    addon, package, wheel, out = sys.argv[1:5]
    with open(os.path.join(addon, "blender_manifest.toml"), "rb") as f:
        manifest = tomllib.load(f)
    listed = f"./wheels/{os.path.basename(wheel)}"
    if manifest.get("wheels") != [listed]:
        sys.exit(f"make_addon.py: the manifest's wheels are {manifest.get('wheels')}, not [{listed!r}]")
    files = [(os.path.join(addon, name), f"lobra_blender/{name}")
             for name in sorted(os.listdir(addon)) if name.endswith((".py", ".toml"))]
    files += [(os.path.join(package, name), f"lobra_blender/lobra/{name}")
              for name in sorted(os.listdir(package))
              if name.endswith((".py", ".pyi", ".so")) or name == "py.typed"]
    files.append((wheel, f"lobra_blender/wheels/{os.path.basename(wheel)}"))
    os.makedirs(os.path.dirname(out), exist_ok=True)
    temporary = out + ".part"
    with zipfile.ZipFile(temporary, "w", zipfile.ZIP_DEFLATED) as archive:
        for source, name in files:
            archive.write(source, name)
    os.replace(temporary, out)
    print(f"{out}: {len(files)} files")


if __name__ == "__main__":
    main()
