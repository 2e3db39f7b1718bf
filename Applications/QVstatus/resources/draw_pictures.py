#!/usr/bin/env python3
"""Draws the status program's own small pictures as PNG files (run by hand; the PNGs are kept)."""
import struct, zlib

def png(path, width, height, pixel):
    rows = b''.join(b'\x00' + b''.join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)
    with open(path, 'wb') as out:
        out.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 6, 0, 0, 0))
                  + chunk(b'IDAT', zlib.compress(rows, 9)) + chunk(b'IEND', b''))

MAGENTA = (255, 0, 255, 255)

def led(centre_colour, rim_colour):
    def pixel(x, y):
        d = ((x - 7.5) ** 2 + (y - 7.5) ** 2) ** 0.5
        if d > 7: return MAGENTA
        if d > 5.8: return rim_colour
        shine = ((x - 5.5) ** 2 + (y - 5.0) ** 2) ** 0.5 < 1.8
        return (255, 255, 255, 255) if shine else centre_colour
    return pixel

png('bitmaps/142.png', 16, 16, led((40, 90, 40, 255), (20, 40, 20, 255)))
png('bitmaps/143.png', 16, 16, led((60, 220, 60, 255), (20, 90, 20, 255)))

def printer(x, y):
    body, dark, paper = (70, 110, 170, 255), (30, 45, 80, 255), (250, 250, 245, 255)
    if 6 <= x <= 25 and 2 <= y <= 10:             # the frame above the table
        return dark if x in (6, 25) or y == 2 else (0, 0, 0, 0)
    if 13 <= x <= 18 and 10 < y <= 16:            # the head and its nozzle
        return dark if x in (15, 16) and y >= 14 else body
    if 9 <= x <= 22 and 17 <= y <= 21:            # the model being built
        return (240, 150, 40, 255) if y >= 18 else paper
    if 2 <= x <= 29 and 22 <= y <= 29:            # the base
        return dark if y in (22, 29) or x in (2, 29) else body
    return (0, 0, 0, 0)

png('icons/128.png', 32, 32, printer)

# Tool bar 136: one 16-pixel image per command, in the order 32771 (pause), 32772 (resume),
# 32773 (open), 32780 (delete), 32781, 32783, 32784, 32788, 32785 (no picture of their own
# here), 32786 (cancel), 32787 (build partial), 48 (exit).
GREY = (192, 192, 192, 255)
RED = (200, 30, 30, 255)

def pause_image(x, y):
    return (40, 40, 40, 255) if 3 <= y <= 12 and (4 <= x <= 6 or 9 <= x <= 11) else GREY

def resume_image(x, y):
    return (30, 140, 30, 255) if 3 <= y <= 12 and 4 <= x <= 4 + (min(y - 3, 12 - y)) * 1.8 else GREY

def open_image(x, y):                             # a window with a title bar
    if 2 <= x <= 13 and 3 <= y <= 12:
        if y <= 5: return (40, 70, 160, 255)
        return (20, 20, 20, 255) if x in (2, 13) or y == 12 else (255, 255, 255, 255)
    return GREY

def delete_image(x, y):
    return RED if 3 <= x <= 12 and (abs(x - y) <= 0 or abs(x + y - 15) <= 0) else GREY

def blank_image(x, y):
    return GREY

def cancel_image(x, y):
    d = ((x - 7.5) ** 2 + (y - 7.5) ** 2) ** 0.5
    if 4.5 <= d <= 6: return RED
    return RED if d < 4.5 and abs(x - y) <= 0.5 else GREY

def partial_image(x, y):
    if 3 <= x <= 12 and 3 <= y <= 12:
        if x in (3, 12) or y in (3, 12): return (20, 20, 20, 255)
        return (240, 150, 40, 255) if y >= 8 else (255, 255, 255, 255)
    return GREY

def exit_image(x, y):                             # a door with an arrow
    if 3 <= x <= 8 and 2 <= y <= 13:
        return (120, 70, 30, 255) if x in (3, 8) or y in (2, 13) else (170, 110, 60, 255)
    if y == 8 and 9 <= x <= 14: return RED
    if abs(y - 8) == 1 and x == 13 or abs(y - 8) == 2 and x == 12: return RED
    return GREY

TOOLBAR = [pause_image, resume_image, open_image, delete_image, blank_image, blank_image,
           blank_image, blank_image, blank_image, cancel_image, partial_image, exit_image]

def toolbar(x, y):
    return TOOLBAR[x // 16](x % 16, y)

png('bitmaps/136.png', 16 * len(TOOLBAR), 16, toolbar)

def big_printer(x, y):
    # The Printer Info page's picture: a cabinet printer with a window onto its build table.
    frame, panel, glass, table = (60, 80, 120, 255), (150, 170, 200, 255), (210, 230, 245, 255), (90, 90, 90, 255)
    if not (15 <= x <= 134 and 5 <= y <= 119): return MAGENTA
    if x in (15, 134) or y in (5, 119): return frame
    if 28 <= x <= 121 and 18 <= y <= 88:              # the window
        if x in (28, 121) or y in (18, 88): return frame
        if 45 <= x <= 104 and 74 <= y <= 78: return table
        if 60 <= x <= 89 and 52 <= y <= 73:            # the model on the table
            return (240, 150, 40, 255) if (y - 52) % 4 else (200, 110, 20, 255)
        if 70 <= x <= 79 and 30 <= y <= 44: return frame  # the head
        if 30 <= y <= 33: return (120, 120, 130, 255)      # its rail
        return glass
    if 100 <= x <= 121 and 98 <= y <= 108:            # the panel's display
        return (40, 140, 60, 255)
    if 28 <= x <= 40 and 100 <= y <= 106: return (200, 40, 40, 255)
    return panel

png('bitmaps/133.png', 150, 125, big_printer)

def pen(x, y):
    # The Check Pen dialog's picture: a marker pen held at a slant over a tool holder.
    u, v = (x + y) / 2, (x - y) / 2
    if abs(v) <= 3 and 6 <= u <= 36:
        if u >= 32: return (30, 30, 30, 255)          # the tip
        if u <= 12: return (40, 90, 170, 255)          # the cap
        return (235, 235, 235, 255) if abs(v) < 3 else (60, 60, 60, 255)
    if 40 <= y <= 45 and 4 <= x <= 43: return (120, 120, 120, 255)
    return MAGENTA

png('bitmaps/148.png', 48, 48, pen)
