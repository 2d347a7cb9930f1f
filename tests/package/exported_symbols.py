#!/usr/bin/env python3
"""Fails on any symbol a shared library exports that no public header declares.

    exported_symbols.py LIBRARY INCLUDE_DIR

Reads the headers under INCLUDE_DIR for the namespaces, the classes (by their qualified
names) and the names declared in each, and checks every defined dynamic symbol of
LIBRARY (nm -D --defined-only -C): its scope must be a public class or namespace and its
name one declared there. Prints the exported symbols, then the strays, if any.
"""
import re
import subprocess
import sys
from pathlib import Path

# Symbols the linker defines in every shared object.
LINKER_SYMBOLS = {"__bss_start", "_edata", "_end", "_init", "_fini"}
# What the compiler names after a class or a function: the rest is the name itself.
PREFIXES = ("typeinfo name for ", "typeinfo for ", "vtable for ", "VTT for ",
            "construction vtable for ", "non-virtual thunk to ", "virtual thunk to ",
            "guard variable for ")
TOKEN = re.compile(r"[A-Za-z_]\w*|::|[{};]|\S")


def strip_comments(text):
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    text = re.sub(r"//[^\n]*", " ", text)
    # Preprocessor lines declare nothing of interest and their braces would mislead.
    return re.sub(r"^[ \t]*#[^\n]*(\\\n[^\n]*)*", " ", text, flags=re.M)


def read_headers(include_dir):
    """Returns {scope: names}: scope '' is the global namespace, 'vcl' a namespace,
    'vcl::TForm' a class; names are the identifiers declared directly in it."""
    scopes = {"": set()}
    for header in sorted(Path(include_dir).rglob("*.h")):
        tokens = TOKEN.findall(strip_comments(header.read_text()))
        stack = []      # (kind, qualified name) per open brace; kind None for a block
        pending = None  # the namespace or class a coming '{' opens
        for i, token in enumerate(tokens):
            scope = next((name for kind, name in reversed(stack) if kind), "")
            in_block = bool(stack) and stack[-1][0] is None
            if token in ("namespace", "class", "struct", "union") and not in_block:
                # The last identifier before '{', ':' or ';' is the name (after any
                # attribute macro such as the export one).
                j, name = i + 1, None
                while j < len(tokens) and tokens[j] not in ("{", ";", ":", ">", ")", ","):
                    if re.fullmatch(r"[A-Za-z_]\w*", tokens[j]) and tokens[j] != "final":
                        name = tokens[j]
                    j += 1
                if name:
                    scopes.setdefault(scope, set()).add(name)
                    if j < len(tokens) and tokens[j] in ("{", ":"):
                        pending = ("namespace" if token == "namespace" else "class",
                                   f"{scope}::{name}" if scope else name)
                continue
            if token == "{":
                if pending:
                    stack.append(pending)
                    scopes.setdefault(pending[1], set())
                    pending = None
                else:
                    stack.append((None, scope))
            elif token == "}":
                if stack:
                    stack.pop()
            elif token == ";":
                pending = None
            elif re.fullmatch(r"[A-Za-z_]\w*", token) and not in_block:
                scopes.setdefault(scope, set()).add(token)
    return scopes


def split_scopes(name):
    """'vcl::TForm::SetCaption(int) const' -> ['vcl', 'TForm', 'SetCaption']."""
    parts, depth, current = [], 0, ""
    i = 0
    while i < len(name):
        c = name[i]
        if c == "(" and depth == 0 and not current.startswith("operator"):
            break
        if c == "<":
            depth += 1
        elif c == ">":
            depth -= 1
        elif depth == 0 and name.startswith("::", i):
            parts.append(current)
            current = ""
            i += 2
            continue
        elif depth == 0:
            current += c
        i += 1
    parts.append(current)
    return [part.strip() for part in parts]


def declared(symbol, scopes):
    for prefix in PREFIXES:
        if symbol.startswith(prefix):
            symbol = symbol[len(prefix):]
            break
    # A function's local static, as in 'f()::x', belongs to the function.
    parts = split_scopes(symbol)
    if not parts or not parts[0]:
        return False
    scope = ""
    for part in parts:
        name = part.lstrip("~")
        if name.startswith("operator"):
            name = "operator"
        if name not in scopes.get(scope, ()):
            return False
        qualified = f"{scope}::{name}" if scope else name
        if qualified not in scopes:
            # A function or a variable: nothing may follow it but its own locals.
            return True
        scope = qualified
    return True


def main():
    library, include_dir = sys.argv[1], sys.argv[2]
    out = subprocess.run(["nm", "-D", "--defined-only", "-C", library],
                         check=True, capture_output=True, text=True).stdout
    symbols = sorted({line.split(" ", 2)[2] for line in out.splitlines() if line.count(" ") >= 2})
    symbols = [s for s in symbols if s not in LINKER_SYMBOLS]
    scopes = read_headers(include_dir)
    strays = [s for s in symbols if not declared(s, scopes)]
    print(f"{library}: {len(symbols)} exported symbols")
    for symbol in symbols:
        print(("  STRAY " if symbol in strays else "  ") + symbol)
    if strays:
        print(f"exported_symbols.py: {len(strays)} exported symbols that no public header "
              f"under {include_dir} declares:", file=sys.stderr)
        for symbol in strays:
            print("  " + symbol, file=sys.stderr)
        return 1
    if not symbols:
        print("exported_symbols.py: the library exports nothing", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
