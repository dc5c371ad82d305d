"""The exceptions of the package, each named after its cause."""

class QuarnError(Exception):
    """Base of every failure the package reports."""

class LibraryNotFoundError(QuarnError, OSError):
    """The native library is not where the package looks for it, or the
    system cannot load it."""

class LibraryUnusableError(QuarnError):
    """The library loaded without a usable Logo.bmp beside it: every call
    would fail."""

class FrameError(QuarnError, ValueError):
    """A frame the library cannot take."""

class FrameShapeError(FrameError):
    """The array's shape is not H x W x 3 (bgr24) or H x W x 2 (yuy2)."""

class FrameTypeError(FrameError, TypeError):
    """The frame is not a NumPy array of uint8."""

class FrameLayoutError(FrameError):
    """The array's rows or pixels do not follow each other without gaps."""

class FrameSizeError(FrameError):
    """The frame is too small or too large for the format (or, for yuy2,
    of odd width)."""

class UnknownFormatError(QuarnError, ValueError):
    """No still format could be told from the arguments or the file name."""

class SaveError(QuarnError, OSError):
    """The library could not write the still; an existing file is left as
    it was."""

class SealKeyError(QuarnError, ValueError):
    """A seal key or a trusted public key is not 32 bytes, or a key file is
    not one that quarnmark keygen writes; or the library refused the key."""
