#!/usr/bin/env python3
"""Renders the post-processing frames under docs/post: for each production source here, the frame
with its effect ("after") and the same production with every operator named "effect ..." bypassed
("before"), side by side as NAME.png. Run from the repository root after building quolm-tool:

    python3 docs/post/render.py [NAME ...]
"""
import json
import os
import struct
import subprocess
import sys
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
TOOL = os.path.join('build', 'quolm-tool')
SIZE = (480, 270)
# Frames rendered in order (state such as the fluid carries over); the last one is kept.
TIMES = {'ssfluids': [3.0 + k / 30.0 for k in range(16)], 'motionblur': [3.9, 3.95, 4.0],
         'fluidsurface': [k / 10.0 for k in range(58)]}
# Productions whose "before" is another source rather than the effect bypassed: the fluid
# surface takes the fluid out of the G-buffer, so its "before" is the same fluid drawn as sprites.
BEFORE = {'fluidsurface': os.path.join(HERE, '..', 'sim', 'sph_fluid.json')}
DEFAULT_TIMES = [4.0]
# Rendered smaller and enlarged pixel for pixel, so single-pixel edges can be seen.
ENLARGE = {'fxaa': 3}
# Frames whose "before" is the production with these values of named operators changed (None: the
# value's default) rather than with its effects bypassed: the glass as the default transparency
# shader drew it, a quarter-opaque tinted pane.
BEFORE_VALUES = {'glass': {'glass pass': {'Shader': None}, 'glass': {'Color.A': 0.25, 'Metalness': 0.0}}}


def bypass_effects(source):
    """The production with each "effect ..." operator taken out of its chain."""
    out = json.loads(json.dumps(source))
    for graph in out['graphs']:
        effects = {op['id'] for op in graph['operators'] if op.get('name', '').startswith('effect ')}
        for effect in effects:
            into = [c for c in graph['connections'] if c['target'] == effect and c['input'] in ('ImageIn', 'InImage')]
            upstream = (into[0]['source'], into[0]['output'])
            kept = []
            for c in graph['connections']:
                if c['target'] == effect:
                    continue
                if c['source'] == effect:
                    c = dict(c, source=upstream[0], output=upstream[1])
                kept.append(c)
            graph['connections'] = kept
            graph['operators'] = [op for op in graph['operators'] if op['id'] != effect]
    return out


def with_values(source, changes):
    """The production with the values of the named operators changed."""
    out = json.loads(json.dumps(source))
    for graph in out['graphs']:
        for op in graph['operators']:
            for key, value in changes.get(op.get('name', ''), {}).items():
                values = op.setdefault('values', {})
                if value is None:
                    values.pop(key, None)
                else:
                    values[key] = value
    return out


def read_png(path):
    data = open(path, 'rb').read()
    assert data[:8] == b'\x89PNG\r\n\x1a\n', path
    pos, idat, width, height = 8, b'', 0, 0
    while pos < len(data):
        length, kind = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b'IHDR':
            width, height, depth, colour, _, _, interlace = struct.unpack('>IIBBBBB', body)
            assert depth == 8 and colour in (2, 6) and interlace == 0, 'only 8-bit RGB(A) PNGs'
            channels = 4 if colour == 6 else 3
        elif kind == b'IDAT':
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = previous[i]
            c = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rgb = bytearray()
        for x in range(width):
            rgb += line[x * channels:x * channels + 3]
        rows.append(rgb)
        previous = line
    return width, height, rows


def write_png(path, width, height, rows):
    def chunk(kind, body):
        return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body) & 0xffffffff)
    raw = b''.join(b'\x00' + bytes(row) for row in rows)
    with open(path, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n')
        f.write(chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0)))
        f.write(chunk(b'IDAT', zlib.compress(raw, 9)))
        f.write(chunk(b'IEND', b''))


def render(source, times, work, label, enlarge=1):
    json_path = os.path.join(work, label + '.json')
    opr_path = os.path.join(work, label + '.opr_b')
    out_dir = os.path.join(work, label)
    json.dump(source, open(json_path, 'w'))
    subprocess.run([TOOL, 'build', json_path, opr_path], check=True, stdout=subprocess.DEVNULL)
    subprocess.run([TOOL, 'render', opr_path, '--time'] + [str(t) for t in times] +
                   ['--size', '%dx%d' % (SIZE[0] // enlarge, SIZE[1] // enlarge), '--out', out_dir], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    width, height, rows = read_png(os.path.join(out_dir, 'frame_%06d.png' % (len(times) - 1)))
    if enlarge > 1:
        rows = [bytearray(b''.join(bytes(row[x * 3:x * 3 + 3]) * enlarge for x in range(width)))
                for row in rows for _ in range(enlarge)]
        width, height = width * enlarge, height * enlarge
    return width, height, rows


def main(names):
    if not names:
        names = sorted(f[:-5] for f in os.listdir(HERE) if f.endswith('.json'))
    with tempfile.TemporaryDirectory() as work:
        for name in names:
            source = json.load(open(os.path.join(HERE, name + '.json')))
            times = TIMES.get(name, DEFAULT_TIMES)
            enlarge = ENLARGE.get(name, 1)
            if name in BEFORE:
                before_source = json.load(open(BEFORE[name]))
            elif name in BEFORE_VALUES:
                before_source = with_values(source, BEFORE_VALUES[name])
            else:
                before_source = bypass_effects(source)
            w, h, before = render(before_source, times, work, name + '_before', enlarge)
            _, _, after = render(source, times, work, name + '_after', enlarge)
            gap = bytearray([255, 255, 255] * 2)
            rows = [before[y] + gap + after[y] for y in range(h)]
            write_png(os.path.join(HERE, name + '.png'), 2 * w + 2, h, rows)
            print(os.path.join('docs', 'post', name + '.png'))


if __name__ == '__main__':
    main(sys.argv[1:])
