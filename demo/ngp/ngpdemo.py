#!/usr/bin/env python3
"""The Neo Geo Pocket's boot program and demo cartridge, hand-encoded.

    ngpdemo.py BOOT.rom DEMO.ngc

The boot program (64 KB, for the BIOS slots of config/ngpc.ini and
config/ngp.ini) starts a cartridge as the hand-held's own firmware does:
stack, chip selects, the interrupt table in RAM, the start address of the
cartridge's header. nuvok does not ship the hand-held's firmware; this one
offers none of its services (no system calls, no setup screen).

The demo cartridge (64 KB) sets up characters, colour palettes, the
monochrome hand-held's shades (so it runs on both hand-helds, as a colour
cartridge that supports the monochrome one does) and both scroll planes, shows six sprites in two chained groups, one in front of
both planes and one between them, and moves sprites and planes in its frame
interrupt. Its sound CPU plays a rising tone on the tone generator; every
other 64 frames the main CPU turns the generator off and plays a square wave
through the DACs instead.

Each instruction is one row: its bytes and its assembly text.
"""
import sys

# ---------------------------------------------------------------- helpers


def le16(v):
    return [v & 0xFF, (v >> 8) & 0xFF]


def le32(v):
    return [v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF, (v >> 24) & 0xFF]


def place(image, offset, rows):
    """Writes rows of (bytes, text) from offset on; returns the end."""
    for data, _text in rows:
        image[offset:offset + len(data)] = bytes(data)
        offset += len(data)
    return offset


def rel8(origin_after, target):
    d = target - origin_after
    assert -128 <= d < 128, (origin_after, target)
    return d & 0xFF


def ldir(dest, source, count):
    """The four rows of a block copy (LDIR copies BC bytes)."""
    return [
        ([0x43] + le32(source), "LD   XHL, %06Xh" % source),
        ([0x42] + le32(dest), "LD   XDE, %06Xh" % dest),
        ([0x31] + le16(count), "LD   BC, %d" % count),
        ([0x83, 0x11], "LDIR (XDE+), (XHL+)"),
    ]


# ---------------------------------------------------------- boot program

BOOT_BASE = 0xFF0000
# The hand-held's firmware keeps a table of interrupt handlers in RAM from
# 0x6FB8 (18 entries: software interrupts 3-6, the clock's alarm, the frame,
# the sound CPU, timers 0-3, the serial line, a spare and the four DMA
# ends); its vectors pass the interrupts on through that table, so a
# cartridge installs a handler by storing its address there and ends it
# with RETI.
RAM_TABLE = 0x6FB8
DEFAULT_HANDLER = 0x0100   # offsets in the boot program
TABLE_IMAGE = 0x0200
STUBS = 0x0300


def boot_program():
    image = bytearray([0xFF] * 0x10000)
    place(image, 0x0000, [
        ([0x47] + le32(0x6C00), "LD   XSP, 6C00h        ; below the firmware's RAM"),
        ([0x08, 0x3C, 0x20], "LD   (3Ch), 20h        ; chip select 0 from 200000h"),
        ([0x08, 0x3D, 0xFF], "LD   (3Dh), FFh        ; over 2 MB"),
        ([0x08, 0x68, 0x14], "LD   (68h), 14h        ; on, 8-bit bus"),
        ([0x08, 0x3E, 0x80], "LD   (3Eh), 80h        ; chip select 1 from 800000h"),
        ([0x08, 0x3F, 0xFF], "LD   (3Fh), FFh"),
        ([0x08, 0x69, 0x14], "LD   (69h), 14h"),
    ] + ldir(RAM_TABLE, BOOT_BASE + TABLE_IMAGE, 72) + [
        ([0xE2] + le32(0x20001C)[:3] + [0x24], "LD   XIX, (20001Ch)    ; the cartridge's start"),
        ([0xB4, 0xD8], "JP   T, XIX"),
    ])
    place(image, DEFAULT_HANDLER, [([0x07], "RETI                   ; the default handler")])
    # The RAM table's first contents: 18 times the default handler.
    image[TABLE_IMAGE:TABLE_IMAGE + 72] = bytes(le32(BOOT_BASE + DEFAULT_HANDLER) * 18)
    # The hardware vectors from 0xFFFF00: reset, then one per source.
    vectors = le32(BOOT_BASE) + le32(BOOT_BASE + DEFAULT_HANDLER) * 63
    # Vector offset -> RAM table entry: INT4 (frame), INT5 (sound CPU),
    # timers 0-3. Each stub jumps through its entry, keeping XIX.
    routed = [(0x2C, 0x6FCC), (0x30, 0x6FD0), (0x40, 0x6FD4),
              (0x44, 0x6FD8), (0x48, 0x6FDC), (0x4C, 0x6FE0)]
    stub = STUBS
    for vector, entry in routed:
        place(image, stub, [
            ([0x3C], "PUSH XIX"),
            ([0x3C], "PUSH XIX"),
            ([0xE2] + le32(entry)[:3] + [0x24], "LD   XIX, (%04Xh)" % entry),
            ([0xBF, 0x04, 0x64], "LD   (XSP+4), XIX      ; over the copy"),
            ([0x5C], "POP  XIX"),
            ([0x0E], "RET                    ; into the handler"),
        ])
        vectors[vector:vector + 4] = le32(BOOT_BASE + stub)
        stub += 0x10
    image[0xFF00:0xFF00 + len(vectors)] = bytes(vectors)
    return image


