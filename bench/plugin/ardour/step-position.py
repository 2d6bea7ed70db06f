#!/usr/bin/env python3
"""Where a level change of a steady tone is heard in a WAV file.

Usage: step-position.py FILE.wav TONE_HZ MARK_SAMPLE [RAMP_END_SAMPLE]

Reads the first channel (16/24/32-bit PCM or 32-bit float), follows the tone's level
over one period of the tone at every frame, takes the level well before MARK_SAMPLE and
well after it (or after RAMP_END_SAMPLE for a ramp), and prints where the level first
leaves the old one by 10 % of the change, where it crosses half way, and where it comes
within 10 % of the new one, each as frames relative to MARK_SAMPLE (the automation
point). A step heard where it was written crosses half way within a few hundred frames
of 0; one heard a latency late crosses near +latency.
"""
import math
import struct
import sys


def read_wav(path):
    with open(path, "rb") as f:
        data = f.read()
    assert data[0:4] == b"RIFF" and data[8:12] == b"WAVE", "not a WAV file"
    pos, fmt, samples = 12, None, None
    while pos + 8 <= len(data):
        cid, size = data[pos:pos + 4], struct.unpack_from("<I", data, pos + 4)[0]
        body = data[pos + 8:pos + 8 + size]
        if cid == b"fmt ":
            tag, channels, rate = struct.unpack_from("<HHI", body, 0)
            bits = struct.unpack_from("<H", body, 14)[0]
            if tag == 0xFFFE:
                tag = struct.unpack_from("<H", body, 24)[0]
            fmt = (tag, channels, rate, bits)
        elif cid == b"data":
            samples = body
        pos += 8 + size + (size & 1)
    tag, channels, rate, bits = fmt
    width = bits // 8
    frames = len(samples) // (width * channels)
    out = []
    for i in range(frames):
        o = i * width * channels
        if tag == 3:
            out.append(struct.unpack_from("<f", samples, o)[0])
        elif width == 2:
            out.append(struct.unpack_from("<h", samples, o)[0] / 32768.0)
        elif width == 3:
            v = int.from_bytes(samples[o:o + 3], "little", signed=True)
            out.append(v / 8388608.0)
        else:
            out.append(struct.unpack_from("<i", samples, o)[0] / 2147483648.0)
    return rate, out


def main():
    path, hz, mark = sys.argv[1], float(sys.argv[2]), int(sys.argv[3])
    ramp_end = int(sys.argv[4]) if len(sys.argv) > 4 else mark
    rate, x = read_wav(path)
    period = int(round(rate / hz))
    # The tone's level at each frame: the RMS of one period centred on it, times sqrt 2.
    sq = [0.0]
    for v in x:
        sq.append(sq[-1] + v * v)
    half = period // 2
    level = [0.0] * len(x)
    for i in range(half, len(x) - half):
        level[i] = math.sqrt(2.0 * (sq[i + half] - sq[i - half]) / period)
    settle = rate // 4
    old = sum(level[mark - 2 * settle:mark - settle]) / settle
    new = sum(level[ramp_end + settle:ramp_end + 2 * settle]) / settle
    change = new - old

    def first(frac, start):
        target = old + frac * change
        for i in range(start, len(level) - half):
            if (level[i] - target) * (1 if change > 0 else -1) >= 0:
                return i - mark
        return None

    start = mark - settle
    print("rate %d, tone %.0f Hz, level %.4f -> %.4f (%+.2f dB)" % (rate, hz, old, new, 20 * math.log10(new / old)))
    for name, frac in (("leaves the old level (10 %)", 0.1), ("half way", 0.5), ("reaches the new level (90 %)", 0.9)):
        at = first(frac, start)
        print("%-30s %+7d frames  %+8.2f ms" % (name, at, 1000.0 * at / rate) if at is not None else name + " never")


if __name__ == "__main__":
    main()
