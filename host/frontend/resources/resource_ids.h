/* Numeric ids shared by the front end, the debugger and the resource scripts
   (the language files lang/<code>/resource.rc and the program's own
   nuvok.rc). Every line below is a plain #define of one literal number, so
   that windres and rc read the file as well as the compilers do; the language
   test also reads it to learn which strings every language file must hold.

   Names avoid those of the Windows headers (IDC_ARROW, IDI_ERROR and the
   like): this file is included together with <windows.h>. */
#ifndef NUVOK_RESOURCE_IDS_H
#define NUVOK_RESOURCE_IDS_H

/* ---------------------------------------------------------------------- */
/* Menu templates of the language files                                   */
/* ---------------------------------------------------------------------- */

#define IDR_MENU_PLAYER 100
#define IDR_MENU_DEBUGGER 101
/* The debugger's context menus: each shows its first submenu. */
#define IDR_MENU_DISASM 102
#define IDR_MENU_SOURCE 103
#define IDR_MENU_LOG 104
#define IDR_MENU_VARIABLE 105

/* ---------------------------------------------------------------------- */
/* Dialog templates of the language files                                 */
/* ---------------------------------------------------------------------- */

#define IDD_SETUP 200
#define IDD_SETUP_SYSTEM 201
#define IDD_SETUP_FILES 202
#define IDD_SETUP_DISPLAY 203
#define IDD_SETUP_MODE 204
#define IDD_SETUP_ABOUT 205
#define IDD_SAVE 210
#define IDD_GOTO_ADDRESS 211
#define IDD_GOTO_LINE 212

/* ---------------------------------------------------------------------- */
/* The program's own resources (nuvok.exe)                                */
/* ---------------------------------------------------------------------- */

#define IDR_ACCELERATORS 102
/* The debugger's toolbar strip: 16 images of 16 x 16, 24-bit, background
   RGB(192, 192, 192); images 0-7: open, reopen, reset, run, break, step in,
   step over, breakpoint. */
#define IDB_TOOLBAR 103

#define IDI_NUVOK 104
#define IDI_TREE_EXPANDED 105
#define IDI_TREE_COLLAPSED 106
#define IDI_FOLDER 107
#define IDI_REGISTER 108
#define IDI_SOURCEFILE 109
#define IDI_BREAKPOINT_ON 110
#define IDI_BREAKPOINT_OFF 111
#define IDI_PC_ARROW 112
/* Log levels 3, 1, 2 and 0. The program's own icons under the numbers that
   the system uses for its message-box icons. */
#define IDI_LEVEL3_ERROR 32513
#define IDI_LEVEL1_QUESTION 32514
#define IDI_LEVEL2_WARNING 32515
#define IDI_LEVEL0_INFO 32516

/* ---------------------------------------------------------------------- */
/* Commands                                                               */
/* ---------------------------------------------------------------------- */

/* Anchors where the machine's four module menus are inserted. */
#define IDM_FILEMENU 32768
#define IDM_EDITMENU 32769
#define IDM_SETUPMENU 32770
#define IDM_DEBUGMENU 32771

#define IDM_OPEN 32772
#define IDM_REOPEN 32773
#define IDM_SAVE 32774
#define IDM_RECENT 32775
#define IDM_RECENT0 32776
#define IDM_RECENT1 32777
#define IDM_RECENT2 32778
#define IDM_RECENT3 32779
#define IDM_RECENT4 32780
#define IDM_RECENT5 32781
#define IDM_RECENT6 32782
#define IDM_RECENT7 32783
#define IDM_RECENT8 32784
#define IDM_RECENT9 32785
#define IDM_EXIT 32786
#define IDM_RESET 32787
#define IDM_COLDRESET 32788
#define IDM_GOTO 32789
#define IDM_FULLSCREEN 32790
#define IDM_SCALE50 32791
#define IDM_SCALE100 32792
#define IDM_SCALE200 32793
#define IDM_SCALE300 32794
#define IDM_SCALE400 32795
#define IDM_STRETCH 32796
#define IDM_SMOOTH 32797
#define IDM_INTEGERSCALE 32798
#define IDM_WINDOWS 32799
#define IDM_WINDOW0 32800
#define IDM_WINDOW1 32801
#define IDM_WINDOW2 32802
#define IDM_WINDOW3 32803
#define IDM_WINDOW4 32804
#define IDM_WINDOW5 32805
#define IDM_WINDOW6 32806
#define IDM_WINDOW7 32807
#define IDM_WINDOW8 32808
#define IDM_WINDOW9 32809
#define IDM_SETUP 32810
#define IDM_REFRESH 32811
#define IDM_RUN 32812
#define IDM_BREAK 32813
#define IDM_STEPIN 32814
#define IDM_STEPOVER 32815
#define IDM_BREAKPOINT 32816
#define IDM_LANGUAGE 32817
#define IDM_GOTOSOURCE 32818
#define IDM_GOTODISASM 32819
#define IDM_CLEARLOG 32820
#define IDM_HEXDISPLAY 32821
#define IDM_MODULES 32822
#define IDM_SYNC 32823
#define IDM_PAUSE 32824

