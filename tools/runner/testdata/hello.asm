; The runner's console test: prints a line on the test console, leaves the
; number 3 at 7000H and ends with exit code 0.
                .Z80
                .ROM 0, 100H            ; a small image: the RAM above it keeps its bytes
CONSOLE         = 0
EXIT            = 1

                .ORG 0
                ld sp, 0
                ld hl, text
print:          ld a, (hl)
                or a
                jr z, done
                out (CONSOLE), a
                inc hl
                jr print
done:           ld a, 3
                ld (7000H), a
                xor a
                out (EXIT), a
                halt

text:           .DB "hello, runner", 10, 0