# -------------------------------------------------------- demo cartridge

CART = 0x200000
START = 0x40
FRAME_HANDLER = 0x200
Z80_PROGRAM = 0x300
TILES = 0x400          # characters 0-3
PALETTES = 0x500       # 0x8200-0x837F: sprites, plane 1, plane 2
SPRITES = 0x700        # 0x8800: six sprites
SPRITE_PALETTES = 0x780  # 0x8C00: their palette numbers
SHADES = 0x7A0         # 0x8100-0x8117: the monochrome palettes
MAPS = 0x1000          # 0x9000-0x9FFF: plane 1's map, then plane 2's
FRAMES = 0x4002        # the frame count in RAM (16 bits)


def pattern_tile(rows):
    """A character: eight rows of eight 2-bit pixels, the leftmost in the
    row's top bits, each row a little-endian word."""
    out = []
    for row in rows:
        word = 0
        for pixel in row:
            word = (word << 2) | int(pixel)
        out += le16(word)
    return out


def tiles():
    blank = pattern_tile(["00000000"] * 8)
    frame = pattern_tile(["33333333", "30000003", "30200203", "30000003",
                          "30000003", "30200203", "30000003", "33333333"])
    checks = pattern_tile(["11112222"] * 4 + ["22221111"] * 4)
    ball = pattern_tile(["00111100", "01222210", "12233221", "12333321",
                         "12333321", "12233221", "01222210", "00111100"])
    return blank + frame + checks + ball


def colour(r, g, b):
    """12 bits: red in bits 0-3, green 4-7, blue 8-11."""
    return r | (g << 4) | (b << 8)


def palettes():
    group = [[0] * 64 for _ in range(3)]
    # Sprites: palette 1 warm, palette 2 cold.
    group[0][4:8] = [0, colour(15, 0, 0), colour(15, 15, 0), colour(15, 15, 15)]
    group[0][8:12] = [0, colour(0, 0, 15), colour(0, 15, 15), colour(15, 15, 15)]
    # Plane 1 (in front): green frames with yellow dots; palette 1 magenta.
    group[1][0:4] = [0, 0, colour(15, 15, 0), colour(0, 12, 0)]
    group[1][4:8] = [0, 0, colour(15, 15, 15), colour(12, 0, 12)]
    # Plane 2 (behind): dark blue and dark purple checks.
    group[2][0:4] = [0, colour(0, 0, 5), colour(4, 0, 4), 0]
    out = []
    for g in group:
        for c in g:
            out += le16(c)
    return out


def shades():
    """The monochrome hand-held's palettes: per group (sprites, plane 1,
    plane 2) two palettes of a byte for each colour 0-3 (colour 0 is not
    drawn), shade 0 white to 7 black. They follow the colour palettes'
    light and dark: plane 2's checks dark, plane 1's frames light with
    their dots, the balls white in a black ring."""
    return [0, 7, 4, 0, 0, 7, 2, 0,     # sprites: the front group, the middle one
            0, 0, 4, 1, 0, 0, 0, 3,     # plane 1: frames and dots, palettes 0 and 1
            0, 6, 5, 7, 0, 6, 5, 7]     # plane 2: the checks