/* Language n of the language submenu is IDM_LANGUAGE_FIRST + n. */
#define IDM_LANGUAGE_FIRST 36864
/* Module menu items count down from here. */
#define IDM_MODULE_FIRST 57342

/* ---------------------------------------------------------------------- */
/* Controls of the dialog templates                                       */
/* ---------------------------------------------------------------------- */

#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif

/* Setup frame (200) */
#define IDC_SETUP_PAGELIST 1000
#define IDC_SETUP_PAGEAREA 1001
/* Page 0: system and keys (201) */
#define IDC_SETUP_SYSTEM 1002
#define IDC_SETUP_KEYLIST 1003
/* Page 2: display and sound (203) */
#define IDC_SETUP_SCREENMODE 1004
#define IDC_SETUP_SOUNDDEVICE 1005
#define IDC_SETUP_LATENCY 1006
#define IDC_SETUP_LATENCYSPIN 1007
#define IDC_SETUP_SAMPLERATE 1008
#define IDC_SETUP_VOLUME 1009
/* Page 3: mode and fonts (204) */
#define IDC_SETUP_DEBUGGER 1010
#define IDC_SETUP_FONTROLE 1011
#define IDC_SETUP_FONTFACE 1012
#define IDC_SETUP_FONTSIZE 1013
#define IDC_SETUP_FONTPREVIEW 1014
/* Page 1: file slots 0-7 (202): path edit, title, browse button */
#define IDC_SETUP_PATH0 1028
#define IDC_SETUP_PATH1 1029
#define IDC_SETUP_PATH2 1030
#define IDC_SETUP_PATH3 1031
#define IDC_SETUP_PATH4 1032
#define IDC_SETUP_PATH5 1033
#define IDC_SETUP_PATH6 1034
#define IDC_SETUP_PATH7 1035
#define IDC_SETUP_SLOTTITLE0 1036
#define IDC_SETUP_SLOTTITLE1 1037
#define IDC_SETUP_SLOTTITLE2 1038
#define IDC_SETUP_SLOTTITLE3 1039
#define IDC_SETUP_SLOTTITLE4 1040
#define IDC_SETUP_SLOTTITLE5 1041
#define IDC_SETUP_SLOTTITLE6 1042
#define IDC_SETUP_SLOTTITLE7 1043
#define IDC_SETUP_BROWSE0 1044
#define IDC_SETUP_BROWSE1 1045
#define IDC_SETUP_BROWSE2 1046
#define IDC_SETUP_BROWSE3 1047
#define IDC_SETUP_BROWSE4 1048
#define IDC_SETUP_BROWSE5 1049
#define IDC_SETUP_BROWSE6 1050
#define IDC_SETUP_BROWSE7 1051
/* Page 4: about (205): the program's name and version, set by the program */
#define IDC_SETUP_VERSION 1060

/* Save dialog (210). The up-downs carry no UDS_SETBUDDYINT: the dialog
   writes the fields itself, in hexadecimal. */
#define IDC_SAVE_LISTSTART 1015
#define IDC_SAVE_LISTSTARTSPIN 1016
#define IDC_SAVE_LISTEND 1017
#define IDC_SAVE_LISTENDSPIN 1018
#define IDC_SAVE_LISTING 1019
#define IDC_SAVE_SPACE 1020
#define IDC_SAVE_MEMSTART 1021
#define IDC_SAVE_MEMSTARTSPIN 1022
#define IDC_SAVE_MEMEND 1023
#define IDC_SAVE_MEMENDSPIN 1024
#define IDC_SAVE_MEMORY 1025

