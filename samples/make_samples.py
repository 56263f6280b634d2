#!/usr/bin/env python3
"""Writes the sample inputs of the VARNOK-1 telemetry decoder, and the small test fixtures.

    python3 samples/make_samples.py            # samples/ and tests/data/

Everything is synthetic and deterministic (a fixed random seed), so running the script again
gives the same bytes.

samples/varnok-sample.kss          a capture file as the program writes it: a text timestamp
                                   record before each received frame
samples/varnok-satnogs-sample.csv  a SatNOGS-style export: "yyyy-MM-dd HH:mm:ss|HEX", CR LF,
                                   newest first
tests/data/sdr-capture.kss         a capture as SDR decoders write it: a numeric timestamp
                                   frame (C0 09, 8-byte big-endian milliseconds, C0) before
                                   each data frame, plus the odd bytes a real file can hold
tests/data/satnogs-export.csv      a short SatNOGS export: mixed-case hex, an adjacent repeat
tests/data/*.expected.jsonl        what each fixture decodes to, computed here from the frame
                                   layouts, one JSON object per decoded frame ("file" left out)
"""

import datetime
import json
import math
import os
import random
import struct

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

FEND, FESC, TFEND, TFESC = 0xC0, 0xDB, 0xDC, 0xDD


# ---------------------------------------------------------------- KISS framing

def kiss_escape(data):
    out = bytearray()
    for b in data:
        if b == FEND:
            out += bytes([FESC, TFEND])
        elif b == FESC:
            out += bytes([FESC, TFESC])
        else:
            out.append(b)
    return bytes(out)


def kiss_frame(command, body):
    return bytes([FEND]) + kiss_escape(bytes([command]) + body) + bytes([FEND])


def numeric_timestamp_record(milliseconds):
    return kiss_frame(9, struct.pack(">Q", milliseconds))


def text_timestamp_record(text):
    return bytes([FEND, 9]) + text.encode("ascii") + bytes([FEND])


# ---------------------------------------------------------------- time texts

def utc(seconds):
    return datetime.datetime(1970, 1, 1) + datetime.timedelta(seconds=seconds)


def date_time_text(seconds):
    """The date and time of whole seconds; the date alone at exactly midnight."""
    if seconds >= 2**31:
        return ""
    moment = utc(seconds)
    if moment.hour == 0 and moment.minute == 0 and moment.second == 0:
        return moment.strftime("%Y-%m-%d")
    return moment.strftime("%Y-%m-%d %H:%M:%S")


