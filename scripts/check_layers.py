#!/usr/bin/env python3
"""Checks that the worker's folders stand on each other in one order: every include of a file in
worker/ names a header of its own folder or of a folder in a lower layer; folders of one layer
(the containers) never include each other, and no folders include each other in a circle.

The window's folders in src/ are held to the same rules (SRC_LAYERS below; their includes name a
header without its folder, so a header's name tells its folder). Inside the tool page's folder
(PAGE_FOLDER) no files include each other in a circle, counted by units: a header with the .cpp
of its name, a .cpp without a header of its own counting as the header its name begins with
(IntegratedToolPageFileList.cpp as IntegratedToolPage.h).

  scripts/check_layers.py [ROOT]      ROOT: the project (default: this script's project)
  scripts/check_layers.py --self-test  checks the checker on small made-up trees

Prints every include that breaks the order, every circle among the folders, and the figures;
exits 1 when there is any. The layers are listed below, lowest first, and in worker/README.md.
"""
import os
import re
import sys

# Lowest first; the folders of one entry are one layer. protocol/ lies outside the worker and
# below all of it (the worker's report vocabulary).
LAYERS = [
    ['protocol'],
    ['psd'],            # the Photoshop document codec and the file access every container reads through
    ['base'],           # the failure vocabulary, the log's texts, the report callback
    ['xmp'],            # the XMP editor
    ['documents'],      # Photoshop documents cleaned in memory, embedded ones included
    ['container'],      # the one interface every container answers, and the pieces a new file is made of
    ['photoshop', 'png', 'jpeg', 'tiff'],  # one folder per container
    ['factory'],        # the one place that picks a file's container by its first bytes
    ['slim'],           # the pipeline, blind to containers (only its factory names them)
    ['run'],            # the run unit both ways in stand on
    ['cli'],            # the command line
    ['tamsley'],        # the program: the window's job file and the entry point
]

# The window's folders in src/, lowest first, as the worker's above.
SRC_LAYERS = [
    ['platform'],                              # the operating system's side
    ['localisation', 'theme', 'RuntimeLog'],   # texts, style sheets, the runtime log
    ['IntegratedTools'],                       # the tool catalogue and the helper programs
    ['IntegratedToolPage'],                    # the tool page and the runners it starts
    ['StandaloneToolWindow'],                  # the window and its dialogs
    ['StandaloneMain'],                        # start-up
]
PAGE_FOLDER = os.path.join('src', 'IntegratedToolPage')

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)


def check(root):
    worker = os.path.join(root, 'worker')
    rank = {folder: i for i, layer in enumerate(LAYERS) for folder in layer}
    edges = {}
    wrong = []
    unknown = set()
    for folder in sorted(os.listdir(worker)):
        path = os.path.join(worker, folder)
        if not os.path.isdir(path):
            continue
        for dirpath, _, names in os.walk(path):
            for name in sorted(names):
                if not name.endswith(('.h', '.cpp')):
                    continue
                file = os.path.join(dirpath, name)
                with open(file, encoding='utf-8', errors='replace') as f:
                    text = f.read()
                for include in INCLUDE.findall(text):
                    if '/' not in include:
                        continue  # a header of the file's own folder
                    target = include.split('/')[0]
                    if target == folder or not os.path.isdir(os.path.join(worker, target)) and target != 'protocol':
                        continue
                    edges.setdefault(folder, {}).setdefault(target, []).append(os.path.relpath(file, root))
                    for f in (folder, target):
                        if f not in rank:
                            unknown.add(f)
                    if folder in rank and target in rank and rank[target] >= rank[folder]:
                        how = 'sideways' if rank[target] == rank[folder] else 'upward'
                        wrong.append('%s: %s include of "%s"' % (os.path.relpath(file, root), how, include))

    # Circles among folders, whatever the layers say.
    circles = find_circles(edges)

    for line in wrong:
        print(line)
    for circle in circles:
        print('circle: ' + ' -> '.join(circle))
    for folder in sorted(unknown):
        print('folder in no layer: ' + folder)
    pairs = sum(len(t) for t in edges.values())
    print('folders: %d, folder pairs with includes: %d, includes against the layers: %d, circles: %d'
          % (len({f for f in edges} | {t for e in edges.values() for t in e}), pairs, len(wrong), len(circles)))
    window = check_window(root)
    return 1 if wrong or circles or unknown or window else 0


def find_circles(edges):
    """Every circle the depth-first walk meets, each as a list of nodes ending where it began."""
    circles = []
    state = {}
    stack = []

    def visit(node):
        state[node] = 1
        stack.append(node)
        for target in sorted(edges.get(node, {})):
            if state.get(target) == 1:
                circles.append(stack[stack.index(target):] + [target])
            elif target not in state:
                visit(target)
        stack.pop()
        state[node] = 2

    for node in sorted(edges):
        if node not in state:
            visit(node)
    return circles


def source_files(folder):
    for dirpath, _, names in os.walk(folder):
        for name in sorted(names):
            if name.endswith(('.h', '.cpp')):
                yield os.path.join(dirpath, name)


def includes_of(file):
    with open(file, encoding='utf-8', errors='replace') as f:
        return INCLUDE.findall(f.read())