def sprites():
    # {character, attribute byte, x, y}: attribute bits 3-4 the priority,
    # bit 1 Y chained, bit 2 X chained (positions then from the previous
    # sprite's), bit 5 the monochrome palette (the colour hand-held takes
    # the palette numbers at 0x8C00 instead).
    front, middle, chain = 0x18, 0x10 | 0x20, 0x06
    table = [
        [3, front, 24, 40], [3, front | chain, 8, 0],
        [3, front | chain, 0xF8, 8], [3, front | chain, 8, 0],
        [3, middle, 120, 90], [3, middle | chain, 8, 0],
    ]
    return [b for s in table for b in s], [1, 1, 1, 1, 2, 2]


def maps():
    plane1 = []
    for row in range(32):
        for column in range(32):
            shown = row % 4 == 1 and column % 4 == 1
            # Colour palette 0 or 1 (bit 9), and the same monochrome
            # palette (bit 13).
            palette = ((row // 4 + column // 4) & 1) * 0x2200
            plane1 += le16((1 | palette) if shown else 0)
    plane2 = le16(2) * (32 * 32)
    return plane1 + plane2


def z80_program():
    """The sound CPU's program at its 0x0000: a tone on generator 0 of both
    sides whose pitch rises and wraps, and 0x42 in the mailbox."""
    rows = [
        ([0x3E, 0x8F], "00 LD   A, 8Fh      ; tone 0, period low bits 0Fh"),
        ([0x32, 0x01, 0x40], "02 LD   (4001h), A  ; left generator"),
        ([0x3E, 0x03], "05 LD   A, 03h      ; period high bits"),
        ([0x32, 0x01, 0x40], "07 LD   (4001h), A"),
        ([0x3E, 0x90], "0A LD   A, 90h      ; tone 0 at full volume"),
        ([0x32, 0x01, 0x40], "0C LD   (4001h), A  ; left"),
        ([0x32, 0x00, 0x40], "0F LD   (4000h), A  ; right"),
        ([0x3E, 0x42], "12 LD   A, 42h"),
        ([0x32, 0x00, 0x80], "14 LD   (8000h), A  ; the mailbox"),
        ([0x06, 0x30], "17 LD   B, 30h      ; the period's high bits"),
        ([0x05], "19 DEC  B           ; next note: a shorter period"),
        ([0x3E, 0x80], "1A LD   A, 80h      ; tone 0, low bits 0"),
        ([0x32, 0x01, 0x40], "1C LD   (4001h), A"),
        ([0x78], "1F LD   A, B"),
        ([0xE6, 0x3F], "20 AND  3Fh"),
        ([0x32, 0x01, 0x40], "22 LD   (4001h), A"),
        ([0x11, 0x00, 0x30], "25 LD   DE, 3000h   ; a pause"),
        ([0x1B], "28 DEC  DE"),
        ([0x7A], "29 LD   A, D"),
        ([0xB3], "2A OR   E"),
        ([0x20, 0xFB], "2B JR   NZ, 28h"),
        ([0x18, 0xEA], "2D JR   19h"),
    ]
    out = []
    for data, _text in rows:
        out += data
    assert len(out) == 0x2F
    return out


def demo_cartridge():
    image = bytearray([0xFF] * 0x10000)
    image[0:0x1C] = b" " * 0x1C
    image[0x24:0x30] = b"nuvok demo".ljust(12, b" ")
    image[0x1C:0x20] = bytes(le32(CART + START))
    image[0x23] = 0x10  # colour
    z80 = z80_program()
    sprite_table, sprite_palettes = sprites()
    shade_table = shades()
    rows = [
        ([0xF2] + le32(FRAMES)[:3] + [0x02, 0x00, 0x00], "LDW  (4002h), 0        ; the frame count"),
    ] + ldir(0xA000, CART + TILES, 64) \
      + ldir(0x8200, CART + PALETTES, 0x180) \
      + ldir(0x9000, CART + MAPS, 0x1000) \
      + ldir(0x8800, CART + SPRITES, len(sprite_table)) \
      + ldir(0x8C00, CART + SPRITE_PALETTES, len(sprite_palettes)) \
      + ldir(0x8100, CART + SHADES, len(shade_table)) \
      + ldir(0x7000, CART + Z80_PROGRAM, len(z80)) + [
        ([0xF2, 0xE0, 0x83, 0x00, 0x02] + le16(colour(2, 2, 3)), "LDW  (83E0h), 0322h    ; the background colour"),
        ([0xF2, 0x18, 0x81, 0x00, 0x00, 0x80], "LD   (8118h), 80h      ; shown"),
        ([0x40] + le32(CART + FRAME_HANDLER), "LD   XWA, 200200h"),
        ([0xF2, 0xCC, 0x6F, 0x00, 0x60], "LD   (6FCCh), XWA      ; the frame handler"),
        ([0xF2, 0x00, 0x80, 0x00, 0x00, 0x80], "LD   (8000h), 80h      ; frame interrupt on"),
        ([0x08, 0x71, 0x05], "LD   (71h), 05h        ; INT4 at level 5"),
        ([0x08, 0xB8, 0x55], "LD   (0B8h), 55h       ; tone generator on"),
        ([0x08, 0xB9, 0x55], "LD   (0B9h), 55h       ; the sound CPU runs"),
        ([0x06, 0x00], "EI   0"),
    ]
    end = place(image, START, rows)
    # The main loop: frames 0-63 of every 128 the tone generator plays;
    # frames 64-127 the DACs play a square wave.
    loop = end
    tone = loop + 9
    dac = tone + 6
    rows = [
        ([0xC1] + le16(FRAMES) + [0x21], "LD   A, (4002h)"),
        ([0xC9, 0xCC, 0x40], "AND  A, 40h"),
        ([0x6E, rel8(tone, dac)], "JR   NZ, dac"),
        ([0x08, 0xB8, 0x55], "LD   (0B8h), 55h       ; tone generator on"),
        ([0x05], "HALT"),
        ([0x68, rel8(tone + 6, loop)], "JR   T, loop"),
    ]
    assert place(image, loop, rows) == dac
    rows = [
        ([0x08, 0xB8, 0xAA], "LD   (0B8h), AAh       ; tone generator off: the DACs sound"),
        ([0x08, 0xA2, 0xC0], "LD   (0A2h), C0h       ; right DAC high"),
        ([0x08, 0xA3, 0xC0], "LD   (0A3h), C0h       ; left DAC high"),
        ([0x31] + le16(600), "LD   BC, 600           ; half a period"),
        ([0xD9, 0x1C, 0xFD], "DJNZ BC, $"),
        ([0x08, 0xA2, 0x40], "LD   (0A2h), 40h       ; right DAC low"),
        ([0x08, 0xA3, 0x40], "LD   (0A3h), 40h       ; left DAC low"),
        ([0x31] + le16(600), "LD   BC, 600"),
        ([0xD9, 0x1C, 0xFD], "DJNZ BC, $"),
    ]
    end = place(image, dac, rows)
    end = place(image, end, [([0x68, rel8(end + 2, loop)], "JR   T, loop")])
    assert end <= FRAME_HANDLER
    # The frame interrupt: both planes scroll, both sprite groups move (the
    # chained sprites follow their first), the count goes up.
    place(image, FRAME_HANDLER, [
        ([0xC1, 0x32, 0x80, 0x61], "INC  1, (8032h)        ; plane 1 left"),
        ([0xC1, 0x35, 0x80, 0x69], "DEC  1, (8035h)        ; plane 2 down"),
        ([0xC1, 0x02, 0x88, 0x61], "INC  1, (8802h)        ; the front group right"),
        ([0xC1, 0x03, 0x88, 0x61], "INC  1, (8803h)        ; and down"),
        ([0xC1, 0x12, 0x88, 0x69], "DEC  1, (8812h)        ; the middle group left"),
        ([0xD2] + le32(FRAMES)[:3] + [0x61], "INC  1, (4002h)        ; the frame count"),
        ([0x07], "RETI"),
    ])
    image[Z80_PROGRAM:Z80_PROGRAM + len(z80)] = bytes(z80)
    t = tiles()
    image[TILES:TILES + len(t)] = bytes(t)
    p = palettes()
    image[PALETTES:PALETTES + len(p)] = bytes(p)
    image[SPRITES:SPRITES + len(sprite_table)] = bytes(sprite_table)
    image[SPRITE_PALETTES:SPRITE_PALETTES + len(sprite_palettes)] = bytes(sprite_palettes)
    image[SHADES:SHADES + len(shade_table)] = bytes(shade_table)
    m = maps()
    image[MAPS:MAPS + len(m)] = bytes(m)
    return image


def main(argv):
    if len(argv) != 3:
        sys.stderr.write("usage: ngpdemo.py BOOT.rom DEMO.ngc\n")
        return 2
    with open(argv[1], "wb") as f:
        f.write(boot_program())
    with open(argv[2], "wb") as f:
        f.write(demo_cartridge())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
