; raster.asm on the MMC5 (mapper 5): each band's handler sets the line
; compare to the next band's line.
MMC5    EQU 1
        .INCLUDE "raster.asm"
