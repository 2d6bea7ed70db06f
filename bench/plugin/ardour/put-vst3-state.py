#!/usr/bin/env python3
"""Puts a processor state block into every VST3 processor of a saved Ardour session.

Usage: put-vst3-state.py SESSION.ardour STATE_BLOCK_FILE

Ardour keeps a VST3's state as a VST3 preset (base64 in the processor's <chunk>): a
header ("VST3", version 1, the class id, the chunk list's offset), the component's state
and a chunk list naming it "Comp". The block (what the processor's getStateInformation
writes) becomes the component state; a controller state, where there was one, is dropped
(the processor's controller keeps none of its own).
"""
import base64
import re
import struct
import sys


def rebuilt(chunk, block):
    data = base64.b64decode(chunk)
    assert data[:4] == b"VST3", "not a VST3 preset"
    class_id = data[8:40]
    header = b"VST3" + struct.pack("<i", 1) + class_id
    body_offset = len(header) + 8
    list_offset = body_offset + len(block)
    chunk_list = b"List" + struct.pack("<i", 1) + b"Comp" + struct.pack("<qq", body_offset, len(block))
    return base64.b64encode(header + struct.pack("<q", list_offset) + block + chunk_list).decode()


def main():
    path, block_path = sys.argv[1], sys.argv[2]
    block = open(block_path, "rb").read()
    text = open(path).read()
    text, count = re.subn(r"<chunk>([^<]*)</chunk>", lambda m: "<chunk>" + rebuilt(m.group(1), block) + "</chunk>", text)
    assert count > 0, "no VST3 state in the session"
    open(path, "w").write(text)
    print("state put into %d processor(s)" % count)


if __name__ == "__main__":
    main()
