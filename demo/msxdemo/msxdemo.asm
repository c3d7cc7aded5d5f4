; The MSX demo cartridge of nuvok: a 32 KB cartridge with Konami's SCC
; mapper (the cartridge database knows it), started by the BIOS from a
; cartridge slot of config/msx.ini.
;
; It shows a title, colour bars and a ball in the TMS9918's first graphics
; mode, plays a scale on the SCC over a bass note of the AY-3-8910, and
; answers the keyboard: the cursor keys (or joystick 1) move the ball, SPACE
; changes the backdrop's colour, and the letter last pressed is shown.
;
; Everything runs with interrupts off, paced by the video chip's frame flag.

VDP_DATA:       equ 0x98
VDP_CONTROL:    equ 0x99
PSG_SELECT:     equ 0xA0
PSG_WRITE:      equ 0xA1
PSG_READ:       equ 0xA2
PPI_SLOT:       equ 0xA8
PPI_KEYS:       equ 0xA9
PPI_C:          equ 0xAA
CGTABL:         equ 0x0004          ; the BIOS's font address

NAMES:          equ 0x1800          ; VRAM tables
COLOURS:        equ 0x2000
PATTERNS:       equ 0x0000
SPRITES:        equ 0x1B00
SPRITE_PATTERNS: equ 0x3800

NOTE_FRAMES:    equ 15

; RAM (page 3)
ball_x:         equ 0xE000
ball_y:         equ 0xE001
backdrop:       equ 0xE002
space_held:     equ 0xE003
note_index:     equ 0xE004
note_timer:     equ 0xE005
shown_key:      equ 0xE006
frames:         equ 0xE007          ; 16 bits

                org 0x4000
                db 0x41, 0x42           ; "AB"
                dw start
                ds 12, 0

start:          di
                ld sp, 0xDFF0
                ; Page 2 from this cartridge's slot: the SCC lies at 0x9800.
                in a, (PPI_SLOT)
                and 0xCF
                ld b, a
                and 0x0C
                rlca
                rlca
                or b
                out (PPI_SLOT), a

                ld hl, vdp_registers
                ld b, 8
                ld c, 0x80
set_register:   ld a, (hl)
                out (VDP_CONTROL), a
                ld a, c
                out (VDP_CONTROL), a
                inc hl
                inc c
                djnz set_register

                ; The BIOS's font into the pattern table.
                ld de, PATTERNS
                call vram_address
                ld hl, (CGTABL)
                ld bc, 2048
copy_font:      ld a, (hl)
                out (VDP_DATA), a
                inc hl
                dec bc
                ld a, b
                or c
                jr nz, copy_font
                ; Characters 0x80-0xBF solid, for the bars.
                ld de, PATTERNS + 0x80 * 8
                call vram_address
                ld bc, 0x40 * 8
solid:          ld a, 0xFF
                out (VDP_DATA), a
                dec bc
                ld a, b
                or c
                jr nz, solid

                ; Colours: text white, bar groups 16-23 in colours 2-9.
                ld de, COLOURS
                call vram_address
                ld b, 16
text_colour:    ld a, 0xF0
                out (VDP_DATA), a
                djnz text_colour
                ld b, 8
                ld a, 0x20
bar_colour:     out (VDP_DATA), a
                add a, 0x10
                djnz bar_colour
                ld b, 8
                xor a
rest_colour:    out (VDP_DATA), a
                djnz rest_colour

                ; The screen: blank, then the texts and the bars.
                ld de, NAMES
                call vram_address
                ld bc, 768
clear:          ld a, 0x20
                out (VDP_DATA), a
                dec bc
                ld a, b
                or c
                jr nz, clear
                ld de, NAMES + 2 * 32 + 9
                ld hl, text_title
                call vram_text
                ld de, NAMES + 4 * 32 + 7
                ld hl, text_sound
                call vram_text
                ld de, NAMES + 20 * 32 + 4
                ld hl, text_key
                call vram_text
                ld de, NAMES + 22 * 32 + 1
                ld hl, text_help
                call vram_text
                ld c, 10                ; bars on rows 10-13