/* Jump dialogs (211 address, 212 source line). The prompt's text is a
   format with one %s for the allowed range. */
#define IDC_JUMP_VALUE 1026
#define IDC_JUMP_PROMPT 1027

/* Child windows that the debugger creates itself. */
#define IDC_DEBUG_UPPERPANE 1001
#define IDC_DEBUG_LOWERLEFTPANE 1002
#define IDC_DEBUG_LOWERRIGHTPANE 1003
#define IDC_DEBUG_TOOLBAR 1004
#define IDC_DEBUG_STATUSBAR 1005
#define IDC_DEBUG_MEMSPACE 1006
#define IDC_DEBUG_MEMADDRESS 1007
#define IDC_DEBUG_MEMVIEW 1008
#define IDC_DEBUG_FILETREE 1009
#define IDC_DEBUG_LISTVIEW 1010
#define IDC_DEBUG_LOGVIEW 1011
#define IDC_DEBUG_BREAKPOINTVIEW 1012

/* ---------------------------------------------------------------------- */
/* Strings of the language files                                          */
/* ---------------------------------------------------------------------- */

/* Identity of a language file. */
#define IDS_RESOURCE_SIGNATURE 16384
#define IDS_LANGUAGE_CODE 16385
#define IDS_LANGUAGE_NAME 16386

/* Message boxes of the front end. */
#define IDS_EXIT_CAPTION 10240
#define IDS_EXIT_QUESTION 10241
#define IDS_WARNING_CAPTION 10242
#define IDS_MSG_LOAD_WARNING 10243        /* %s name or path: a load that succeeded with a warning */
#define IDS_ERROR_CAPTION 14336

/* Log messages by id. The level is bits 11-12 of the id; the arguments are
   fixed per id by the host's message table, and every caller passes them. */
