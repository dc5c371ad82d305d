"""QuarnWatermark from Python: save NumPy frames as watermarked JPEG or BMP
stills and check such stills, through the library the package carries.
The library's notices (codec warnings) arrive as NoticeWarnings, or at the
function given to set_notice_handler. quarnwatermark.batch checks many
stills at once on a dask cluster."""
from ._header import Format, ManifestState, Reason, SealState, VerdictKind
from .errors import (FrameError, FrameLayoutError, FrameShapeError, FrameSizeError,
                     FrameTypeError, LibraryNotFoundError, LibraryUnusableError, QuarnError,
                     SaveError, SealKeyError, UnknownFormatError)
from .notices import Notice, NoticeWarning, set_notice_handler
from .stills import (LOGO_UNKNOWN, Extraction, TamperMap, TamperRect, Verdict, extract_bmp,
                     extract_jpeg, map, save, verify)

# map is left out of __all__: a star import would hide the builtin.
__all__ = [
    "Extraction", "Format", "FrameError", "FrameLayoutError", "FrameShapeError",
    "FrameSizeError", "FrameTypeError", "LOGO_UNKNOWN", "LibraryNotFoundError",
    "LibraryUnusableError", "ManifestState", "QuarnError", "Reason", "SaveError", "SealKeyError", "SealState",
    "TamperMap", "TamperRect", "UnknownFormatError", "Verdict", "VerdictKind", "extract_bmp",
    "extract_jpeg", "save", "verify",
    "Notice", "NoticeWarning", "set_notice_handler",
]
__version__ = "1.0.0"