bar_row:        ld d, 0
                ld e, c
                call row_address
                call vram_address
                ld a, 0x80
                ld b, 32
bar_cell:       out (VDP_DATA), a
                push af
                ld a, b
                dec a
                and 3
                jr nz, bar_same
                pop af
                add a, 8
                push af
bar_same:       pop af
                djnz bar_cell
                inc c
                ld a, c
                cp 14
                jr nz, bar_row

                ; The ball: sprite pattern 0, sprite 0, and the end mark.
                ld de, SPRITE_PATTERNS
                call vram_address
                ld hl, ball_pattern
                ld b, 8
ball_rows:      ld a, (hl)
                out (VDP_DATA), a
                inc hl
                djnz ball_rows
                ld a, 124
                ld (ball_x), a
                ld a, 120
                ld (ball_y), a
                ld a, 4
                ld (backdrop), a
                xor a
                ld (space_held), a
                ld (note_index), a
                ld (shown_key), a
                ld hl, 0
                ld (frames), hl
                ld a, 1
                ld (note_timer), a
                call draw_ball

                call sound_start

frame:          in a, (VDP_CONTROL)     ; wait for the frame flag
                and 0x80
                jr z, frame
                ld hl, (frames)
                inc hl
                ld (frames), hl
                call move_ball
                call draw_ball
                call space_key
                call letter_key
                call sound_step
                jr frame

; DE = VRAM address to write from.
vram_address:   ld a, e
                out (VDP_CONTROL), a
                ld a, d
                and 0x3F
                or 0x40
                out (VDP_CONTROL), a
                ret

; DE = the name table address of row E (D = 0).
row_address:    push hl
                ld h, 0
                ld l, e
                add hl, hl
                add hl, hl
                add hl, hl
                add hl, hl
                add hl, hl
                ld de, NAMES
                add hl, de
                ex de, hl
                pop hl
                ret

; The zero-terminated text at HL to the names from DE.
vram_text:      call vram_address
vram_text_next: ld a, (hl)
                or a
                ret z
                out (VDP_DATA), a
                inc hl
                jr vram_text_next

; Keyboard row A's columns into A (a pressed key reads 0).
read_row:       ld b, a
                in a, (PPI_C)
                and 0xF0
                or b
                out (PPI_C), a
                in a, (PPI_KEYS)
                ret

; The cursor keys (row 8: left 4, up 5, down 6, right 7) and joystick 1
; (port A: up 0, down 1, left 2, right 3) move the ball a pixel a frame.
move_ball:      ld a, 8
                call read_row
                cpl
                ld c, a
                ld a, 15
                out (PSG_SELECT), a
                ld a, 0x0F              ; joystick 1
                out (PSG_WRITE), a
                ld a, 14
                out (PSG_SELECT), a
                in a, (PSG_READ)
                cpl
                ld b, a
                ld hl, ball_x
                bit 4, c
                jr nz, go_left
                bit 2, b
                jr z, no_left
go_left:        ld a, (hl)
                or a
                jr z, no_left
                dec (hl)
no_left:        bit 7, c
                jr nz, go_right
                bit 3, b
                jr z, no_right
go_right:       ld a, (hl)
                cp 248
                jr z, no_right
                inc (hl)
no_right:       inc hl                  ; ball_y
                bit 5, c
                jr nz, go_up
                bit 0, b
                jr z, no_up
go_up:          ld a, (hl)
                or a
                jr z, no_up
                dec (hl)
no_up:          bit 6, c
                jr nz, go_down
                bit 1, b
                jr z, no_down
go_down:        ld a, (hl)
                cp 183
                jr z, no_down
                inc (hl)
no_down:        ret

