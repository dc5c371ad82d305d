"""The package's view of the C interface, held to the header by the C
compiler, and its dataclasses to the structures field for field."""
import ctypes
import dataclasses
import re
import shutil
import subprocess

import pytest

import quarnwatermark as qw
from quarnwatermark import _header, _native, stills

from conftest import REPO

STRUCTS = [_header.QuarnVerdict, _header.QuarnTamperCell, _header.QuarnTamperRect,
           _header.QuarnTamperMap]
# Each enum and the prefix of its constants in the header.
ENUMS = {qw.Format: "QUARN_FORMAT_", qw.VerdictKind: "QUARN_VERDICT_",
         qw.Reason: "QUARN_REASON_", qw.SealState: "QUARN_SEAL_",
         qw.ManifestState: "QUARN_MANIFEST_"}


def c_fields(struct):
    return [name for name, _ in struct._fields_]


def test_structures_and_enums_are_laid_out_as_the_compiler_lays_out_the_header(tmp_path):
    compiler = shutil.which("cc")
    assert compiler, "a C compiler is needed to check the layouts"
    lines, expected = [], []
    for struct in STRUCTS:
        name = struct.__name__
        lines.append(f'printf("sizeof {name} %zu\\n", sizeof({name}));')
        expected.append(f"sizeof {name} {ctypes.sizeof(struct)}")
        for field in c_fields(struct):
            lines.append(f'printf("{name}.{field} %zu\\n", offsetof({name}, {field}));')
            expected.append(f"{name}.{field} {getattr(struct, field).offset}")
    for enum, prefix in ENUMS.items():
        for member in enum:
            lines.append(f'printf("{prefix}{member.name} %d\\n", (int){prefix}{member.name});')
            expected.append(f"{prefix}{member.name} {member.value}")
    lines.append('printf("QUARN_LOGO_UNKNOWN %d\\n", QUARN_LOGO_UNKNOWN);')
    expected.append(f"QUARN_LOGO_UNKNOWN {qw.LOGO_UNKNOWN}")
    source = tmp_path / "layout.c"
    source.write_text('#include <stddef.h>\n#include <stdio.h>\n#include "QuarnWatermark.h"\n'
                      "int main(void) {\n" + "\n".join(lines) + "\nreturn 0;\n}\n")
    subprocess.run([compiler, "-std=c11", "-Wall", "-Werror", f"-I{REPO / 'include'}",
                    str(source), "-o", str(tmp_path / "layout")], check=True)
    printed = subprocess.run([str(tmp_path / "layout")], capture_output=True, text=True,
                             check=True).stdout.splitlines()
    assert printed == expected


def test_every_enum_constant_of_the_header_has_a_member():
    header = (REPO / "include" / "QuarnWatermark.h").read_text()
    for enum, prefix in ENUMS.items():
        declared = set(re.findall(rf"\b{prefix}(\w+)\s*=", header))
        assert declared == {m.name for m in enum}


def dataclass_fields(cls):
    return {f.name for f in dataclasses.fields(cls)}


def test_verdict_holds_every_field_of_quarn_verdict():
    assert set(stills.VERDICT_FIELDS) == set(c_fields(_header.QuarnVerdict)) - {"size"}
    targets = {target for target, _ in stills.VERDICT_FIELDS.values()}
    assert dataclass_fields(qw.Verdict) == targets | {"path", "seal_required"}


def test_tamper_map_holds_every_field_of_quarn_tamper_map():
    assert set(stills.MAP_FIELDS) | stills.MAP_CALL_FIELDS == set(c_fields(_header.QuarnTamperMap))
    assert not set(stills.MAP_FIELDS) & stills.MAP_CALL_FIELDS
    assert dataclass_fields(qw.TamperMap) == set(stills.MAP_FIELDS.values()) | {"verdict"}
    assert stills.RECT_FIELDS | {"unused"} == set(c_fields(_header.QuarnTamperRect))
    assert dataclass_fields(qw.TamperRect) == stills.RECT_FIELDS
    grid = qw.map(REPO / "README.md").grid
    assert set(grid.dtype.names) == set(c_fields(_header.QuarnTamperCell))


def def_exports(name):
    (table,) = REPO.glob(f"src/**/{name}")
    text = re.sub(r";[^\n]*", "", table.read_text())
    return set(re.findall(r"^\s+(\S+)", text.split("EXPORTS", 1)[1], flags=re.M))


@pytest.mark.parametrize("platform, pointer_size, table", [
    ("win32", 4, "QuarnWatermark.def"),
    ("win32", 8, "QuarnWatermark.win64.def"),
    ("linux", 8, "exports.map"),
])
def test_the_loader_finds_each_function_under_its_exported_name(platform, pointer_size, table):
    stdcall = _native.uses_stdcall(platform, pointer_size)
    assert stdcall == (pointer_size == 4)
    if table.endswith(".def"):
        exported = def_exports(table)
    else:
        (map_file,) = REPO.glob(f"src/**/{table}")
        exported = set(re.findall(r"^\s+(Quarn\w+);", map_file.read_text(), flags=re.M))
    names = {_native.export_name(name, argtypes, stdcall, pointer_size)
             for name, (_, argtypes) in _header.FUNCTIONS.items()}
    assert names == exported
