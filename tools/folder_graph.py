#!/usr/bin/env python3
"""Prints the graph of the folders of src/ (which folder includes which) from the bottom layer
up, and fails when the folders include each other in a cycle.

    tools/folder_graph.py [SRC]      (default: the src/ folder beside tools/)

Each line gives a folder, its layer (0 for a folder that includes no other folder; otherwise one
more than the highest layer it includes) and the folders it includes. On a cycle the folders of
the cycle and the include lines that close it are printed and the exit status is 1.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"/]+)/([^"]+)"', re.M)


def folder_edges(src):
    folders = sorted(d for d in os.listdir(src) if os.path.isdir(os.path.join(src, d)))
    edges = {f: {} for f in folders}  # folder -> included folder -> [file: include]
    for f in folders:
        for root, _, files in os.walk(os.path.join(src, f)):
            for name in sorted(files):
                if not name.endswith(('.h', '.hpp', '.cpp', '.cc')):
                    continue
                path = os.path.join(root, name)
                with open(path, encoding='utf-8', errors='replace') as fh:
                    text = fh.read()
                for m in INCLUDE.finditer(text):
                    g = m.group(1)
                    if g in edges and g != f:
                        rel = os.path.relpath(path, src)
                        edges[f].setdefault(g, []).append(f'{rel}: {g}/{m.group(2)}')
    return edges


def find_cycle(edges):
    """A list of folders forming a cycle, or None."""
    state = {}  # 1: on the current path, 2: done
    path = []

    def visit(f):
        state[f] = 1
        path.append(f)
        for g in sorted(edges[f]):
            if state.get(g) == 1:
                return path[path.index(g):] + [g]
            if g not in state:
                found = visit(g)
                if found:
                    return found
        path.pop()
        state[f] = 2
        return None

    for f in sorted(edges):
        if f not in state:
            found = visit(f)
            if found:
                return found
    return None


def layers(edges):
    level = {}

    def depth(f):
        if f not in level:
            level[f] = 1 + max((depth(g) for g in edges[f]), default=-1)
        return level[f]

    for f in edges:
        depth(f)
    return level


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    src = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, '..', 'src')
    edges = folder_edges(src)
    cycle = find_cycle(edges)
    if cycle:
        print('The folders of src/ include each other in a cycle: ' + ' -> '.join(cycle))
        for a, b in zip(cycle, cycle[1:]):
            for line in edges[a][b]:
                print('  ' + line)
        return 1
    level = layers(edges)
    for f in sorted(edges, key=lambda f: (level[f], f)):
        uses = ', '.join(sorted(edges[f], key=lambda g: (level[g], g))) or '-'
        print(f'{level[f]:2d}  {f:<12} uses: {uses}')
    print(f'{len(edges)} folders, no include cycle')
    return 0


if __name__ == '__main__':
    sys.exit(main())
