; nuvok's Famicom demo cartridge: a brick wall under a starry sky scrolls
; sideways while eight balls bounce over it, to a little tune on the first
; pulse channel with a bass line on the triangle.
;
; Mapper 0, 32 KB of PRG ROM, 8 KB of CHR ROM, vertical mirroring: the two
; nametables side by side make one picture 512 pixels wide that the scroll
; moves through. The NMI handler copies the sprites (OAM DMA from page 2)
; and sets the scroll; the main loop moves the balls and plays the tune once
; a frame.

PPUCTRL   = $2000
PPUMASK   = $2001
PPUSTATUS = $2002
PPUSCROLL = $2005
PPUADDR   = $2006
PPUDATA   = $2007
OAMDMA    = $4014
APUSTATUS = $4015
APUFRAME  = $4017

BALLS     = 8
OAMPAGE   = $0200
NOTEFRAMES = 10                 ; frames a note lasts

.segment "HEADER"
    .byte "NES", $1A
    .byte 2                     ; 2 x 16 KB of PRG ROM
    .byte 1                     ; 1 x 8 KB of CHR ROM
    .byte $01                   ; mapper 0, vertical mirroring
    .byte $00
    .byte 0, 0, 0, 0, 0, 0, 0, 0

.segment "ZEROPAGE"
frame:      .res 1              ; counts NMIs
scrollLo:   .res 1              ; horizontal scroll, 0-511
scrollHi:   .res 1
row:        .res 1
column:     .res 1
pointer:    .res 2
noteTimer:  .res 1
noteIndex:  .res 1
ballX:      .res BALLS
ballY:      .res BALLS
ballDX:     .res BALLS          ; -2..2 as two's complement bytes
ballDY:     .res BALLS

.segment "CODE"

reset:
    sei
    cld
    ldx #$FF
    txs
    lda #$40
    sta APUFRAME                ; no frame interrupt
    inx                         ; 0
    stx PPUCTRL
    stx PPUMASK
    stx $4010
    bit PPUSTATUS
@vblank1:
    bit PPUSTATUS
    bpl @vblank1
    ; Clear the work RAM, and put every sprite below the picture.
    lda #0
    tax
@clear:
    sta $0000, x
    sta $0100, x
    sta $0300, x
    sta $0400, x
    sta $0500, x
    sta $0600, x
    sta $0700, x
    inx
    bne @clear
    lda #$FF
@hide:
    sta OAMPAGE, x
    inx
    bne @hide
@vblank2:
    bit PPUSTATUS
    bpl @vblank2

    jsr loadPalette
    lda #$20
    jsr fillNametable
    lda #$24
    jsr fillNametable
    jsr initBalls
    jsr initSound

    bit PPUSTATUS
    lda #0
    sta PPUSCROLL
    sta PPUSCROLL
    lda #%10000000              ; NMI on, every table at 0x0000
    sta PPUCTRL
    lda #%00011110              ; background and sprites, left columns too
    sta PPUMASK

main:
    lda frame
@wait:
    cmp frame
    beq @wait
    jsr moveBalls
    jsr playTune
    jmp main

; ---------------------------------------------------------------------------

loadPalette:
    bit PPUSTATUS
    lda #$3F
    sta PPUADDR
    lda #$00
    sta PPUADDR
    ldx #0
@next:
    lda palette, x
    sta PPUDATA
    inx
    cpx #32
    bne @next
    rts

; Fills the nametable whose address high byte is in A: six rows of sky with
; stars, then bricks, then the attribute table.
fillNametable:
    bit PPUSTATUS
    sta PPUADDR
    lda #$00
    sta PPUADDR
    sta row
@row:
    lda #0
    sta column
@column:
    lda row
    cmp #6
    bcs @brick
    ; A star where (row * 7 + column * 3) mod 11 is 0.
    asl a
    asl a
    asl a
    sec
    sbc row
    sta pointer
    lda column
    asl a
    clc
    adc column
    clc
    adc pointer
@mod:
    cmp #11
    bcc @modDone
    sbc #11
    jmp @mod
@modDone:
    cmp #0
    bne @sky
    lda #2
    bne @put
@sky:
    lda #0
    beq @put
@brick:
    lda #1
@put:
    sta PPUDATA
    inc column
    lda column
    cmp #32
    bne @column
    inc row
    lda row
    cmp #30
    bne @row
    ; Attributes: the sky in palette 0, the wall in a pattern of the four.
    ldx #0
@attribute:
    cpx #16
    bcc @skyAttribute
    txa
    lsr a
    lsr a
    lsr a
    sta pointer
    txa
    clc
    adc pointer
    and #7
    tay
    lda attributes, y
    bne @putAttribute
@skyAttribute:
    lda #0
@putAttribute:
    sta PPUDATA
    inx
    cpx #64
    bne @attribute
    rts

initBalls:
    ldx #BALLS - 1
@next:
    lda startX, x
    sta ballX, x
    lda startY, x
    sta ballY, x
    lda startDX, x
    sta ballDX, x
    lda startDY, x
    sta ballDY, x
    dex
    bpl @next
    rts

; Moves every ball, bounces it off the picture's edges and writes its
; sprite into page 2.
moveBalls:
    ldx #BALLS - 1
