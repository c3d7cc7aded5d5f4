; The runner's console test: prints a line on the test console, leaves the
; number 3 at 7000H and ends with exit code 0.
CONSOLE:        equ 0
EXIT:           equ 1

                org 0
                ld sp, 0
                ld hl, text
print:          ld a, (hl)
                or a
                jr z, done
                out (CONSOLE), a
                inc hl
                jr print
done:           ld a, 3
                ld (7000h), a
                xor a
                out (EXIT), a
                halt

text:           defb "hello, runner", 10, 0
