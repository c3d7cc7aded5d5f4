; The sound demo's program: a steady A major third for two seconds, then a
; little tune over a bass line, round and round.
;
; The machine (config/sounddemo.ini) runs this Z80 at 3,579,545 Hz with an
; SN76489 on port 0x7F and an AY-3-8910 at 1,789,773 Hz on ports 0xA0
; (register select), 0xA1 (write) and 0xA2 (read); both play through the
; fftwave mixer, whose window shows their spectrum.
;
;   SN76489 tone 0:    clock / (32 x period)   the bass, and A4 at first
;   AY-3-8910 tone A:  clock / (16 x period)   the tune, and C#5 at first

                .Z80
                .ROM 0, 1000H           ; the machine's ROM: the image's size

PSG             = 0x7F
AY_SELECT       = 0xA0
AY_WRITE        = 0xA1
STACK           = 0x8100
; 26 T-states a turn of the wait loop: 17,208 turns are an eighth of a second.
EIGHTH          = 17208

; The opening chord: A4 on the SN76489 (period 254: 440.4 Hz) and C#5 on
; the AY-3-8910 (period 202: 553.8 Hz).
OPEN_PSG        = 254
OPEN_AY         = 202

                .ORG 0
start:          di
                ld sp, STACK
                ld a, 0x9F              ; every SN76489 channel silent
                out (PSG), a
                ld a, 0xBF
                out (PSG), a
                ld a, 0xDF
                out (PSG), a
                ld a, 0xFF
                out (PSG), a
                ld b, 7                 ; AY mixer: tone A alone, ports in
                ld c, 0x3E
                call ay_put
                ld b, 8                 ; AY channel A loud
                ld c, 13
                call ay_put
                ld b, 9                 ; B and C silent
                ld c, 0
                call ay_put
                ld b, 10
                call ay_put

                ld hl, OPEN_PSG
                call psg_tone
                ld a, 0x92              ; SN76489 tone 0 at attenuation 2
                out (PSG), a
                ld hl, OPEN_AY
                call ay_tone
                ld e, 16                ; two seconds
hold:           call wait
                dec e
                jr nz, hold

tune:           ld ix, notes
next:           ld l, (ix+0)            ; the AY's period, 0 at the end
                ld h, (ix+1)
                ld a, h
                or l
                jr z, tune
                call ay_tone
                ld l, (ix+2)            ; the SN76489's period
                ld h, (ix+3)
                call psg_tone
                ld e, (ix+4)            ; eighths of a second
note:           call wait
                dec e
                jr nz, note
                ld bc, 5
                add ix, bc
                jr next

; Writes C to AY register B.
ay_put:         ld a, b
                out (AY_SELECT), a
                ld a, c
                out (AY_WRITE), a
                ret

; The AY's tone A period from HL.
ay_tone:        ld b, 0
                ld c, l
                call ay_put
                ld b, 1
                ld c, h
                jp ay_put

; The SN76489's tone 0 period (10 bits) from HL: the latch byte with the
; low 4 bits, then the data byte with the high 6 bits.
psg_tone:       ld a, l
                and 0x0F
                or 0x80
                out (PSG), a
                ld a, l
                srl h
                rra
                srl h
                rra
                srl h
                rra
                srl h
                rra
                and 0x3F
                out (PSG), a
                ret

; Waits an eighth of a second.
wait:           ld bc, EIGHTH
wait_turn:      dec bc
                ld a, b
                or c
                jr nz, wait_turn
                ret

; The tune: AY period, SN76489 period, length in eighths.
notes:          .DW 214, 855
                .DB 2                    ; C5 over C3
                .DW 170, 855
                .DB 2                    ; E5
                .DW 143, 855
                .DB 2                    ; G5
                .DW 107, 855
                .DB 2                    ; C6
                .DW 143, 1017
                .DB 2                    ; G5 over A2
                .DW 170, 1017
                .DB 2                    ; E5
                .DW 214, 641
                .DB 4                    ; C5 over F3
                .DW 160, 571
                .DB 4                    ; F5 over G3
                .DW 0
