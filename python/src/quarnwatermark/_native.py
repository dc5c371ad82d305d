"""The native library: where it is, how it is called, and the state the
package keeps set in it. Calls go through one lock per process, which also
keeps a key set by one thread in place for that thread's call."""
from __future__ import annotations

import ctypes
import os
import sys
import threading
from pathlib import Path
from types import SimpleNamespace
from typing import Any, Optional, Sequence

from . import _header, notices
from .errors import LibraryNotFoundError, LibraryUnusableError, SealKeyError

# The most public keys the library trusts at once.
MAX_TRUSTED_KEYS = 4096
KEY_BYTES = 32


def library_path() -> Path:
    """The library the package loads: QUARN_LIBRARY, or the one it carries."""
    override = os.environ.get("QUARN_LIBRARY")
    if override:
        return Path(override)
    name = "QuarnWatermark.dll" if sys.platform == "win32" else "libQuarnWatermark.so"
    return Path(__file__).with_name(name)


def uses_stdcall(platform: str = sys.platform,
                 pointer_size: int = ctypes.sizeof(ctypes.c_void_p)) -> bool:
    """The 32-bit Windows DLL exports __stdcall functions; every other build
    has the platform's C convention."""
    return platform == "win32" and pointer_size == 4


def _is_pointer(kind: type) -> bool:
    return issubclass(kind, (ctypes._Pointer, ctypes.c_char_p, ctypes.c_void_p))


def export_name(name: str, argtypes: Sequence[Any], stdcall: bool, pointer_size: int) -> str:
    """The name the library exports a function under. A __stdcall export
    bears the decorated name _NAME@N, N the bytes of its arguments on the
    stack (each slot at least 4); the embedders' _LoadLib second names are
    exported plain."""
    if not stdcall or name.endswith("_LoadLib"):
        return name
    size = sum(pointer_size if _is_pointer(t) else max(4, ctypes.sizeof(t)) for t in argtypes)
    return f"_{name}@{size}"


def _bytes_argument(data: Optional[bytes]) -> "Optional[ctypes.Array[ctypes.c_ubyte]]":
    if data is None:
        return None
    return (ctypes.c_ubyte * len(data)).from_buffer_copy(data)


class CallLock:
    """The lock the library's calls take turns on. The notices the library
    shows during the calls made under it are handed on once it is
    released, outside the library and the lock."""

    def __init__(self) -> None:
        self._lock = threading.Lock()
        self.shown: list[notices.Notice] = []

    def __enter__(self) -> "CallLock":
        self._lock.acquire()
        return self

    def __exit__(self, *_: object) -> None:
        shown, self.shown = self.shown, []
        self._lock.release()
        notices.hand_on(shown)


def notice_function_type(stdcall: bool) -> Any:
    """The ctypes type of a QuarnNoticeHandler: the exports' convention."""
    factory = ctypes.WINFUNCTYPE if stdcall else ctypes.CFUNCTYPE  # type: ignore[attr-defined]
    return factory(None, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_void_p)


class Library:
    """One loaded library with its functions, and the seal key and trusted
    keys last set in it. Hold lock around a call and whatever it reads."""

    def __init__(self, path: Path):
        if not path.is_file():
            raise LibraryNotFoundError(f"no QuarnWatermark library at {path}")
        stdcall = uses_stdcall()
        loader = ctypes.WinDLL if stdcall else ctypes.CDLL  # type: ignore[attr-defined]
        try:
            handle = loader(str(path))
        except OSError as error:
            raise LibraryNotFoundError(f"cannot load {path}: {error}") from error
        functions = {}
        for name, (result, argtypes) in _header.FUNCTIONS.items():
            function = getattr(handle, export_name(name, argtypes, stdcall,
                                                   ctypes.sizeof(ctypes.c_void_p)))
            function.restype = result
            function.argtypes = argtypes
            functions[name] = function
        self.path = path
        self.call = SimpleNamespace(**functions)
        self.lock = CallLock()
        self._seal_seed: Optional[bytes] = None
        self._trusted: Optional[bytes] = None
        # The handler only keeps a notice: it runs inside the library's call,
        # where nothing may raise. It lives as long as the library does.
        self._notice_handler = notice_function_type(stdcall)(self._keep_notice)
        self._roots: Optional[bytes] = b""
        self._threads = 1  # the library's own default
        # Without a usable Logo.bmp the library stays loaded but refuses
        # every call, a setter with 0, and says why in a notice: find that
        # out once, here.
        with notices.collected() as shown:
            with self.lock:
                self.call.QuarnSetNoticeHandler(self._notice_handler, None)
                usable = self.call.QuarnSetTrustedKeys(None, 0)
        if not usable:
            raise LibraryUnusableError(
                f"{path} has no usable Logo.bmp beside it (missing, not 8-bit "
                "or shorter than 2102 bytes): every call would fail"
                + "".join(f"; {notice.text}" for notice in shown))
        self._trusted = b""
        notices.hand_on(shown)

    def _keep_notice(self, caption: Optional[bytes], text: Optional[bytes], _: Any) -> None:
        self.lock.shown.append(notices.Notice((caption or b"").decode("utf-8", "replace"),
                                              (text or b"").decode("utf-8", "replace")))

    def set_seal_key(self, seed: Optional[bytes]) -> None:
        """Seals what is saved next with seed (None: unsealed). Hold lock."""
        if seed == self._seal_seed:
            return
        self._seal_seed = None
        if not self.call.QuarnSetSealKey(_bytes_argument(seed), len(seed) if seed else 0):
            raise SealKeyError("the library refused the seal key: no locked memory to hold it")
        self._seal_seed = seed

    def set_threads(self, threads: int) -> None:
        """Shares a large JPEG save among threads (0: one per core). Hold lock."""
        if threads == self._threads:
            return
        if not self.call.QuarnSetThreads(threads):
            raise ValueError(f"threads is 0 or more, not {threads}")
        self._threads = threads

    def set_trusted_keys(self, keys: bytes) -> None:
        """Trusts the public keys laid end to end in keys. Hold lock."""
        if keys == self._trusted:
            return
        self._trusted = None
        count = len(keys) // KEY_BYTES
        if not self.call.QuarnSetTrustedKeys(_bytes_argument(keys or None), count):
            raise MemoryError("the library has no memory for the trusted keys")
        self._trusted = keys

    def set_trust_anchors(self, roots: bytes) -> None:
        """Trusts the root certificates of the PEM text roots (b"": none).
        Hold lock."""
        if roots == self._roots:
            return
        self._roots = None
        if not self.call.QuarnSetTrustAnchors(roots or None):
            raise SealKeyError("the library refused the root certificates: none could be "
                               "read, or more than 64")
        self._roots = roots


_loaded: Optional[Library] = None
_loading = threading.Lock()


def library() -> Library:
    """The process's one library, loaded on first use."""
    global _loaded
    if _loaded is None:
        with _loading:
            if _loaded is None:
                _loaded = Library(library_path())
    return _loaded


def encode_path(path: "os.PathLike[str] | str | bytes") -> bytes:
    """A file name as the library's file open takes it: the file system's
    encoding, on Windows the ANSI code page."""
    name = os.fspath(path)
    if isinstance(name, str):
        name_bytes = name.encode("mbcs") if sys.platform == "win32" else os.fsencode(name)
    else:
        name_bytes = name
    if b"\0" in name_bytes or not name_bytes:
        raise ValueError(f"not a file name: {name!r}")
    return name_bytes