#define IDS_MSG_BUILD_STARTED 8195        /* %s system name or source path */
#define IDS_MSG_BUILD_FINISHED 8196       /* %s system name or source path */
/* What a loaded cartridge was taken for (notices). */
#define IDS_MSG_FAMICOM_FROM_DB 8224      /* %s title, %d PRG bytes, %d CHR bytes, %d mapper, %d submapper, %d flags */
#define IDS_MSG_FAMICOM_FROM_FILE 8225    /* %d PRG bytes, %d CHR bytes, %d mapper, %d submapper */
#define IDS_MSG_ROM_FROM_DB 8226          /* %s title, %d ROM bytes, %d RAM bytes, %s mapper, %d flags */
#define IDS_MSG_SEGA_FROM_FILE 8227       /* %d ROM bytes */
#define IDS_MSG_ROM_FROM_FILE 8228        /* %d ROM bytes */
#define IDS_MSG_COLECO_FROM_DB 8229       /* %s title, %d ROM bytes, %d RAM bytes, %s mapper, %d flags */
#define IDS_MSG_COLECO_SGM_FROM_DB 8230   /* %s title, %d ROM bytes, %d RAM bytes, %s mapper, %d flags */
#define IDS_MSG_COLECO_FROM_FILE 8231     /* %d ROM bytes, %d RAM bytes, %s mapper */
#define IDS_MSG_DISK_INSERTED 8240        /* %s path, %d disks */
#define IDS_MSG_IMAGE_TRAILING 10304      /* %s path, %d bytes ignored */
#define IDS_MSG_STATE_INVALID 12289       /* %s path */
#define IDS_MSG_FILE_WARNING 12290        /* %s path */
#define IDS_MSG_UNKNOWN_DIRECTIVE 12291   /* %d line, %s text */
#define IDS_MSG_SEGMENT_TEXT 12293        /* %s archive member */
#define IDS_MSG_DISK_BIOS 12294           /* %s path */
#define IDS_MSG_STATE_SET_ASIDE 12296     /* %s path, %s its new path */
#define IDS_MSG_SAMPLE_REFUSED 12304      /* %s archive member */
#define IDS_MSG_NO_TRANSLATION 12352      /* %s path or name */
#define IDS_MSG_PIN_TAKEN 12353           /* %d line, %s point */
#define IDS_MSG_DEBUG_NOT_USED 12384      /* %s path, %d line (0: none) */
#define IDS_MSG_DEBUG_NO_MEMORY 12385     /* %s path */
#define IDS_MSG_UNKNOWN_MAPPER 12416      /* %s path, %d mapper number */
#define IDS_MSG_FDS_SIDES_LEFT_OUT 12417  /* %s path, %d sides */
#define IDS_MSG_NO_MEMORY 14338
#define IDS_MSG_OPEN_FAILED 14339         /* %s path */
#define IDS_MSG_LOAD_FAILED 14340         /* %s name or path */
#define IDS_MSG_WRITE_FAILED 14341        /* %s path */
#define IDS_MSG_BUILD_FAILED 14342        /* %s system name */
#define IDS_MSG_NO_SECTION 14343          /* %s section name */
#define IDS_MSG_NOT_CREATED 14344         /* %d line, %s instance */
#define IDS_MSG_MALFORMED 14345           /* %d line */
#define IDS_MSG_REFUSED 14346             /* %d line */
#define IDS_MSG_VALUE_REFUSED 14347       /* %d line */
#define IDS_MSG_UNDEFINED_LABEL 14348     /* %d line, %s label */
#define IDS_MSG_NO_KIND 14349             /* %d line, %s kind */
#define IDS_MSG_NO_POINT 14350            /* %d line, %s point */
#define IDS_MSG_FILE_NOT_READ 14351       /* %d line, %s path */
#define IDS_MSG_LABEL_TWICE 14352         /* %d line, %s label */
#define IDS_MSG_TOO_LARGE 14353           /* %d line */
#define IDS_MSG_BAD_OPERAND 14354         /* %d line */
#define IDS_MSG_WRITTEN_TWICE 14355       /* %d line */
#define IDS_MSG_NO_SUCH_FILE 14416        /* no arguments */
#define IDS_MSG_NO_SYSTEM 14417           /* %s name, %s the systems */
#define IDS_MSG_COMMAND_FAILED 14418      /* %s the menu item */
#define IDS_MSG_FILE_EMPTY 14419          /* no arguments */
#define IDS_MSG_FILE_UNREADABLE 14420     /* no arguments */
#define IDS_MSG_DROP_NO_SLOT 12372        /* %s path */
#define IDS_MSG_NO_SLOT_FOR_FILE 14421    /* %s path */
#define IDS_MSG_SLOT_DISABLED 14422       /* %s path */
#define IDS_MSG_ARGUMENT_TOO_LONG 14423   /* %d characters */
#define IDS_MSG_DROP_TOO_LONG 14424       /* %d characters */
#define IDS_MSG_SOUND_NO_OUTPUT 12376     /* %d DirectSound's error */
#define IDS_MSG_SOUND_CLOCK_SLOW 14425    /* %d clock ticks a second, %d output rate */
#define IDS_MSG_NO_VIDEO_DEVICE 14426     /* %d Direct3D's error */
#define IDS_MSG_PICTURE_NOT_SHOWN 14427   /* %d Direct3D's error */
/* Messages of the assemblers. */
#define IDS_MSG_ASM_OUTPUT_NOT_WRITTEN 12295 /* %s path */
#define IDS_MSG_ASM_INCLUDE_NOT_READ 14356 /* %s file, %d line, %s path */
#define IDS_MSG_ASM_TOO_LONG 14357        /* %s file, %d line */
#define IDS_MSG_ASM_BAD_TEXT 14358        /* %s file, %d line */
#define IDS_MSG_ASM_RESERVED 14359        /* %s file, %d line, %s name */
#define IDS_MSG_ASM_UNDEFINED 14360       /* %s file, %d line, %s name */
#define IDS_MSG_ASM_RANGE 14361           /* %s file, %d line */
#define IDS_MSG_ASM_TWICE 14363           /* %s file, %d line, %s name */
#define IDS_MSG_ASM_SYNTAX 14364          /* %s file, %d line */
#define IDS_MSG_ASM_SECTION 14365         /* %s file, %d line */
#define IDS_MSG_ASM_COMPLEX 14366         /* %s file, %d line */
#define IDS_MSG_ASM_NOT_VALUE 14367       /* %s file, %d line */
#define IDS_MSG_ASM_STILL_OPEN 14368      /* %s file, %d line, %s directive */
#define IDS_MSG_ASM_SYNTAX_IN 14369       /* %s file, %d line, %s directive, mnemonic or macro */
#define IDS_MSG_ASM_SECTION_SET 14370     /* %s file, %d line, %s directive */
#define IDS_MSG_NOT_CARTRIDGE 14400       /* %s path */
#define IDS_MSG_DATABASE_LINE 14401       /* %s path, %d line */
#define IDS_MSG_IMAGE_SIZE 14402          /* %s path, %d bytes the header gives, %d bytes held */
#define IDS_MSG_IMAGE_TOO_LARGE 14403     /* %s path */
#define IDS_MSG_IMAGE_TRAINER 14404       /* %s path */
#define IDS_MSG_IMAGE_NO_PRG 14405        /* %s path */
#define IDS_MSG_MSX_NO_BIOS 14406         /* no arguments */
#define IDS_MSG_MSX_CART_TOO_LARGE 14407  /* %s path, %d bytes */
#define IDS_MSG_TAPE_REFUSED 14408        /* %s path */
#define IDS_MSG_TAPE_PATH_LONG 14409      /* %s path */
#define IDS_MSG_CART_OVER_SLOT 14410      /* %s path, %d bytes held, %d bytes the slot takes */
#define IDS_MSG_MEMBER_OVER_SLOT 14411    /* %s archive, %s member, %d bytes it declares */
#define IDS_MSG_BAD_HEX_RECORD 14432      /* %s path, %d line */
#define IDS_MSG_BAD_SRECORD 14433         /* %s path, %d line */
#define IDS_MSG_BEYOND_IMAGE 14434        /* %s path, %d line */
#define IDS_MSG_NO_DATA 14435             /* %s path */
#define IDS_MSG_IMAGE_OVER_SLOT 14436     /* %s path, %d bytes held, %d bytes the slot takes */
#define IDS_MSG_DISK_REFUSED 14437        /* %s path */
#define IDS_MSG_DISK_HEADER 14438         /* %s path, %d disk */
#define IDS_MSG_DISK_TRACK 14439          /* %s path, %d disk, %d track */
#define IDS_MSG_DISK_TOO_LARGE 14440      /* %s path, %d bytes */
#define IDS_MSG_DISK_UNFIT 14441          /* %s path, %d cylinder, %s path beside */
#define IDS_MSG_DISK_PATH_LONG 14442      /* %s path */
#define IDS_MSG_DISK_SHARED_TRACK 14443   /* %s path, %d disk, %d track */
#define IDS_MSG_DISK_MODEL 14444          /* %s path, %d KB of memory, %d KB of file */
#define IDS_MSG_DISK_CHANGED_OUTSIDE 14445 /* %s path, %s path beside */
#define IDS_MSG_DISK_NOT_WRITTEN 14446    /* %s path, %s path beside */
#define IDS_MSG_DISK_SAVED_BESIDE 14447   /* %s path, %s path beside */
#define IDS_MSG_COLECO_NO_BIOS 14448      /* no arguments */
#define IDS_MSG_COLECO_CART_TOO_LARGE 14449 /* %s path, %d bytes */
#define IDS_MSG_COLECO_RAM_CUT 14450      /* %s path, %d bytes */
#define IDS_MSG_PYUTA_NO_BIOS 14451       /* no arguments */
#define IDS_MSG_PYUTA_CART_TOO_LARGE 14452 /* %s path, %d bytes */
#define IDS_MSG_NGP_NO_BIOS 14453         /* no arguments */
#define IDS_MSG_DISK_LOST 14454           /* %s path */
#define IDS_MSG_SEGA_NO_FIRMWARE 14464    /* %s the firmware's name */
#define IDS_MSG_SEGA_ROM_FILE 14465       /* %s path, %d bytes */
#define IDS_MSG_SEGA_CART_TOO_LARGE 14466 /* %s path, %d bytes */
#define IDS_MSG_FDS_CUT_SHORT 14480       /* %s path, %d bytes */
#define IDS_MSG_FDS_NO_BIOS 14482         /* %s path */

