#!/usr/bin/env python3
"""Compares what a detector simulator loaded with the update server's files.

  check_loads.py serial STORE BASE UCODE_FILE SN UNIT_SIZE IMAGE_TOTAL KIND:CMD...
      the --store folder of a serial detector: load N holds the data of the
      N-th file (its bytes after the 1024-byte header, 0xFF up to a whole
      number of units; all IMAGE_TOTAL bytes for a 'd' load)
  check_loads.py drive RECORD BASE UCODE_FILE SN KIND...
      the --record folder of a drive detector: load N is the N-th file as
      written, its byte 256 set to '#', and the detector accepted it
KIND "sn" (serial only) stands for a serial-number load, not compared here.
KIND is the server's name of a file: voi, vce, 1 (the database), rd, efm, rom.
"""
import os, re, sys, urllib.request

def fetch(base, ucode, sn, kind):
    query = "&download=1" if kind == "1" else "&download_update=" + kind
    with urllib.request.urlopen(f"{base}/api/get.php?ucode={ucode}&sn={sn}{query}", timeout=10) as r:
        return r.read()

def le32(b, at):
    return int.from_bytes(b[at:at + 4], "little")

def serial(store, base, ucode, sn, unit, image_total, specs):
    names = sorted(n for n in os.listdir(store) if re.match(r"\d+-[a-z]-offset\d+-total\d+\.bin$", n))
    if len(names) != len(specs):
        return [f"{len(names)} loads stored, {len(specs)} expected: {names}"]
    errors = []
    for name, spec in zip(names, specs):
        kind, command = spec.split(":")
        if kind == "sn": continue  # a serial-number load, checked by the caller
        _, cmd, offset, _ = re.match(r"(\d+)-([a-z])-offset(\d+)-total(\d+)", name).groups()
        f = fetch(base, ucode, sn, kind)
        length = le32(f, 263)
        total = image_total if command == "d" else (length + unit - 1) // unit * unit
        want = f[1024:1024 + length] + b"\xff" * (total - length)
        got = open(os.path.join(store, name), "rb").read()
        if cmd != command: errors.append(f"{name}: command {cmd}, expected {command}")
        if int(offset) != le32(f, 259): errors.append(f"{name}: offset {offset}, expected {le32(f, 259)}")
        if got != want: errors.append(f"{name}: {len(got)} bytes differ from the {kind} file's {len(want)}")
    return errors

def drive(record, base, ucode, sn, kinds):
    lines = open(os.path.join(record, "loads.txt")).read().split("\n")[:-1]
    if len(lines) != len(kinds):
        return [f"{len(lines)} loads recorded, {len(kinds)} expected: {lines}"]
    errors = []
    for i, (line, kind) in enumerate(zip(lines, kinds), 1):
        if " accepted " not in line: errors.append(f"load {i} refused: {line}")
        f = bytearray(fetch(base, ucode, sn, kind))
        f[256] = ord("#")
        got = open(os.path.join(record, f"load-{i:03d}.msc"), "rb").read()
        if got != bytes(f): errors.append(f"load {i}: {len(got)} bytes differ from the {kind} file's {len(f)}")
    return errors

mode, folder, base, ucode_file, sn = sys.argv[1:6]
ucode = open(ucode_file).read().strip()
errors = (serial(folder, base, ucode, sn, int(sys.argv[6]), int(sys.argv[7]), sys.argv[8:]) if mode == "serial"
          else drive(folder, base, ucode, sn, sys.argv[6:]))
for e in errors: print(e)
sys.exit(1 if errors else 0)