draw_ball:      ld de, SPRITES
                call vram_address
                ld a, (ball_y)
                out (VDP_DATA), a
                ld a, (ball_x)
                out (VDP_DATA), a
                xor a
                out (VDP_DATA), a
                ld a, 11                ; light yellow
                out (VDP_DATA), a
                ld a, 0xD0              ; no further sprites
                out (VDP_DATA), a
                ret

; SPACE (row 8, column 0) pressed: the backdrop's next colour.
space_key:      ld a, 8
                call read_row
                and 1
                ld hl, space_held
                jr nz, space_up
                ld a, (hl)
                or a
                ret nz
                ld (hl), 1
                ld a, (backdrop)
                xor 2                   ; dark blue 4 <-> dark red 6
                ld (backdrop), a
                or 0xF0
                out (VDP_CONTROL), a
                ld a, 0x87
                out (VDP_CONTROL), a
                ret
space_up:       ld (hl), 0
                ret

; The first letter held (rows 2-5) is shown after "KEY:".
letter_key:     ld c, 2
                ld hl, letters
letter_row:     ld a, c
                call read_row
                ld b, 8
letter_column:  rrca
                jr nc, letter_found
                inc hl
                djnz letter_column
                inc c
                ld a, c
                cp 6
                jr nz, letter_row
                ret
letter_found:   ld a, (hl)
                ld hl, shown_key
                cp (hl)
                ret z
                ld (hl), a
                ld de, NAMES + 20 * 32 + 9
                call vram_address
                ld a, (shown_key)
                out (VDP_DATA), a
                ret

letters:        db ":],./_ABCDEFGHIJKLMNOPQRSTUVWXYZ"

; The SCC's channel 1 plays the scale; the AY-3-8910's channel A holds a
; bass A.
sound_start:    ld a, 0x3F              ; the SCC on
                ld (0x9000), a
                ld hl, wave
                ld de, 0x9800
                ld bc, 32
                ldir
                ld a, 12
                ld (0x988A), a          ; channel 1's volume
                ld a, 1
                ld (0x988F), a          ; channel 1 alone
                ld a, 7
                out (PSG_SELECT), a
                ld a, 0xBE              ; tone A alone; port A in, port B out
                out (PSG_WRITE), a
                ld a, 0
                out (PSG_SELECT), a
                ld a, 1017 & 0xFF       ; 110 Hz
                out (PSG_WRITE), a
                ld a, 1
                out (PSG_SELECT), a
                ld a, 1017 >> 8
                out (PSG_WRITE), a
                ld a, 8
                out (PSG_SELECT), a
                ld a, 9
                out (PSG_WRITE), a
                ret

sound_step:     ld hl, note_timer
                dec (hl)
                ret nz
                ld (hl), NOTE_FRAMES
                ld a, (note_index)
                ld e, a
                inc a
                and 7
                ld (note_index), a
                ld d, 0
                ld hl, scale
                add hl, de
                add hl, de
                ld a, (hl)
                ld (0x9880), a
                inc hl
                ld a, (hl)
                ld (0x9881), a
                ret

; C5 to C6: periods of clock / (32 x (period + 1)).
scale:          dw 213, 190, 169, 159, 142, 126, 112, 106

wave:           db 0, 25, 49, 71, 90, 106, 117, 125, 127, 125, 117, 106, 90, 71, 49, 25
                db 0, -25, -49, -71, -90, -106, -117, -125, -127, -125, -117, -106, -90, -71, -49, -25

vdp_registers:  db 0x00, 0xC0, 0x06, 0x80, 0x00, 0x36, 0x07, 0xF4

ball_pattern:   db 0x3C, 0x7E, 0xFF, 0xFF, 0xFF, 0xFF, 0x7E, 0x3C

text_title:     db "NUVOK MSX DEMO", 0
text_sound:     db "SCC AND AY-3-8910", 0
text_key:       db "KEY:", 0
text_help:      db "SPACE: COLOUR   ARROWS: MOVE", 0

                ds 0xC000 - $, 0xFF