/* Setup dialog. */
#define IDS_SETUP_PAGE_DISPLAY 16390
#define IDS_SETUP_PAGE_MODE 16391
#define IDS_SETUP_KEYCOLUMN 16397
#define IDS_SETUP_PAGE_ABOUT 16408
#define IDS_SETUP_ASSIGNCOLUMN 16412
#define IDS_SETUP_NOTASSIGNED 16413
/* Shared with the name of port kind 14 (IDS_PORTKIND_DEVICE). */
#define IDS_SETUP_PAGE_SYSTEM 16457
#define IDS_SETUP_PAGE_FILES 16458
/* The files page of a system without file slots. */
#define IDS_SETUP_NOFILESLOTS 16520

/* Font roles, in role order. The debugger's views use the same texts as
   their tab titles. */
#define IDS_FONTROLE_FILELIST 16399
#define IDS_FONTROLE_REG 16400
#define IDS_FONTROLE_DISASM 16401
#define IDS_FONTROLE_SOURCE 16402
#define IDS_FONTROLE_LOG 16403
#define IDS_FONTROLE_MEMORY 16404
#define IDS_FONTROLE_BREAKPT 16405
#define IDS_FONTROLE_VARIABLE 16406
#define IDS_FONTROLE_OTHER 16407

/* File dialogs. */
/* "All files": the caption of the *.* filter of every file dialog. */
#define IDS_ALLFILES 16421
#define IDS_OPEN_TITLE 16422
#define IDS_SAVE_TITLE 16424
#define IDS_TEXTFILES 16418
#define IDS_BINARYFILES 16419
/* The title of the dialog that asks for a missing source file. */
#define IDS_SOURCEFILE_TITLE 16423

