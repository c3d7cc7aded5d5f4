; The board's line interrupt cuts every frame into bands, as a game with a
; status bar and a parallax scroll does: sixteen balls from the upper
; pattern table move over a background of striped tiles from the lower one,
; and each band's interrupt handler changes what the picture unit does for
; the lines below it: the horizontal scroll of each band, a CHR bank
; switched and switched back, the sprites turned off and on, a mid-frame
; scroll through $2006 (the address's fine-Y bits putting A12 low, and in a
; later band high), and at last the background's table moved to the
; sprites' one (the MMC3 then sees no rise of A12 and the bands stop until
; the next frame's NMI sets everything back).
;
; Built for the MMC3 (mapper 4; its counter reloaded with 15: a band every
; 16 lines from line 14 on) and, with MMC5 defined (rastermmc5.asm), for
; the MMC5 (its line compare set to the next band's line by each handler).

        .INESPRG 2              ; banks 0-3, the code in bank 3
        .INESCHR 1              ; bank 4
        .IFDEF MMC5
        .INESMAP 5
        .ELSE
        .INESMAP 4
        .ENDIF
        .INESMIR 1

        .INCLUDE "timing.inc"

OAMPAGE         EQU $0200
BALLS           EQU 16
CTRL            EQU $88         ; NMI on, background 0x0000, sprites 0x1000
RENDER          EQU $1E         ; background and sprites, left columns too

MMC3SELECT      EQU $8000
MMC3DATA        EQU $8001
MMC3MIRROR      EQU $A000
MMC3RAM         EQU $A001
MMC3RELOAD      EQU $C000
MMC3RESTART     EQU $C001
MMC3IRQOFF      EQU $E000
MMC3IRQON       EQU $E001

MMC5PRGMODE     EQU $5100
MMC5CHRMODE     EQU $5101
MMC5NAMETABLES  EQU $5105
MMC5PRG         EQU $5117
MMC5CHR         EQU $5120       ; 1 KB banks 0-7 (mode 3)
MMC5CHRBG       EQU $5128       ; the background's set (8 x 16 sprites only)
MMC5COMPARE     EQU $5203
MMC5IRQ         EQU $5204

        .ZP
waste   .DS 1
frame   .DS 1
band    .DS 1                   ; bands begun this frame
ballX   .DS BALLS
ballY   .DS BALLS
ballDX  .DS BALLS
ballDY  .DS BALLS

        .CODE
        .BANK 3
        .ORG $E000

reset:
        START
        .IFDEF MMC5
        lda #3
        sta MMC5PRGMODE         ; 8 KB windows; the last is bank 3 already
        sta MMC5CHRMODE         ; 1 KB CHR banks
        lda #$80
        sta MMC5PRG - 3
        lda #$81
        sta MMC5PRG - 2
        lda #$82
        sta MMC5PRG - 1
        lda #$44                ; vertical: nametables A B A B
        sta MMC5NAMETABLES
        ldx #7
@@:     txa
        sta MMC5CHR, x
        dex
        bpl @B
        lda #0
        sta MMC5IRQ             ; no interrupt yet
        .ELSE
        ldx #5
@@:     stx MMC3SELECT          ; R5 ... R0: the identity, 1 KB at a time
        lda chrBanks, x
        sta MMC3DATA
        dex
        bpl @B
        lda #6
        sta MMC3SELECT
        lda #0
        sta MMC3DATA
        lda #7
        sta MMC3SELECT
        lda #1
        sta MMC3DATA
        lda #0
        sta MMC3MIRROR          ; vertical
        sta MMC3IRQOFF
        .ENDIF
        jsr loadPalette
        lda #$20
        jsr fillNametable
        lda #$24
        jsr fillNametable
        ldx #BALLS - 1
@@:     lda startX, x
        sta <ballX, x
        lda startY, x
        sta <ballY, x
        lda startDX, x
        sta <ballDX, x
        lda startDY, x
        sta <ballDY, x
        dex
        bpl @B
        ; Sprites 16-63 below the picture.
        lda #$FF
        ldx #0
@@:     sta OAMPAGE, x
        inx
        bne @B
        jsr moveBalls
@@:     bit PPUSTATUS
        bpl @B
        lda #CTRL
        sta PPUCTRL
        lda #RENDER
        sta PPUMASK
        cli
main:   lda <frame
@@:     cmp <frame
        beq @B
        jsr moveBalls
        jmp main

loadPalette:
        bit PPUSTATUS
        lda #$3F
        sta PPUADDR
        lda #$00
        sta PPUADDR
        tax
@@:     lda palette, x
        sta PPUDATA
        inx
        cpx #32
        bne @B
        rts

; The nametable whose address high byte is in A: tile (row + column) AND 15
; everywhere, the attributes in a pattern of the four palettes.
fillNametable:
        bit PPUSTATUS
        sta PPUADDR
        lda #$00
        sta PPUADDR
        ldy #0                  ; row
.row:   ldx #0                  ; column
.column:
        txa
        sta <waste
        tya
        clc
        adc <waste
        and #15
        sta PPUDATA
        inx
        cpx #32
        bne .column
        iny
        cpy #30
        bne .row
        ldx #64
@@:     txa
        and #7
        tay
        lda attributes, y
        sta PPUDATA
        dex
        bne @B
        rts

moveBalls:
        ldx #BALLS - 1
.ball:  lda <ballX, x
        clc
        adc <ballDX, x
        sta <ballX, x
        cmp #4
        bcc .bounceX
        cmp #244
        bcc .y
.bounceX:
        lda #0
        sec
        sbc <ballDX, x
        sta <ballDX, x
.y:     lda <ballY, x
        clc
        adc <ballDY, x
        sta <ballY, x
        cmp #8
        bcc .bounceY
        cmp #224
        bcc .store
.bounceY:
        lda #0
        sec
        sbc <ballDY, x
        sta <ballDY, x
.store: txa
        asl a
        asl a
        tay
        lda <ballY, x
        sta OAMPAGE, y
        lda #1                  ; the ball
        sta OAMPAGE + 1, y
        txa
        and #3
        sta OAMPAGE + 2, y
        lda <ballX, x
        sta OAMPAGE + 3, y
        dex
        bpl .ball
        rts

nmi:
        pha
        txa
        pha
        lda #HIGH(OAMPAGE)
        sta OAMDMA
        bit PPUSTATUS
        lda #0
        sta PPUSCROLL
        sta PPUSCROLL
        lda #CTRL
        sta PPUCTRL
        lda #RENDER
        sta PPUMASK
        lda #0
        sta <band
        .IFDEF MMC5
        sta MMC5CHR             ; bank 0 back in the first window
        lda #14
        sta MMC5COMPARE
        lda #$80
        sta MMC5IRQ
        .ELSE
        sta MMC3SELECT
        sta MMC3DATA            ; R0 back to bank 0
        lda #15
        sta MMC3RELOAD
        sta MMC3RESTART         ; reloads at the pre-render line's rise
        sta MMC3IRQON
        .ENDIF
        inc <frame
        pla
        tax
        pla
        rti

; A band begins: acknowledge the interrupt, ask for the next, then the
; band's change.
irq:
        pha
        txa
        pha
        .IFDEF MMC5
        lda MMC5IRQ             ; acknowledges
        ldx <band
        lda bandLines + 1, x
        sta MMC5COMPARE
        .ELSE
        sta MMC3IRQOFF
        sta MMC3IRQON
        .ENDIF
        inc <band
        ldx <band
        lda bandAction, x
        tax
        lda actions + 1, x
        pha
        lda actions, x
        pha
        rts                     ; to the action, which ends the handler

; The actions by band, as offsets into actions.
bandAction:
        .DB 0, 0, 0, 0, 2, 0, 4, 6, 0, 8, 10, 0, 12, 14, 0, 0, 0, 0
bandLines:
        .DB 14, 30, 46, 62, 78, 94, 110, 126, 142, 158, 174, 190, 206, 222, 238, 0, 0, 0
actions:
        .DW scroll - 1, bankOther - 1, bankBack - 1, spritesOff - 1, spritesOn - 1
        .DW lowSplit - 1, highSplit - 1, sameTable - 1

scroll: bit PPUSTATUS
        lda <frame
        ldx <band
@@:     clc
        adc <frame
        dex
        bne @B
        sta PPUSCROLL
        sta PPUSCROLL
        jmp irqDone

bankOther:
        .IFDEF MMC5
        lda #2
        sta MMC5CHR
        .ELSE
        lda #0
        sta MMC3SELECT
        lda #2
        sta MMC3DATA
        .ENDIF
        jmp irqDone

bankBack:
        .IFDEF MMC5
        lda #0
        sta MMC5CHR
        .ELSE
        lda #0
        sta MMC3SELECT
        sta MMC3DATA
        .ENDIF
        jmp irqDone

spritesOff:
        lda #RENDER & ~$10
        sta PPUMASK
        jmp irqDone

spritesOn:
        lda #RENDER
        sta PPUMASK
        jmp irqDone

; The scroll through $2006 and $2005: fine Y 4 (address bits 12-13 clear),
; coarse Y 20.
lowSplit:
        bit PPUSTATUS
        lda #$42
        sta PPUADDR
        lda <frame
        sta PPUSCROLL
        lda #$80
        sta PPUADDR
        jmp irqDone

; Fine Y 1: the address the CPU sets has A12 high.
highSplit:
        bit PPUSTATUS
        lda #$12
        sta PPUADDR
        lda #$40
        sta PPUADDR
        jmp irqDone

sameTable:
        lda #CTRL | $10
        sta PPUCTRL

irqDone:
        pla
        tax
        pla
        rti

chrBanks:
        .DB 0, 2, 4, 5, 6, 7

palette:
        .DB $0F, $11, $21, $31
        .DB $0F, $16, $26, $36
        .DB $0F, $19, $29, $39
        .DB $0F, $17, $27, $37
        .DB $0F, $30, $16, $06
        .DB $0F, $38, $28, $18
        .DB $0F, $3C, $2C, $1C
        .DB $0F, $34, $24, $14

attributes:
        .DB $00, $55, $AA, $FF, $1B, $E4, $39, $C6

startX:  .DB 20, 60, 100, 140, 180, 220, 40, 200, 12, 90, 160, 230, 70, 120, 30, 180
startY:  .DB 30, 80, 130, 180, 60, 110, 160, 200, 20, 50, 95, 140, 170, 190, 210, 120
startDX: .DB 1, $FF, 2, $FE, 1, 2, $FF, $FE, 3, $FD, 1, $FF, 2, 1, $FE, 3
startDY: .DB 2, 1, $FF, $FE, $FE, 1, 2, $FF, 1, 3, $FD, 2, $FF, $FE, 1, 2

        .ORG $FFFA
        .DW nmi, reset, irq

; The pattern tables: tile n in vertical stripes from n, so that each
; band's scroll shows; different in every 1 KB bank. \1 the first tile, \2
; how many; halved until one tile is one line.
TILES   .MACRO
        .IF (\2) > 1
H\@     EQU (\2) / 2
        TILES (\1), H\@
        TILES (\1) + H\@, (\2) - H\@
        .ELSE
L\@     EQU LOW((\1) * 29 + 3)
P\@     EQU LOW((\1) * 7 ^ $5A)
        .DB L\@, L\@, L\@, L\@, L\@, L\@, L\@, 0
        .DB P\@, P\@, P\@, P\@, P\@, P\@, P\@, 0
        .ENDIF
        .ENDM

        .DATA
        .BANK 4
        .ORG $0000
        TILES 0, 256
        ; The upper table: tile 1 the ball, the rest as the lower.
        TILES 256, 1
        .DB $3C, $4E, $AF, $9F, $FF, $FF, $7E, $3C
        .DB $00, $30, $70, $60, $00, $00, $00, $00
        TILES 258, 254
