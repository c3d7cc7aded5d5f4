; The runner's status-protocol test. The first start asks for the reset
; button (81H); after the reset it writes its text and the result 0, then
; stops in a jump to itself.
                .Z80
                .ROM 0, 100H            ; a small image: the RAM above it keeps its bytes
STATUS          = 6000H
TEXT            = 6004H
STARTS          = 7000H             ; starts so far (RAM survives the reset)

                .ORG 0
                ld sp, 0
                ld hl, STARTS
                inc (hl)
                ld a, 80H
                ld (STATUS), a
                ld hl, signature
                ld de, STATUS + 1
                ld bc, 3
                ldir
                ld a, (STARTS)
                cp 1
                jr nz, second
                ld a, 81H               ; the first start wants a reset
                ld (STATUS), a
wait:           jr wait

second:         ld hl, message
                ld de, TEXT
                ld bc, messageEnd - message
                ldir
                xor a
                ld (STATUS), a
trap:           jr trap

signature:      .DB 0DEH, 0B0H, 61H
message:        .DB "passed after one reset", 10, 0
messageEnd:
