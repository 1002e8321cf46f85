#!/usr/bin/env python3
"""Lists every record class the library hands its host.

Reads the library's sources and finds each call that passes a record to the host's callbacks
(OnNotify(record), OnResponse(request, record), and the functions that only forward their
record parameter to them), works out the class of the record at each call from its
declaration, and prints the classes, one a line. A call whose record class cannot be told from
the source fails the run, naming the call, so that no new record reaches the host unseen: give
it a declared type, or list it in FORWARDED below.

Usage: host_records.py SOURCE_DIR FOLDER... [--sites]
"""
import os
import re
import sys

# Calls whose record comes out of an event's payload; what those events carry.
FORWARDED = {
    ('call/CallSessionEvents.cpp', 'OnNotifyEvent'): ['DialogEventData'],
    # The supplementary-service answers the XCAP states build.
    ('xcap/SSManager.cpp', 'SSInfoDone'): ['GeneralRespData', 'ResponseSSBarrInfo',
                                          'ResponseSSCommWaitInfo', 'ResponseSSDivInfo',
                                          'ResponseSSOIPInfo', 'ResponseSSOIRInfo',
                                          'ResponseSSSimservDocInfo'],
}

# The host's callbacks: function name -> (number of arguments, index of the record).
SINKS = {('OnNotify', 1): 0, ('OnResponse', 2): 1}

CALLABLE = '(callable)'
# A parameter in a declaration of the function, not an argument of a call.
DECLARATION = re.compile(r'^[A-Za-z_][\w:<>, ]*[\s*&]+[A-Za-z_]\w*$')

KEYWORDS = {'return', 'else', 'case', 'delete', 'new', 'throw', 'goto', 'sizeof', 'typeid',
            'co_return', 'do', 'if', 'while', 'for', 'switch', 'and', 'or', 'not', 'operator'}


