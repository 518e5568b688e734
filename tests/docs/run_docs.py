#!/usr/bin/env python3
"""Runs the projects written in the documents and the example folders, in C
and in Rust, and compares what each command prints with what the text says.

Usage: run_docs.py QUILLBAY SOURCE_DIR (FILE.md | EXAMPLE_FOLDER)...

A document holds projects as fenced blocks whose info string names them:

    ```qb project=NAME file=PATH        a file of project NAME (PATH defaults
                                        to main.qb; a project without an
                                        intent.qb gets examples/hello's)
    ```console project=NAME [fails] [as-written] [no-init]
    $ quillbay apply -- Ada             a command, run by bash in the project
    Hello, Ada!                         folder, then what it prints: standard
                                        output followed by standard error

Every command of a console block must exit with status 0, except the last one
of a block marked `fails`, which must not. Every project must be left
unchanged by `quillbay fmt`; one with no console block is initialised and
validated. A project with a console block runs again in the
other language (its intent's exec switched), without the blocks marked
`as-written`.
Unless a console block runs `quillbay init` itself or is marked `no-init`,
the project is initialised first.

An example folder holds the project and `expected.txt`, a console block's text
(the commands and their output) without the fences.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

DEFAULT_INTENT = open(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'examples',
                                   'hello', 'intent.qb'), encoding='utf-8').read()
EXEC_RE = re.compile(r'exec\s*=\s*\{[^}]*\}')
FENCE_RE = re.compile(r'^(\s*)(```+)(.*)$')


class Project:
    def __init__(self, name, where):
        self.name = name
        self.where = where
        self.files = {}
        self.sessions = []  # (text, fails, where, as_written)
        self.no_init = False


def parse_info(info):
    words = info.split()
    attrs, flags = {}, set()
    for w in words[1:]:
        if '=' in w:
            k, v = w.split('=', 1)
            attrs[k] = v
        else:
            flags.add(w)
    return attrs, flags


def read_document(path):
    projects = {}
    lines = open(path, encoding='utf-8').read().split('\n')
    i = 0
    while i < len(lines):
        m = FENCE_RE.match(lines[i])
        if not m:
            i += 1
            continue
        indent, fence, info = m.group(1), m.group(2), m.group(3)
        start = i + 1
        i += 1
        body = []
        while i < len(lines) and lines[i].strip() != fence:
            line = lines[i]
            body.append(line[len(indent):] if line.startswith(indent) else line.lstrip())
            i += 1
        i += 1
        attrs, flags = parse_info(info)
        if 'project' not in attrs:
            continue
        name = attrs['project']
        where = '%s:%d' % (os.path.basename(path), start)
        p = projects.setdefault(name, Project(name, where))
        text = '\n'.join(body) + '\n'
        if info.split()[0] == 'console':
            p.sessions.append((text, 'fails' in flags, where, 'as-written' in flags))
            p.no_init = p.no_init or 'no-init' in flags
        else:
            f = attrs.get('file', 'main.qb')
            if f in p.files:
                raise SystemExit('%s: project %s has %s twice' % (where, name, f))
            p.files[f] = text
    return list(projects.values())


def read_example(folder):
    p = Project(os.path.basename(folder.rstrip('/')), folder)
    for root, _, names in os.walk(folder):
        for n in names:
            full = os.path.join(root, n)
            rel = os.path.relpath(full, folder)
            if rel != 'expected.txt':
                p.files[rel] = open(full, encoding='utf-8').read()
    p.sessions.append((open(os.path.join(folder, 'expected.txt'), encoding='utf-8').read(), False,
                       os.path.join(folder, 'expected.txt'), False))
    return p


def split_session(text):
    """Commands with their expected output, in order."""
    steps = []
    for line in text.split('\n'):
        if line.startswith('$ '):
            steps.append([line[2:], []])
        elif steps:
            steps[-1][1].append(line)
        elif line.strip():
            raise ValueError('output before the first command: ' + line)
    out = []
    for cmd, lines in steps:
        while lines and lines[-1] == '':
            lines.pop()
        out.append((cmd, '\n'.join(lines) + '\n' if lines else ''))
    return out


def switch_language(intent):
    m = EXEC_RE.search(intent)
    if not m:
        return None
    lang = 'C' if '"Rust"' in m.group(0) else 'Rust'
    new = 'exec = { lang = "Rust" }' if lang == 'Rust' else 'exec = { lang = "C", standard = "c11" }'
    return intent[:m.start()] + new + intent[m.end():], lang


class Runner:
    def __init__(self, qb, src, work):
        self.qb, self.src, self.work = qb, src, work
        self.failed = 0
        self.inits = {}
        self.count = 0

    def env(self, root):
        env = {
            'PATH': os.environ.get('PATH', '/usr/bin:/bin'),
            'HOME': os.path.join(root, 'home'),
            'TMPDIR': os.path.join(root, 'tmp'),
            'LANG': 'C.UTF-8',
            'NO_COLOR': '1',
            'QUILLBAY_PROVIDERS': os.path.join(self.src, 'providers'),
            'QUILLBAY_INDEX_FETCH': '0',
            'CARGO_NET_OFFLINE': 'true',
            'CARGO_TARGET_DIR': os.environ.get('QB_DOCS_CARGO_TARGET_DIR',
                                               os.path.join(self.work, 'cargo-target')),
            'QB': self.qb,
        }
        # A rustup-managed cargo needs its toolchain folders under a new HOME.
        home = os.environ.get('HOME', '')
        for var, default in (('RUSTUP_HOME', '.rustup'), ('CARGO_HOME', '.cargo')):
            val = os.environ.get(var) or os.path.join(home, default)
            if os.path.isdir(val):
                env[var] = val
        return env

    def initialise(self, intent, proj, env, what):
        """Installs the providers of an intent once and copies them into each
        project with that intent, as init is the slowest step."""
        if intent in self.inits and self.inits[intent] is None:
            self.fail(what, 'init failed')
            return False
        ready = self.inits.get(intent)
        if ready is None:
            ready = os.path.join(self.work, 'init-%d' % len(self.inits), 'project')
            self.inits[intent] = None
            os.makedirs(ready)
            with open(os.path.join(ready, 'intent.qb'), 'w', encoding='utf-8') as f:
                f.write(intent)
            r = subprocess.run([self.qb, 'init'], cwd=ready, env=env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            if r.returncode != 0:
                self.fail(what, 'init failed:\n' + r.stdout.decode('utf-8', 'replace'))
                return False
            self.inits[intent] = ready
        shutil.copytree(os.path.join(ready, '.quillbay'), os.path.join(proj, '.quillbay'), symlinks=True)
        return True

    def fail(self, what, msg):
        print('FAIL %s: %s' % (what, msg))
        self.failed += 1

    def run(self, p, lang_switch):
        files = dict(p.files)
        files.setdefault('intent.qb', DEFAULT_INTENT)
        what = '%s (%s)' % (p.name, p.where)
        if lang_switch:
            switched = switch_language(files['intent.qb'])
            if not switched:
                self.fail(what, 'no exec to switch')
                return
            files['intent.qb'], lang = switched
            what += ' in ' + lang
        self.count += 1
        root = os.path.join(self.work, '%d-%s' % (self.count, p.name))
        proj = os.path.join(root, p.name)
        for d in ('home', 'tmp'):
            os.makedirs(os.path.join(root, d))
        for rel, text in files.items():
            full = os.path.join(proj, rel)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, 'w', encoding='utf-8') as f:
                f.write(text)
        env = self.env(root)
        if lang_switch:
            # The switched intent is written in the formatter's layout too.
            subprocess.run([self.qb, 'fmt'], cwd=proj, env=env, stdout=subprocess.DEVNULL)
        sessions = [(t, f, w) for t, f, w, as_written in p.sessions if not (lang_switch and as_written)]
        if not sessions:
            sessions = [('$ quillbay validate\nSuccess! The configuration is valid.\n', False, p.where)]
        if not p.no_init and not any(c.startswith('quillbay init') for c, _ in split_session(sessions[0][0])):
            if not self.initialise(files['intent.qb'], proj, env, what):
                return
        # What the documents show is written as the formatter writes it.
        if not lang_switch:
            sessions = [('$ quillbay fmt -check\n', False, p.where)] + sessions
        for text, fails, where in sessions:
            try:
                steps = split_session(text)
            except ValueError as e:
                self.fail(what, '%s: %s' % (where, e))
                return
            for n, (cmd, want) in enumerate(steps):
                script = 'quillbay() { "$QB" "$@"; }\n' + cmd + '\n'
                r = subprocess.run(['bash', '-c', script], cwd=proj, env=env,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE)
                got = r.stdout.decode('utf-8', 'replace') + r.stderr.decode('utf-8', 'replace')
                got = got.replace(proj, '~/' + p.name)
                last = n == len(steps) - 1
                if fails and last:
                    if r.returncode == 0:
                        self.fail(what, '`%s` (%s) should fail' % (cmd, where))
                elif r.returncode != 0:
                    self.fail(what, '`%s` (%s) exited with %d:\n%s' % (cmd, where, r.returncode, got))
                    return
                if got != want:
                    self.fail(what, '`%s` (%s) printed:\n%s--- instead of:\n%s---' % (cmd, where, got, want))
                    if not (fails and last):
                        return
        shutil.rmtree(root, ignore_errors=True)


def main():
    if len(sys.argv) < 4:
        print(__doc__)
        return 2
    qb, src = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    projects = []
    for arg in sys.argv[3:]:
        path = os.path.join(src, arg)
        if os.path.isdir(path):
            projects.append(read_example(path))
        else:
            projects.extend(read_document(path))
    with tempfile.TemporaryDirectory() as work:
        runner = Runner(qb, src, work)
        for p in projects:
            runner.run(p, False)
            if any(not w for _, _, _, w in p.sessions) and not any(f for _, f, _, _ in p.sessions):
                runner.run(p, True)
    print('%d runs, %d failed' % (runner.count, runner.failed))
    return 1 if runner.failed else 0


if __name__ == '__main__':
    sys.exit(main())
