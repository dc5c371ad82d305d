"""The example at the top of docs/python.md runs as written."""
import re
import subprocess
import sys

from conftest import REPO


def test_the_five_line_example_runs_as_written(tmp_path):
    page = (REPO / "docs" / "python.md").read_text()
    example = re.search(r"```python\n(.*?)```", page, flags=re.S).group(1)
    assert len(example.splitlines()) == 5
    (tmp_path / "example.py").write_text(example)
    run = subprocess.run([sys.executable, "example.py"], cwd=tmp_path, capture_output=True,
                         text=True, timeout=240, check=False)
    assert run.returncode == 0, run.stderr
    printed = run.stdout.splitlines()
    assert printed[0] == "True"
    assert re.search(r"stills/frame\.jpg\s+intact", run.stdout)