def strip_code(text):
    """Blanks comments and the contents of string and character literals, keeping offsets."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith('//', i):
            j = text.find('\n', i)
            j = n if j < 0 else j
            out.append(' ' * (j - i))
            i = j
        elif text.startswith('/*', i):
            j = text.find('*/', i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r'[^\n]', ' ', text[i:j]))
            i = j
        elif c in '"\'':
            if c == "'" and i > 0 and text[i - 1].isalnum():  # digit separator
                out.append(c)
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == '\\' else 1
            out.append(c + ' ' * (min(j, n) - i - 1) + c)
            i = j + 1
        else:
            out.append(c)
            i += 1
    return ''.join(out)


def split_args(text):
    """Splits an argument list at its top-level commas."""
    args, depth, cur = [], 0, ''
    for i, c in enumerate(text):
        if c in '([{<':
            depth += 1
        elif c in ')]}' or (c == '>' and not (i > 0 and text[i - 1] == '-')):
            depth -= 1
        if c == ',' and depth == 0:
            args.append(cur.strip())
            cur = ''
        else:
            cur += c
    if cur.strip():
        args.append(cur.strip())
    return args


def closing(text, start):
    """Index of the parenthesis that closes the one at start."""
    depth = 0
    for i in range(start, len(text)):
        if text[i] == '(':
            depth += 1
        elif text[i] == ')':
            depth -= 1
            if depth == 0:
                return i
    return -1


def normalize(type_text):
    t = re.sub(r'\b(const|volatile|struct|class|typename)\b', ' ', type_text)
    t = t.replace('*', ' ').replace('&', ' ')
    t = re.sub(r'\s+', ' ', t).strip()
    m = re.match(r'^(?:std::)?(?:unique_ptr|shared_ptr)\s*<(.*)>$', t)
    if m:
        return normalize(m.group(1))
    t = re.sub(r'\s*<\s*', '<', t)
    t = re.sub(r'\s*>', '>', t)
    t = re.sub(r'\s*,\s*', ', ', t)
    return t.lstrip(':')


def base_name(type_text):
    return type_text.split('<')[0].split('::')[-1]


class Source:
    def __init__(self, path, rel):
        self.rel = rel
        self.text = strip_code(open(path, encoding='utf-8', errors='replace').read())
        self.lines = self.text.split('\n')
        self.offsets = [0]
        for line in self.lines:
            self.offsets.append(self.offsets[-1] + len(line) + 1)

    def line_of(self, pos):
        lo, hi = 0, len(self.offsets) - 1
        while lo < hi:
            mid = (lo + hi + 1) // 2
            if self.offsets[mid] <= pos:
                lo = mid
            else:
                hi = mid - 1
        return lo + 1

    def function_at(self, pos):
        """(name, parameter text, start of the body) of the function defined around pos."""
        line = self.line_of(pos) - 1
        header = self.rel.endswith('.h')
        for i in range(line, -1, -1):
            l = self.lines[i]
            if not l.strip() or l.lstrip().startswith('#'):
                continue
            indent = len(l) - len(l.lstrip())
            if not header and indent > 0:
                continue
            if header and indent > 4:
                continue
            m = re.search(r'([A-Za-z_~][\w]*)\s*\(', l)
            if not m or l.lstrip().startswith(('}', 'namespace', 'class ', 'struct ', 'if ',
                                                'for ', 'while ', 'switch ', 'return')):
                if not header and indent == 0 and l.startswith('}'):
                    return None
                continue
            start = self.offsets[i] + m.end() - 1
            end = closing(self.text, start)
            if end < 0 or end > pos:
                continue
            body = self.text.find('{', end)
            if body < 0 or body > pos:
                continue
            between = self.text[end + 1:body]
            if ';' in between:
                continue
            return m.group(1), self.text[start + 1:end], body
        return None


class Scan:
    def __init__(self, root, folders):
        self.sources = []
        seen = set()
        for folder in folders:
            for dirpath, _, files in os.walk(os.path.join(root, folder)):
                for f in sorted(files):
                    if not f.endswith(('.h', '.cpp')):
                        continue
                    path = os.path.join(dirpath, f)
                    rel = os.path.relpath(path, root)
                    if rel not in seen:
                        seen.add(rel)
                        self.sources.append(Source(path, rel))
        self.bases = {}
        self.members = {}
        self.aliases = {}
        for s in self.sources:
            for m in re.finditer(r'\busing\s+(\w+)\s*=\s*([^;]+);', s.text):
                self.aliases[m.group(1)] = normalize(m.group(2))
            for m in re.finditer(r'\b(?:class|struct)\s+(?:ZEL_EXPORT\s+)?(\w+)(?:\s+final)?\s*:'
                                 r'\s*([^{;]+)\{', s.text):
                bases = [base_name(normalize(re.sub(r'\b(public|protected|private|virtual)\b',
                                                    '', b)))
                         for b in split_args(m.group(2))]
                self.bases.setdefault(m.group(1), set()).update(bases)
            if s.rel.endswith('.h'):
                for m in re.finditer(r'^[ \t]+([A-Za-z_][\w:]*(?:<[^;{}()]*>)?[ \t*&]+)(m\w+)'
                                     r'\s*(?:=[^;]*|\{[^;]*\})?;', s.text, re.M):
                    self.members.setdefault(m.group(2), set()).add(normalize(m.group(1)))

    def resolve(self, type_text):
        for _ in range(10):
            if type_text not in self.aliases:
                break
            type_text = self.aliases[type_text]
        return type_text

    def is_record(self, name, depth=0):
        if name == 'ImsData':
            return True
        if depth > 20:
            return False
        return any(self.is_record(b, depth + 1) for b in self.bases.get(name, ()))

    def declared_type(self, source, name, pos, function):
        """(type, parameter index or None) of the variable name as seen at pos."""
        if function:
            fname, params, body = function
            region = source.text[body:pos]
        else:
            params, region = '', source.text[max(0, pos - 4000):pos]
        decl = re.compile(r'(?:^|[\s;{}(,])((?:const\s+)?[A-Za-z_][\w:]*(?:\s*<[^;{}()]*>)?)'
                          r'((?:\s*[*&])*\s*)\b' + re.escape(name) + r'\b\s*(=|\(|\{|;|\[)')
        found = None
        for m in decl.finditer(region):
            if m.group(1).split()[-1] in KEYWORDS:
                continue
            found = m
        if found:
            type_text = found.group(1)
            if type_text in ('auto', 'const auto') and found.group(3) == '=':
                rest = region[found.end():]
                rhs = rest[:rest.find(';')] if ';' in rest else rest
                # Built by a callable the function was handed: its callers say which record.
                m = re.match(r'^\s*(\w+)\s*\(', rhs)
                if m and function:
                    for index, param in enumerate(split_args(params)):
                        if re.search(r'[\s*&]' + re.escape(m.group(1)) + r'$', param):
                            return CALLABLE, index
                return self.expression_type(source, rhs.strip(), pos, function), None
            return normalize(type_text), None
        for index, param in enumerate(split_args(params)):
            m = re.match(r'^(.*?[\s*&])' + re.escape(name) + r'(\s*=.*)?$', param)
            if m:
                return normalize(m.group(1)), index
        if name.startswith('m') and len(self.members.get(name, ())) == 1:
            return next(iter(self.members[name])), None
        return None, None

    def expression_type(self, source, expr, pos, function):
        expr = expr.strip()
        # cond ? record : nullptr
        m = re.match(r'^[^?]*\?(.*):\s*nullptr$', expr, re.S)
        if m:
            expr = m.group(1).strip()
        for pattern in (r'^new\s+([\w:]+(?:<[^;()]*>)?)\s*[({]',
                        r'^std::make_unique\s*<(.+)>\s*\(',
                        r'^(?:dynamic_cast|static_cast)\s*<(.+)>\s*\('):
            m = re.match(pattern, expr, re.S)
            if m:
                return normalize(m.group(1))
        return None

    def callable_record(self, source, expr):
        """The record class a callable argument (a lambda, or a function making one) returns."""
        expr = expr.strip()
        if expr.startswith('['):
            body = expr[expr.find('{'):]
        else:
            m = re.match(r'^(\w+)\s*\(', expr)
            if not m:
                return None
            d = re.search(r'\b[\w:<>]+\s+' + re.escape(m.group(1)) + r'\s*\([^;{]*\)\s*\{',
                          source.text)
            if not d:
                return None
            body = source.text[d.end():d.end() + 2000]
        for r in re.finditer(r'\breturn\s+([A-Za-z_][\w:]*)\s*[({]', body):
            if self.is_record(base_name(r.group(1))):
                return r.group(1)
        return None

    def record_of(self, source, expr, pos, function):
        """(type, parameter index) of the record an argument expression passes."""
        e = expr.strip()
        while True:
            m = re.match(r'^(?:&|\*)\s*(.*)$', e, re.S) or \
                re.match(r'^std::move\s*\((.*)\)$', e, re.S) or \
                re.match(r'^\((.*)\)$', e, re.S) or \
                re.match(r'^(.*?)\s*(?:\.|->)\s*(?:get|release)\s*\(\s*\)$', e, re.S) or \
                re.match(r'^this\s*->\s*(.*)$', e, re.S)
            if not m:
                break
            e = m.group(1).strip()
        direct = self.expression_type(source, e, pos, function)
        if direct:
            return direct, None
        if re.match(r'^[A-Za-z_]\w*$', e):
            return self.declared_type(source, e, pos, function)
        return None, None

    def run(self):
        sinks = dict(SINKS)
        callables = {}
        records, sites, unknown = set(), [], []
        used_forwarded = set()
        done = set()
        changed = True
        while changed:
            changed = False
            names = sorted({name for name, _ in list(sinks) + list(callables)})
            call = re.compile(r'\b(' + '|'.join(names) + r')\s*(?:<[^;(){}]*>)?\s*\(')
            for s in self.sources:
                for m in call.finditer(s.text):
                    start = m.end() - 1
                    end = closing(s.text, start)
                    if end < 0:
                        continue
                    args = split_args(s.text[start + 1:end])
                    maker = callables.get((m.group(1), len(args)))
                    if maker is not None and DECLARATION.match(args[maker]):
                        maker = None
                    if maker is not None and (s.rel, m.start(), maker) not in done:
                        done.add((s.rel, m.start(), maker))
                        where = '%s:%d' % (s.rel, s.line_of(m.start()))
                        made = self.callable_record(s, args[maker])
                        if made is None:
                            unknown.append('%s: %s(...) hands over a callable whose record is not '
                                           'known: %s' % (where, m.group(1), args[maker][:60]))
                        else:
                            made = self.resolve(made)
                            records.add(made)
                            sites.append((where, made))
                    index = sinks.get((m.group(1), len(args)))
                    if index is None:
                        continue
                    key = (s.rel, m.start())
                    if key in done:
                        continue
                    arg = args[index]
                    # A declaration of the sink itself, not a call.
                    if DECLARATION.match(arg):
                        done.add(key)
                        continue
                    function = s.function_at(m.start())
                    where = '%s:%d' % (s.rel, s.line_of(m.start()))
                    fname = function[0] if function else ''
                    if (s.rel, fname) in FORWARDED:
                        done.add(key)
                        used_forwarded.add((s.rel, fname))
                        for t in FORWARDED[(s.rel, fname)]:
                            records.add(t)
                            sites.append((where, t))
                        continue
                    type_text, param = self.record_of(s, arg, m.start(), function)
                    done.add(key)
                    if type_text == CALLABLE:
                        sig = (fname, len(split_args(function[1])))
                        if callables.get(sig) != param:
                            callables[sig] = param
                            changed = True
                        continue
                    if type_text is None:
                        unknown.append('%s: %s(%s)' % (where, m.group(1), ', '.join(args)))
                        continue
                    type_text = self.resolve(type_text)
                    if base_name(type_text) == 'ImsData':
                        if param is not None and function:
                            sig = (fname, len(split_args(function[1])))
                            if sinks.get(sig) != param:
                                sinks[sig] = param
                                changed = True
                            continue
                        unknown.append('%s: %s(%s) passes an ImsData of no known class'
                                       % (where, m.group(1), ', '.join(args)))
                        continue
                    if not self.is_record(base_name(type_text)):
                        continue
                    records.add(type_text)
                    sites.append((where, type_text))
        for key in FORWARDED:
            if key not in used_forwarded:
                unknown.append('%s: %s() no longer forwards a record to the host: remove it from '
                               'FORWARDED' % key)
        return records, sites, unknown


def main():
    args = [a for a in sys.argv[1:] if a != '--sites']
    if len(args) < 2:
        sys.stderr.write(__doc__)
        return 2
    records, sites, unknown = Scan(args[0], args[1:]).run()
    if unknown:
        sys.stderr.write('record class not known at:\n  ' + '\n  '.join(unknown) + '\n')
        return 1
    if '--sites' in sys.argv:
        for where, t in sorted(sites):
            print('%s %s' % (where, t))
    else:
        for t in sorted(records):
            print(t)
    return 0


if __name__ == '__main__':
    sys.exit(main())
