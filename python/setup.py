"""The wheel's build: writes quarnwatermark/_header.py from the C header and
puts the built library with its Logo.bmp into the package.

QUARN_HEADER names the header (default ../include/QuarnWatermark.h) and
QUARN_LIBRARY_DIR the folder of the built library and its Logo.bmp (default
../build/src): libQuarnWatermark.so, or QuarnWatermark.dll for a Windows
wheel.
"""
import os
import shutil
import sys
from pathlib import Path

from setuptools import Distribution, setup
from setuptools.command.build_py import build_py
from wheel.bdist_wheel import bdist_wheel

sys.path.insert(0, str(Path(__file__).resolve().parent))
import header_layout  # noqa: E402

HERE = Path(__file__).resolve().parent
HEADER = Path(os.environ.get("QUARN_HEADER", HERE.parent / "include" / "QuarnWatermark.h"))
LIBRARY_DIR = Path(os.environ.get("QUARN_LIBRARY_DIR", HERE.parent / "build" / "src"))
LIBRARY_NAMES = ("libQuarnWatermark.so", "QuarnWatermark.dll")


def library_file() -> Path:
    found = [LIBRARY_DIR / n for n in LIBRARY_NAMES if (LIBRARY_DIR / n).exists()]
    if len(found) != 1:
        sys.exit(f"setup.py: need exactly one of {', '.join(LIBRARY_NAMES)} in {LIBRARY_DIR} "
                 "(build the library first, or set QUARN_LIBRARY_DIR)")
    if not (LIBRARY_DIR / "Logo.bmp").is_file():
        sys.exit(f"setup.py: no Logo.bmp beside the library in {LIBRARY_DIR}")
    return found[0]


class BuildWithLibrary(build_py):
    def run(self):
        super().run()
        package = Path(self.build_lib) / "quarnwatermark"
        source = HEADER.read_text(encoding="utf-8")
        (package / "_header.py").write_text(
            header_layout.render(header_layout.parse(source), HEADER.name), encoding="utf-8")
        library = library_file()
        # The real file, not the versioned link: the library finds Logo.bmp
        # beside the file it was loaded from.
        shutil.copyfile(library.resolve(), package / library.name)
        shutil.copyfile(LIBRARY_DIR / "Logo.bmp", package / "Logo.bmp")


class NativeDistribution(Distribution):
    """Carries a native library, so its wheel is one platform's."""

    def has_ext_modules(self):
        return True


# The machine field of a Windows DLL's PE header, and the wheel platforms.
PE_MACHINES = {0x14C: "win32", 0x8664: "win_amd64"}


def dll_platform(dll: Path) -> str:
    data = dll.read_bytes()
    header = int.from_bytes(data[0x3C:0x40], "little")
    if data[:2] != b"MZ" or data[header:header + 4] != b"PE\0\0":
        sys.exit(f"setup.py: {dll} is not a Windows DLL")
    machine = int.from_bytes(data[header + 4:header + 6], "little")
    if machine not in PE_MACHINES:
        sys.exit(f"setup.py: {dll} is for machine {machine:#x}, neither x86 nor x64")
    return PE_MACHINES[machine]


class PlatformWheel(bdist_wheel):
    """A wheel for the library's platform and any Python 3: the library is
    called through ctypes, not as an extension module. A Windows DLL built
    here with mingw-w64 makes a Windows wheel."""

    def get_tag(self):
        _, _, platform = super().get_tag()
        library = library_file()
        if library.suffix == ".dll":
            platform = dll_platform(library)
        return "py3", "none", platform


setup(distclass=NativeDistribution, cmdclass={"build_py": BuildWithLibrary, "bdist_wheel": PlatformWheel})