def millisecond_text(milliseconds):
    """The receive time of a numeric timestamp record."""
    return utc(milliseconds // 1000).strftime("%Y-%m-%d %H:%M:%S") + \
        ".%03d UTC" % (milliseconds % 1000)


# ---------------------------------------------------------------- frames

def put(frame, position, fmt, value):
    """Writes `value` at the 1-based `position` of `frame` in big-endian `fmt`."""
    data = struct.pack(">" + fmt, value)
    frame[position - 1:position - 1 + len(data)] = data


def get(frame, position, fmt):
    size = struct.calcsize(">" + fmt)
    return struct.unpack(">" + fmt, bytes(frame[position - 1:position - 1 + size]))[0]


def put_text(frame, position, text):
    frame[position - 1:position - 1 + len(text)] = text


def basic_frame(values):
    """A 69-byte basic beacon from engineering values."""
    f = bytearray(69)
    put_text(f, 1, b"\x8a\x0e\x10\x00")
    put_text(f, 5, b"VRNK-1")
    put_text(f, 11, b"BASIC-BCN")
    put(f, 20, "H", values["battery_mv"])
    put(f, 22, "H", values["curr_out"])
    put(f, 24, "H", values["curr_in"])
    put(f, 26, "H", values["a3200_boots"])
    put(f, 28, "b", values["a3200_reset"])
    put(f, 29, "b", values["a3200_boot_cause"])
    put(f, 30, "I", values["uptime"])
    put(f, 34, "H", values["ax100_boots"])
    put(f, 36, "I", values["ax100_boot_cause"])
    put(f, 40, "H", values["pwm"])
    put(f, 42, "b", 1)
    put(f, 43, "b", 1)
    for i, attempts in enumerate(values["deploy"]):
        put(f, 44 + 2 * i, "H", attempts)
    put(f, 52, "h", values["gyro"][0])
    put(f, 54, "h", values["gyro"][1])
    put(f, 56, "h", values["gyro"][2])
    put(f, 58, "I", values["obc_time"])
    put_text(f, 62, b"\x00\x11\x22\x33\x44\x55\x66\x77")
    return bytes(f)


def decode_basic(f):
    ch = {}
    ch[0] = get(f, 20, "H") / 1000
    ch[1] = float(get(f, 22, "H"))
    ch[2] = float(get(f, 24, "H"))
    ch[3] = float(get(f, 26, "H"))
    ch[4] = float(get(f, 28, "b"))
    ch[5] = float(get(f, 29, "b"))
    ch[6] = float(get(f, 30, "I"))
    ch[7] = float(get(f, 34, "H"))
    ch[8] = float(get(f, 36, "I"))
    ch[9] = float(get(f, 40, "H"))
    ch[10] = float(get(f, 42, "b"))
    ch[11] = float(get(f, 43, "b"))
    for i in range(4):
        ch[12 + i] = float(get(f, 44 + 2 * i, "H"))
    ch[16] = get(f, 52, "h") / 145.6 + 2.47902026
    ch[17] = get(f, 54, "h") / 145.6 - 0.91338252
    ch[18] = get(f, 56, "h") / 145.6 + 1.41019934
    ch[19] = float(get(f, 58, "I"))
    return {"kind": "basic", "obc_time": date_time_text(get(f, 58, "I")), "channels": ch}


def housekeeping_frame(values):
    """A 144-byte housekeeping frame (the SatNOGS form; KISS adds 4 bytes before, 8 after)."""
    f = bytearray(144)
    put_text(f, 1, b"\x8a\x0e\x10\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09")
    put_text(f, 14, b"VRNK-1")
    put_text(f, 20, b"HK-FRAME ")
    put(f, 29, "H", values["battery_mv"])
    put(f, 31, "H", values["curr_in"])
    put(f, 33, "H", values["curr_out"])
    for i, (current, millivolts) in enumerate(values["solar"]):
        put(f, 35 + 4 * i, "H", current)
        put(f, 37 + 4 * i, "H", millivolts)
    put(f, 47, "H", values["novatel"])
    put(f, 49, "H", values["sdr"])
    put(f, 51, "I", values["p31_boots"])
    put(f, 55, "B", values["p31_boot_cause"])
    put(f, 56, "H", values["a3200_boots"])
    put(f, 58, "B", values["a3200_boot_cause"])
    put(f, 59, "B", values["a3200_reset"])
    put(f, 60, "I", values["uptime"])
    put(f, 64, "h", values["mcu_temp_dc"])
    put(f, 66, "H", values["gssb1"])
    put(f, 68, "H", values["pwm"])
    for i, temp in enumerate(values["panel_temps_dc"]):
        put(f, 70 + 2 * i, "h", temp)
    for i, temp in enumerate(values["p31_temps"]):
        put(f, 88 + 2 * i, "h", temp)
    put(f, 100, "I", values["flash0"])
    put(f, 104, "I", values["flash1"])
    put(f, 108, "B", values["coll_running"])
    put(f, 117, "h", values["board_temp_dc"])
    put(f, 119, "h", values["pa_temp_dc"])
    put(f, 121, "h", values["rssi"])
    put(f, 123, "I", values["tx_count"])
    put(f, 127, "I", values["rx_count"])
    put(f, 131, "I", values["tx_bytes"])
    put(f, 135, "I", values["rx_bytes"])
    put(f, 139, "H", values["ax100_boots"])
    put(f, 141, "I", values["ax100_boot_cause"])
    return bytes(f)


def decode_housekeeping(f):
    u16 = lambda p: float(get(f, p, "H"))
    s16 = lambda p: float(get(f, p, "h"))
    u32 = lambda p: float(get(f, p, "I"))
    u8 = lambda p: float(get(f, p, "B"))
    ch = {20: u16(29) / 1000, 21: u16(31), 22: u16(33), 23: u16(35), 24: u16(37) / 1000,
          25: u16(39), 26: u16(41) / 1000, 27: u16(43), 28: u16(45) / 1000, 29: u16(47),
          30: u16(49), 31: u32(51), 32: u8(55), 33: u16(56), 34: u8(58), 35: u8(59),
          36: u32(60), 37: s16(64) / 10, 38: u16(66), 39: u16(68)}
    for i in range(9):
        ch[40 + i] = s16(70 + 2 * i) / 10
    for i in range(6):
        ch[49 + i] = s16(88 + 2 * i)
    ch.update({55: u32(100) / 1024, 56: u32(104) / 1024, 57: u8(108), 58: s16(117) / 10,
               59: s16(119) / 10, 60: s16(121), 61: u32(123), 62: u32(127), 63: u32(131),
               64: u32(135), 65: u16(139), 66: u32(141)})
    return {"kind": "housekeeping", "channels": ch}


def extra_frame(values):
    """A 150-byte extra frame with the GPS fix and the two texts."""
    f = bytearray(150)
    put_text(f, 1, b"\x8a\x0e\x10\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d")
    put_text(f, 18, b"VRNK-1")
    put_text(f, 24, b"EXTRA-GPS")
    put(f, 33, "B", values["coll_running"])
    put(f, 34, "f", values["latitude"])
    put(f, 38, "f", values["longitude"])
    put(f, 42, "f", values["height"])
    put(f, 46, "H", values["gps_sow"])
    put_text(f, 56, values["config_path"].ljust(50, b"\x00"))
    put(f, 106, "I", values["wd_count"])
    put(f, 110, "I", values["collect_id"])
    put(f, 114, "B", values["adcs_mode"])
    put_text(f, 123, values["custom_message"].ljust(20, b"\x00"))
    return bytes(f)


def decode_extra(f):
    ch = {67: float(get(f, 33, "B")), 68: get(f, 34, "f"), 69: get(f, 38, "f"),
          70: get(f, 42, "f"), 71: float(get(f, 46, "H")), 72: float(get(f, 106, "I")),
          73: float(get(f, 110, "I")), 74: float(get(f, 114, "B"))}
    return {"kind": "extra", "config_path": bytes(f[55:105]).decode("latin-1"),
            "custom_message": bytes(f[122:142]).decode("latin-1"), "channels": ch}


# ---------------------------------------------------------------- plausible values

def basic_values(rng, t, n, sunlit):
    return {
        "battery_mv": int(8050 + 180 * sunlit + rng.randint(-25, 25)),
        "curr_out": rng.randint(260, 340),
        "curr_in": rng.randint(420, 610) if sunlit else rng.randint(0, 4),
        "a3200_boots": 117,
        "a3200_reset": 1,
        "a3200_boot_cause": 3,
        "uptime": 86000 + t - 1610000000,
        "ax100_boots": 42,
        "ax100_boot_cause": 2,
        "pwm": rng.randint(0, 35),
        "deploy": [1, 1, 2, 1],
        "gyro": [rng.randint(-520, 520) for _ in range(3)],
        "obc_time": t - 2 + (n % 3),
    }


def housekeeping_values(rng, t, sunlit):
    return {
        "battery_mv": int(8050 + 180 * sunlit + rng.randint(-25, 25)),
        "curr_in": rng.randint(420, 610) if sunlit else rng.randint(0, 4),
        "curr_out": rng.randint(260, 340),
        "solar": [(rng.randint(120, 260) if sunlit else 0, rng.randint(4700, 5100) if sunlit
                   else rng.randint(0, 90)) for _ in range(3)],
        "novatel": rng.randint(0, 5),
        "sdr": rng.randint(180, 220),
        "p31_boots": 64,
        "p31_boot_cause": 7,
        "a3200_boots": 117,
        "a3200_boot_cause": 3,
        "a3200_reset": 1,
        "uptime": 86000 + t - 1610000000,
        "mcu_temp_dc": rng.randint(180, 260),
        "gssb1": rng.randint(10, 20),
        "pwm": rng.randint(0, 35),
        "panel_temps_dc": [rng.randint(-150, 420) for _ in range(9)],
        "p31_temps": [rng.randint(8, 24) for _ in range(6)],
        "flash0": 1024 * rng.randint(30000, 31000),
        "flash1": 1024 * rng.randint(60000, 61000) + 512,
        "coll_running": 1,
        "board_temp_dc": rng.randint(150, 300),
        "pa_temp_dc": rng.randint(180, 350),
        "rssi": rng.randint(-112, -98),
        "tx_count": 15000 + rng.randint(0, 300),
        "rx_count": 900 + rng.randint(0, 30),
        "tx_bytes": 1800000 + rng.randint(0, 50000),
        "rx_bytes": 40000 + rng.randint(0, 2000),
        "ax100_boots": 42,
        "ax100_boot_cause": 2,
    }


def extra_values(rng, t, n):
    return {
        "coll_running": 1,
        "latitude": 48.1234 - 3.9 * n,
        "longitude": 11.5 + 2.1 * n,
        "height": 512345.5 + rng.randint(-800, 800),
        "gps_sow": (t - 1609632000) % 65536,
        "config_path": b"/flash/cfg/varnok-adcs.cfg",
        "custom_message": b"Hello from VARNOK-1",
        "wd_count": 3600 + n,
        "collect_id": 2001 + n,
        "adcs_mode": n % 3,
    }


# ---------------------------------------------------------------- writing

def expected_line(decoded, rx_time):
    obj = {"kind": decoded["kind"], "rx_time": rx_time}
    for key in ("obc_time", "config_path", "custom_message"):
        if key in decoded:
            obj[key] = decoded[key]
    obj["channels"] = {str(k): (v if math.isfinite(v) else
                                ("NaN" if math.isnan(v) else
                                 ("Infinity" if v > 0 else "-Infinity")))
                       for k, v in sorted(decoded["channels"].items())}
    return obj


def write(path, data):
    with open(os.path.join(ROOT, path), "wb") as f:
        f.write(data)


def write_expected(path, records):
    """Numbers records per kind and writes one JSON object per line."""
    numbers = {}
    lines = []
    for rec in records:
        numbers[rec["kind"]] = numbers.get(rec["kind"], 0) + 1
        rec = dict(rec)
        rec["record"] = numbers[rec["kind"]]
        lines.append(json.dumps(rec, sort_keys=True, allow_nan=False))
    write(path, ("\n".join(lines) + "\n").encode("utf-8"))


def kiss_housekeeping_body(frame144):
    """The 156 bytes after the command byte: 4 bytes of radio header, the frame, 8 bytes."""
    return b"\x01\x02\x03\x04" + frame144 + b"\x10\x11\x12\x13\x14\x15\x16\x17"


def make_samples(rng):
    # A capture of one pass as the program records it.
    capture = bytearray()
    t0 = 1610000000
    kinds = ["basic", "basic", "housekeeping", "basic", "extra", "basic"] * 6
    for n, kind in enumerate(kinds):
        t = t0 + 20 * n
        sunlit = n < 24
        stamp = utc(t).strftime("%Y-%m-%d %H:%M:%S") + ".%03d UTC" % rng.randint(0, 999)
        if kind == "basic":
            body = basic_frame(basic_values(rng, t, n, sunlit))
        elif kind == "housekeeping":
            body = kiss_housekeeping_body(housekeeping_frame(housekeeping_values(rng, t, sunlit)))
        else:
            body = extra_frame(extra_values(rng, t, n))
        capture += text_timestamp_record(stamp) + kiss_frame(0, body)
    write("samples/varnok-sample.kss", bytes(capture))

    # An export of several passes, newest first.
    lines = []
    for n in range(36):
        t = t0 + 5400 * (n // 12) + 30 * (n % 12)
        kind = kinds[n]
        sunlit = (n % 12) < 8
        if kind == "basic":
            frame = basic_frame(basic_values(rng, t, n, sunlit))
        elif kind == "housekeeping":
            frame = housekeeping_frame(housekeeping_values(rng, t, sunlit))
        else:
            frame = extra_frame(extra_values(rng, t, n))
        lines.append(utc(t).strftime("%Y-%m-%d %H:%M:%S") + "|" + frame.hex().upper())
    write("samples/varnok-satnogs-sample.csv", "".join(l + "\r\n" for l in reversed(lines))
          .encode("ascii"))


def make_fixtures(rng):
    # tests/data/sdr-capture.kss: numeric timestamps before each data frame.
    records = []
    capture = bytearray(b"\x01\x02junk before the first FEND")

    def add(milliseconds, command, body, decoded):
        nonlocal capture
        capture += numeric_timestamp_record(milliseconds) + kiss_frame(command, body)
        if decoded is not None:
            records.append(expected_line(decoded, millisecond_text(milliseconds)))

    # 1610000000000 ms holds the byte DB, which the file carries escaped.
    values = basic_values(rng, 1610000000, 0, True)
    values["battery_mv"] = 0x20C0  # a FEND byte inside the frame: 8.384 V
    values["obc_time"] = 1609459200  # midnight: the date alone
    frame = basic_frame(values)
    add(1610000000000, 0, frame, decode_basic(frame))
    capture += bytes([FEND, FEND])  # empty frames between two FENDs

    frame = housekeeping_frame(housekeeping_values(rng, 1610000010, True))
    add(1610000010600, 0, kiss_housekeeping_body(frame), decode_housekeeping(frame))

    values = extra_values(rng, 1610000020, 1)
    values["height"] = float("nan")  # a receiver glitch: the value is still shown
    values["custom_message"] = b'Say "hi" \\ \xe9t\xe9'
    frame = extra_frame(values)
    add(1610000020999, 0, frame, decode_extra(frame))

    # A frame of a length that no decoder takes: logged only.
    add(1610000030001, 0, bytes(range(0x40, 0x54)), None)

    values = basic_values(rng, 1610000040, 4, False)
    values["gyro"] = [-1456, 0, 1456]
    values["a3200_reset"] = -1
    frame = basic_frame(values)
    add(1610000040042, 0, frame, decode_basic(frame))

    capture += bytes([FEND, 0x00, 0x01, 0x02])  # a last frame without its closing FEND
    write("tests/data/sdr-capture.kss", bytes(capture))
    write_expected("tests/data/sdr-capture.expected.jsonl", records)

    # tests/data/satnogs-export.csv: newest first, CR LF, mixed-case hex, one adjacent repeat.
    entries = []
    t = 1610003600
    frame = basic_frame(basic_values(rng, t, 0, True))
    entries.append((t, frame.hex().upper(), decode_basic(frame)))
    frame = housekeeping_frame(housekeeping_values(rng, t + 30, True))
    entries.append((t + 30, frame.hex(), decode_housekeeping(frame)))
    frame = extra_frame(extra_values(rng, t + 60, 2))
    entries.append((t + 60, frame.hex().upper(), decode_extra(frame)))
    frame = basic_frame(basic_values(rng, t + 90, 3, False))
    mixed = "".join(c.lower() if i % 3 == 0 else c.upper() for i, c in enumerate(frame.hex()))
    entries.append((t + 90, mixed, decode_basic(frame)))
    lines = []
    records = []
    for when, hex_text, decoded in entries:
        stamp = utc(when).strftime("%Y-%m-%d %H:%M:%S")
        lines.append(stamp + "|" + hex_text)
        records.append(expected_line(decoded, stamp))
    lines.insert(2, lines[1])  # the housekeeping line received twice in a row
    write("tests/data/satnogs-export.csv",
          "".join(l + "\r\n" for l in reversed(lines)).encode("ascii"))
    write_expected("tests/data/satnogs-export.expected.jsonl", records)


def main():
    make_samples(random.Random(20210107))
    make_fixtures(random.Random(1))


if __name__ == "__main__":
    main()
