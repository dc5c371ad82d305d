#!/usr/bin/python3
"""Holds the README and the pages under docs/ to what they promise.

    check-docs.py [--build BUILD_DIR]

- every generated block (docs_block.py) parses as the one Markdown table or
  fenced block it should be, and names a script that exists;
- every page under docs/ is linked from README.md;
- every relative link in README.md and docs/ leads to an existing file,
  and its #anchor, if any, to a heading of that page.

With a build directory, also:

- the README's C examples build against include/QuarnWatermark.h and the
  built library with warnings as errors, and run to exit status 0;
- the demo's output in docs/demo.md is what `quarnmark demo` prints now.

scripts/test.sh runs it after the test suite. Exit status 0 when all hold,
1 with a line for each fault otherwise.
"""
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import docs_block  # noqa: E402

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
HEADING = re.compile(r'^(#{1,6})\s+(.*?)\s*#*\s*$')
LINK = re.compile(r'\[[^\]]*\]\(([^)\s]+)\)')
CODE_SPAN = re.compile(r'`[^`]*`')
C_EXAMPLE = re.compile(r'^```c\n(.*?)^```$', re.MULTILINE | re.DOTALL)
DEMO_PAGE = 'docs/demo.md'
DEMO_SCRIPT = 'demo-output.sh'


def read(path):
    with open(os.path.join(REPO, path), encoding='utf-8') as f:
        return f.read()


def pages():
    """README.md and every Markdown page under docs/, relative to the repo."""
    found = ['README.md']
    for folder, _, files in os.walk(os.path.join(REPO, 'docs')):
        found += sorted(os.path.relpath(os.path.join(folder, name), REPO)
                        for name in files if name.endswith('.md'))
    return found


def prose(text):
    """The text with fenced blocks blanked, line for line, so that what
    looks like a link or a heading inside code counts as neither."""
    lines, fence = [], None
    for line in text.split('\n'):
        opening = docs_block.FENCE.match(line)
        if fence is None and opening:
            fence = opening.group(1)
            lines.append('')
        elif fence is not None:
            closing = line.strip()
            if len(closing) >= len(fence) and closing == fence[0] * len(closing):
                fence = None
            lines.append('')
        else:
            lines.append(line)
    return '\n'.join(lines)


def anchors(text):
    """The anchors the page's headings get where Markdown is rendered:
    lower case, punctuation dropped, spaces made hyphens, repeats numbered."""
    seen, found = {}, set()
    for line in prose(text).split('\n'):
        heading = HEADING.match(line)
        if heading is None:
            continue
        title = re.sub(r'\[([^\]]*)\]\([^)]*\)', r'\1', heading.group(2)).replace('`', '')
        slug = re.sub(r'[^\w\- ]', '', title.lower()).replace(' ', '-')
        count = seen.get(slug, 0)
        seen[slug] = count + 1
        found.add(slug if count == 0 else '%s-%d' % (slug, count))
    return found


def check_blocks(page, text, faults):
    try:
        found = docs_block.blocks(text)
    except docs_block.BlockError as error:
        faults.append('%s: %s' % (page, error))
        return
    for script, line, content in found:
        if not os.path.isfile(os.path.join(REPO, 'scripts', docs_block.script_of(script))):
            faults.append('%s:%d: the block names scripts/%s, which does not exist'
                          % (page, line, docs_block.script_of(script)))
        try:
            docs_block.check_block(content)
        except docs_block.BlockError as error:
            faults.append('%s:%d: the block of scripts/%s: %s (run it again)'
                          % (page, line, script, error))


def check_links(page, text, faults):
    """Relative links only: the targets of the others are not ours to keep."""
    targets = set()
    for target in LINK.findall(CODE_SPAN.sub('', prose(text))):
        if re.match(r'^[a-z][a-z0-9+.-]*:', target):
            continue
        path, _, anchor = target.partition('#')
        resolved = os.path.normpath(os.path.join(os.path.dirname(page), path)) if path else page
        if not os.path.exists(os.path.join(REPO, resolved)):
            faults.append('%s: the link %s leads to no file' % (page, target))
            continue
        targets.add(resolved)
        if anchor and resolved.endswith('.md') and anchor not in anchors(read(resolved)):
            faults.append('%s: the link %s leads to no heading of %s' % (page, target, resolved))
    return targets


def run_c_examples(build, faults):
    library = os.path.abspath(os.path.join(build, 'src'))
    examples = C_EXAMPLE.findall(read('README.md'))
    if not examples:
        faults.append('README.md: no C example found')
    for number, source in enumerate(examples, 1):
        with tempfile.TemporaryDirectory() as work:
            with open(os.path.join(work, 'example.c'), 'w', encoding='utf-8') as f:
                f.write(source)
            built = subprocess.run(
                ['cc', '-std=c99', '-Wall', '-Wextra', '-Wpedantic', '-Werror',
                 '-I' + os.path.join(REPO, 'include'), 'example.c', '-o', 'example',
                 '-L' + library, '-lQuarnWatermark', '-Wl,-rpath,' + library],
                cwd=work, capture_output=True, text=True)
            if built.returncode != 0:
                faults.append('README.md: C example %d does not build:\n%s'
                              % (number, built.stderr))
                continue
            ran = subprocess.run(['./example'], cwd=work, capture_output=True, text=True)
            if ran.returncode != 0:
                faults.append('README.md: C example %d exits with %d: %s%s'
                              % (number, ran.returncode, ran.stdout, ran.stderr))


def check_demo(build, faults):
    shown = [content for script, _, content in docs_block.blocks(read(DEMO_PAGE))
             if script == DEMO_SCRIPT]
    if len(shown) != 1:
        faults.append('%s: needs one block of scripts/%s' % (DEMO_PAGE, DEMO_SCRIPT))
        return
    with tempfile.TemporaryDirectory() as work:
        ran = subprocess.run([os.path.abspath(os.path.join(build, 'bin', 'quarnmark')), 'demo'],
                             cwd=work, capture_output=True, text=True)
    if ran.returncode != 0:
        faults.append('quarnmark demo exits with %d: %s' % (ran.returncode, ran.stderr))
    # docs_block.py wrote the output as printed, fenced.
    if shown[0] != ['```text'] + ran.stdout.rstrip('\n').split('\n') + ['```']:
        faults.append('%s: the demo prints something else now: run scripts/%s'
                      % (DEMO_PAGE, DEMO_SCRIPT))


def main():
    arguments = sys.argv[1:]
    build = None
    if arguments[:1] == ['--build'] and len(arguments) == 2:
        build = arguments[1]
    elif arguments:
        sys.exit('usage: check-docs.py [--build BUILD_DIR]')
    faults, linked = [], set()
    for page in pages():
        text = read(page)
        check_blocks(page, text, faults)
        targets = check_links(page, text, faults)
        if page == 'README.md':
            linked = targets
    for page in pages():
        if page.startswith('docs' + os.sep) and page not in linked:
            faults.append('README.md: no link to %s' % page)
    if build is not None:
        run_c_examples(build, faults)
        check_demo(build, faults)
    for fault in faults:
        print('check-docs: ' + fault, file=sys.stderr)
    if faults:
        sys.exit(1)
    print('check-docs: %d pages: generated blocks, links%s hold'
          % (len(pages()), '' if build is None else ', the C examples and the demo'))


if __name__ == '__main__':
    main()