def check_src(root):
    """The window's folders: includes against SRC_LAYERS and circles among the folders. Returns
    (problem lines, figures line)."""
    src = os.path.join(root, 'src')
    folders = sorted(f for f in os.listdir(src) if os.path.isdir(os.path.join(src, f)))
    home = {}
    for folder in folders:
        for file in source_files(os.path.join(src, folder)):
            if file.endswith('.h'):
                home.setdefault(os.path.basename(file), folder)
    rank = {folder: i for i, layer in enumerate(SRC_LAYERS) for folder in layer}
    edges = {}
    problems = []
    wrong = 0
    for folder in folders:
        if folder not in rank:
            problems.append('folder in no layer: src/' + folder)
        for file in source_files(os.path.join(src, folder)):
            for include in includes_of(file):
                target = home.get(os.path.basename(include)) if '/' not in include else None
                if target is None or target == folder:
                    continue
                edges.setdefault(folder, {}).setdefault(target, []).append(file)
                if folder in rank and target in rank and rank[target] >= rank[folder]:
                    how = 'sideways' if rank[target] == rank[folder] else 'upward'
                    problems.append('%s: %s include of "%s"' % (os.path.relpath(file, root), how, include))
                    wrong += 1
    circles = find_circles(edges)
    problems += ['circle in src/: ' + ' -> '.join(c) for c in circles]
    return problems, ('src/ folders: %d, includes against the layers: %d, circles: %d'
                      % (len(folders), wrong, len(circles)))


def check_page_units(root):
    """Circles among the files of the tool page's folder, a .cpp counted with its header."""
    folder = os.path.join(root, PAGE_FOLDER)
    files = list(source_files(folder))
    headers = {os.path.splitext(os.path.basename(f))[0] for f in files if f.endswith('.h')}

    def unit(file):
        stem = os.path.splitext(os.path.basename(file))[0]
        if stem in headers:
            return stem
        owners = [h for h in headers if stem.startswith(h)]
        return max(owners, key=len) if owners else stem

    edges = {}
    for file in files:
        for include in includes_of(file):
            stem, ext = os.path.splitext(os.path.basename(include))
            if '/' in include or ext != '.h' or stem not in headers:
                continue
            if stem != unit(file):
                edges.setdefault(unit(file), {}).setdefault(stem, []).append(file)
    circles = find_circles(edges)
    units = {unit(f) for f in files}
    return (['circle in %s: %s' % (PAGE_FOLDER, ' -> '.join(c)) for c in circles],
            '%s units: %d, unit pairs with includes: %d, circles: %d'
            % (PAGE_FOLDER, len(units), sum(len(t) for t in edges.values()), len(circles)))


def check_window(root):
    """The src/ checks, where the tree has a src/ (the worker-only self-test trees have none)."""
    if not os.path.isdir(os.path.join(root, 'src')):
        return 0
    problems, figures = check_src(root)
    lines = [figures]
    if os.path.isdir(os.path.join(root, PAGE_FOLDER)):
        page_problems, page_figures = check_page_units(root)
        problems += page_problems
        lines.append(page_figures)
    for line in problems + lines:
        print(line)
    return 1 if problems else 0


def self_test():
    """Made-up trees: one in order, one with an upward include, one with a sideways include between
    two containers, one with a circle through a folder in no layer; and in the window's src/: a
    page whose runner reaches it through an interface, one whose runner includes it back (from a
    .cpp of the page without a header of its own), and an upward include between folders."""
    import tempfile
    cases = [
        ('in order', {'slim/a.cpp': '#include "png/b.h"\n#include "slim/a.h"', 'png/b.h': '#include "base/c.h"'}, 0),
        ('upward', {'xmp/a.cpp': '#include "slim/b.h"'}, 1),
        ('sideways', {'png/a.cpp': '#include "jpeg/b.h"'}, 1),
        ('circle', {'extra/a.cpp': '#include "other/b.h"', 'other/b.cpp': '#include "extra/a.h"'}, 1),
        ('page through an interface', {
            '../src/IntegratedToolPage/Page.h': '#include "Host.h"\n#include "Platform.h"',
            '../src/IntegratedToolPage/PageList.cpp': '#include "Page.h"\n#include "Runner.h"',
            '../src/IntegratedToolPage/Runner.h': '#include "Host.h"',
            '../src/IntegratedToolPage/Runner.cpp': '#include "Runner.h"\n#include "Host.h"',
            '../src/IntegratedToolPage/Host.h': '',
            '../src/platform/Platform.h': ''}, 0),
        ('page in a circle', {
            '../src/IntegratedToolPage/Page.h': '',
            '../src/IntegratedToolPage/PageList.cpp': '#include "Page.h"\n#include "Runner.h"',
            '../src/IntegratedToolPage/Runner.h': '',
            '../src/IntegratedToolPage/Runner.cpp': '#include "Runner.h"\n#include "Page.h"'}, 1),
        ('upward in src', {
            '../src/platform/Platform.cpp': '#include "Page.h"',
            '../src/IntegratedToolPage/Page.h': '#include "Platform.h"',
            '../src/platform/Platform.h': ''}, 1),
    ]
    failed = 0
    for name, files, expected in cases:
        with tempfile.TemporaryDirectory() as root:
            for path, text in files.items():
                full = os.path.join(root, 'worker', path)
                os.makedirs(os.path.dirname(full), exist_ok=True)
                with open(full, 'w') as f:
                    f.write(text + '\n')
            for folder in ('slim', 'png', 'jpeg', 'base'):
                os.makedirs(os.path.join(root, 'worker', folder), exist_ok=True)
            got = check(root)
        if got != expected:
            print('self-test %s: exit %d, expected %d' % (name, got, expected))
            failed += 1
    print('self-test: %d of %d cases wrong' % (failed, len(cases)))
    return 1 if failed else 0


if __name__ == '__main__':
    if sys.argv[1:] == ['--self-test']:
        sys.exit(self_test())
    sys.exit(check(sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
