"""Reads the C interface out of include/QuarnWatermark.h and writes it as
Python: the enums as IntEnum classes, the structures as ctypes classes and
the exported functions' signatures. The wheel's build runs it, so that the
package's view of the library is the header's and never a copy kept by hand.
"""
from __future__ import annotations

import re
from dataclasses import dataclass

# C scalar types of the header and their ctypes names.
SCALARS = {
    "int": "ctypes.c_int",
    "long long": "ctypes.c_longlong",
    "double": "ctypes.c_double",
    "char": "ctypes.c_char",
    "unsigned char": "ctypes.c_ubyte",
    "void": "None",
}

# What the package calls each enum: the C name without its prefix.
ENUM_CLASSES = {
    "QuarnFormat": "Format",
    "QuarnVerdictKind": "VerdictKind",
    "QuarnReason": "Reason",
    "QuarnSealState": "SealState",
    "QuarnManifestState": "ManifestState",
}


@dataclass(frozen=True)
class CType:
    base: str          # a scalar of SCALARS or a structure's name
    pointer: bool = False
    count: int = 0     # elements of an array, 0 for none


@dataclass(frozen=True)
class Function:
    name: str
    result: CType
    arguments: tuple[tuple[str, CType], ...]


class HeaderError(Exception):
    """The header holds a declaration this reader does not know."""


def _strip_comments(text: str) -> str:
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    return re.sub(r"//[^\n]*", " ", text)


# The header's function-pointer types (the host's callbacks), which the
# signatures take as plain pointers: the package makes its one callback,
# the notice handler, with the ctypes type of the exports' convention.
CALLBACK_TYPEDEF = r"typedef\s+[\w\s\*]+?\(\s*QUARN_CALLBACK\s*\*\s*(\w+)\s*\)\s*\(.*?\)\s*;"


def _parse_type(spelling: str, structs: set[str], callbacks: frozenset[str] = frozenset()) -> CType:
    spelling = re.sub(r"\bconst\b", " ", spelling)
    pointer = "*" in spelling
    base = " ".join(spelling.replace("*", " ").split())
    if base in callbacks and not pointer:
        return CType("void", True)
    if base not in SCALARS and base not in structs:
        raise HeaderError(f"unknown type '{spelling.strip()}'")
    return CType(base, pointer)


def _parse_declaration(declaration: str, structs: set[str],
                       callbacks: frozenset[str] = frozenset()) -> tuple[str, CType]:
    match = re.fullmatch(r"\s*(.*?)(\w+)\s*(?:\[(\d+)\])?\s*", declaration, flags=re.S)
    if match is None:
        raise HeaderError(f"cannot read '{declaration.strip()}'")
    spelling, name, count = match.groups()
    kind = _parse_type(spelling, structs, callbacks)
    return name, CType(kind.base, kind.pointer, int(count or 0))


def parse(header: str) -> dict:
    """The enums, defines, structures and functions of the header's text."""
    text = _strip_comments(header)
    enums = {}
    for name, body in re.findall(r"enum\s+(\w+)\s*\{(.*?)\}", text, flags=re.S):
        members = {}
        for item in filter(None, (i.strip() for i in body.split(","))):
            member, value = (p.strip() for p in item.split("="))
            members[member] = int(value, 0)
        enums[name] = members
    defines = {name: int(value) for name, value in
               re.findall(r"#\s*define\s+(QUARN_\w+)\s+(\d+)\s*$", text, flags=re.M)}
    structs: dict[str, list[tuple[str, CType]]] = {}
    for name, body, alias in re.findall(
            r"typedef\s+struct\s+(\w+)\s*\{(.*?)\}\s*(\w+)\s*;", text, flags=re.S):
        if alias != name:
            raise HeaderError(f"struct {name} is typedef'd as {alias}")
        structs[name] = [_parse_declaration(d, set(structs) | {name})
                         for d in body.split(";") if d.strip()]
    callbacks = frozenset(re.findall(CALLBACK_TYPEDEF, text, flags=re.S))
    functions = []
    for result, name, arguments in re.findall(
            r"QUARN_API\s+([\w\s\*]+?)\s*QUARN_CALL\s+(\w+)\s*\((.*?)\)\s*;", text, flags=re.S):
        functions.append(Function(
            name, _parse_type(result, set(structs)),
            tuple(_parse_declaration(a, set(structs), callbacks) for a in arguments.split(","))))
    for c_name in ENUM_CLASSES:
        if c_name not in enums:
            raise HeaderError(f"no enum {c_name}")
    return {"enums": enums, "defines": defines, "structs": structs, "functions": functions}


def _member_prefix(members: list[str]) -> str:
    prefix = members[0]
    for member in members[1:]:
        while not member.startswith(prefix):
            prefix = prefix[:-1]
    return prefix[:prefix.rfind("_") + 1]


def _ctype(kind: CType) -> str:
    name = SCALARS.get(kind.base, kind.base)
    if kind.pointer:
        if kind.base == "char":
            return "ctypes.c_char_p"
        if kind.base == "void":
            return "ctypes.c_void_p"
        name = f"ctypes.POINTER({name})"
    return f"{name} * {kind.count}" if kind.count else name


def render(parsed: dict, source: str) -> str:
    """Python source of the module quarnwatermark._header."""
    lines = [
        f'"""The C interface as {source} declares it; written when the wheel',
        'was built. Do not edit."""',
        "import ctypes",
        "import enum",
        "",
        "",
        "class StableNamed(enum.IntEnum):",
        '    """An enum whose members the library and quarnmark also name in words."""',
        "",
        "    @property",
        "    def stable_name(self) -> str:",
        '        """The stable name, e.g. "segment-added"."""',
        '        return self.name.lower().replace("_", "-")',
        "",
    ]
    for c_name, class_name in ENUM_CLASSES.items():
        members = parsed["enums"][c_name]
        prefix = _member_prefix(list(members))
        lines += ["", f"class {class_name}(StableNamed):",
                  f'    """enum {c_name}."""', ""]
        lines += [f"    {m[len(prefix):]} = {v}" for m, v in members.items()]
        lines.append("")
    lines.append("")
    for name, value in parsed["defines"].items():
        lines.append(f"{name[len('QUARN_'):]} = {value}")
    for name, fields in parsed["structs"].items():
        lines += ["", "", f"class {name}(ctypes.Structure):",
                  f'    """struct {name}."""', "", "    _fields_ = ["]
        lines += [f'        ("{f}", {_ctype(t)}),' for f, t in fields]
        lines.append("    ]")
    lines += ["", "", "# Each exported function: its result and its arguments' types.",
              "FUNCTIONS = {"]
    for function in parsed["functions"]:
        arguments = ", ".join(_ctype(t) for _, t in function.arguments)
        lines.append(f'    "{function.name}": ({_ctype(function.result)}, [{arguments}]),')
    lines += ["}", ""]
    return "\n".join(lines)
