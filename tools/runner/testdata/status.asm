; The runner's status-protocol test. The first start asks for the reset
; button (81H); after the reset it writes its text and the result 0, then
; stops in a jump to itself.
STATUS:         equ 6000h
TEXT:           equ 6004h
STARTS:         equ 7000h           ; starts so far (RAM survives the reset)

                org 0
                ld sp, 0
                ld hl, STARTS
                inc (hl)
                ld a, 80h
                ld (STATUS), a
                ld hl, signature
                ld de, STATUS + 1
                ld bc, 3
                ldir
                ld a, (STARTS)
                cp 1
                jr nz, second
                ld a, 81h               ; the first start wants a reset
                ld (STATUS), a
wait:           jr wait

second:         ld hl, text
                ld de, TEXT
                ld bc, textEnd - text
                ldir
                xor a
                ld (STATUS), a
trap:           jr trap

signature:      defb 0deh, 0b0h, 61h
text:           defb "passed after one reset", 10, 0
textEnd:
