#!/usr/bin/env python3
"""Writes resources/demo.wav: four seconds of a synthetic drum-and-bass loop with hot peaks,
for showing the clipper at work. Deterministic: the same file every time."""
import math
import random
import struct
import sys
import wave

RATE = 44100
SECONDS = 4.0
BEAT = 0.5

random.seed(7)
n = int(RATE * SECONDS)
left = [0.0] * n
right = [0.0] * n

def add(buf, start, samples):
    for i, v in enumerate(samples):
        if start + i < n:
            buf[start + i] += v

def kick():
    out, phase = [], 0.0
    for i in range(int(RATE * 0.35)):
        t = i / RATE
        phase += 2 * math.pi * (45 + 80 * math.exp(-t * 30)) / RATE
        out.append(0.95 * math.sin(phase) * math.exp(-t * 9))
    return out

def snare():
    return [0.5 * (random.random() * 2 - 1) * math.exp(-i / RATE * 22) for i in range(int(RATE * 0.2))]

def hat():
    return [0.12 * (random.random() * 2 - 1) * math.exp(-i / RATE * 90) for i in range(int(RATE * 0.05))]

k, s = kick(), snare()
for b in range(int(SECONDS / BEAT)):
    start = int(b * BEAT * RATE)
    add(left, start, k)
    add(right, start, k)
    if b % 2 == 1:
        add(left, start, s)
        add(right, start, [v * 0.9 for v in s])
    for h in range(2):
        hs = hat()
        add(left if h else right, start + int((h + 0.5) * BEAT / 2 * RATE), hs)

bass_notes = [55.0, 55.0, 65.41, 49.0]
for i in range(n):
    t = i / RATE
    f = bass_notes[int(t / 1.0) % 4]
    env = 0.35 * (1 - math.exp(-(t % BEAT) * 40))
    v = env * math.tanh(2.5 * math.sin(2 * math.pi * f * t))
    pad = 0.08 * sum(math.sin(2 * math.pi * f * 4 * r * t) for r in (1.0, 1.26, 1.5))
    left[i] += v + pad
    right[i] += v + pad * 0.8

peak = max(max(abs(x) for x in left), max(abs(x) for x in right))
scale = 0.98 / peak
out = sys.argv[1] if len(sys.argv) > 1 else "resources/demo.wav"
with wave.open(out, "wb") as w:
    w.setnchannels(2)
    w.setsampwidth(2)
    w.setframerate(RATE)
    frames = bytearray()
    for a, b in zip(left, right):
        frames += struct.pack("<hh", int(round(a * scale * 32767)), int(round(b * scale * 32767)))
    w.writeframes(bytes(frames))
print(f"wrote {out}")
