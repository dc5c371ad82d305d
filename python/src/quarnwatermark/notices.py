"""The library's notices: the first codec warning of each JPEG read
(caption "JPEG Error"), and why a library that could not start refuses its
calls (caption "QuarnWatermark"). The library shows a notice to the
package while the call runs; the package hands it on once the call has
returned and its lock is released, so that whatever is done with a notice
(a warning turned into an error, a handler that raises) happens in Python,
never inside the library.

By default each notice is issued as a NoticeWarning, which the warnings
module filters or turns into an error like any other warning;
set_notice_handler gives the notices to a function instead.
"""
from __future__ import annotations

import contextlib
import os
import sys
import threading
import warnings
from dataclasses import dataclass
from typing import Callable, Iterator, Optional


@dataclass(frozen=True)
class Notice:
    """One notice of the library's."""

    caption: str  # "JPEG Error" or "QuarnWatermark"
    text: str     # e.g. "Corrupt JPEG data: 12 extraneous bytes before marker 0xd9"

    def __str__(self) -> str:
        return f"{self.caption}: {self.text}"


class NoticeWarning(UserWarning):
    """A notice of the library's, issued as a warning; notice holds it."""

    def __init__(self, notice: Notice):
        super().__init__(str(notice))
        self.notice = notice


NoticeHandler = Callable[[Notice], None]

_handler: Optional[NoticeHandler] = None
_collecting = threading.local()
_PACKAGE_FOLDER = os.path.dirname(os.path.abspath(__file__)) + os.sep


def set_notice_handler(handler: Optional[NoticeHandler]) -> Optional[NoticeHandler]:
    """Gives each notice to handler, on the thread of the call that showed
    it, once that call has returned; None restores the default, a
    NoticeWarning. An exception the handler raises comes out of the call
    (whose work is done: the still is written, or checked). Returns the
    handler it replaces."""
    global _handler
    previous, _handler = _handler, handler
    return previous


@contextlib.contextmanager
def collected() -> Iterator[list[Notice]]:
    """The notices of this thread's calls inside the block, kept in the
    list it yields instead of handed on."""
    outer = getattr(_collecting, "notices", None)
    _collecting.notices = notices = []
    try:
        yield notices
    finally:
        _collecting.notices = outer


def _caller_level() -> int:
    """The stacklevel that makes a warning issued by hand_on name the first
    frame outside the package: the line that called it."""
    level, frame = 1, sys._getframe(1)
    while frame is not None and frame.f_code.co_filename.startswith(_PACKAGE_FOLDER):
        frame, level = frame.f_back, level + 1
    return level


def hand_on(notices: list[Notice]) -> None:
    """Hands on the notices a call showed (called once it has returned)."""
    collecting = getattr(_collecting, "notices", None)
    if collecting is not None:
        collecting.extend(notices)
        return
    for notice in notices:
        if _handler is None:
            warnings.warn(NoticeWarning(notice), stacklevel=_caller_level())
        else:
            _handler(notice)
