; The TMS9918 demo system's program: a Graphics I screen with a title, a row
; of colour bars and two 16 x 16 sprites, one of which bounces from side to
; side, moved once a frame by the video chip's interrupt.
;
; The machine (config/vdpdemo.ini) runs this Z80 at 3.58 MHz with 8 KB of
; ROM at 0x0000 and 1 KB of RAM at 0xC000. The video chip's data port is
; I/O port 0xBE, its control port 0xBF; its interrupt line is the Z80's /INT.
;
; Video memory:
;   0x0000  pattern table: the font at the patterns of its ASCII codes,
;           solid patterns 0x80, 0x88, ... 0xB8 for the bars
;   0x1800  name table
;   0x1B00  sprite attributes
;   0x2000  colour table
;   0x3800  sprite patterns: 0-3 the ball

                .Z80
                .ROM 0, 2000H           ; the machine's ROM: the image's size

VDP_DATA        = 0xBE
VDP_CTRL        = 0xBF
STACK           = 0xC400
BALL_X          = 0xC000          ; the bouncing sprite's x
BALL_DX         = 0xC001          ; and its step, +2 or -2; it stays within 0-240

NAMES           = 0x1800
SPRITES         = 0x1B00
COLOURS         = 0x2000
SPRITE_PATTERNS  = 0x3800

                .ORG 0
start:          di
                ld sp, STACK
                im 1
                jp main

; The interrupt: acknowledge the frame by reading the status, then move the
; ball one step and write its x into the sprite table.
                .ORG 38H                 ; up to the interrupt entry of interrupt mode 1
frame:          push af
                push bc
                push hl
                in a, (VDP_CTRL)
                ld hl, BALL_X
                ld a, (BALL_DX)
                ld b, a
                add a, (hl)
                cp 241                  ; past 0 or 240: turn round
                jr c, frame_store
                ld a, b
                neg
                ld (BALL_DX), a
                add a, (hl)
frame_store:    ld (hl), a
                ld hl, SPRITES + 1
                call vdp_write_at
                ld a, (BALL_X)
                out (VDP_DATA), a
                pop hl
                pop bc
                pop af
                ei
                reti

main:           ld hl, registers_off    ; display off while memory is set up
                call vdp_registers
                ld hl, 0                ; clear all 16 KB
                ld bc, 0x4000
                xor a
                call vdp_fill
                ld hl, font             ; the font, pattern by pattern
font_next:      ld a, (hl)
                or a
                jr z, font_done
                inc hl
                push hl
                ld l, a                 ; pattern address = code x 8
                ld h, 0
                add hl, hl
                add hl, hl
                add hl, hl
                call vdp_write_at
                pop hl
                ld b, 8
font_row:       ld a, (hl)
                out (VDP_DATA), a
                inc hl
                djnz font_row
                jr font_next
font_done:      ld hl, 0x0080 * 8       ; eight solid patterns for the bars
                ld bc, 64 * 8
                ld a, 0xFF
                call vdp_fill
                ld hl, COLOURS          ; colour table: digits, letters, bars
                call vdp_write_at
                ld hl, colour_table
                ld b, colour_table_end - colour_table
                call vdp_copy
                ld hl, NAMES + 4 * 32 + 13
                call vdp_write_at
                ld hl, title
                ld b, title_end - title
                call vdp_copy
                ld hl, NAMES + 6 * 32 + 12
                call vdp_write_at
                ld hl, subtitle
                ld b, subtitle_end - subtitle
                call vdp_copy
                ld hl, NAMES + 12 * 32  ; eight rows of bars, four columns each
                call vdp_write_at
                ld d, 8
bars_row:       ld a, 0x80
                ld c, 8
bars_bar:       ld b, 4
bars_column:    out (VDP_DATA), a
                djnz bars_column
                add a, 8
                dec c
                jr nz, bars_bar
                dec d
                jr nz, bars_row
                ld hl, SPRITE_PATTERNS
                call vdp_write_at
                ld hl, ball
                ld b, 32
                call vdp_copy
                ld hl, SPRITES
                call vdp_write_at
                ld hl, sprite_table
                ld b, sprite_table_end - sprite_table
                call vdp_copy
                ld a, 24
                ld (BALL_X), a
                ld a, 2
                ld (BALL_DX), a
                ld hl, registers_on     ; display and interrupts on
                call vdp_registers
                ei
