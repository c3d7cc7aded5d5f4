; The demo system's program: a four-digit decimal counter on seven-segment
; digits, one step every tenth of a second, with a decimal point that
; blinks on the last digit.
;
; The machine (config/counter.ini) runs this Z80 at 1 MHz. Each digit is an
; 8-bit output port: port 0 is the leftmost digit, port 3 the rightmost.
; Bit b of a port lights segment b of its digit:
;   0 upper left   1 upper right   2 lower left   3 lower right
;   4 top          5 middle        6 bottom       7 decimal point

                .Z80
                .ROM 0, 1000H           ; the machine's ROM: the image's size

DIGIT0          = 0
DIGIT1          = 1
DIGIT2          = 2
DIGIT3          = 3
STACK           = 0x8100
; 100 000 cycles at 1 MHz, 26 cycles a turn of the wait loop.
WAIT_TURNS      = 3846

                .ORG 0
start:          di
                ld sp, STACK
                ld de, 0                ; the count, four BCD digits
                ld h, 0                 ; the decimal point: 0x00 or 0x80

step:           call show
                call wait
                ld a, e                 ; count up in decimal
                add a, 1
                daa
                ld e, a
                ld a, d
                adc a, 0
                daa
                ld d, a
                ld a, h                 ; blink the decimal point
                xor 0x80
                ld h, a
                jr step

; Shows the count in DE on the four digits.
show:           ld a, d
                call high_nibble
                out (DIGIT0), a
                ld a, d
                call low_nibble
                out (DIGIT1), a
                ld a, e
                call high_nibble
                out (DIGIT2), a
                ld a, e
                call low_nibble
                or h
                out (DIGIT3), a
                ret

; The segments of the upper or the lower BCD digit of A.
high_nibble:    rrca
                rrca
                rrca
                rrca
low_nibble:     and 0x0f
                push hl
                ld hl, segments
                add a, l
                ld l, a
                ld a, 0
                adc a, h
                ld h, a
                ld a, (hl)
                pop hl
                ret

; Burns about 100 000 cycles.
wait:           ld bc, WAIT_TURNS
wait_turn:      dec bc                  ; 6 cycles
                ld a, b                 ; 4
                or c                    ; 4
                jr nz, wait_turn        ; 12
                ret

; Segments of the digits 0 to 9.
segments:       .DB 0x5f, 0x0a, 0x76, 0x7a, 0x2b, 0x79, 0x7d, 0x1a, 0x7f, 0x7b