@next:
    lda ballX, x
    clc
    adc ballDX, x
    sta ballX, x
    cmp #8
    bcc @bounceX
    cmp #240
    bcc @keepX
@bounceX:
    lda #0
    sec
    sbc ballDX, x
    sta ballDX, x
    lda ballX, x
    clc
    adc ballDX, x
    sta ballX, x
@keepX:
    lda ballY, x
    clc
    adc ballDY, x
    sta ballY, x
    cmp #16
    bcc @bounceY
    cmp #216
    bcc @keepY
@bounceY:
    lda #0
    sec
    sbc ballDY, x
    sta ballDY, x
    lda ballY, x
    clc
    adc ballDY, x
    sta ballY, x
@keepY:
    txa
    asl a
    asl a
    tay
    lda ballY, x
    sta OAMPAGE, y
    lda #3                      ; the ball tile
    sta OAMPAGE + 1, y
    txa
    and #3                      ; palette by ball
    sta OAMPAGE + 2, y
    lda ballX, x
    sta OAMPAGE + 3, y
    dex
    bpl @next
    rts

initSound:
    lda #%00000101              ; pulse 1 and triangle
    sta APUSTATUS
    lda #$08                    ; no sweep
    sta $4001
    lda #$FF                    ; triangle: linear counter held
    sta $4008
    lda #1
    sta noteTimer
    lda #0
    sta noteIndex
    rts

; Every NOTEFRAMES frames the next note of the tune on pulse 1 and its bass
; note on the triangle.
playTune:
    dec noteTimer
    bne @done
    lda #NOTEFRAMES
    sta noteTimer
    ldx noteIndex
    lda #%10111000              ; duty 50 %, held, constant volume 8
    sta $4000
    lda tuneLow, x
    sta $4002
    lda tuneHigh, x
    sta $4003
    lda bassLow, x
    sta $400A
    lda bassHigh, x
    sta $400B
    inx
    cpx #TUNELENGTH
    bne @store
    ldx #0
@store:
    stx noteIndex
@done:
    rts

nmi:
    pha
    lda #>OAMPAGE
    sta OAMDMA
    inc scrollLo
    bne @noCarry
    lda scrollHi
    eor #1
    sta scrollHi
@noCarry:
    bit PPUSTATUS
    lda scrollLo
    sta PPUSCROLL
    lda #0
    sta PPUSCROLL
    lda scrollHi                ; the nametable the scroll starts in
    ora #%10000000
    sta PPUCTRL
    inc frame
    pla
irq:
    rti

.segment "RODATA"

palette:
    .byte $01, $11, $21, $31     ; sky and blue bricks
    .byte $01, $16, $26, $36     ; red bricks
    .byte $01, $19, $29, $39     ; green bricks
    .byte $01, $17, $27, $37     ; orange bricks
    .byte $01, $30, $16, $06     ; white balls
    .byte $01, $38, $28, $18     ; yellow balls
    .byte $01, $3C, $2C, $1C     ; cyan balls
    .byte $01, $34, $24, $14     ; violet balls

attributes:
    .byte $00, $55, $AA, $FF, $1B, $E4, $39, $C6

startX:  .byte  20,  60, 100, 140, 180, 220,  40, 200
startY:  .byte  30,  80, 130, 180,  60, 110, 160, 200
startDX: .byte   1, $FF,   2, $FE,   1,   2, $FF, $FE
startDY: .byte   2,   1, $FF, $FE, $FE,   1,   2, $FF

; The tune: C E G C | G E C E | F A C A | G E D C over C, F and G in the
; bass. Pulse periods are CPU clock / (16 x frequency) - 1, triangle periods
; CPU clock / (32 x frequency) - 1; the high bytes carry length index 1.
TUNELENGTH = 16
tuneLow:  .byte $AB, $52, $1C, $D5, $1C, $52, $AB, $52, $3F, $FD, $D5, $FD, $1C, $52, $7C, $AB
tuneHigh: .byte $09, $09, $09, $08, $09, $09, $09, $09, $09, $08, $08, $08, $09, $09, $09, $09
bassLow:  .byte $56, $56, $56, $56, $56, $56, $56, $56, $80, $80, $80, $80, $3A, $3A, $3A, $3A
bassHigh: .byte $0B, $0B, $0B, $0B, $0B, $0B, $0B, $0B, $0A, $0A, $0A, $0A, $0A, $0A, $0A, $0A

.segment "VECTORS"
    .word nmi, reset, irq

.segment "CHARS"
    ; Tile 0: empty.
    .res 16, $00
    ; Tile 1: a brick, mortar in colour 3, the brick in 1 with a joint in 2.
    .byte $FF, $EF, $EF, $EF, $FF, $BF, $BF, $BF
    .byte $FF, $10, $10, $10, $FF, $40, $40, $40
    ; Tile 2: two stars.
    .byte $00, $00, $10, $00, $00, $00, $00, $00
    .byte $00, $00, $10, $00, $00, $00, $02, $00
    ; Tile 3: a ball with a highlight.
    .byte $3C, $4E, $AF, $9F, $FF, $FF, $7E, $3C
    .byte $00, $30, $70, $60, $00, $00, $00, $00
