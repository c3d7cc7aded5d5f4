; A cartridge of the project's own for the battery RAM of the SEGA mapper
; (config/mastersystem.ini): a 64 KB image, so the slot gives it the SEGA
; mapper by its size, which no database lists. At every start it turns its
; cartridge RAM on (0xFFFC bit 3, slot 2 at 0x8000), counts its starts in
; the RAM's first byte (a mark at 0x8001 says the count is kept; erased RAM
; counts from 0), puts the count and a pattern after the mark, copies the
; count to 0xC100 where tests read it, turns the RAM off again and shows
; the count: a green backdrop for the first start, blue for any later one.
; Then it halts.

                .Z80
                .ROM 0, 10000H          ; the image: 64 KB

VDP_DATA        = 0xBE
VDP_CTRL        = 0xBF
RAM_CONTROL     = 0xFFFC                ; the mapper's register: bit 3 RAM at 0x8000
RAM             = 0x8000
COUNT           = RAM                   ; starts counted
MARK            = RAM + 1               ; 0xA5 once counting began
PATTERN         = RAM + 2               ; 0x10, 0x11, ... 0x1F
SHOWN           = 0xC100                ; the count, for tests
STACK           = 0xDFF0
GREEN           = 0x0C                  ; colour RAM: --BBGGRR
BLUE            = 0x30

                .ORG 0
start:          di
                im 1
                ld sp, STACK
                jp main

; The pause button: nothing to do.
                .ORG 66H
                retn

main:           ld a, 0x08
                ld (RAM_CONTROL), a
                ld a, (MARK)
                cp 0xA5
                jr z, counted
                ld a, 0xA5
                ld (MARK), a
                xor a
                ld (COUNT), a
counted:        ld hl, COUNT
                inc (hl)
                ld a, (hl)
                ld (SHOWN), a
                ld hl, PATTERN
                ld b, 16
                ld a, 0x10
fill:           ld (hl), a
                inc hl
                inc a
                djnz fill
                xor a
                ld (RAM_CONTROL), a

; Mode 4 with the display on: the empty screen shows colour 0 of the
; background palette, the border colour 16; both get the count's colour.
                ld a, 0x04              ; register 0: mode 4
                out (VDP_CTRL), a
                ld a, 0x80
                out (VDP_CTRL), a
                ld a, 0x00              ; register 7: the border is colour 16
                out (VDP_CTRL), a
                ld a, 0x87
                out (VDP_CTRL), a
                ld a, (SHOWN)
                cp 1
                ld c, GREEN
                jr z, colour
                ld c, BLUE
colour:         xor a                   ; colour RAM 0
                call cram
                ld a, 16                ; colour RAM 16
                call cram
                ld a, 0x40              ; register 1: display on
                out (VDP_CTRL), a
                ld a, 0x81
                out (VDP_CTRL), a
done:           halt
                jr done

; Colour RAM entry a := c.
cram:           out (VDP_CTRL), a
                ld a, 0xC0
                out (VDP_CTRL), a
                ld a, c
                out (VDP_DATA), a
                ret