idle:           halt
                jr idle

; Sets the address for writing to HL.
vdp_write_at:   ld a, l
                out (VDP_CTRL), a
                ld a, h
                or 0x40
                out (VDP_CTRL), a
                ret

; Writes the eight registers from the table at HL.
vdp_registers:  ld b, 0x80
vdp_reg_next:   ld a, (hl)
                out (VDP_CTRL), a
                ld a, b
                out (VDP_CTRL), a
                inc hl
                inc b
                ld a, b
                cp 0x88
                jr nz, vdp_reg_next
                ret

; Fills BC bytes from address HL with A.
vdp_fill:       ld e, a
                call vdp_write_at
vdp_fill_next:  ld a, e
                out (VDP_DATA), a
                dec bc
                ld a, b
                or c
                jr nz, vdp_fill_next
                ret

; Copies B bytes from HL to the video memory's current address.
vdp_copy:       ld a, (hl)
                out (VDP_DATA), a
                inc hl
                djnz vdp_copy
                ret

; R0-R7: Graphics I; names 0x1800, colours 0x2000, patterns 0x0000, sprite
; attributes 0x1B00, sprite patterns 0x3800; white on dark blue.
registers_off:  .DB 0x00, 0x82, 0x06, 0x80, 0x00, 0x36, 0x07, 0xF4
; The same with the display and its interrupt on (16 x 16 sprites).
registers_on:   .DB 0x00, 0xE2, 0x06, 0x80, 0x00, 0x36, 0x07, 0xF4

; Entries 0-15 cover the patterns 0x00-0x7F eight at a time, 16-23 the bars.
colour_table:   .DB 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xB0, 0xB0
                .DB 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0
                .DB 0x20, 0x30, 0x60, 0x70, 0x80, 0xA0, 0xD0, 0xE0
colour_table_end:

title:          .DB "NUVOK"
title_end:
subtitle:       .DB "TMS9918"
subtitle_end:

; y, x, pattern, colour: the ball (white), a still one (light green), the end.
sprite_table:   .DB 111, 24, 0, 0x0F
                .DB 63, 200, 0, 0x03
                .DB 0xD0
sprite_table_end:

; A round ball of 16 x 16: left half (rows 0-15), then right half.
ball:           .DB 0x03, 0x0F, 0x1F, 0x3F, 0x7F, 0x7F, 0xFF, 0xFF
                .DB 0xFF, 0xFF, 0x7F, 0x7F, 0x3F, 0x1F, 0x0F, 0x03
                .DB 0xC0, 0xF0, 0xF8, 0xFC, 0xFE, 0xFE, 0xFF, 0xFF
                .DB 0xFF, 0xFF, 0xFE, 0xFE, 0xFC, 0xF8, 0xF0, 0xC0

; The font: a character code, then its eight rows; a code of 0 ends it.
font:           .DB "1", 0x18, 0x38, 0x18, 0x18, 0x18, 0x18, 0x7E, 0x00
                .DB "8", 0x7C, 0xC6, 0xC6, 0x7C, 0xC6, 0xC6, 0x7C, 0x00
                .DB "9", 0x7C, 0xC6, 0xC6, 0x7E, 0x06, 0x0C, 0x78, 0x00
                .DB "K", 0xC6, 0xCC, 0xD8, 0xF0, 0xD8, 0xCC, 0xC6, 0x00
                .DB "M", 0xC6, 0xEE, 0xFE, 0xD6, 0xC6, 0xC6, 0xC6, 0x00
                .DB "N", 0xC6, 0xE6, 0xF6, 0xDE, 0xCE, 0xC6, 0xC6, 0x00
                .DB "O", 0x7C, 0xC6, 0xC6, 0xC6, 0xC6, 0xC6, 0x7C, 0x00
                .DB "S", 0x7C, 0xC6, 0xC0, 0x7C, 0x06, 0xC6, 0x7C, 0x00
                .DB "T", 0xFE, 0x38, 0x38, 0x38, 0x38, 0x38, 0x38, 0x00
                .DB "U", 0xC6, 0xC6, 0xC6, 0xC6, 0xC6, 0xC6, 0x7C, 0x00
                .DB "V", 0xC6, 0xC6, 0xC6, 0xC6, 0x6C, 0x38, 0x10, 0x00
                .DB 0