/* Debugger. */
#define IDS_COLUMN_NAME 16393
#define IDS_COLUMN_VALUE 16394
#define IDS_COLUMN_TYPE 16395
#define IDS_COLUMN_DETAILS 16396
#define IDS_MEMORY_ADDRESS 16398
#define IDS_TAB_DISASM 16401
#define IDS_TAB_LOG 16403
#define IDS_TAB_MEMORY 16404
#define IDS_TAB_BREAKPOINTS 16405
#define IDS_TAB_VARIABLES 16406
#define IDS_MODULES_TITLE 16411
#define IDS_UNKNOWN 16414
#define IDS_STATE_NOMACHINE 16415
#define IDS_STATE_RUNNING 16416
#define IDS_STATE_STOPPED 16417
#define IDS_FILELIST_ROOT 16420
#define IDS_TIP_OPEN 16426
#define IDS_TIP_REOPEN 16427
#define IDS_TIP_RESET 16428
#define IDS_TIP_RUN 16429
#define IDS_TIP_BREAK 16430
#define IDS_TIP_STEPIN 16431
#define IDS_TIP_STEPOVER 16432
#define IDS_TIP_BREAKPOINT 16433

/* Module categories 0-8 and port kinds 0-14 (the module browser). */
#define IDS_CATEGORY_PLAIN 16434
#define IDS_CATEGORY_FILE 16435
#define IDS_CATEGORY_FILESEL 16436
#define IDS_CATEGORY_MENU 16437
#define IDS_CATEGORY_CLOCKGEN 16438
#define IDS_CATEGORY_ADDRESSDEC 16439
#define IDS_CATEGORY_MEMORY 16440
#define IDS_CATEGORY_CPU 16441
#define IDS_CATEGORY_WINDOW 16442
#define IDS_PORTKIND_CONTROL 16443
#define IDS_PORTKIND_MODULE 16444
#define IDS_PORTKIND_PROPERTY 16445
#define IDS_PORTKIND_MENU 16446
#define IDS_PORTKIND_CLOCKGEN 16447
#define IDS_PORTKIND_PIN 16448
#define IDS_PORTKIND_ADDRESSBUS 16449
#define IDS_PORTKIND_CPUCTRL 16450
#define IDS_PORTKIND_REGISTERCTRL 16451
#define IDS_PORTKIND_MEMORYCTRL 16452
#define IDS_PORTKIND_WINDOW 16453
#define IDS_PORTKIND_PICSRC 16454
#define IDS_PORTKIND_WAVESRC 16455
#define IDS_PORTKIND_INPUT 16456
#define IDS_PORTKIND_DEVICE 16457

/* Names of keyboard keys: the key with DirectInput code c (1-255) that has
   no plain name is string KEYNAME_STRING_BASE + c. Keys without such a
   string are shown by their code. */
#define KEYNAME_STRING_BASE 32512

#endif /* NUVOK_RESOURCE_IDS_H */
