; A disk of the project's own for the tests of the SF-7000 unit's write-back:
; the IPL (sf7000ipl.asm) reads its track 0 into RAM from 0x0000 and starts
; it with the controller set up (non-DMA), the motor on and the head on
; cylinder 0. It writes sector 16 of track 0 (256 bytes of 0xA5) with WRITE
; DATA, ends the command with TC after the last byte, reads the result, and
; then turns the screen's backdrop dark blue (the screen stays blanked, so
; the whole picture shows it) and stops: the blue says the disk was written.

                .Z80
                .ROM 0, 1000H           ; track 0: 16 sectors of 256 bytes

VDP_CTRL        = 0xBF
FDC_STATUS      = 0xE0
FDC_DATA        = 0xE1
PPI_CONTROL     = 0xE7
TC_HIGH         = 0x05                  ; port C bit 2 set
TC_LOW          = 0x04

                .ORG 0
start:          di
                ld sp, 0xFEF0
                ld hl, write_data
                ld b, 9
command:        in a, (FDC_STATUS)      ; RQM, and DIO clear: a byte is wanted
                and 0xC0
                cp 0x80
                jr nz, command
                ld a, (hl)
                out (FDC_DATA), a
                inc hl
                djnz command
                ld b, 0                 ; 256 bytes
data:           in a, (FDC_STATUS)
                bit 7, a
                jr z, data
                bit 5, a                ; the execution phase ended early
                jr z, results
                ld a, 0xA5
                out (FDC_DATA), a
                djnz data
                ld a, TC_HIGH
                out (PPI_CONTROL), a
                ld a, TC_LOW
                out (PPI_CONTROL), a
results:        ld b, 7
result:         in a, (FDC_STATUS)      ; RQM and DIO: a result byte
                and 0xC0
                cp 0xC0
                jr nz, result
                in a, (FDC_DATA)
                djnz result
                ld a, 0x04              ; register 7: the backdrop dark blue
                out (VDP_CTRL), a
                ld a, 0x87
                out (VDP_CTRL), a
stop:           jr stop

; WRITE DATA, MFM: unit 0, head 0, C 0, H 0, R 16, N 1 (256 bytes), EOT 16,
; GPL 0x2A, DTL 0xFF.
write_data:     .DB 0x45, 0x00, 0x00, 0x00, 0x10, 0x01, 0x10, 0x2A, 0xFF
