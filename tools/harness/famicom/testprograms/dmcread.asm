; A read lined up with a sample's refetch. The program starts a one-byte
; sample twice at the fastest rate (the first start fetches the byte, the
; second leaves one for the refetch when the output unit takes the buffer),
; waits 5 x C - 1 cycles and F more (C from 0x0012, 1-255; F from 0x0010,
; 0-7), then reads $4015 (0x0011 = 0) or $2007 (0x0011 = 1) with one and the
; same instruction, its data read in its fifth cycle. The harness writes
; those bytes before the program runs. The picture memory holds $11, $22,
; ... $88 from $2400 on, its read buffer primed with $11. The value read
; goes to 0x0300, a second $2007 read after it to 0x0301, then 0x0310
; becomes 1.
;
; Mapper 0, 16 KB of PRG ROM, CHR RAM.

        .INESPRG 1
        .INESCHR 0
        .INESMAP 0
        .INESMIR 1

        .INCLUDE "timing.inc"

SAMPLE          EQU $4010
STATUS          EQU $4015
FINE            EQU $10
WHICH           EQU $11
COARSE          EQU $12
POINTER         EQU $14
RESULTS         EQU $0300
DONE            EQU $0310

        .ZP
waste   .DS 1

        .CODE
        .BANK 0
        .ORG $C000

reset:
        START
        lda #0
        sta DONE
        lda #$24
        sta PPUADDR
        lda #0
        sta PPUADDR
        lda #$11
        ldx #8
@@:     sta PPUDATA
        clc
        adc #$11
        dex
        bne @B
        lda #$24
        sta PPUADDR
        lda #0
        sta PPUADDR
        lda PPUDATA             ; the read buffer takes $11
        ; The register the timed read reads, in the same cycles for both.
        ldx <WHICH
        lda registerLow, x
        sta <POINTER
        lda registerHigh, x
        sta <POINTER + 1
        ldy #0
        lda #$0F
        sta SAMPLE              ; the fastest rate, no loop, no interrupt
        lda #0
        sta SAMPLE + 2          ; from $C000
        sta SAMPLE + 3          ; one byte
        lda #$10
        jmp timed

; The timed part on one page: no branch crosses one.
        .ALIGN 256
timed:
        sta STATUS              ; the byte fetched at once
        nop
        sta STATUS              ; and a byte left for the refetch
        ldx <COARSE
@@:     dex
        bne @B
        lda <FINE
        lsr a
        bcs @F                  ; bit 0: a cycle
@@:     lsr a
        bcc @F
        bit <waste              ; bit 1: two cycles
@@:     lsr a
        bcc @F
        nop
        bit <waste              ; bit 2: four cycles
@@:     lda (POINTER), y
        sta RESULTS
        lda PPUDATA
        sta RESULTS + 1
        lda #1
        sta DONE
finished:
        jmp finished

registerLow:
        .DB LOW(STATUS), LOW(PPUDATA)
registerHigh:
        .DB HIGH(STATUS), HIGH(PPUDATA)

nmi:
irq:
        rti

; The CPU's vectors at the top of the second 8 KB bank.
        .BANK 1
        .ORG $FFFA
        .DW nmi, reset, irq
