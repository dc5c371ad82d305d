"""The library's notices reach Python after the call that showed them: as
warnings naming the caller's line, or at a handler of the caller's."""
import warnings

import pytest

import quarnwatermark as qw

from conftest import damaged_entropy, textured


@pytest.fixture
def damaged(tmp_path):
    qw.save(textured(480, 640), tmp_path / "still.jpg")
    path = tmp_path / "damaged.jpg"
    path.write_bytes(damaged_entropy((tmp_path / "still.jpg").read_bytes()))
    return path


@pytest.fixture
def handler():
    """Restores the default handling however a test ends."""
    yield
    qw.set_notice_handler(None)


def test_a_codec_warning_is_a_warning_at_the_callers_line(damaged):
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert qw.verify(damaged.with_name("still.jpg")).passed
    with pytest.warns(qw.NoticeWarning, match="^JPEG Error: Corrupt JPEG data") as caught:
        verdict = qw.verify(damaged)
    assert verdict.kind is qw.VerdictKind.ALTERED
    assert len(caught) == 1 and caught[0].filename == __file__
    assert caught[0].message.notice.caption == "JPEG Error"


def test_a_handler_takes_the_notices_and_may_raise(damaged, handler):
    shown = []
    assert qw.set_notice_handler(shown.append) is None
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        qw.map(damaged)
    assert [n.caption for n in shown] == ["JPEG Error"]
    assert shown[0].text.startswith("Corrupt JPEG data")

    class Refused(Exception):
        pass

    def refuse(notice):
        raise Refused(str(notice))

    assert qw.set_notice_handler(refuse) == shown.append
    with pytest.raises(Refused, match="JPEG Error"):
        qw.verify(damaged)
    # The exception left the library and its lock as they were.
    assert qw.verify(damaged.with_name("still.jpg")).passed
    assert qw.extract_jpeg(damaged.with_name("still.jpg")).tamper == 0
